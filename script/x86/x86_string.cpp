// String instructions (one iteration each) and the REP / REPE / REPNE prefixes that repeat
// them through the dispatch table, suspending at the end of a slice.
#include "script/x86/x86_alu.h"
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

inline u32 Index(SX86Cpu* c, u32 v) { return c->addressSize32 ? v : (v & 0xFFFF); }
inline void StepIndex(SX86Cpu* c, u32& reg, u32 size)
{
    const u32 delta = c->DF ? 0u - size : size;
    if (c->addressSize32) reg += delta;
    else reg = (reg & 0xFFFF0000u) | ((reg + delta) & 0xFFFF);
}
// The source follows a segment override; the destination below uses ES regardless.
inline u32 Source(SX86Cpu* c) { return DefaultDataSegBase(c) + Index(c, c->ESI); }
inline u32 Destination(SX86Cpu* c) { return c->seg[kSegES].base + Index(c, c->EDI); }

template <typename T>
inline T Read(SX86Cpu* c, u32 a)
{
    if constexpr (sizeof(T) == 1) return c->read8(c, a);
    else return c->read32(c, a);
}
template <typename T>
inline void Write(SX86Cpu* c, u32 a, T v)
{
    if constexpr (sizeof(T) == 1) c->write8(c, a, v);
    else c->write32(c, a, v);
}
template <typename T>
inline T& Acc(SX86Cpu* c)
{
    if constexpr (sizeof(T) == 1) return Reg8(c, offsetof(SX86Cpu, EAX));
    else return c->EAX;
}

template <typename T>
void OpMovs(SX86Cpu* c, u32)
{
    const T v = Read<T>(c, Source(c));
    Write<T>(c, Destination(c), v);
    StepIndex(c, c->ESI, sizeof(T));
    StepIndex(c, c->EDI, sizeof(T));
    c->cycles += 8;
}

template <typename T>
void OpCmps(SX86Cpu* c, u32)
{
    const T a = Read<T>(c, Source(c));
    const T b = Read<T>(c, Destination(c));
    // The source element is the left operand and the ES:EDI element the right one, which fixes the
    // direction of CF and SF.
    Alu<kAluCmp, T>(c, a, b);
    StepIndex(c, c->ESI, sizeof(T));
    StepIndex(c, c->EDI, sizeof(T));
    c->cycles += 10;
}

template <typename T>
void OpStos(SX86Cpu* c, u32)
{
    Write<T>(c, Destination(c), Acc<T>(c));
    StepIndex(c, c->EDI, sizeof(T));
    c->cycles += 5;
}

template <typename T>
void OpLods(SX86Cpu* c, u32)
{
    Acc<T>(c) = Read<T>(c, Source(c));
    StepIndex(c, c->ESI, sizeof(T));
    c->cycles += 5;
}

template <typename T>
void OpScas(SX86Cpu* c, u32)
{
    const T b = Read<T>(c, Destination(c));
    // Here the accumulator is the left operand and memory the right.
    Alu<kAluCmp, T>(c, Acc<T>(c), b);
    StepIndex(c, c->EDI, sizeof(T));
    c->cycles += 8;
}

// How a string opcode behaves under a repeat prefix. The setup cost is charged once, adjust
// corrects the handler's own cost on each iteration, and zfEnds marks the comparing forms that may
// stop on ZF. Three MOVS cost 8 + 3 * (8 - 4) = 20 cycles.
struct SRepInfo {
    u8 repeatable;
    u8 setup;
    s8 adjust;
    u8 zfEnds;
};

SRepInfo RepInfo(u8 op)
{
    switch (op) {
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
    case 0xA4: case 0xA5: return {1, 8, -4, 0};
    case 0xA6: case 0xA7: return {1, 5, -1, 1};
    case 0xAA: case 0xAB: return {1, 5, 0, 0};
    case 0xAC: case 0xAD: return {1, 5, 1, 0};
    case 0xAE: case 0xAF: return {1, 5, 0, 1};
    default: return {0, 0, 0, 0};
    }
}

