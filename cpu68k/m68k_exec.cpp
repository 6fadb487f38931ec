// The execute loop, program-counter hooks, exception entry and interrupts.
#include "cpu68k/m68k_internal.h"

extern FnM68KInstr g_m68kHandlers[65536];

const u8* g_m68kDirect = nullptr;
const u8* g_m68kShadow = nullptr;

namespace {

// The direct memory of the host for the duration of one M68K_Execute (every way out, the address-error
// jump included, passes the destructor).
struct SDirectMemoryScope {
    SDirectMemoryScope(const u8* shadow) {
        g_m68kShadow = shadow;
        g_m68kDirect = shadow ? g_m68kHost.directMemory : nullptr;
    }
    ~SDirectMemoryScope() {
        g_m68kDirect = nullptr;
        g_m68kShadow = nullptr;
    }
};

u32 PageOf(u32 address) { return (address >> 8) & 0xFFFF; }

// Vector fetch of an exception: an odd table address is an address error.
void FetchVector(u32 vector) {
    u32 a = g_m68k.vbr + 4 * vector;
    M68K_CheckAlign(a);
    g_m68k.pc = M68K_HostRead32(a & g_m68k.addressMask);
}

// Exception raised by an instruction; the frame holds framePc. The exception's time replaces the
// instruction's own (the execute loop subtracts the table entry afterwards).
void InstructionException(u32 vector, u32 framePc) {
    u16 sr = M68K_BeginException();
    M68K_PushFrame(framePc, sr, vector);
    FetchVector(vector);
    g_m68k.cyclesLeft += (s32)g_m68k.cycleTable[g_m68k.ir] - (s32)g_m68k.exceptionCycles[vector];
}

// Address-error entry. Answers false when the processor halted on a double fault.
bool EnterAddressError() {
    SM68KState& s = g_m68k;
    u16 sr = M68K_BeginException();
    if (s.groupZeroStacking) {
        // Faulted while pushing this very frame: the 68000 halts after one more bus cycle.
        (void)M68K_HostRead8(0xFFFF01);
        s.stopState = kM68KStop_Halted;
        s.cyclesLeft = 0;
        return false;
    }
    s.groupZeroStacking = 1;
    M68K_SP -= 4;
    M68K_CheckAlign(M68K_SP);
    M68K_HostWrite32(M68K_SP & s.addressMask, s.pc);
    M68K_SP -= 2;
    M68K_HostWrite16(M68K_SP & s.addressMask, sr);
    FetchVector(3);
    s.groupZeroStacking = 0;
    s.cyclesLeft -= s.exceptionCycles[3];
    return true;
}

}  // namespace

// ---- Exceptions ----

u16 M68K_BeginException() {
    SM68KState& s = g_m68k;
    u16 sr = M68K_GetSR();
    s.t1 = s.t0 = 0;
    switch (s.s | ((s.s >> 1) & s.m)) {
        case 4: s.isp = M68K_SP; break;
        case 6: s.msp = M68K_SP; break;
        default: s.usp = M68K_SP; break;
    }
    s.s = 4;
    M68K_SP = s.m ? s.msp : s.isp;
    return sr;
}

void M68K_PushFrame(u32 pc, u16 sr, u32 /*vector*/) {
    SM68KState& s = g_m68k;
    M68K_CheckAlign(M68K_SP);
    M68K_SP -= 4;
    M68K_HostWrite32(M68K_SP & s.addressMask, pc);
    M68K_SP -= 2;
    M68K_HostWrite16(M68K_SP & s.addressMask, sr);
}

void M68K_TrapException(u32 vector) { InstructionException(vector, g_m68k.pc); }

void M68K_PrivilegeViolation() { InstructionException(8, g_m68k.ppc); }

void M68K_LineFException() { InstructionException(11, g_m68k.ppc); }

void M68K_OpLineA() { InstructionException(10, g_m68k.ppc); }

void M68K_OpLineF() { M68K_LineFException(); }

