// The run loop of one processor: fetch and dispatch for a number of cycles, the instruction trace and
// the interrupt logic (latching sources, checking, entering an interrupt).
#include <bit>
#include <cstddef>

#include "risc/risc_dasm.h"
#include "risc/risc_ops_alu.h"
#include "risc/risc_ops_mem.h"

namespace risc {

void ReportDangerousPc(CJaguarRisc* r) {
    char text[96];
    std::snprintf(text, sizeof(text), "Masking dangerous RISC PC %08X (this will crash in non-developer builds)\n", r->pc);
    r->host.log(r->machine, text);
    r->pc &= 0xFFFFFF;
}

u16 FetchWatched(CJaguarRisc* r) {
    const SRiscHostLinks& links = r->links;
    if (r->pc > 0xFFFFFA) ReportDangerousPc(r);
    const u32 pc = r->pc;
    if ((links.shadow[pc & 0xFFFFFF] & 1) | *links.breakRequest) {
        r->sideEffects++;
        r->host.checkExecBreakpoint(r->machine, pc, r->processor);
    }
    return ImageRead16(links.image, r->pc);  // the debugger may have moved the PC
}

void EmitTrace(CJaguarRisc* r, u16 word) {
    // the disassembler reads up to 6 bytes; copy them with the 24-bit wrap of the image
    u8 bytes[6];
    for (u32 i = 0; i < 6; i++) bytes[i] = r->links.image[(r->pc + i) & 0xFFFFFF];
    char text[64];
    RiscDasm_Disassemble(text, bytes, r->processor == kRisc_Gpu);
    const u32 f1 = Field1(word), f2 = Field2(word);
    const bool bank1 = r->currentBank == r->bank1;
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%08X\t\t%s\t[%04X - 1:r%i (%08X) 2:r%i (%08X) / o1:(%08X) o2:(%08X) / fl:(%08X)] bank:%i", r->pc, text,
                  word, static_cast<int>(f1), r->currentBank[f1], static_cast<int>(f2), r->currentBank[f2],
                  r->otherBank[f1], r->otherBank[f2], r->flags, bank1 ? 1 : 0);
    r->traceCallback(line, r->traceUser);
}

}  // namespace risc

using namespace risc;

const FnRiscOp* CJaguarRisc::DispatchTable(u32 modeWord) const {
    const bool plain = (modeWord & kRiscMode_Plain) != 0;
    if (processor == kRisc_Gpu) return plain ? kRiscOpTable<kRisc_Gpu, false> : kRiscOpTable<kRisc_Gpu, true>;
    return plain ? kRiscOpTable<kRisc_Dsp, false> : kRiscOpTable<kRisc_Dsp, true>;
}

void CJaguarRisc::StepOne(const FnRiscOp* table) { Step<true>(this, table); }

