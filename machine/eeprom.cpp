#include "machine/eeprom.h"

#include <cstring>

#include "machine/state_stream.h"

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

void CJaguarEeprom::SaveState(SJaguarStateStream* s) const {
    State_Put(s, spare);
    State_Put(s, bitCount);
    State_Put(s, shift);
    State_Put(s, outBitCounter);
    State_Put(s, state);
    State_Put(s, flags);
    State_Put(s, writeAddr);
    State_Put(s, readAddr);
    State_Write(s, data, kEepromDataSize);
}

void CJaguarEeprom::LoadState(SJaguarStateStream* s) {
    u8 head[kEepromHeadSize];
    if (State_Read(s, head, kEepromHeadSize)) {
        std::memcpy(&spare, head + 0, 2);
        std::memcpy(&bitCount, head + 2, 2);
        std::memcpy(&shift, head + 4, 2);
        std::memcpy(&outBitCounter, head + 6, 2);
        std::memcpy(&state, head + 8, 4);
        std::memcpy(&flags, head + 12, 4);
        std::memcpy(&writeAddr, head + 16, 2);
        std::memcpy(&readAddr, head + 18, 2);
        if (state > 2) state = 0;
        outBitCounter &= 15;
        writeAddr &= kEepromDataSize - 2;
        readAddr &= kEepromDataSize - 2;
    }
    // Streams before version 10 carry only the 128 bytes of the default width.
    const u32 n = s->version < 10 ? 128u : kEepromDataSize;
    State_Read(s, data, n);
}
