// Stand-in for the 68000 link while the 68000 core is not in the tree: a processor that runs no code
// and spends every slice it is given.
#include <cstring>

#include "machine/links.h"
#include "machine/state_stream.h"
#include "machine/system.h"

namespace {
// Holds the processor as one file-wide object, so every machine in the process shares its
// registers and slice counters. Execute reports the whole budget as spent without touching that
// object, while the register, slice and state calls work on it directly.
struct SFake68K {
    bool executing = false;
    u32 regs[32] = {};
    s32 left = 0, requested = 0;
};
SFake68K g_fake;
}  // namespace

void Link68K_Init(CJaguarSystem*) { g_fake = SFake68K{}; }
void Link68K_Destroy(CJaguarSystem*) {}
// A zero or negative budget counts as nothing spent, so the result is never negative.
s32 Link68K_Execute(CJaguarSystem*, s32 cycles) { return cycles > 0 ? cycles : 0; }
bool Link68K_IsExecuting(const CJaguarSystem*) { return g_fake.executing; }
s32 Link68K_SliceCyclesUsed() { return g_fake.requested - g_fake.left; }
s32 Link68K_CyclesLeft() { return g_fake.left; }
void Link68K_AddCyclesLeft(s32 delta) { g_fake.left += delta; }
void Link68K_EndSlice() { g_fake.left = 0; }
void Link68K_StealSlice() { g_fake.left = 0; }
void Link68K_RaiseInterrupt(CJaguarSystem*) {}
void Link68K_Reset(CJaguarSystem*, u32 pc, u32 sp) {
    g_fake.regs[16] = pc;
    g_fake.regs[15] = sp;
}
// An index of 32 or more reads as 0, and Link68K_SetReg ignores it.
u32 Link68K_GetReg(u32 index) { return index < 32 ? g_fake.regs[index] : 0; }
void Link68K_SetReg(u32 index, u32 value) {
    if (index < 32) g_fake.regs[index] = value;
}
bool Link68K_AddPcHook(CJaguarSystem*, u32, FnJagPcHook, void*) { return true; }
void Link68K_RemovePcHook(CJaguarSystem*, u32) {}
void Link68K_SaveState(CJaguarSystem*, SJaguarStateStream* s) {
    u8 block[kLink68K_StateSize] = {};
    const u32 size = 128;
    std::memcpy(block, &size, 4);
    // The 64 bytes are regs[0] to regs[15], placed after the size word and 12 bytes left at zero.
    std::memcpy(block + 16, g_fake.regs, 64);
    State_Write(s, block, sizeof(block));
}
void Link68K_LoadState(CJaguarSystem*, SJaguarStateStream* s) {
    u32 size = 0;
    // With any other size the registers keep their values.
    if (!State_Get(s, &size) || size != 128) return;
    u8 block[128];
    // The size word is already consumed, so offset 16 in the saved block is offset 12 here.
    if (State_Read(s, block, 128)) std::memcpy(g_fake.regs, block + 12, 64);
    if (s->version >= 13) State_Skip(s, 32);
}
