#pragma once
// Everything the RISC cores need of the machine around them: one table of host functions over the machine's
// pointer (which the cores never look into) and the pointers they read on their hot paths. The machine fills
// both; tests drive the cores with a small fake of exactly this interface.
#include "core/bus_page.h"  // SJaguarBusReadPage / SJaguarBusWritePage
#include "core/types.h"

class CJaguarSystem;
class CJaguarRisc;

// Per-title hooks the cores call. An idle-loop hook runs when a short backward `jr` of distance bytes
// (2..20) is taken; it answers true when it skipped time. The escape hook serves `resmac r31` followed by
// 0xC475 and sets the PC itself through the flags-and-PC pointer. An idle-loop hook's answer may depend on
// the code of the loop it closes (back to its head) and on the registers that code names, nothing else:
// the cores jump over passes of a loop that only counts in registers its code does not otherwise name.
typedef bool (*FnRiscBranchHook)(void* risc, u32* regs, s32 distance);
typedef void (*FnRiscEscapeHook)(CJaguarSystem* machine, u32* regs, u32* flagsAndPc, u16 code);
enum : u32 { kRiscBranchHookSlots = 21 };

// The machine may leave the 68000 behind while it stands in a polling loop that only reads memory, and run
// the time it skipped later in one go. While it is behind, a RISC core calls the host's catch68K before any
// action another unit could see: a store into the DRAM the loop reads (at an offset o = a & 0x1FFFFF with
// o - dramFrom[i] < dramSpan[i] for i 0 or 1), a read or write of a register page, an escape, a breakpoint
// stop.
struct SRiscM68KLag {
    u32 behind;       // non-zero while the 68000 is behind
    u32 dramFrom[2];  // two DRAM spans that hold what the loop reads (its code, its operands), each widened
    u32 dramSpan[2];  //   by 3 bytes downward; the spans are 0 while the 68000 is level
};

// Pointers into the machine that one processor reads on its hot paths. They stay valid for the life of
// the machine object; the processor fetches them once when it is attached.
struct SRiscHostLinks {
    u8* image;                             // 16 MB address-space image, big-endian
    const u8* shadow;                      // 16 MB breakpoint shadow: bit 0 execute, 1 read, 2 write
    const u32* breakRequest;               // non-zero: every instruction fetch goes to the debugger
    const SJaguarBusReadPage* readView;    // 8193 pages from 0xDFFF00 of this processor's view
    const SJaguarBusWritePage* writeView;  //   (view 1 for the GPU, view 2 for the DSP)
    const FnRiscBranchHook* branchHooks;   // this processor's idle-loop hooks by distance (21), or null
    FnRiscBranchHook quietHook = nullptr;  // a hook that answers false and changes nothing: never called
    FnRiscBranchHook r0WaitHook = nullptr; // a hook that answers false and changes nothing while r0 is not
                                           //   zero: called only while it is
    const FnRiscEscapeHook* escapeHook;    // where this processor's title escape hook is kept, or null
    FnBusRead32 imageRead32;               // the machine's 32-bit page handlers that read and write the
    FnBusWrite32 imageWrite32;             //   image itself (local RAM's pages, unless a hook replaced them)
    const SRiscM68KLag* m68kLag;           // whether the 68000 is behind, and the DRAM its loop reads
};

// Whether the idle-loop hook a taken short jr finds in its slot has to be called: the hooks the links name
// as answering false without a look at the machine are answered here.
[[gnu::always_inline]] inline bool Risc_BranchHookMayAnswer(const SRiscHostLinks& links, FnRiscBranchHook hook,
                                                             const u32* regs) {
    return hook && hook != links.quietHook && (hook != links.r0WaitHook || regs[0] == 0);
}

// The machine's services, each called with the machine pointer; processor is 0 (GPU) or 1 (DSP).
struct SRiscHost {
    CJaguarSystem* machine;
    // Fills the links of the processor.
    void (*getLinks)(CJaguarSystem* machine, s32 processor, SRiscHostLinks* out);
    // The machine's GPU (0) or DSP (1) record.
    CJaguarRisc* (*risc)(CJaguarSystem* machine, s32 processor);
    // Called while the 68000 is behind, before the processor's access at address (a read when read is true)
    // or its escape (address ~0u): the machine brings the 68000 level with the current slice, clearing
    // m68kLag, unless the access leaves everything the 68000 reads or shows alone.
    void (*catch68K)(CJaguarSystem* machine, s32 processor, u32 address, bool read);
    // Debugger: execution breakpoint at pc (the caller reads the PC again afterwards), and a read or write
    // access whose shadow bytes carry the breakpoint flag (test, report, pause and poll until resumed).
    void (*checkExecBreakpoint)(CJaguarSystem* machine, u32 pc, s32 processor);
    void (*checkMemBreakpoint)(CJaguarSystem* machine, u32 address, u32 size, bool write);
    // One text line to the debug server's client ("Read straddles regions: ...").
    void (*debugPrint)(CJaguarSystem* machine, const char* text);
    // One line to the program log at level 0 (dangerous PC, zero-load warning).
    void (*log)(CJaguarSystem* machine, const char* text);
    // Interrupt toward the 68000 from the GPU (Tom's enable and pending bit 1) or the DSP (Jerry's enable
    // and pending bit 1): when the chip's enable is set, set its pending bit and raise 68000 level 2.
    void (*interruptHost)(CJaguarSystem* machine, s32 processor);
    // The 68000 is inside its execute call.
    bool (*m68kExecuting)(CJaguarSystem* machine);
    // Ends the 68000's current execute call after the instruction in progress.
    void (*m68kEndTimeslice)(CJaguarSystem* machine);
    // The machine's RISC-start synchronisation flag (a RISC start by the 68000 ends the 68000's slice).
    bool (*endSliceOnRiscStart)(CJaguarSystem* machine);
    // Cycles granted to a processor that another processor starts (per-title value, 0 by default).
    u32 (*riscStartBonus)(CJaguarSystem* machine);
    // Asked (when set) at the end of a run whose processor stands in a loop that repeats for as long as
    // nothing else changes: whether the machine's next slices until its next event run nothing that could see
    // or change this processor. Then the run of used cycles counts as ended, as a run to the slice's end
    // would have; the answer is the request of the run the machine would make next (0: it would make none in
    // the next slice), or of one run that ends where its runs of several slices in turn would, and the
    // processor goes on in the same call. False: the run returns as always. *last (false when asked) set: that
    // run is the one of the last of those slices, nothing need be asked after it.
    bool (*nextSlice)(CJaguarSystem* machine, s32 processor, u32 used, u32* request, bool* last);
    // Jerry's register handlers: every DSP page address that is not a DSP register goes on to these.
    FnBusRead8 jerryRead8;
    FnBusRead16 jerryRead16;
    FnBusRead32 jerryRead32;
    FnBusWrite8 jerryWrite8;
    FnBusWrite16 jerryWrite16;
    FnBusWrite32 jerryWrite32;
    // A 32-bit write of the F1A100 page, at a multiple of 4, to a register Jerry answers: what its two word
    // writes do, high half first, the high half of a DAC sample register (F1A148, F1A14C) through
    // jerryWrite32 and every other half through jerryWrite16. Null: the core makes those calls itself.
    FnBusWrite32 jerryWriteHalves;
};
