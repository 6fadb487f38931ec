#pragma once
// Bit-serial EEPROM of 16-bit words (start bit, 2-bit opcode, address of configurable width), as carried
// by cartridges and by the CD unit for save data.
#include "core/types.h"

class CStateIo;

enum : u32 {
    kEepromDataSize = 32768,
    kEepromHeadSize = 20,
    kEepromStateSize = kEepromHeadSize + kEepromDataSize,
    kEepromMinWidth = 2,  // the extended opcodes read two bits below the opcode
    kEepromMaxWidth = 13,  // start bit, opcode and address must fit the 16-bit shift register
};

class CJaguarEeprom {
public:
    CJaguarEeprom();
    // Start bit, opcode and address shift in one bit at a time; answers the new bit count.
    u32 ClockBit(u32 bit);
    // The bit the chip drives while reading: bit (15 - counter) of the addressed word.
    u32 DataOutBit() const;
    void ChipSelect();
    void AdvanceOutput() { outBitCounter = static_cast<u16>((outBitCounter + 1) & 15); }
    // Clears everything before the data (machine reset); data and width stay.
    void ResetLogic();
    // Address width in bits, clamped so the addressed words stay inside the data area.
    void SetWidth(u32 bits);
    u32 Width() const { return width; }
    u32 UsedBytes() const { return 2u << width; }
    u16 Word(u32 index) const;
    void SetWord(u32 index, u16 value);
    // The EEPROM's block of the save-state stream (streams before version 10 hold 128 data bytes).
    void StateBlock(CStateIo& io);

    u16 spare = 0;
    u16 bitCount = 0;
    u16 shift = 0;
    u16 outBitCounter = 0;
    u32 state = 0;  // 0 command, 1 reading, 2 writing
    u32 flags = 0;  // bit 0 writes enabled, bit 1 data changed
    u16 writeAddr = 0;  // byte offsets of the addressed word
    u16 readAddr = 0;
    u8 data[kEepromDataSize];  // 16-bit words in host byte order

private:
    u32 width = 6;
};
