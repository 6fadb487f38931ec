/*
 * Gives the opcode handlers their common means to take instruction bytes, reach registers, set
 * flags and use the stack of one SX86Cpu. A handler fetches its ModRM byte, looks up register
 * offsets in kX86ModRMRegTable and turns them into references into the cpu object. Each fetch
 * moves eip, so handlers must fetch in encoding order. Cost is added to cycles, and raising that
 * to sliceLimit ends the slice.
 */
#pragma once
// Helpers shared by the instruction handlers: operand fetch, register places, flags, stack.
#include <cstddef>
#include <cstring>

#include "script/x86/x86_cpu.h"

// Places of the registers named by a ModRM byte, as byte offsets into SX86Cpu.
struct SX86ModRMRegs {
    u16 reg8, reg16, reg32;
    u16 rm8, rm16, rm32;
};
extern SX86ModRMRegs kX86ModRMRegTable[256];
extern u8 kX86ParityTable[256];
extern const u16 kX86RegOffsets16[8];
extern const u16 kX86RegOffsets8[8];

void X86_OpNothing(SX86Cpu* cpu, u32 opcode);
void X86_OpNop(SX86Cpu* cpu, u32 opcode);
void X86_BuildIntegerTables();

namespace x86 {

inline u8 Fetch8(SX86Cpu* c)
{
    const u8 v = c->read8(c, c->eip);
    c->eip += 1;
    return v;
}
inline u16 Fetch16(SX86Cpu* c)
{
    const u16 v = c->read16(c, c->eip);
    c->eip += 2;
    return v;
}
inline u32 Fetch32(SX86Cpu* c)
{
    const u32 v = c->read32(c, c->eip);
    c->eip += 4;
    return v;
}

inline u32& Reg32(SX86Cpu* c, u32 offset) { return *reinterpret_cast<u32*>(reinterpret_cast<u8*>(c) + offset); }
inline u8& Reg8(SX86Cpu* c, u32 offset) { return *(reinterpret_cast<u8*>(c) + offset); }
// Copying bytes avoids viewing a u32 register through a u16 pointer; SetReg16 leaves the upper
// half as it was.
inline u16 GetReg16(SX86Cpu* c, u32 offset)
{
    u16 v;
    std::memcpy(&v, reinterpret_cast<u8*>(c) + offset, 2);
    return v;
}
inline void SetReg16(SX86Cpu* c, u32 offset, u16 v) { std::memcpy(reinterpret_cast<u8*>(c) + offset, &v, 2); }
inline u32* Gpr(SX86Cpu* c) { return &c->EAX; }
// The 16-bit offsets also serve the full registers: on a little-endian host both start at the same
// byte.
inline u32& GprN(SX86Cpu* c, u32 n) { return Reg32(c, kX86RegOffsets16[n]); }
inline u8& Gpr8N(SX86Cpu* c, u32 n) { return Reg8(c, kX86RegOffsets8[n]); }

inline bool IsMem(u8 modrm) { return modrm < 0xC0; }
inline bool ProtectedMode(const SX86Cpu* c) { return (c->cr[0] & 1) && !c->VM; }
inline bool Family3(const SX86Cpu* c) { return (c->cpuSignature & 0xF00) == 0x300; }

// "Not provided": nothing more changes and the slice ends.
inline void NotProvided(SX86Cpu* c, u32 cost) { c->cycles = c->sliceLimit + cost; }

// CF, OF and AF are left for the caller to settle.
inline void SetSZP8(SX86Cpu* c, u8 r)
{
    c->ZF = r == 0;
    c->SF = r >> 7;
    c->PF = kX86ParityTable[r];
}
inline void SetSZP32(SX86Cpu* c, u32 r)
{
    c->ZF = r == 0;
    c->SF = r >> 31;
    // Parity covers the low byte alone, even for a 32-bit result.
    c->PF = kX86ParityTable[r & 0xFF];
}

inline void Push32(SX86Cpu* c, u32 v)
{
    c->ESP -= 4;
    c->write32(c, c->seg[kSegSS].base + c->ESP, v);
}
inline u32 Pop32(SX86Cpu* c)
{
    const u32 v = c->read32(c, c->seg[kSegSS].base + c->ESP);
    c->ESP += 4;
    return v;
}
// A segment selector pushed as a 4-byte slot: two bytes written on a family-3 processor.
inline void PushSelector(SX86Cpu* c, u16 sel)
{
    c->ESP -= 4;
    // The family-3 form moves ESP by 4 yet leaves the upper two bytes of the slot as they were.
    if (Family3(c)) c->write16(c, c->seg[kSegSS].base + c->ESP, sel);
    else c->write32(c, c->seg[kSegSS].base + c->ESP, sel);
}

// Condition codes 0-15 of Jcc / SETcc.
inline bool Condition(const SX86Cpu* c, u32 cc)
{
    bool r;
    // The upper bits pick the test and bit 0 inverts it: cc 5 (JNZ) gives case 2, ZF, negated.
    switch (cc >> 1) {
    case 0: r = c->OF; break;
    case 1: r = c->CF; break;
    case 2: r = c->ZF; break;
    case 3: r = c->CF || c->ZF; break;
    case 4: r = c->SF; break;
    case 5: r = c->PF; break;
    case 6: r = c->SF != c->OF; break;
    default: r = c->ZF || (c->SF != c->OF); break;
    }
    return (cc & 1) ? !r : r;
}

inline u32 DefaultDataSegBase(SX86Cpu* c) { return c->seg[c->segOverrideActive ? c->segOverride : kSegDS].base; }

}  // namespace x86
