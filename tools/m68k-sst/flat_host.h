#pragma once
// A flat 16 MB big-endian memory standing in for the machine behind the 68000 core: the
// single-step tool, the unit tests and the benchmarks link it in place of the machine.
#include <vector>

#include "core/types.h"
#include "cpu68k/m68k.h"

struct SFlatAccess {
    char kind;  // 'r' read, 'w' write
    u8 size;    // bytes
    u32 address;
    u32 value;
};

namespace flathost {

constexpr u32 kMemSize = 0x1000000;

u8* Memory();
SM68KHookTable* HookTable();
// Clears memory, the access log, the service answers and debugger words; re-inits the hook table.
void Reset();
// Every written address since the last call (to undo a test's memory cheaply).
std::vector<u32>& DirtyAddresses();
void TrackDirty(bool on);

void Poke8(u32 address, u8 value);
void Poke16(u32 address, u16 value);
void Poke32(u32 address, u32 value);
u8 Peek8(u32 address);
u16 Peek16(u32 address);
u32 Peek32(u32 address);

// Access log (off by default).
void SetTrace(bool on);
std::vector<SFlatAccess>& Trace();

// Answer of the cartridge services (-1: off) and the selectors they were called with.
void SetServiceAnswer(s32 answer);
std::vector<u32>& ServiceCalls();

// Debugger stand-ins: shadow flags, run state, and the addresses breakpoints were checked at.
u8* Shadow();  // null until EnableShadow
void EnableShadow(bool on);
u32& DebugRunState();
std::vector<u32>& BreakpointChecks();

// Runs M68K_Execute with the running flag set, as the machine's field loop does.
s32 Run(s32 cycles);

}  // namespace flathost
