// Reset-time fixes of single titles: 68000 program-counter hooks that skip or shorten a loop, patched
// words and machine switches. Each runs again at every reset; adding a hook at an address replaces the
// one there.
#include <cstdint>

#include "machine/bus.h"
#include "machine/compat_titles_internal.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

enum : u32 { kGpu = 0, kDsp = 1 };

// The GPU's PC when it can be known outside its run call.
bool GpuPc(CJaguarSystem* sys, u32* pc) {
    if (!sys->gpu) return false;
    *pc = LinkRisc_GetPc(sys, kGpu);
    return true;
}

void* UserOf(u32 value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
u32 ValueOf(void* user) { return static_cast<u32>(reinterpret_cast<uintptr_t>(user)); }

void AddHook(CJaguarSystem* sys, u32 address, FnJagPcHook cb, u32 user = 0) {
    Link68K_AddPcHook(sys, address, cb, UserOf(user));
}

void SetPc(CJaguarSystem* sys, u32 pc) { Link68K_SetReg(sys, 16, pc); }

// Ends the 68000's slice when it is running one with cycles left.
void CutSlice(CJaguarSystem* sys) {
    if (Link68K_IsExecuting(sys) && Link68K_CyclesLeft(sys) > 0) Link68K_EndSlice(sys);
}

bool CodeAt(const CJaguarSystem* sys, u32 address, const u16* words, u32 count) {
    return Compat_WordsAt(sys, address, words, count);
}

void DoNothing(CJaguarSystem*, void*, u32, u32) {}

// While the GPU runs, the 68000's slice is 1024 cycles shorter at this point of its loop.
void SlowM68KWhileGpuRuns(CJaguarSystem* sys, void*, u32, u32) {
    if (LinkRisc_Running(sys, kGpu)) Link68K_AddCyclesLeft(sys, -1024);
}

void JumpTo(CJaguarSystem* sys, void* user, u32, u32) { SetPc(sys, ValueOf(user)); }

// Stores one instruction word of the title's RISC code in DRAM.
void PatchDramWord(CJaguarSystem* sys, void* user, u32, u32) { Bus_Write16Masked(sys, ValueOf(user), 0xA761); }

void GrantM68KCycles(CJaguarSystem* sys, void*, u32, u32) { Link68K_AddCyclesLeft(sys, 4096); }

void RestoreWordAtStart(CJaguarSystem* sys, void*, u32, u32) {
    sys->flags |= kJagSysFlag_StateExtras;
    PutBe16(sys->image + 0x81F7FA, 0xE400);
}

void CutSliceWhileGpuRuns(CJaguarSystem* sys, void*, u32, u32) {
    if (LinkRisc_Running(sys, kGpu)) CutSlice(sys);
}

void CutSliceWhenFlagSet(CJaguarSystem* sys, void*, u32, u32) {
    if (Be16(sys->image + 0x00E366) != 0) CutSlice(sys);
}

// Holds the 68000 in its loop, one slice at a time, until the video counter lies in the ten lines after
// the vertical-interrupt line (compared without the field bit).
void WaitForInterruptLines(CJaguarSystem* sys, void* user, u32, u32) {
    const u32 vc = sys->tom.regs[kTom_VC] & 0x7FF;
    const u32 vi = sys->tom.regs[kTom_VI] & 0x7FF;
    if (vc >= vi + 1 && vc <= vi + 10) return;
    SetPc(sys, ValueOf(user));
    CutSlice(sys);
}

// With the video and the GPU interrupt both pending: drop the GPU's pending bit and continue at 0x1FFF64.
void DeferGpuInterrupt(CJaguarSystem* sys, void*, u32, u32) {
    if ((sys->tomIntPending & 3) != 3) return;
    sys->tomIntPending &= ~2u;
    SetPc(sys, 0x1FFF64);
}

void InstallVcWait(CJaguarSystem* sys, u32 hookAddress, u32 backTo) {
    AddHook(sys, hookAddress, WaitForInterruptLines, backTo);
    AddHook(sys, 0x1FFF4E, DeferGpuInterrupt);
}

void SetBlitWidth(CJaguarSystem* sys, void*, u32, u32) { Bus_Write32Masked(sys, 0xF02228, 40); }

// The 68000 waits for a GPU counter below 0x5000; once it is at or above while the GPU sits in the loop
// that counts it, and both programs are the title's, the counter starts again from 0.
void ClearRunawayGpuCounter(CJaguarSystem* sys, void*, u32, u32) {
    static const u16 kGpuCode[7] = {0x9800, 0x39CC, 0x00F0, 0xA401, 0x2821, 0xD742, 0x8C01};
    static const u16 kM68KCode[13] = {0x4EB8, 0x304E, 0x4EB9, 0x0001, 0xBFA0, 0xB1FC, 0x0000,
                                      0x5000, 0x6AEE, 0x4CDF, 0x7FFF, 0x4E75, 0x2F09};
    u32 gpuPc;
    if (!LinkRisc_Running(sys, kGpu) || !GpuPc(sys, &gpuPc) || gpuPc < 0xF03264 || gpuPc > 0xF03270) return;
    if (Bus_Read32Masked(sys, 0xF03B10) < 0x5000) return;
    if (!CodeAt(sys, 0xF03264, kGpuCode, 7) || !CodeAt(sys, 0x01133A, kM68KCode, 13)) return;
    Bus_Write32Masked(sys, 0xF03B10, 0);
}

// Inside the title's video-interrupt wait, with the video interrupt pending and vector 64 pointing at it:
// continue after the wait.
void SkipInterruptWait(CJaguarSystem* sys, void*, u32, u32) {
    static const u16 kCode[16] = {0x2039, 0x00F0, 0x2114, 0xE240, 0x65F6, 0x33FC, 0x0203, 0x00F0,
                                  0x00E0, 0x33C0, 0x00F0, 0x00E2, 0x205F, 0x201F, 0x4E73, 0x000E};
    if (!(sys->tomIntPending & 1) || Be32(sys->image + 0x000100) != 0x000E2E96) return;
    if (!CodeAt(sys, 0x0E2E74, kCode, 16)) return;
    SetPc(sys, 0x0E2E96);
}

}  // namespace