namespace {

// The steps of one run until the cycle reaches target, for one processor and dispatch mode. Each opcode
// has its own place in the loop, with the handlers of the arithmetic, logic, multiply-accumulate and memory
// instructions built in (taken branches, the escapes, the divider, the matrix unit and most of the GPU's
// memory instructions stay calls: built in as well, they cost more in the registers the loop then keeps on
// the stack than the calls did), and each place
// ends with its own fetch and jump to the next opcode's place: the host predicts each of these jumps from
// the instruction before, where a call through the table from one place would be predicted from less, and
// no call, return or reload of the instruction's fields is left between two built-in handlers. The links
// each fetch reads are copied once per run, so that the compiler knows no handler changes them.
// The PC, the cycle, the flags (on the GPU their lower half as the instructions leave it, SAluRegs) and the
// current bank live in the loop's own variables while register-to-register instructions run (in the record,
// a store into the bank could be any of them, so each would be read again after it): they go back to the
// record before any other handler, the debugger's fetch and the run's end, and are read again after it,
// since such a handler may change any of them. jump and jr test their condition on the loop's flags, put
// together; a branch taken runs its delay slot through the slot's own place where it can
// (RISC_SLOT_IN_LOOP), and is called otherwise. resmac with an escape behind it is called as well.
#define RISC_EACH_OPCODE(m) \
    m(0) m(1) m(2) m(3) m(4) m(5) m(6) m(7) \
    m(8) m(9) m(10) m(11) m(12) m(13) m(14) m(15) \
    m(16) m(17) m(18) m(19) m(20) m(21) m(22) m(23) \
    m(24) m(25) m(26) m(27) m(28) m(29) m(30) m(31) \
    m(32) m(33) m(34) m(35) m(36) m(37) m(38) m(39) \
    m(40) m(41) m(42) m(43) m(44) m(45) m(46) m(47) \
    m(48) m(49) m(50) m(51) m(52) m(53) m(54) m(55) \
    m(56) m(57) m(58) m(59) m(60) m(61) m(62) m(63)
#define RISC_LABEL(n) &&op_##n, &&op_##n, &&op_##n, &&op_##n,
// the flags word (on the GPU put together)
#define RISC_FLAGS() (kLazyFlags<P> ? JoinFlags(flags, zn, rest) : flags)
#define RISC_STORE_REGS()         \
    do {                          \
        r->pc = pc;               \
        r->cycle = cycle;         \
        r->flags = RISC_FLAGS();  \
    } while (0)
// The current bank's ready times lie at a fixed distance from the bank in the record (the bank and its
// times are always selected together): the loop keeps no pointer to them of its own.
constexpr std::ptrdiff_t kReadyFromBank =
    static_cast<std::ptrdiff_t>(offsetof(CJaguarRisc, ready0) - offsetof(CJaguarRisc, bank0)) / sizeof(u32);
static_assert(offsetof(CJaguarRisc, ready1) - offsetof(CJaguarRisc, bank1) ==
              offsetof(CJaguarRisc, ready0) - offsetof(CJaguarRisc, bank0));
#define RISC_READY (bank + kReadyFromBank)
#define RISC_LOAD_REGS()                          \
    do {                                          \
        pc = r->pc;                               \
        cycle = r->cycle;                         \
        flags = r->flags;                         \
        if constexpr (kLazyFlags<P>) {            \
            zn = ZnOf(flags);                     \
            rest = RestOf(flags);                 \
        }                                         \
        bank = r->currentBank;                    \
    } while (0)
#define RISC_NEXT()                                                                            \
    do {                                                                                       \
        if (cycle >= stop) [[unlikely]] goto stop_or_land;                                     \
        u32 first; /* the word's first byte: its opcode in the top six bits */                 \
        if (pc > 0xFFFFFA || ((hot.shadow[pc] & 1) | *hot.breakRequest)) [[unlikely]] {        \
            RISC_STORE_REGS();                                                                 \
            word = FetchWatched(r);                                                            \
            RISC_LOAD_REGS();                                                                  \
            first = word >> 8;                                                                 \
        } else {                                                                               \
            std::memcpy(&word, hot.image + pc, 2); /* at most 0xFFFFFA: inside the image */   \
            if constexpr (std::endian::native == std::endian::little) {                        \
                first = word & 0xFFu;                                                          \
                word = __builtin_bswap16(word);                                                \
            } else {                                                                           \
                first = word >> 8;                                                             \
            }                                                                                  \
        }                                                                                      \
        pc += 2;                                                                               \
        cycle += 1;                                                                            \
        goto* kPlaces[first];                                                                   \
    } while (0)
// A taken branch whose delay slot lies at an address that no breakpoint or break request watches runs the
// slot through the slot's own place, with the record's delay-slot mode set as BranchWithDelaySlot sets it
// (an interrupt check the slot causes waits for the landing): the branch keeps its target and lowers the
// stop to 0, so that the slot's place goes on to stop_or_land instead of fetching, where the branch lands
// as BranchWithDelaySlot does and the run's own stop is back; a run never ends between a branch and its
// slot. A slot watched by the debugger, a branch inside a slot and a branch taken inside another's slot
// go through BranchWithDelaySlot, as the table's handler does. A jr calls the title's hook for its
// distance first, as Risc_TakeJr does.
#define RISC_SLOT_IN_LOOP(to)                                                                  \
    do {                                                                                       \
        if (!(pc > 0xFFFFFA || ((hot.shadow[pc] & 1) | *hot.breakRequest)) &&                  \
            !(r->mode & kRiscMode_DelaySlot)) [[likely]] {                                     \
            u16 slot;                                                                          \
            std::memcpy(&slot, hot.image + pc, 2);                                             \
            if constexpr (std::endian::native == std::endian::little) slot = __builtin_bswap16(slot); \
            if (kSlotInLoop[slot >> 10]) [[likely]] {                                          \
                landing = (to);                                                                \
                slotAt = pc;                                                                   \
                inSlot = true;                                                                 \
                stop = 0;                                                                      \
                r->mode |= kRiscMode_DelaySlot;                                                \
                word = slot;                                                                   \
                pc += 2; /* the slot's fetch costs no cycle */                                 \
                goto* kPlaces[slot >> 8];                                                      \
            }                                                                                  \
        }                                                                                      \
    } while (0)
#define RISC_PLACE(n)                                                      \
    op_##n : if constexpr (Risc_OnAluRegs<P>(n)) {                               \
        kRiscAluTable<P, T>[n](SAluRegs{r, pc, cycle, flags, zn, rest, bank, RISC_READY}, word); \
    } else if constexpr (n == kResmac) {                                    \
        if (word != kRiscEscape_Marker) [[likely]] {                        \
            Alu_Resmac<P, T>(SAluRegs{r, pc, cycle, flags, zn, rest, bank, RISC_READY}, word); \
        } else {                                                            \
            RISC_STORE_REGS();                                              \
            kRiscOpTable<P, T>[n](r, word);                                 \
            RISC_LOAD_REGS();                                               \
        }                                                                   \
    } else if constexpr (n == kJr) {                                        \
        /* the condition on the loop's own flags; a branch taken as Op_Jr takes it */ \
        if constexpr (T) WaitUntil(cycle, r->flagsReady);                   \
        if (Risc_ConditionHolds(RISC_FLAGS(), Field2(word))) {              \
            const s32 disp = S5(Field1(word)) * 2;                          \
            const u32 to = pc + static_cast<u32>(disp);                     \
            if (disp <= -2 && disp >= -20 && hot.branchHooks) {             \
                /* as Risc_TakeJr: the title's hook for a short loop back */ \
                const FnRiscBranchHook hook = hot.branchHooks[-disp];      \
                if (Risc_BranchHookMayAnswer(hot, hook, bank)) {            \
                    RISC_STORE_REGS();                                      \
                    if (hook(r, r->currentBank, -disp)) r->sideEffects++;   \
                    RISC_LOAD_REGS();                                       \
                }                                                           \
            }                                                               \
            RISC_SLOT_IN_LOOP(to);                                          \
            RISC_STORE_REGS();                                              \
            Risc_TakeJump<P, T>(r, to); /* the rest of Risc_TakeJr */       \
            RISC_LOAD_REGS();                                               \
        }                                                                   \
    } else if constexpr (n == kJump) {                                      \
        if constexpr (T) {                                                  \
            WaitUntil(cycle, r->flagsReady);                                \
            WaitUntil(cycle, RISC_READY[Field1(word)]);                     \
        }                                                                   \
        if (Risc_ConditionHolds(RISC_FLAGS(), Field2(word))) {              \
            RISC_SLOT_IN_LOOP(bank[Field1(word)]);                          \
            RISC_STORE_REGS();                                              \
            Risc_TakeJump<P, T>(r, bank[Field1(word)]);                     \
            RISC_LOAD_REGS();                                               \
        }                                                                   \
    } else if constexpr (LocalInLoop(n)) {                                  \
        /* a plain longword of local RAM on the loop's own registers */     \
        if (!LocalAccess<P, T, n>(r, hot, cycle, bank, RISC_READY, word)) [[unlikely]] { \
            RISC_STORE_REGS();                                              \
            if constexpr (n == 41 || n == 47) {                             \
                RISC_CALL_HANDLER(n);                                       \
            } else {                                                        \
                CallApart<kRiscOpTable<P, T>[n]>(r, word);                  \
            }                                                               \
            RISC_LOAD_REGS();                                               \
        }                                                                   \
    } else {                                                                \
        RISC_STORE_REGS();                                                  \
        RISC_CALL_HANDLER(n);                                               \
        RISC_LOAD_REGS();                                                   \
    }                                                                       \
    RISC_NEXT();
