#include "machine/eeprom.h"

#include <cstring>

#include "core/state_stream.h"

CJaguarEeprom::CJaguarEeprom() { std::memset(data, 0xFF, sizeof(data)); }

void CJaguarEeprom::SetWidth(u32 bits) {
    if (bits < kEepromMinWidth) bits = kEepromMinWidth;
    if (bits > kEepromMaxWidth) bits = kEepromMaxWidth;
    width = bits;
}

u16 CJaguarEeprom::Word(u32 index) const {
    u16 v;
    std::memcpy(&v, data + ((index * 2) & (kEepromDataSize - 2)), 2);
    return v;
}

void CJaguarEeprom::SetWord(u32 index, u16 value) {
    std::memcpy(data + ((index * 2) & (kEepromDataSize - 2)), &value, 2);
}

u32 CJaguarEeprom::DataOutBit() const {
    if (state != 1) return 0;
    return (Word(readAddr / 2u) >> (15 - (outBitCounter & 15))) & 1;
}

void CJaguarEeprom::ChipSelect() {
    bitCount = 0;
    spare = 0;
    shift = 0;
    state = 0;
    outBitCounter = 15;
}

void CJaguarEeprom::ResetLogic() {
    spare = bitCount = shift = outBitCounter = 0;
    state = flags = 0;
    writeAddr = readAddr = 0;
}

u32 CJaguarEeprom::ClockBit(u32 bit) {
    shift = static_cast<u16>((shift << 1) | (bit & 1));
    bitCount++;
    if (state == 2) {
        if (bitCount >= 16) {
            SetWord(writeAddr / 2u, shift);
            flags |= 2;
            bitCount = 0;
            shift = 0;
        }
        return bitCount;
    }
    if (state == 1) return bitCount;
    if (bitCount < width + 3) return bitCount;
    const u32 op = (shift >> width) & 7;
    const u32 a = shift & ((1u << width) - 1);
    if (op == 4) {
        // Opcode 00 extends into the two address bits below it: 00 disables writes, the others enable.
        if (((shift >> (width - 2)) & 3) == 0)
            flags &= ~1u;
        else
            flags |= 1;
    } else if (op == 5) {
        if (flags & 1) {
            state = 2;
            writeAddr = static_cast<u16>(2 * a);
        }
    } else if (op == 6) {
        state = 1;
        readAddr = static_cast<u16>(2 * a);
        outBitCounter = 15;
    }
    bitCount = 0;
    shift = 0;
    return 0;
}

void CJaguarEeprom::StateBlock(CStateIo& io) {
    io.Value(spare, "EEPROM block");
    io.Value(bitCount, "EEPROM bit count");
    io.Value(shift, "EEPROM shift register");
    io.Masked<u16>(outBitCounter, 15, "EEPROM output bit");
    io.Range(state, 0u, 2u, "EEPROM state");
    io.Value(flags, "EEPROM flags");
    io.Masked<u16>(writeAddr, kEepromDataSize - 2, "EEPROM write address");
    io.Masked<u16>(readAddr, kEepromDataSize - 2, "EEPROM read address");
    io.Bytes(data, io.Version() < 10 ? 128u : kEepromDataSize, "EEPROM data");
}
