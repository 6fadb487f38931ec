#pragma once
// One 256-byte page of the console's I/O area as a bus master sees it: the handlers a device installs for
// reads and writes. The machine's pointer is passed through untouched; the handlers' owner knows what it is.
#include "core/types.h"

class CJaguarSystem;

typedef u8 (*FnBusRead8)(CJaguarSystem* sys, u32 address);
typedef u16 (*FnBusRead16)(CJaguarSystem* sys, u32 address);
typedef u32 (*FnBusRead32)(CJaguarSystem* sys, u32 address);
typedef void (*FnBusWrite8)(CJaguarSystem* sys, u32 address, u8 value);
typedef void (*FnBusWrite16)(CJaguarSystem* sys, u32 address, u16 value);
typedef void (*FnBusWrite32)(CJaguarSystem* sys, u32 address, u32 value);

struct SJaguarBusReadPage {
    FnBusRead8 read8;
    FnBusRead16 read16;
    FnBusRead32 read32;  // null: two 16-bit reads
};
struct SJaguarBusWritePage {
    FnBusWrite8 write8;
    FnBusWrite16 write16;
    FnBusWrite32 write32;  // null: two 16-bit writes, high half first
};

enum : u32 {
    kBusIoBase = 0xDFFF00,
    kBusPageCount = 8193,
};

inline u32 Bus_PageOf(u32 address) { return (address - kBusIoBase) >> 8; }

// Big-endian byte lanes of a 32-bit register held as a native u32 (lane 0 = bits 31-24).
inline u8 Bus_GetRegByte(u32 value, u32 lane) { return static_cast<u8>(value >> (24 - 8 * (lane & 3))); }
inline u16 Bus_GetRegWord(u32 value, u32 lane) {
    return static_cast<u16>(Bus_GetRegByte(value, lane) << 8 | Bus_GetRegByte(value, lane + 1));
}
inline void Bus_SetRegByte(u32* reg, u8 value, u32 lane) {
    const u32 shift = 24 - 8 * (lane & 3);
    *reg = (*reg & ~(0xFFu << shift)) | (static_cast<u32>(value) << shift);
}
inline void Bus_SetRegWord(u32* reg, u16 value, u32 lane) {
    Bus_SetRegByte(reg, static_cast<u8>(value >> 8), lane);
    Bus_SetRegByte(reg, static_cast<u8>(value), lane + 1);
}