#define RISC_CALL_HANDLER(n)                           \
    do {                                               \
        if constexpr (BuiltIn<P>(n)) {                 \
            kRiscOpTable<P, T>[n](r, word);            \
        } else {                                       \
            CallApart<kRiscOpTable<P, T>[n]>(r, word); \
        }                                              \
    } while (0)

// The opcodes of resmac, jump and jr (Op_Resmac, Op_Jump, Op_Jr), on both processors.
constexpr u32 kResmac = 19, kJump = 52, kJr = 53;

// Of the GPU's loads and stores only the 32-bit forms with a direct path are built in (their general paths
// stay calls): the other forms, loadp and storep among them, built in whole, leave the GPU's loop with more
// of its values on the stack than they save; the DSP's pay for themselves. A handler that stays a call is
// called through a function of its own, which the loop's flattening does not open.
template <s32 P>
constexpr bool BuiltIn(u32 opcode) {
    const bool memory = (opcode >= 38 && opcode <= 50) || (opcode >= 58 && opcode <= 61);  // movei too
    // load and store, and their (r14 + n), (r15 + n) forms
    const bool direct = opcode == 41 || opcode == 43 || opcode == 44 || opcode == 47 || opcode == 49 || opcode == 50;
    return P == kRisc_Dsp || !memory || direct;
}
template <FnRiscOp F>
[[gnu::noinline]] void CallApart(CJaguarRisc* r, u16 word) {
    F(r, word);
}