void M68K_TakeInterrupt(u32 level) {
    SM68KState& s = g_m68k;
    const u32 wasStopped = s.stopState;
    s.stopState &= ~kM68KStop_Stopped;
    if (wasStopped >= kM68KStop_Halted) return;
    u32 vector;
    if (level == 2) {
        // The console's interrupt source supplies vector 64 for its one level-2 line.
        vector = 64;
        s.pendingLevel = 0;
    } else {
        vector = 24 + level;
    }
    u16 sr = M68K_BeginException();
    s.intMask = level << 8;
    u32 va = s.vbr + 4 * vector;
    M68K_CheckAlign(va);
    u32 target = M68K_HostRead32(va & s.addressMask);
    if (target == 0) target = M68K_HostRead32((s.vbr + 60) & s.addressMask);  // uninitialised interrupt
    M68K_PushFrame(s.pc, sr, vector);
    s.pc = target;
    s.cyclesLeft -= s.exceptionCycles[vector];
}

void M68K_CheckInterrupts() {
    if (g_m68k.pendingLevel > g_m68k.intMask) M68K_TakeInterrupt(g_m68k.pendingLevel >> 8);
}

void M68K_RaiseInterrupt() {
    g_m68k.pendingLevel = 0x200;
    const SM68KHookTable* table = g_m68kHost.hookTable;
    if (table && (table->flags & kM68KHookFlag_Running)) M68K_CheckInterrupts();
}

void M68K_EndSlice() {
    g_m68k.cyclesLeft = M68K_SliceRemainder(g_m68k.cyclesLeft, g_m68k.cycleTable[g_m68k.ir]);
}

// ---- Program-counter hooks ----

bool M68K_AddPcHook(SM68KHookTable* table, u32 address, FnM68KPcHook callback, void* user) {
    M68K_RemovePcHook(table, address);
    if (table->freeCount == 0) return false;
    const u32 index = table->freeStack[--table->freeCount];
    SJaguarPcHook* node = &table->pool[index];
    const u32 page = PageOf(address);
    node->address = address;
    node->index = index;
    node->callback = callback;
    node->user = user;
    node->next = table->heads[page];
    table->heads[page] = node;
    g_m68kHookPages[page] |= 1;
    return true;
}

void M68K_RemovePcHook(SM68KHookTable* table, u32 address) {
    const u32 page = PageOf(address);
    for (SJaguarPcHook** link = &table->heads[page]; *link; link = &(*link)->next) {
        SJaguarPcHook* node = *link;
        if (node->address != address) continue;
        *link = node->next;
        node->next = nullptr;
        table->freeStack[table->freeCount++] = node->index;
        break;
    }
    if (!table->heads[page]) g_m68kHookPages[page] = 0;
}

// ---- Execute loop ----

namespace {
// Whether the processor's own state lets a slice start by replay: no reset cycles, no interrupt above the
// mask, not stopped, a loop recorded.
bool ReplayMayStart(const SM68KState& s) {
    return !s.resetCycles && s.pendingLevel <= s.intMask && !s.stopState && M68K_LoopRecorded();
}
}  // namespace

s32 M68K_ExecuteIfReplayed(s32 n, bool passDebugger) {
    SM68KState& s = g_m68k;
    if (n <= 0 || !ReplayMayStart(s)) return -1;
    const u8* const shadow = g_m68kHost.breakpointShadow;
    const u32* const runState = passDebugger ? nullptr : g_m68kHost.debugRunState;
    const SDirectMemoryScope direct(shadow);
    const s32 left = s.cyclesLeft, requested = s.cyclesRequested;
    s.cyclesLeft = s.cyclesRequested = n;
    if (M68K_LoopReplay(runState, shadow)) return s.cyclesRequested - s.cyclesLeft;
    s.cyclesLeft = left;
    s.cyclesRequested = requested;
    return -1;
}

