#pragma once
// A small stand-in machine for the RISC core tests: a flat 16 MB image with its breakpoint shadow, six
// bus views whose pages read and write the image (the RISC register pages installed as Tom and Jerry
// would), a compatibility record whose hooks record their calls, and recorders for every other host
// service of risc/risc_host.h (FakeRiscHost).
#include <memory>
#include <string>
#include <vector>

#include "risc/risc.h"

struct SFakeMemBreak {
    u32 address;
    u32 size;
    bool write;
};
struct SFakeJerryAccess {
    char kind;  // 'r' or 'w'
    u32 width;  // bytes
    u32 address;
    u32 value;
};
struct SFakeHookCall {
    s32 processor;
    u32 distance;
    u32 pc;
};

// The per-title hooks the cores read through their links, as the machine's compatibility record holds them.
struct SFakeTitleHooks {
    FnRiscBranchHook gpuBranchHooks[kRiscBranchHookSlots];
    FnRiscBranchHook dspBranchHooks[kRiscBranchHookSlots];
    FnRiscEscapeHook gpuEscapeHook;
    FnRiscEscapeHook dspEscapeHook;
};

class CJaguarSystem {
public:
    CJaguarSystem();
    ~CJaguarSystem();
    CJaguarSystem(const CJaguarSystem&) = delete;
    CJaguarSystem& operator=(const CJaguarSystem&) = delete;

    // Back to the power-on state (memory areas above, views, hooks, recorders, both processors).
    void Scrub();

    CJaguarRisc& Risc(s32 id) { return id == kRisc_Gpu ? gpu : dsp; }

    // big-endian helpers on the image
    void Poke8(u32 a, u8 v) { image[a] = v; }
    void Poke16(u32 a, u16 v);
    void Poke32(u32 a, u32 v);
    u8 Peek8(u32 a) const { return image[a]; }
    u16 Peek16(u32 a) const;
    u32 Peek32(u32 a) const;
    void PokeWords(u32 a, const std::vector<u16>& words);

    u8* image = nullptr;   // 16 MB
    u8* shadow = nullptr;  // 16 MB
    u32 breakRequest = 0;
    std::unique_ptr<SJaguarBusReadPage[]> readViews;    // 6 x 8193
    std::unique_ptr<SJaguarBusWritePage[]> writeViews;  // 6 x 8193
    SFakeTitleHooks compat = {};
    CJaguarRisc gpu;
    CJaguarRisc dsp;

    // 68000 side
    bool m68kExecuting = false;
    bool endSliceOnRiscStart = false;
    u32 riscStartBonus = 0;
    u32 m68kEndTimeslices = 0;
    std::vector<s32> hostInterrupts;  // processor that interrupted the 68000 (enables assumed set)
    SRiscM68KLag m68kLag = {};        // a test sets it to see where the cores bring the 68000 level
    std::vector<u32> m68kCatchUps;    // address of each such call
    bool hostInterruptEnabled[2] = {true, true};

    // recorders
    std::vector<std::string> debugLines;
    std::vector<std::string> logLines;
    std::vector<SFakeMemBreak> memBreaks;
    std::vector<u32> execBreaks;
    std::vector<SFakeJerryAccess> jerry;
    std::vector<SFakeHookCall> idleHookCalls;
    u32 jerryReadValue = 0x5A5A5A5A;
    // an execution breakpoint may move the PC, as a debugger would
    u32 execBreakRedirect = 0xFFFFFFFF;
};

struct SFakeMachineRelease {
    void operator()(CJaguarSystem* m) const;
};
using FakeMachinePtr = std::unique_ptr<CJaguarSystem, SFakeMachineRelease>;

// The processors' host table over the fake machine, and the register pages in the bus's form.
SRiscHost FakeRiscHost(CJaguarSystem* m);
struct FakeRisc {
    static CJaguarRisc* Risc(CJaguarSystem* m, s32 processor) { return &m->Risc(processor); }
};
using FakePages = TRiscPages<FakeRisc>;
void FakeBus_InstallRead(CJaguarSystem* m, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32);
void FakeBus_InstallWrite(CJaguarSystem* m, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32);

// A machine in its power-on state. Machines are recycled: tests may touch DRAM (0-0x1FFFFF), the area
// around 0x800000 and everything from 0xDF0000 up, which is cleared before the machine is handed out again.
FakeMachinePtr MakeFakeMachine();