// The 32-bit loads and stores that the loop takes itself when they reach a longword of the processor's own
// RAM that no breakpoint watches, on a page that reads and writes the image: load, store and their
// (r14 + n), (r15 + n), (r14 + rn) and (r15 + rn) forms.
constexpr bool LocalInLoop(u32 opcode) {
    return opcode == 41 || opcode == 43 || opcode == 44 || opcode == 58 || opcode == 59 ||  // loads
           opcode == 47 || opcode == 49 || opcode == 50 || opcode == 60 || opcode == 61;    // stores
}

// Such an access on the loop's cycle, bank and ready times, as the handler does it on the record (the
// general paths in risc_ops_mem.h): the scoreboard waits, the local port, the result and its ready time,
// the last-load address, the side-effect count of a store and the indexed store's extra cycle. Answers
// false, having changed nothing, for any other target and for the zero-load rule's case of `load`: the
// handler takes those.
template <s32 P, bool T, u32 N>
[[gnu::always_inline]] inline bool LocalAccess(CJaguarRisc* r, const SRiscHostLinks& hot, u32& cycle, u32* bank,
                                               u32* ready, u16 w) {
    constexpr bool kStore = N == 47 || N == 49 || N == 50 || N == 60 || N == 61;
    constexpr bool kImm = N == 43 || N == 44 || N == 49 || N == 50;  // (r14 + n), (r15 + n)
    constexpr bool kReg = N == 58 || N == 59 || N == 60 || N == 61;  // (r14 + rn), (r15 + rn)
    constexpr u32 kBase = N == 43 || N == 49 || N == 58 || N == 60 ? 14 : 15;
    const u32 s = Field1(w), d = Field2(w);
    u32 address;
    if constexpr (kImm) {
        address = bank[kBase] + 4 * Q32(w);
    } else if constexpr (kReg) {
        address = bank[kBase] + bank[s];
    } else {
        address = bank[s];
    }
    const u32 a = address & ~3u;
    if (!InLocal<P>(a)) return false;
    u32 marks;
    std::memcpy(&marks, hot.shadow + a, 4);
    if constexpr (kStore) {
        const FnBusWrite32 write32 = r->links.writeView[(a - 0xDFFF00) >> 8].write32;
        if ((marks & 0x04040404u) || write32 != r->links.imageWrite32 || !write32) return false;
        const u32 v = bank[d];
        if constexpr (T) {
            if constexpr (kImm || kReg) WaitUntil(cycle, ready[kBase]);
            if constexpr (!kImm) WaitUntil(cycle, ready[s]);
            if constexpr (!kImm && !kReg) WaitUntil(cycle, ready[d]);  // the indexed stores do not wait for it
            WaitUntil(cycle, r->localPortReady);
            r->localPortReady = cycle + kShortLatencyLocal - 1;
        }
        r->sideEffects++;
        StoreImage32(hot.image + a, v);
        if constexpr (kImm || kReg) cycle += 1;
    } else {
        const FnBusRead32 read32 = r->links.readView[(a - 0xDFFF00) >> 8].read32;
        if ((marks & 0x02020202u) || read32 != r->links.imageRead32 || !read32) return false;
        const u32 v = LoadImage32(hot.image + a);
        if constexpr (!kImm && !kReg) {
            if ((address & 3) == 2 && (v & 0xFFFF) == 0) return false;  // the zero-load rule
        }
        if constexpr (T) {
            constexpr u32 latency = kImm || kReg ? kLongLatencyLocal : kShortLatencyLocal;
            if constexpr (kImm || kReg) WaitUntil(cycle, ready[kBase]);
            if constexpr (!kImm) WaitUntil(cycle, ready[s]);
            WaitUntil(cycle, r->localPortReady);
            r->localPortReady = cycle + latency - 1;
            ready[d] = cycle + latency - 1;
        }
        bank[d] = v;
        r->lastLoadAddress = a;
    }
    return true;
}

