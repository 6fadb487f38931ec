#pragma once
// Building blocks shared by every x87 handler: register stack and tags, the pending-exception
// gate, the operand / instruction / register-form records, the exception fold, the commit
// rule, stack faults, the push check and the pop.
#include "script/x86/x86_internal.h"

extern SX86OpFn kX87EscapeTables[8][256];

namespace x87 {

enum : u16 {
    kIE = 0x0001, kDE = 0x0002, kZE = 0x0004, kOE = 0x0008, kUE = 0x0010, kPE = 0x0020,
    kSF = 0x0040, kES = 0x0080, kC0 = 0x0100, kC1 = 0x0200, kC2 = 0x0400, kC3 = 0x4000,
    kTopMask = 0x3800,
};
enum : u32 { kTagValid = 0, kTagZero = 1, kTagSpecial = 2, kTagEmpty = 3 };

constexpr Fx80 kIndefinite = {0xFFFF, 0xC000000000000000ull};
constexpr Fx80 kPlusZero = {0, 0};
constexpr Fx80 kPlusOne = {0x3FFF, 0x8000000000000000ull};

inline u32 Top(const SX86Cpu* c) { return (c->fpuStatus >> 11) & 7; }
inline void SetTop(SX86Cpu* c, u32 t) { c->fpuStatus = u16((c->fpuStatus & ~kTopMask) | ((t & 7) << 11)); }
inline u32 Phys(const SX86Cpu* c, u32 i) { return (Top(c) + i) & 7; }
inline u32 TagOfPhys(const SX86Cpu* c, u32 p) { return (c->fpuTag >> (2 * p)) & 3; }
inline void SetTagPhys(SX86Cpu* c, u32 p, u32 tag)
{
    c->fpuTag = u16((c->fpuTag & ~(3u << (2 * p))) | (tag << (2 * p)));
}
inline bool IsEmpty(const SX86Cpu* c, u32 i) { return TagOfPhys(c, Phys(c, i)) == kTagEmpty; }
inline Fx80& St(SX86Cpu* c, u32 i) { return c->fpuRegs[Phys(c, i)]; }
inline bool ProtectedRecords(const SX86Cpu* c) { return (c->cr[0] & 1) && !c->VM; }

// Tag of a value written to a register (the integer bit plays no part).
inline u32 Classify(Fx80 v)
{
    const u32 exp = v.signExp & 0x7FFF;
    const u64 frac = v.sig & 0x7FFFFFFFFFFFFFFFull;
    if (exp == 0 && frac == 0) return kTagZero;
    if (exp == 0x7FFF && frac == 0) return kTagSpecial;
    if (exp == 0x7FFF && !(v.sig & 0x4000000000000000ull) && (v.sig & 0x3FFFFFFFFFFFFFFFull)) return kTagSpecial;
    return kTagValid;
}
inline void WriteSt(SX86Cpu* c, u32 i, Fx80 v)
{
    const u32 p = Phys(c, i);
    c->fpuRegs[p] = v;
    SetTagPhys(c, p, Classify(v));
}

// While ES and CR0.NE are both set every gated instruction does nothing at all.
inline bool GateClosed(const SX86Cpu* c) { return (c->fpuStatus & kES) && (c->cr[0] & 0x20); }

inline void StackFault(SX86Cpu* c) { c->fpuStatus = u16((c->fpuStatus & ~kC1) | kSF | kIE); }

inline u16 OpcodeRecord(const SX86Cpu* c) { return u16(((c->opcode << 8) | c->fpuModRM) & 0x7FF); }

// Decodes the memory operand and fills the operand record; returns the linear address.
inline u32 DecodeOperand(SX86Cpu* c)
{
    u32 seg;
    const u32 off = X86_DecodeOffset(c, u8(c->fpuModRM), &seg);
    const u16 sel = c->seg[seg].selector;
    c->fpuLastDataSel = sel;
    c->fpuLastDataPtr = ProtectedRecords(c) ? off : u32(sel) * 16 + off;
    c->fpuLastOpcode = OpcodeRecord(c);
    return c->seg[seg].base + off;
}

inline void RegFormRecord(SX86Cpu* c)
{
    c->fpuLastDataPtr = 0;
    c->fpuLastDataSel = 0;
    c->fpuLastOpcode = OpcodeRecord(c);
}

inline void InstrRecord(SX86Cpu* c)
{
    const u16 cs = c->seg[kSegCS].selector;
    c->fpuLastCodeSel = cs;
    c->fpuLastIp = ProtectedRecords(c) ? c->instrStart : u32(cs) * 16 + c->instrStart;
}

// Moves the library's flags into the status word; the denormal flag stays behind.
inline void Fold(SX86Cpu* c)
{
    const u8 f = Fx80_ExceptionFlags & 0x3D;
    c->fpuStatus |= f;
    Fx80_ExceptionFlags &= u8(~0x3D);
}

inline u32 Unmasked(const SX86Cpu* c) { return c->fpuStatus & ~c->fpuControl & 0x3F; }

// Commit rule for a register destination: written when nothing unmasked is pending, or when
// overflow or underflow is among the unmasked bits.
inline bool CommitReg(SX86Cpu* c)
{
    const u32 u = Unmasked(c);
    if (u) c->fpuStatus |= kES;
    return u == 0 || (u & (kOE | kUE));
}
inline bool CommitMem(SX86Cpu* c)
{
    const u32 u = Unmasked(c);
    if (u) c->fpuStatus |= kES;
    return u == 0;
}
inline void SetEsIfUnmasked(SX86Cpu* c)
{
    if (Unmasked(c)) c->fpuStatus |= kES;
}

enum EPush { kPushOk, kPushOverflowMasked, kPushOverflowUnmasked };
inline EPush PushCheck(SX86Cpu* c)
{
    const u32 n = (Top(c) - 1) & 7;
    if (TagOfPhys(c, n) != kTagEmpty) {
        c->fpuStatus |= kIE | kSF | kC1;
        if (c->fpuControl & kIE) {
            SetTop(c, Top(c) - 1);
            return kPushOverflowMasked;
        }
        return kPushOverflowUnmasked;
    }
    SetTop(c, Top(c) - 1);
    c->fpuStatus &= ~kC1;
    return kPushOk;
}

inline void Pop(SX86Cpu* c)
{
    if (IsEmpty(c, 0)) {
        StackFault(c);
        if (c->fpuControl & kIE) SetTop(c, Top(c) + 1);
        return;
    }
    SetTagPhys(c, Phys(c, 0), kTagEmpty);
    SetTop(c, Top(c) + 1);
}

// ST(0) as an operand: the indefinite after a stack fault when it is empty.
inline Fx80 ReadSt0(SX86Cpu* c)
{
    if (IsEmpty(c, 0)) {
        StackFault(c);
        return kIndefinite;
    }
    return St(c, 0);
}

inline bool IsNaN(Fx80 v) { return Fx80_IsNaN(v); }
inline bool IsSNaN(Fx80 v) { return Fx80_IsSignalingNaN(v); }
inline bool IsInf(Fx80 v) { return Fx80_IsInf(v); }

// Memory operand kinds: 0 m32real, 1 m64real, 2 m32int, 3 m16int.
inline Fx80 ReadOperand(SX86Cpu* c, u32 kind, u32 addr)
{
    switch (kind) {
    case 0: return Fx80_FromF32(c->read32(c, addr));
    case 1: return Fx80_FromF64(c->read64(c, addr));
    case 2: return Fx80_FromInt32(s32(c->read32(c, addr)));
    default: return Fx80_FromInt32(s32(s16(c->read16(c, addr))));
    }
}

inline void SetRoundingFromControl(SX86Cpu* c)
{
    static const u8 kMode[4] = {kFx80Round_Nearest, kFx80Round_Down, kFx80Round_Up, kFx80Round_TowardZero};
    Fx80_RoundingMode = kMode[(c->fpuControl >> 10) & 3];
}

}  // namespace x87

// Handler families, each claiming entries of the escape tables.
void X87_InstallArith(SX86OpFn (*e)[256]);
void X87_InstallCompare(SX86OpFn (*e)[256]);
void X87_InstallLoadStore(SX86OpFn (*e)[256]);
void X87_InstallControl(SX86OpFn (*e)[256]);
void X87_InstallTranscendental(SX86OpFn (*e)[256]);
// Escape byte 0xD8 + e, memory form with reg field r: entries r*8 + 0..7 of mod 0-2.
void X87_ClaimMem(SX86OpFn (*e)[256], u32 esc, u32 reg, SX86OpFn fn);
void X87_ClaimReg(SX86OpFn (*e)[256], u32 esc, u32 modrm, SX86OpFn fn);