// Absorbs further prefixes, then runs the string handler from the dispatch table until the count
// or ZF ends it, or the slice runs out.
template <bool REPE>
void OpRep(SX86Cpu* c, u32)
{
    u32 opAddr;
    u8 op;
    for (;;) {
        // Refreshed on each pass, so after the loop it points at the opcode itself and not at a
        // prefix.
        opAddr = c->eip;
        op = Fetch8(c);
        switch (op) {
        // The continue goes on with the outer loop to read another byte; a later override replaces
        // an earlier one.
        case 0x26: c->segOverrideActive = 1; c->segOverride = kSegES; continue;
        case 0x2E: c->segOverrideActive = 1; c->segOverride = kSegCS; continue;
        case 0x36: c->segOverrideActive = 1; c->segOverride = kSegSS; continue;
        case 0x3E: c->segOverrideActive = 1; c->segOverride = kSegDS; continue;
        case 0x64: c->segOverrideActive = 1; c->segOverride = kSegFS; continue;
        case 0x65: c->segOverrideActive = 1; c->segOverride = kSegGS; continue;
        case 0x66: c->operandSize32 ^= 1; continue;
        case 0x67: c->addressSize32 ^= 1; continue;
        default: break;
        }
        break;
    }
    if (op == 0x90) {  // PAUSE
        c->cycles += 3;
        return;
    }
    if (op == 0x0F) return;  // the escape byte is consumed and nothing runs
    const SRepInfo info = RepInfo(op);
    if (!info.repeatable) {
        // The prefix is dropped; the next step decodes this byte afresh.
        c->eip = opAddr;
        return;
    }
    // The address size, not the operand size, selects ECX or CX as the counter.
    auto count = [c]() -> u32 { return c->addressSize32 ? c->ECX : (c->ECX & 0xFFFF); };
    // A zero count runs no iteration and charges no cycles; eip is already past the instruction.
    if (count() == 0) return;
    c->cycles += info.setup;
    const SX86OpFn handler = kX86DispatchTable[256 + op];
    for (;;) {
        // Each iteration fetches the opcode again, so the handler starts with eip just behind it,
        // as in a single step.
        c->eip = opAddr;
        c->opcode = Fetch8(c);
        handler(c, op);
        c->cycles += u32(s32(info.adjust));
        if (c->addressSize32) c->ECX -= 1;
        else c->ECX = (c->ECX & 0xFFFF0000u) | ((c->ECX - 1) & 0xFFFF);
        // Tested after the handler, so a comparing form keeps the flags of its last element even
        // when the count runs out.
        if (count() == 0) return;
        // REPE stops on a mismatch and REPNE on a match. Forms without zfEnds ignore ZF, so both
        // prefixes repeat them alike.
        if (info.zfEnds && (REPE ? c->ZF == 0 : c->ZF == 1)) return;
        // Checked after an iteration, so each run handles at least one element and a long repeat
        // still advances when slices are short.
        if (c->cycles >= c->sliceLimit) {
            // Suspend: the next slice runs the whole instruction again with the count as it stands.
            c->eip = c->instrStart;
            // The rerun will charge the setup again, so it is taken back here and counts once over
            // the whole repeat.
            c->cycles -= info.setup;
            return;
        }
    }
}

}  // namespace

// The template argument of OpRep tells the prefixes apart: 0xF2 is REPNE and 0xF3 is REP or REPE.
void X86_InstallString(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0xA4, OpMovs<u8>);
    X86_Claim(t, 256 + 0xA5, OpMovs<u32>);
    X86_Claim(t, 256 + 0xA6, OpCmps<u8>);
    X86_Claim(t, 256 + 0xA7, OpCmps<u32>);
    X86_Claim(t, 256 + 0xAA, OpStos<u8>);
    X86_Claim(t, 256 + 0xAB, OpStos<u32>);
    X86_Claim(t, 256 + 0xAC, OpLods<u8>);
    X86_Claim(t, 256 + 0xAD, OpLods<u32>);
    X86_Claim(t, 256 + 0xAE, OpScas<u8>);
    X86_Claim(t, 256 + 0xAF, OpScas<u32>);
    X86_Claim(t, 256 + 0xF2, OpRep<false>);
    X86_Claim(t, 256 + 0xF3, OpRep<true>);
}