// GCC would merge the places' identical fetches back into one shared jump; and its vectoriser would pack
// the loop's PC and flags into one vector register at every place, to store them as one.
#if defined(__GNUC__) && !defined(__clang__)
#define RISC_KEEP_PLACES [[gnu::optimize("no-crossjumping", "no-tree-slp-vectorize")]]
#else
#define RISC_KEEP_PLACES
#endif

// The opcodes whose place may run a taken branch's delay slot: all but the branches.
template <s32 P>
struct SSlotInLoop {
    bool opcode[64];
    constexpr SSlotInLoop() : opcode{} {
        for (u32 n = 0; n < 64; n++) opcode[n] = n != kJump && n != kJr;
    }
    constexpr bool operator[](u32 n) const { return opcode[n]; }
};

template <s32 P, bool T>
[[gnu::noinline]] [[gnu::flatten]] RISC_KEEP_PLACES void RunSteps(CJaguarRisc* r, u32 target) {
    // by the instruction word's first byte, each opcode's place four times: the fetch needs no shift
    static const void* const kPlaces[256] = {RISC_EACH_OPCODE(RISC_LABEL)};
    static constexpr SSlotInLoop<P> kSlotInLoop{};
    const SRiscHostLinks hot = r->links;  // fixed for the life of the machine
    u32 pc, cycle, flags;  // on the GPU, the flags' lower half as zn and rest
    s64 zn = 0;
    u32 rest = 0;
    u32* bank;
    u32 stop = target;  // 0 while a taken branch's delay slot runs in its place
    u32 landing = 0;    // that branch's target
    u32 slotAt = 0;     // and its slot's address
    bool inSlot = false;
    RISC_LOAD_REGS();
    u16 word;
    RISC_NEXT();
    RISC_EACH_OPCODE(RISC_PLACE)
stop_or_land:
    if (!inSlot) {
        RISC_STORE_REGS();
        return;
    }
    {
        // the slot has run: land as BranchWithDelaySlot does
        const u32 from = slotAt;
        inSlot = false;
        stop = target;
        r->mode &= ~kRiscMode_DelaySlot;
        pc = landing;
        cycle += 3;
        if (r->interruptCheckDeferred) [[unlikely]] {
            RISC_STORE_REGS();
            r->interruptCheckDeferred = false;
            r->CheckInterrupts();
            RISC_LOAD_REGS();
        }
        if (from - landing - 1 < kLoopReach) {
            RISC_STORE_REGS();
            ArriveAtLoopHead(r, from);
            RISC_LOAD_REGS();
        }
    }
    RISC_NEXT();
}

#undef RISC_PLACE
#undef RISC_CALL_HANDLER
#undef RISC_SLOT_IN_LOOP
#undef RISC_NEXT
#undef RISC_LOAD_REGS
#undef RISC_READY
#undef RISC_STORE_REGS
#undef RISC_FLAGS
#undef RISC_LABEL
#undef RISC_EACH_OPCODE
#undef RISC_KEEP_PLACES

// A traced run steps through the table: a line of text per instruction costs far more than the dispatch.
[[gnu::noinline]] void RunTracedSteps(CJaguarRisc* r, const FnRiscOp* table, u32 target) {
    const SRiscHostLinks hot = r->links;
    while (r->cycle < target) Step<true, true>(r, table, hot);
}

using FnRunSteps = void (*)(CJaguarRisc*, u32);

FnRunSteps UntracedSteps(s32 processor, bool plain) {
    if (processor == kRisc_Gpu) return plain ? RunSteps<kRisc_Gpu, false> : RunSteps<kRisc_Gpu, true>;
    return plain ? RunSteps<kRisc_Dsp, false> : RunSteps<kRisc_Dsp, true>;
}

