// Replay of polling loops: a loop of plain reads, compares and branches that returns to the state it
// started from is recorded once, instruction by instruction, and later slices that find the processor in
// that loop, with every word it reads unchanged, are run by counting the recorded cycles instead of
// interpreting the instructions again.
//
// Why the replay gives exactly what interpretation gives: every recorded instruction is one whose result
// (registers, flag words, program counter, cycles) depends only on the registers, the flag words, its own
// code words and at most one operand read from plain memory, and which writes nothing else. Replay starts
// only where the registers and flag words equal those recorded before that instruction, and only while
// every code word and operand of the loop still reads as recorded from plain memory, with no program-counter
// hook, execute breakpoint, read breakpoint or debugger request on the way. Inside one slice nothing but the
// 68000 runs and the recorded instructions write nothing, so these conditions hold for the whole slice.
#include <cstring>

#include "cpu68k/m68k_internal.h"

extern FnM68KInstr g_m68kHandlers[65536];

namespace {

constexpr u32 kMaxSteps = 24;     // instructions recorded before a probe gives up
constexpr u32 kMaxReads = 4;      // opcode, two extension fetches, one operand
constexpr u32 kMaxBackoff = 63;   // slices without a probe after repeated failures
constexpr u32 kStateWords = 21;   // D0-D7, A0-A7, X N Z V C words

constexpr u32 kMaxCode = 64;       // bytes of code a recorded loop may span

struct SLoopRead {
    u32 address;  // 24-bit
    u32 size;     // 1, 2 or 4, the size the instruction reads with
    u32 value;
    bool code;    // a code word of the instruction (else its operand)
};

// The recorded loop's conditions in the form checked at every replay: its code bytes as one block, its
// operands and the hook pages of its instructions.
struct SLoopOperand {
    u32 address;
    u32 offset;  // in the direct memory
    u32 size;
    u32 value;
};

struct SLoopStep {
    u32 pc;
    u32 nextPc;
    u32 ir;
    s32 cycles;
    u32 readCount;
    SLoopRead reads[kMaxReads];
    u32 pre[kStateWords];  // registers and flag words before the instruction
};

struct SLoopRecord {
    bool replayOn = true;
    u32 count = 0;      // instructions recorded
    u32 loopStart = 0;  // first instruction of the loop, valid while loopLength != 0
    u32 loopLength = 0;
    u32 resume = 0;  // the loop instruction the last replay ended before
    u64 serial = 0;  // which recorded loop this is (M68K_LoopSerial)
    s32 loopCycles = 0;
    u32 codeAddress = 0;  // the loop's code block: 24-bit address, offset in the direct memory, length
    u32 codeOffset = 0;
    u32 codeLength = 0;
    u8 code[kMaxCode] = {};
    u32 operandCount = 0;
    SLoopOperand operands[kMaxSteps];
    u32 pageCount = 0;
    u32 pages[kMaxSteps];
    u32 dramFrom[2] = {};  // the DRAM spans of M68K_LoopDramSpans, worked out once the loop is recorded
    u32 dramEnd[2] = {};
    const u8* cycleTable = nullptr;
    u32 tailPc = 0;     // where an unfinished probe continues, and the state it expects there
    u32 tail[kStateWords] = {};
    u32 backoff = 0;
    u64 replays = 0;
    SLoopStep steps[kMaxSteps];
};

SLoopRecord g_loop;

void SetLoop(u32 length) {
    g_loop.loopLength = length;
    g_m68kLoopReady = length != 0;
}

void SaveState(u32* out) {
    const SM68KState& s = g_m68k;
    std::memcpy(out, s.regs, sizeof(s.regs));
    out[16] = s.x;
    out[17] = s.n;
    out[18] = s.notZ;
    out[19] = s.v;
    out[20] = s.c;
}

void LoadState(const u32* in) {
    SM68KState& s = g_m68k;
    std::memcpy(s.regs, in, sizeof(s.regs));
    s.x = in[16];
    s.n = in[17];
    s.notZ = in[18];
    s.v = in[19];
    s.c = in[20];
}

M68K_ALWAYS_INLINE bool StateEquals(const u32* in) {
    const SM68KState& s = g_m68k;
    return std::memcmp(s.regs, in, sizeof(s.regs)) == 0 && s.x == in[16] && s.n == in[17] &&
           s.notZ == in[18] && s.v == in[19] && s.c == in[20];
}

// The value a read of `size` bytes at address takes straight from memory; false when the read would go
// through the bus (I/O, the repeat's edge, a read breakpoint, no direct memory).
bool DirectValue(u32 address, u32 size, u32* value) {
    const u8* p;
    switch (size) {
        case 1:
            if (!(p = M68K_DirectBytes<1>(address))) return false;
            *value = p[0];
            return true;
        case 2:
            if (!(p = M68K_DirectBytes<2>(address))) return false;
            *value = (u32)p[0] << 8 | p[1];
            return true;
        default:
            if (!(p = M68K_DirectBytes<4>(address))) return false;
            *value = (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
            return true;
    }
}

// Whether the processor may run the instruction at pc without a hook, breakpoint or debugger stop first.
bool PlainFetch(u32 pc, const u8* shadow) {
    return (pc & 1) == 0 && !g_m68kHookPages[(pc >> 8) & 0xFFFF] && !(shadow[pc & 0xFFFFFF] & 1);
}

// Offset in the direct memory of `length` bytes at address, placed the way a direct read of them is.
// A block (rather than one read) must also lie wholly on one side of 0x800000.
bool DirectRange(u32 address, u32 length, u32* offset, bool block) {
    const u32 end = address + length;
    if (end <= 0x800000) {
        *offset = address & 0x1FFFFF;
        return *offset + length <= 0x200000;
    }
    *offset = address;
    return end <= 0xDFFF00 && (!block || address >= 0x800000);
}

// Builds the replay conditions of steps loopStart .. loopStart + loopLength - 1.
bool BuildChecks(SLoopRecord& L) {
    const u32 end = L.loopStart + L.loopLength;
    u32 lo = 0xFFFFFFFF, hi = 0;
    L.operandCount = L.pageCount = 0;
    L.loopCycles = 0;
    for (u32 i = L.loopStart; i < end; i++) {
        const SLoopStep& st = L.steps[i];
        L.loopCycles += st.cycles;
        for (u32 r = 0; r < st.readCount; r++) {
            const SLoopRead& rd = st.reads[r];
            if (rd.code) {
                lo = rd.address < lo ? rd.address : lo;
                hi = rd.address + rd.size > hi ? rd.address + rd.size : hi;
            } else {
                SLoopOperand& o = L.operands[L.operandCount++];
                o = SLoopOperand{rd.address, 0, rd.size, rd.value};
                if (!DirectRange(rd.address, rd.size, &o.offset, false)) return false;
            }
        }
        const u32 page = (st.pc >> 8) & 0xFFFF;
        bool known = false;
        for (u32 k = 0; k < L.pageCount; k++) known |= L.pages[k] == page;
        if (!known) L.pages[L.pageCount++] = page;
    }
    if (hi - lo < 8) hi = lo + 8;  // compared eight bytes at a time: take the bytes after a short loop too
    if (hi - lo > kMaxCode || !DirectRange(lo, hi - lo, &L.codeOffset, true)) return false;
    L.codeAddress = lo;
    L.codeLength = hi - lo;
    std::memcpy(L.code, g_m68kDirect + L.codeOffset, L.codeLength);
    // The direct memory's first 2 MB are DRAM (the offsets below 0x200000; the loop's pieces never wrap).
    L.dramFrom[0] = L.dramFrom[1] = 0xFFFFFFFF;
    L.dramEnd[0] = L.dramEnd[1] = 0;
    auto addSpan = [&L](u32 i, u32 offset, u32 length) {
        if (offset >= 0x200000) return;
        L.dramFrom[i] = offset < L.dramFrom[i] ? offset : L.dramFrom[i];
        L.dramEnd[i] = offset + length > L.dramEnd[i] ? offset + length : L.dramEnd[i];
    };
    addSpan(0, L.codeOffset, L.codeLength);
    for (u32 k = 0; k < L.operandCount; k++) addSpan(1, L.operands[k].offset, L.operands[k].size);
    static u64 s_serial = 0;
    L.serial = ++s_serial;
    // Every code word read while recording must still be what the block holds now.
    for (u32 i = L.loopStart; i < end; i++) {
        const SLoopStep& st = L.steps[i];
        for (u32 r = 0; r < st.readCount; r++) {
            const SLoopRead& rd = st.reads[r];
            if (!rd.code) continue;
            u32 v = 0;
            for (u32 b = 0; b < rd.size; b++) v = v << 8 | L.code[rd.address - lo + b];
            if (v != rd.value) return false;
        }
    }
    return L.loopCycles > 0;
}

// Whether the recorded loop's code and operands still read as recorded, straight from memory, with no
// hook, breakpoint or read breakpoint on them.
bool LoopHolds(const SLoopRecord& L, const u8* shadow) {
    const u8* direct = g_m68kDirect;
    if (!direct) return false;
    for (u32 k = 0; k < L.pageCount; k++)
        if (g_m68kHookPages[L.pages[k]]) return false;
    // The code bytes and their execute and read marks, eight at a time (the last group may overlap the one
    // before; a loop's code is at least eight bytes long, see BuildChecks).
    const u8* code = direct + L.codeOffset;
    const u8* codeMarks = shadow + L.codeAddress;
    const u32 n = L.codeLength;
    u64 marks = 0, diff = 0, a, b;
    for (u32 i = 0;; i += 8) {
        if (i + 8 > n) i = n - 8;
        std::memcpy(&a, code + i, 8);
        std::memcpy(&b, L.code + i, 8);
        diff |= a ^ b;
        std::memcpy(&a, codeMarks + i, 8);
        marks |= a;
        if (i + 8 == n) break;
    }
    if (diff || (marks & 0x0303030303030303ull)) return false;
    for (u32 k = 0; k < L.operandCount; k++) {
        const SLoopOperand& o = L.operands[k];
        const u8* p = direct + o.offset;
        const u8* m = shadow + o.address;
        u32 v, any;
        if (o.size == 4) {
            v = (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
            any = m[0] | m[1] | m[2] | m[3];
        } else if (o.size == 2) {
            v = (u32)p[0] << 8 | p[1];
            any = m[0] | m[1];
        } else {
            v = p[0];
            any = m[0];
        }
        if ((any & 2) || v != o.value) return false;
    }
    return true;
}

// Reads of one instruction, taken in the order and with the sizes the handler uses.
class CStepReads {
public:
    CStepReads(SLoopStep* st, u32 pc) : m_st(st), m_fetch(pc + 2) {}

    bool Add(u32 address, u32 size, u32* value, bool code) {
        if (m_st->readCount == kMaxReads) return false;
        address &= g_m68k.addressMask;
        if (!DirectValue(address, size, value)) return false;
        m_st->reads[m_st->readCount++] = SLoopRead{address, size, *value, code};
        return true;
    }
    bool Fetch(u32 size, u32* value) {
        const u32 at = m_fetch;
        m_fetch += size;
        return Add(at, size, value, true);
    }
    // Operand of an effective-address field: registers read nothing, memory forms one read of `size`.
    bool Operand(u32 mode, u32 reg, u32 size) {
        u32 v, address;
        switch (mode) {
            case 0:
            case 1: return true;
            case 2: address = g_m68k.regs[8 + reg]; break;
            case 5:
                if (!Fetch(2, &v)) return false;
                address = g_m68k.regs[8 + reg] + (u32)(s32)(s16)v;
                break;
            case 7:
                switch (reg) {
                    case 0:
                        if (!Fetch(2, &v)) return false;
                        address = (u32)(s32)(s16)v;
                        break;
                    case 1:
                        if (!Fetch(4, &address)) return false;
                        break;
                    case 2: {
                        const u32 base = m_fetch;
                        if (!Fetch(2, &v)) return false;
                        address = base + (u32)(s32)(s16)v;
                        break;
                    }
                    case 4: return Fetch(size == 4 ? 4 : 2, &v);
                    default: return false;
                }
                break;
            default: return false;  // register steps and index forms are not recorded
        }
        if (size > 1 && (address & 1)) return false;
        return Add(address, size, &v, false);
    }

private:
    SLoopStep* m_st;
    u32 m_fetch;
};

constexpr u32 kSizeOfCode[4] = {1, 2, 4, 0};     // size field 00/01/10 of the arithmetic rows
constexpr u32 kSizeOfMove[4] = {0, 1, 4, 2};     // size field of MOVE

// Fills st (pc, ir, reads) for the instruction at pc when it is one the replay can stand for.
bool RecordInstruction(SLoopStep* st, u32 pc) {
    st->pc = pc;
    st->readCount = 0;
    CStepReads reads(st, pc);
    u32 op;
    if (!reads.Add(pc, 2, &op, true)) return false;
    st->ir = op;
    const FnM68KInstr h = g_m68kHandlers[op];
    if (h == M68K_OpIllegal || h == M68K_OpHostCall || h == M68K_OpLineA || h == M68K_OpLineF) return false;
    const u32 mode = (op >> 3) & 7, reg = op & 7;
    const u32 ss = (op >> 6) & 3;
    const u32 top = op >> 12;
    u32 v;
    if (op == 0x4E71) return true;                      // NOP
    if ((op & 0xF100) == 0x7000) return true;           // MOVEQ
    if (top == 6) {  // Bcc and BRA; not BSR, and not a BRA to itself, which ends the slice
        const u32 cc = (op >> 8) & 15;
        if (cc == 1 || (op & 0xFF) == 0xFF) return false;
        if ((op & 0xFF) != 0) return cc != 0 || (op & 0xFF) != 0xFE;
        return reads.Fetch(2, &v) && (cc != 0 || v != 0xFFFE);
    }
    if ((op & 0xFF00) == 0x4A00 && ss != 3) return reads.Operand(mode, reg, kSizeOfCode[ss]);  // TST
    if ((op & 0xFF00) == 0x0C00 && ss != 3)                                                  // CMPI
        return reads.Fetch(ss == 2 ? 4 : 2, &v) && reads.Operand(mode, reg, kSizeOfCode[ss]);
    if ((op & 0xF100) == 0xB000 && ss != 3) return reads.Operand(mode, reg, kSizeOfCode[ss]);  // CMP
    if ((op & 0xC1C0) == 0 && (op & 0x3000)) return reads.Operand(mode, reg, kSizeOfMove[top & 3]);  // MOVE to Dn
    if ((top == 0xD || top == 0x9 || top == 0xC || top == 0x8) && !(op & 0x100) && ss != 3)
        return reads.Operand(mode, reg, kSizeOfCode[ss]);  // ADD SUB AND OR to Dn
    if ((op & 0xFFC0) == 0x0800 && mode != 1)                                 // BTST #n
        return reads.Fetch(2, &v) && reads.Operand(mode, reg, mode == 0 ? 4 : 1);
    if ((op & 0xF1C0) == 0x0100 && mode != 1) return reads.Operand(mode, reg, mode == 0 ? 4 : 1);  // BTST Dn
    return false;
}

u32 NextIndex(u32 i) { return i + 1 < g_loop.loopStart + g_loop.loopLength ? i + 1 : g_loop.loopStart; }

void Forget() {
    g_loop.count = 0;
    SetLoop(0);
}

bool ProbeFailed() {
    Forget();
    g_loop.backoff = g_loop.backoff * 2 + 1 > kMaxBackoff ? kMaxBackoff : g_loop.backoff * 2 + 1;
    g_m68kLoopWait = g_loop.backoff;
    return false;
}

}  // namespace

bool g_m68kLoopReady = false;
u32 g_m68kLoopWait = 0;

// A processor's recorded loop while another one runs (m68k_context.cpp).
struct SM68KLoopSlot {
    SLoopRecord loop;
    bool ready = false;
    u32 wait = 0;
};
SM68KLoopSlot* M68K_NewLoopSlot() { return new SM68KLoopSlot(); }
void M68K_DeleteLoopSlot(SM68KLoopSlot* slot) { delete slot; }
void M68K_SaveLoopSlot(SM68KLoopSlot* slot) {
    slot->loop = g_loop;
    slot->ready = g_m68kLoopReady;
    slot->wait = g_m68kLoopWait;
}
void M68K_LoadLoopSlot(const SM68KLoopSlot* slot) {
    g_loop = slot->loop;
    g_m68kLoopReady = slot->ready;
    g_m68kLoopWait = slot->wait;
}

void M68K_SetLoopReplay(bool on) {
    g_loop.replayOn = on;
    Forget();
    g_loop.backoff = g_m68kLoopWait = 0;
}

u64 M68K_LoopReplayCount() { return g_loop.replays; }

u64 M68K_LoopSerial() { return g_loop.loopLength ? g_loop.serial : 0; }

void M68K_LoopForget() { Forget(); }

bool M68K_LoopRecorded() { return g_m68kLoopReady; }

void M68K_LoopDramSpans(u32 from[2], u32 end[2]) {
    const SLoopRecord& L = g_loop;
    if (!L.loopLength) {
        from[0] = from[1] = 0xFFFFFFFF;
        end[0] = end[1] = 0;
        return;
    }
    from[0] = L.dramFrom[0];
    from[1] = L.dramFrom[1];
    end[0] = L.dramEnd[0];
    end[1] = L.dramEnd[1];
}

bool M68K_LoopReadsDram(u32 offset, u32 length) {
    const SLoopRecord& L = g_loop;
    if (!L.loopLength) return false;
    for (u32 i = 0; i < length; i++) {
        const u32 b = (offset + i) & 0x1FFFFF;
        if (b - L.codeOffset < L.codeLength) return true;
        for (u32 k = 0; k < L.operandCount; k++)
            if (b - L.operands[k].offset < L.operands[k].size) return true;
    }
    return false;
}

namespace {

// The loop step the processor stands before, in the registers and flags recorded there, with the same cycle
// table.
bool FindStep(u32* step) {
    SLoopRecord& L = g_loop;
    const SM68KState& s = g_m68k;
    if (L.cycleTable != s.cycleTable) {
        Forget();
        return false;
    }
    // Most often the processor stands where the last replay left it.
    u32 k = L.resume;
    if (!(L.steps[k].pc == s.pc && StateEquals(L.steps[k].pre))) {
        const u32 end = L.loopStart + L.loopLength;
        k = L.loopStart;
        while (k < end && !(L.steps[k].pc == s.pc && StateEquals(L.steps[k].pre))) k++;
        if (k == end) return false;
    }
    *step = k;
    return true;
}

// The step a replay starts from when one may start now: a loop recorded, no debugger request, the same
// cycle table, the registers and flags recorded before that step, the loop's code and operands unchanged.
bool ReplayStart(const u32* runState, const u8* shadow, u32* step) {
    SLoopRecord& L = g_loop;
    if (!L.loopLength || !shadow || (runState && *runState)) return false;
    return FindStep(step) && LoopHolds(L, shadow);
}

// The slice's cycles run from step k on by the recorded counts.
void ReplayFrom(u32 k) {
    SLoopRecord& L = g_loop;
    SM68KState& s = g_m68k;
    s32 left = s.cyclesLeft;
    if (left > L.loopCycles) left -= ((left - 1) / L.loopCycles) * L.loopCycles;  // whole turns, left stays > 0
    u32 j = k;
    for (;;) {
        left -= L.steps[j].cycles;
        if (left <= 0) break;
        j = NextIndex(j);
    }
    s.cyclesLeft = left;
    L.resume = NextIndex(j);
    LoadState(L.steps[L.resume].pre);
    s.pc = s.ppc = L.steps[j].nextPc;
    s.ir = L.steps[j].ir;
    L.replays++;
}

}  // namespace

bool M68K_LoopCanReplay(const u32* runState, const u8* shadow) {
    u32 k;
    return ReplayStart(runState, shadow, &k);
}

bool M68K_LoopReplay(const u32* runState, const u8* shadow) {
    u32 k;
    if (!ReplayStart(runState, shadow, &k)) return false;
    ReplayFrom(k);
    return true;
}

bool M68K_LoopReplayHeld() {
    u32 k;
    if (!g_loop.loopLength || !g_m68kDirect || !FindStep(&k)) return false;
    ReplayFrom(k);
    return true;
}

bool M68K_LoopProbe(const u32* runState, const u8* shadow) {
    SLoopRecord& L = g_loop;
    SM68KState& s = g_m68k;
    if (!L.replayOn || !shadow) return false;
    if (L.loopLength || L.cycleTable != s.cycleTable) Forget();  // a loop the processor has left: start afresh
    if (L.count && !(s.pc == L.tailPc && StateEquals(L.tail))) L.count = 0;
    L.cycleTable = s.cycleTable;
    for (;;) {
        if (runState && *runState) return ProbeFailed();
        const u32 p = s.pc;
        if (!PlainFetch(p, shadow)) return ProbeFailed();
        for (u32 i = 0; i < L.count; i++) {
            if (L.steps[i].pc != p || !StateEquals(L.steps[i].pre)) continue;
            // Back where instruction i started, in the same state: i .. count-1 is the loop.
            L.loopStart = i;
            L.resume = i;
            SetLoop(L.count - i);
            if (!BuildChecks(L)) return ProbeFailed();
            L.backoff = 0;
            return M68K_LoopReplay(runState, shadow);
        }
        if (L.count == kMaxSteps) return ProbeFailed();
        SLoopStep& st = L.steps[L.count];
        if (!RecordInstruction(&st, p)) return ProbeFailed();
        SaveState(st.pre);
        // The execute loop's own step.
        s.ppc = p;
        s.pc = p + 2;
        s.ir = st.ir;
        const s32 before = s.cyclesLeft;
        g_m68kHandlers[s.ir]();
        s.cyclesLeft -= s.cycleTable[s.ir];
        st.cycles = before - s.cyclesLeft;
        st.nextPc = s.pc;
        L.count++;
        if (st.cycles <= 0) Forget();
        if (s.cyclesLeft <= 0) {
            s.ppc = s.pc;
            L.tailPc = s.pc;
            SaveState(L.tail);
            return true;
        }
        if (st.cycles <= 0) return ProbeFailed();
    }
}
