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