s32 M68K_ExecuteLeftBehind(s32 n) {
    SM68KState& s = g_m68k;
    if (n <= 0 || !ReplayMayStart(s)) return -1;
    const SDirectMemoryScope direct(g_m68kHost.breakpointShadow);
    const s32 left = s.cyclesLeft, requested = s.cyclesRequested;
    s.cyclesLeft = s.cyclesRequested = n;
    if (M68K_LoopReplayHeld()) return s.cyclesRequested - s.cyclesLeft;
    s.cyclesLeft = left;
    s.cyclesRequested = requested;
    return -1;
}

s32 M68K_Execute(s32 n) {
    SM68KState& s = g_m68k;
    if (s.resetCycles) {
        const s32 rc = (s32)s.resetCycles;
        n -= rc;
        s.resetCycles = 0;
        if (n <= 0) return rc;
    }
    s.cyclesLeft = s.cyclesRequested = n;

    SM68KHookTable* const table = g_m68kHost.hookTable;
    const u8* const shadow = g_m68kHost.breakpointShadow;
    const u32* const runState = g_m68kHost.debugRunState;
    const SDirectMemoryScope direct(shadow);
    // A recorded polling loop needs no fault return: its accesses are known to be aligned.
    if (g_m68kLoopReady && s.pendingLevel <= s.intMask && !s.stopState && M68K_LoopReplay(runState, shadow))
        return s.cyclesRequested - s.cyclesLeft;

    if (setjmp(s.faultJump) != 0) {
        // A handler (or the fetch below, or an exception entry) touched an odd address.
        M68K_LoopForget();
        if (!EnterAddressError()) return s.cyclesRequested;
        if (s.cyclesLeft <= 0) return s.cyclesRequested - s.cyclesLeft;
    } else {
        if (s.pendingLevel > s.intMask) M68K_TakeInterrupt(s.pendingLevel >> 8);
        if (s.stopState) {
            s.cyclesLeft = 0;
            return s.cyclesRequested;
        }
        if (g_m68kLoopWait) g_m68kLoopWait--;
        else if (M68K_LoopProbe(runState, shadow)) return s.cyclesRequested - s.cyclesLeft;
    }

    for (;;) {
        u32 p = s.pc;
        s.ppc = p;
        const u32 debugging = runState ? *runState : 0;
        const u32 page = PageOf(p);
        if (g_m68kHookPages[page] && !debugging && table) {
            for (SJaguarPcHook* node = table->heads[page]; node; node = node->next) {
                if (node->address != p) continue;
                if (node->callback) {
                    node->callback(table->owner, node->user, p, p);
                    p = s.pc;
                }
                break;
            }
        }
        if (debugging || (shadow && (shadow[p & 0xFFFFFF] & 1))) {
            g_m68kHost.checkExecBreakpoint(g_m68kHost.machine, p);
            p = s.pc;
        }
        if (p & 1) M68K_AddressError();
        s.pc = p + 2;
        s.ir = M68K_BusRead16(p & s.addressMask);
        g_m68kHandlers[s.ir]();
        s.cyclesLeft -= s.cycleTable[s.ir];
        if (s.cyclesLeft <= 0) {
            s.ppc = s.pc;
            return s.cyclesRequested - s.cyclesLeft;
        }
    }
}