namespace compat_titles {

void ApplyNoHookAt802858(CJaguarSystem* sys, u64) { AddHook(sys, 0x802858, DoNothing); }

void ApplyPlainDispatchAndSlowM68K(CJaguarSystem* sys, u64) {
    LinkRisc_SetPlainDispatch(sys, kGpu);
    LinkRisc_SetPlainDispatch(sys, kDsp);
    AddHook(sys, 0x80950A, SlowM68KWhileGpuRuns);
}

void ApplyJumpPast11EEAA(CJaguarSystem* sys, u64) { AddHook(sys, 0x11EEAA, JumpTo, 0x11EEB6); }

void ApplyRiscPatchAt15772(CJaguarSystem* sys, u64) {
    AddHook(sys, 0x80207E, PatchDramWord, 0x015772);
    AddHook(sys, 0x00985E, GrantM68KCycles);
}

void ApplyRiscPatchAt10432(CJaguarSystem* sys, u64) {
    AddHook(sys, 0x80207E, PatchDramWord, 0x010432);
    AddHook(sys, 0x009032, GrantM68KCycles);
}

void ApplyRotaryTitleFixes(CJaguarSystem* sys, u64) {
    PutBe16(sys->image + 0x81F7FA, 0x8AAB);
    sys->jerry.pads.flags |= 1;  // rotary controllers update on Tom's timer
    AddHook(sys, 0x802000, RestoreWordAtStart);
    AddHook(sys, 0x81A518, CutSliceWhileGpuRuns);
    AddHook(sys, 0x80D67A, CutSliceWhenFlagSet);
}

void ApplyVcWaitAt1AA02(CJaguarSystem* sys, u64) { InstallVcWait(sys, 0x01AA02, 0x01AA00); }

void ApplyVcWaitAt1CAF4(CJaguarSystem* sys, u64) { InstallVcWait(sys, 0x01CAF4, 0x01CAF2); }

void ApplyBlitWidthFix(CJaguarSystem* sys, u64 address) { AddHook(sys, static_cast<u32>(address & 0xFFFFFF), SetBlitWidth); }

void ApplyRunawayGpuCounterReset(CJaguarSystem* sys, u64) { AddHook(sys, 0x011344, ClearRunawayGpuCounter); }

void ApplyInterruptWaitSkip(CJaguarSystem* sys, u64) { AddHook(sys, 0x0E2E90, SkipInterruptWait); }

}  // namespace compat_titles
