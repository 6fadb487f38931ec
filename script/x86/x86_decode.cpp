// Prefixes, ModRM / SIB operand decoding, the register-place and parity tables, and the
// assembly of the dispatch table from the instruction families.
#include <cassert>
#include <mutex>

#include "script/x86/x86_families.h"

using namespace x86;

#define KX86_OFF(f) u16(offsetof(SX86Cpu, f))
// The order is the hardware's register numbering, so a register field from an instruction indexes
// it directly. The same offsets serve 16- and 32-bit access, as both start at the lowest byte.
const u16 kX86RegOffsets16[8] = {KX86_OFF(EAX), KX86_OFF(ECX), KX86_OFF(EDX), KX86_OFF(EBX),
                                 KX86_OFF(ESP), KX86_OFF(EBP), KX86_OFF(ESI), KX86_OFF(EDI)};
// AL, CL, DL, BL are byte 0 and AH, CH, DH, BH byte 1 of the first four registers (little-endian host).
const u16 kX86RegOffsets8[8] = {KX86_OFF(EAX),     KX86_OFF(ECX),     KX86_OFF(EDX),     KX86_OFF(EBX),
                                u16(KX86_OFF(EAX) + 1), u16(KX86_OFF(ECX) + 1), u16(KX86_OFF(EDX) + 1),
                                u16(KX86_OFF(EBX) + 1)};
#undef KX86_OFF

// Holds, for each ModRM byte, the place of its reg and rm registers in SX86Cpu. The rm entries are
// filled for memory forms too, but mean something only when mod is 3.
SX86ModRMRegs kX86ModRMRegTable[256];
// Holds 1 where the byte has an even number of set bits, which is the x86 meaning of PF.
u8 kX86ParityTable[256];

// ---- operand decoding ----

void X86_DecodeSib(SX86Cpu* c, u8 mod, u32* offset, u32* segIndex)
{
    const u8 sib = Fetch8(c);
    const u32 scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
    u32 off, seg;
    // Base 5 with mod 0 means no base register but a 32-bit displacement. It is fetched here
    // because the caller adds no displacement for mod 0.
    if (base == 5 && mod == 0) {
        off = Fetch32(c);
        seg = kSegDS;
    } else {
        off = GprN(c, base);
        // Addresses based on ESP or EBP default to the stack segment.
        seg = (base == 4 || base == 5) ? kSegSS : kSegDS;
    }
    // Index 4 means no index, so ESP can never be scaled. SIB 0x88 has scale 2, index 1 and base
    // 0, giving EAX + ECX * 4.
    if (index != 4) off += GprN(c, index) << scale;
    *offset = off;
    *segIndex = seg;
}

// Call it once per instruction and only for memory forms, as it advances eip over the SIB and
// displacement bytes.
u32 X86_DecodeOffset(SX86Cpu* c, u8 modrm, u32* segIndex)
{
    const u32 mod = modrm >> 6, rm = modrm & 7;
    u32 off, seg;
    if (c->addressSize32) {
        if (rm == 4) {
            X86_DecodeSib(c, u8(mod), &off, &seg);
        } else if (rm == 5 && mod == 0) {
            off = Fetch32(c);
            seg = kSegDS;
        } else {
            off = GprN(c, rm);
            seg = rm == 5 ? kSegSS : kSegDS;
        }
        // The displacement follows the SIB byte in the stream, so it is fetched last. ModRM 0x45
        // with byte 0xFC gives EBP - 4 in the stack segment.
        if (mod == 1) off += u32(s32(s8(Fetch8(c))));
        else if (mod == 2) off += Fetch32(c);
    } else {
        if (mod == 0 && rm == 6) {
            off = Fetch16(c);
            seg = kSegDS;
        } else {
            const u32 bx = c->EBX & 0xFFFF, bp = c->EBP & 0xFFFF, si = c->ESI & 0xFFFF, di = c->EDI & 0xFFFF;
            switch (rm) {
            case 0: off = bx + si; seg = kSegDS; break;
            case 1: off = bx + di; seg = kSegDS; break;
            case 2: off = bp + si; seg = kSegSS; break;
            case 3: off = bp + di; seg = kSegSS; break;
            case 4: off = si; seg = kSegDS; break;
            case 5: off = di; seg = kSegDS; break;
            case 6: off = bp; seg = kSegSS; break;
            default: off = bx; seg = kSegDS; break;
            }
            if (mod == 1) off += u32(s32(s8(Fetch8(c))));
            else if (mod == 2) off += u32(s32(s16(Fetch16(c))));
        }
        // 16-bit offsets wrap within 64 KB: BX 0xFFFF plus SI 2 addresses offset 1. This has to
        // happen before the segment base is added.
        off &= 0xFFFF;
    }
    // An override prefix beats whichever default was chosen above; segIndex may be null when the
    // caller needs only the offset.
    if (c->segOverrideActive) seg = c->segOverride;
    if (segIndex) *segIndex = seg;
    return off;
}