// Standing in a loop that repeats until something else changes, the processor may go on into the machine's
// next slices at once, when nothing else runs in between: each run ends as the machine's run to its slice's
// end would, the next one starts from there, and the loop's proof holds on.
[[gnu::noinline]] void RunOn(CJaguarRisc* r, FnRunSteps steps, u32 granted) {
    bool last = false;
    while (!last && r->host.nextSlice && !r->skippedCycles && r->bonusCycles == granted && StaysInLoop(r)) {
        u32 request = 0;
        if (!r->host.nextSlice(r->machine, r->processor, r->cycle - r->runStart, &request, &last)) return;
        r->runStart = r->cycle;
        r->runTarget = r->cycle + request;
        steps(r, r->runTarget);
    }
}

}  // namespace

u32 CJaguarRisc::Run(u32 cycles) {
    if (!IsRunning()) return cycles;
    if (!links.image) FetchLinks();
    const u32 granted = bonusCycles;
    runStart = cycle;
    runTarget = cycle + granted + cycles;
    // Other units ran since the last run: a loop seen then proves nothing now, unless it reads no memory. An
    // interrupt taken now counts as a side effect of its own, which leaves nothing to look at.
    const u32 before = sideEffects;
    if (control & kRiscCtrl_LatchMask) CheckInterrupts();  // nothing latched: nothing to take
    if (sideEffects == before && (!loopWatch.carry || !LoopGoesOn(this))) sideEffects++;
    loopWatch.carry = 0;
    loopWatch.provenInRun = 0;  // the pass that spans the gap is compared
    if (traceCallback) [[unlikely]] {
        RunTracedSteps(this, DispatchTable(mode), runTarget);
    } else {
        const FnRunSteps steps = UntracedSteps(processor, (mode & kRiscMode_Plain) != 0);  // chosen once per run
        steps(this, runTarget);
        if (loopWatch.provenInRun) [[unlikely]] RunOn(this, steps, granted);
    }
    cycle -= static_cast<u32>(skippedCycles);
    bonusCycles -= granted;  // bonus cycles added during this call stay for the next one
    runTarget = 0;
    skippedCycles = 0;
    loopWatch.provenInRun = 0;  // steps taken outside a run follow other units
    if (loopWatch.registerOnly && loopWatch.provenLength && loopWatch.sideEffects == sideEffects) {
        loopWatch.carry = 1;
        loopWatch.endPc = pc;
        loopWatch.endCycle = cycle;
    }
    return cycle - runStart;
}

void CJaguarRisc::CheckInterrupts() {
    if (flags & kRiscFlag_IMask) return;
    if (noInterruptBefore > static_cast<s32>(cycle)) return;
    const u32 pending = ((control >> kRiscCtrl_LatchShift) & (flags >> kRiscFlag_EnableShift) & 0x1F) |
                        (((control >> 16) & (flags >> 29) & 1) << 5);
    if (!pending) return;
    if (mode & kRiscMode_DelaySlot) {
        // taken once the branch has landed (the branch would otherwise overwrite the vector PC)
        interruptCheckDeferred = true;
        return;
    }
    const u32 source = static_cast<u32>(std::countr_zero(pending));
    sideEffects++;
    flags |= kRiscFlag_IMask;
    SelectBank();
    cycle += 3;
    bank0[31] -= 4;
    // push the address of the instruction executed last; the handler returns 2 bytes after it (a stack in
    // the processor's own RAM takes the longword straight)
    if (processor == kRisc_Gpu)
        Write32<kRisc_Gpu>(this, bank0[31] & ~3u, pc - 2);
    else
        Write32<kRisc_Dsp>(this, bank0[31] & ~3u, pc - 2);
    const u32 vector = (processor == kRisc_Gpu ? kRiscGpuRamBase : kRiscDspRamBase) + 16 * source;
    bank0[30] = vector;
    pc = vector;
}

void CJaguarRisc::RaiseInterrupt(u32 source) {
    if (source > 5) return;
    control |= source < 5 ? 1u << (kRiscCtrl_LatchShift + source) : kRiscCtrl_Latch5;
    // a source whose enable is clear is not latched: raising any source drops every disabled latch
    const u32 enabled = ((flags >> kRiscFlag_EnableShift) & 0x1F) << kRiscCtrl_LatchShift |
                        ((flags & kRiscFlag_Enable5) ? kRiscCtrl_Latch5 : 0u);
    control &= ~(kRiscCtrl_LatchMask & ~enabled);
    if (IsInsideRun()) CheckInterrupts();
}
