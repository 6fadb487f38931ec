#pragma once
// The 24-bit address space as the bus masters see it: DRAM and the cartridge area are image bytes, the
// I/O area from DFFF00 up is 256-byte pages whose handlers each device installs, one view per bus master.
#include "core/bus_page.h"
#include "core/types.h"

class CJaguarSystem;

enum : u32 {
    kBusViewCount = 6,
    kBusView_M68K = 0,
    kBusView_Gpu = 1,
    kBusView_Dsp = 2,
    kBusView_Debugger = 5,
    kImageSize = 0x1000000,
    kDramSize = 0x200000,
};

// Main bus (view 0) as the 68000 sees it: a write also nudges the polling-loop detector, and a long write
// over the instruction being run is refused.
u8 Bus_MainRead8(CJaguarSystem* sys, u32 address);
u16 Bus_MainRead16(CJaguarSystem* sys, u32 address);
u32 Bus_MainRead32(CJaguarSystem* sys, u32 address);
void Bus_MainWrite8(CJaguarSystem* sys, u32 address, u8 value);
void Bus_MainWrite16(CJaguarSystem* sys, u32 address, u16 value);
void Bus_MainWrite32(CJaguarSystem* sys, u32 address, u32 value);

// The same on an explicit system, for accesses that may run past FFFFFF.
u8 Bus_Read8Masked(CJaguarSystem* sys, u32 address);
u16 Bus_Read16Masked(CJaguarSystem* sys, u32 address);
u32 Bus_Read32Masked(CJaguarSystem* sys, u32 address);
void Bus_Write8Masked(CJaguarSystem* sys, u32 address, u8 value);
void Bus_Write16Masked(CJaguarSystem* sys, u32 address, u16 value);
void Bus_Write32Masked(CJaguarSystem* sys, u32 address, u32 value);

// Any view of an explicit system: the GPU (1), the DSP (2) and the debugger (5) reach memory through
// these; view 0 behaves as the masked main-bus accessors without the polled-address nudge.
u8 Bus_ViewRead8(CJaguarSystem* sys, u32 view, u32 address);
u16 Bus_ViewRead16(CJaguarSystem* sys, u32 view, u32 address);
u32 Bus_ViewRead32(CJaguarSystem* sys, u32 view, u32 address);
void Bus_ViewWrite8(CJaguarSystem* sys, u32 view, u32 address, u8 value);
void Bus_ViewWrite16(CJaguarSystem* sys, u32 view, u32 address, u16 value);
void Bus_ViewWrite32(CJaguarSystem* sys, u32 view, u32 address, u32 value);

// Image page handlers: big-endian bytes of the address-space image, no alignment checks.
u8 Bus_ReadImage8(CJaguarSystem* sys, u32 address);
u16 Bus_ReadImage16(CJaguarSystem* sys, u32 address);
u32 Bus_ReadImage32(CJaguarSystem* sys, u32 address);
void Bus_WriteImage8(CJaguarSystem* sys, u32 address, u8 value);
void Bus_WriteImage16(CJaguarSystem* sys, u32 address, u16 value);
void Bus_WriteImage32(CJaguarSystem* sys, u32 address, u32 value);
// The alias family: the address XOR 0x8000 first (GPU and DSP RAM seen at their alias windows).
u8 Bus_ReadImageAlias8(CJaguarSystem* sys, u32 address);
u16 Bus_ReadImageAlias16(CJaguarSystem* sys, u32 address);
u32 Bus_ReadImageAlias32(CJaguarSystem* sys, u32 address);
void Bus_WriteImageAlias8(CJaguarSystem* sys, u32 address, u8 value);
void Bus_WriteImageAlias16(CJaguarSystem* sys, u32 address, u16 value);
void Bus_WriteImageAlias32(CJaguarSystem* sys, u32 address, u32 value);
// Open bus and silent pages.
u8 Bus_ReadOpen8(CJaguarSystem* sys, u32 address);
u16 Bus_ReadOpen16(CJaguarSystem* sys, u32 address);
u8 Bus_ReadZero8(CJaguarSystem* sys, u32 address);
u16 Bus_ReadZero16(CJaguarSystem* sys, u32 address);
void Bus_IgnoreWrite8(CJaguarSystem* sys, u32 address, u8 value);
void Bus_IgnoreWrite16(CJaguarSystem* sys, u32 address, u16 value);
void Bus_IgnoreWrite32(CJaguarSystem* sys, u32 address, u32 value);

// Installs handlers for the pages covering [start, end] (inclusive), in all six views or only in one.
void Bus_InstallRead(CJaguarSystem* sys, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32);
void Bus_InstallWrite(CJaguarSystem* sys, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32);
void Bus_InstallReadView(CJaguarSystem* sys, u32 view, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16,
                         FnBusRead32 r32);
void Bus_InstallWriteView(CJaguarSystem* sys, u32 view, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16,
                          FnBusWrite32 w32);
void Bus_InstallDefaultPages(CJaguarSystem* sys);

// Big-endian helpers on raw memory.
inline u16 Be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
inline u32 Be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}
inline void PutBe16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
inline void PutBe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}