namespace {
enum EIdle { kIdle_No, kIdle_Waiting, kIdle_OnIllegal };

// What a slice would find the processor doing, when that is only waiting: stopped with no interrupt above
// its mask to end the stop, or halted; or standing on an illegal word (ILLEGAL or an opcode no row claims),
// which a slice fetches and stays on, with nothing on the way: no reset cycles to charge first, no interrupt
// to take, no recorded loop to try, no hook on the page, no execute breakpoint or debugger request, a fetch
// straight from memory (below the I/O pages, no read mark). *op is the word.
// A processor that runs does not stand on such a word, and the word it ran last (ir) shows that at once:
// only after an illegal one are the other conditions asked.
M68K_ALWAYS_INLINE EIdle IdleKind(const SM68KState& s, u32* op) {
    if (s.stopState) {
        const bool waits = s.stopState == kM68KStop_Halted || (s.stopState == kM68KStop_Stopped && s.pendingLevel <= s.intMask);
        return waits && !s.resetCycles ? kIdle_Waiting : kIdle_No;
    }
    if (g_m68kHandlers[s.ir & 0xFFFF] != M68K_OpIllegal || s.resetCycles) return kIdle_No;
    const u8* const shadow = g_m68kHost.breakpointShadow;
    const u32* const runState = g_m68kHost.debugRunState;
    if (s.pendingLevel > s.intMask || g_m68kLoopReady || !shadow || (runState && *runState)) return kIdle_No;
    const u32 p = s.pc;
    if ((p & 1) || g_m68kHookPages[PageOf(p)] || (shadow[p & 0xFFFFFF] & 1)) return kIdle_No;
    const u8* w = M68K_DirectBytesIn<2>(g_m68kHost.directMemory, shadow, p & s.addressMask);
    if (!w) return kIdle_No;
    *op = (u32)w[0] << 8 | w[1];
    return g_m68kHandlers[*op] == M68K_OpIllegal ? kIdle_OnIllegal : kIdle_No;
}

// The slice of an idle processor, once IdleKind has named how it waits (and op, the illegal word it stands on).
M68K_ALWAYS_INLINE s32 IdleSlice(SM68KState& s, s32 n, EIdle kind, u32 op) {
    s.cyclesRequested = n;
    if (kind == kIdle_Waiting) {
        s.cyclesLeft = 0;
        return n;
    }
    s.cyclesLeft = n;
    // The probe's turn: it cannot record an illegal word, so it only counts its failure.
    if (g_m68kLoopWait) {
        g_m68kLoopWait--;
    } else {
        const SDirectMemoryScope direct(g_m68kHost.breakpointShadow);
        if (M68K_LoopProbe(g_m68kHost.debugRunState, g_m68kHost.breakpointShadow)) return n - s.cyclesLeft;
    }
    // The fetch, and the handler's return onto the word with the rest of the slice given up.
    s.ppc = s.pc;
    s.ir = op;
    const s32 k = s.cycleTable[op];
    s.cyclesLeft = M68K_SliceRemainder(n, k) - k;
    return n - s.cyclesLeft;
}

constexpr u32 kIdleProofShift = 16;
}  // namespace

bool M68K_WouldIdle() { return M68K_IdleProof() != 0; }

u32 M68K_IdleProof() {
    u32 op = 0;
    const EIdle kind = IdleKind(g_m68k, &op);
    return kind == kIdle_No ? 0 : static_cast<u32>(kind) << kIdleProofShift | op;
}

// Step for step what M68K_Execute does in such a slice, without its fault return.
s32 M68K_ExecuteIfIdle(s32 n) {
    u32 op = 0;
    if (n <= 0) return -1;
    const EIdle kind = IdleKind(g_m68k, &op);
    if (kind == kIdle_No) return -1;
    return IdleSlice(g_m68k, n, kind, op);
}

s32 M68K_ExecuteProvenIdle(s32 n, u32* proof) {
    const u32* const runState = g_m68kHost.debugRunState;
    if (n <= 0 || *proof == 0 || (runState && *runState)) return -1;
    const EIdle kind = static_cast<EIdle>(*proof >> kIdleProofShift);
    const u32 op = *proof & 0xFFFF;
    // The probe's turn leaves what it finds to the next slice's own look.
    if (kind == kIdle_OnIllegal && g_m68kLoopWait == 0) *proof = 0;
    return IdleSlice(g_m68k, n, kind, op);
}

bool M68K_WouldReplay() {
    const SM68KState& s = g_m68k;
    if (!ReplayMayStart(s)) return false;
    const u8* const shadow = g_m68kHost.breakpointShadow;
    const SDirectMemoryScope direct(shadow);
    return M68K_LoopCanReplay(g_m68kHost.debugRunState, shadow);
}