u32 X86_DecodeAddress(SX86Cpu* c, u8 modrm)
{
    u32 seg;
    const u32 off = X86_DecodeOffset(c, modrm, &seg);
    // The sum wraps at 32 bits, and the segment limit is not consulted.
    return c->seg[seg].base + off;
}

// ---- prefixes ----

namespace {

// Runs the rest of the instruction inside the prefix handler. Returning to X86_Step instead would
// reset the prefix state before the instruction could use it.
inline void DispatchNext(SX86Cpu* c)
{
    const u8 op = Fetch8(c);
    c->opcode = op;
    kX86DispatchTable[256 + op](c, op);
}

template <u32 SEG>
void OpSegOverride(SX86Cpu* c, u32)
{
    c->segOverrideActive = 1;
    // With several override prefixes the last one wins, since each replaces the one before.
    c->segOverride = SEG;
    DispatchNext(c);
}

void OpOperandSize(SX86Cpu* c, u32)
{
    // The seen flag makes a repeated prefix harmless; without it a second one would flip the size
    // back.
    if (!c->operandPrefixSeen) {
        c->operandSize32 ^= 1;
        c->operandPrefixSeen = 1;
    }
    DispatchNext(c);
}

void OpAddressSize(SX86Cpu* c, u32)
{
    if (!c->addressPrefixSeen) {
        c->addressSize32 ^= 1;
        c->addressPrefixSeen = 1;
    }
    DispatchNext(c);
}

void OpEscape0F(SX86Cpu* c, u32)
{
    const u8 op = Fetch8(c);
    c->opcode = op;
    // Second bytes index the lower half of the table, without the 256 offset. From here on opcode
    // holds only the second byte.
    kX86DispatchTable[op](c, op);
}

// Built once per process, on whichever thread needs them first; others wait until they are complete.
std::once_flag g_integerTablesOnce;

}  // namespace

// A slot must still be null when claimed, so the default handler can be put in only after all
// families are installed.
void X86_Claim(SX86OpFn* table, u32 index, SX86OpFn fn)
{
    // Two encodings claiming one slot is a table-construction fault.
    assert(table[index] == nullptr);
    table[index] = fn;
}

static void BuildIntegerTables();

// May be called repeatedly and from several threads; the work is done once.
void X86_BuildIntegerTables()
{
    std::call_once(g_integerTablesOnce, BuildIntegerTables);
}

static void BuildIntegerTables()
{
    for (u32 n = 0; n < 256; ++n) {
        u32 bits = 0;
        for (u32 v = n; v; v >>= 1) bits += v & 1;
        // Two set bits, as in 3, give 1; one set bit, as in 1, gives 0.
        kX86ParityTable[n] = (bits & 1) == 0;
        const u32 reg = (n >> 3) & 7, rm = n & 7;
        // For n = 0xD8, reg is 3 and rm is 0, so the entry points to BL and EBX on one side and AL
        // and EAX on the other.
        kX86ModRMRegTable[n] = SX86ModRMRegs{kX86RegOffsets8[reg], kX86RegOffsets16[reg], kX86RegOffsets16[reg],
                                             kX86RegOffsets8[rm],  kX86RegOffsets16[rm],  kX86RegOffsets16[rm]};
    }
    SX86OpFn* t = kX86DispatchTable;
    X86_Claim(t, 256 + 0x26, OpSegOverride<kSegES>);
    X86_Claim(t, 256 + 0x2E, OpSegOverride<kSegCS>);
    X86_Claim(t, 256 + 0x36, OpSegOverride<kSegSS>);
    X86_Claim(t, 256 + 0x3E, OpSegOverride<kSegDS>);
    X86_Claim(t, 256 + 0x64, OpSegOverride<kSegFS>);
    X86_Claim(t, 256 + 0x65, OpSegOverride<kSegGS>);
    X86_Claim(t, 256 + 0x66, OpOperandSize);
    X86_Claim(t, 256 + 0x67, OpAddressSize);
    X86_Claim(t, 256 + 0x0F, OpEscape0F);
    X86_InstallAlu(t);
    X86_InstallMove(t);
    X86_InstallString(t);
    X86_InstallShift(t);
    X86_InstallControl(t);
    X86_InstallMisc(t);
    X86_InstallTwoByte(t);
    X87_InstallEscapes(t);
    // Must stay last: filling the gaps earlier would make every later claim trip the assert.
    for (u32 i = 0; i < 512; ++i)
        if (!t[i]) t[i] = X86_OpNothing;
}
