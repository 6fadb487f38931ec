// Jumps, calls, returns, loops, ENTER/LEAVE and group 0xFF. A return to the sentinel address
// finishes the guest call; every call hands over to the host-call trap.
#include <utility>

#include "script/x86/x86_alu.h"
#include "script/x86/x86_families.h"

using namespace x86;

namespace {

// Runs after a return has loaded eip. The sentinel is the return address of the outermost guest
// call, so reaching it ends the run: cycles is pushed past sliceLimit, which stops the loop in
// X86_RunSlice, and runState records why it stopped.
inline void FinishReturn(SX86Cpu* c, u32 cost)
{
    if (c->eip == kVmReturnSentinel) {
        c->runState |= kX86RunState_Finished;
        c->cycles = c->sliceLimit + cost;
    } else {
        c->cycles += cost;
    }
}

void OpRet(SX86Cpu* c, u32)
{
    c->eip = Pop32(c);
    FinishReturn(c, 10);
}

void OpRetImm(SX86Cpu* c, u32)
{
    // The immediate must be read while eip still points into this instruction. It is added to ESP
    // only after the pop, because the return address lies below the arguments being dropped.
    const u16 imm = Fetch16(c);
    c->eip = Pop32(c);
    c->ESP += imm;
    FinishReturn(c, 10);
}

void OpRetf(SX86Cpu* c, u32)
{
    c->eip = Pop32(c);
    // A full stack slot is popped but only its low 16 bits are kept. Only the selector changes;
    // the segment's base and big stay as they were.
    c->seg[kSegCS].selector = u16(Pop32(c));
    FinishReturn(c, 32);
}

void OpRetfImm(SX86Cpu* c, u32)
{
    const u16 imm = Fetch16(c);
    c->eip = Pop32(c);
    c->seg[kSegCS].selector = u16(Pop32(c));
    c->ESP += imm;
    FinishReturn(c, 32);
}

void OpIret(SX86Cpu* c, u32)
{
    // The pops follow the interrupt frame upwards: eip, CS, then the flags, which X86_UnpackEflags
    // filters through eflagsMask.
    c->eip = Pop32(c);
    c->seg[kSegCS].selector = u16(Pop32(c));
    X86_UnpackEflags(c, Pop32(c));
    FinishReturn(c, 22);
}

// INT3 takes no interrupt: only its cost.
void OpInt3(SX86Cpu* c, u32) { c->cycles += 33; }

void OpEnter(SX86Cpu* c, u32)
{
    const u32 size = Fetch16(c);
    // The nesting level is taken modulo 32.
    const u32 level = Fetch8(c) & 31;
    Push32(c, c->EBP);
    // The new frame pointer is the stack position just after the old EBP was saved. It has to be
    // captured now, since the pushes below move ESP.
    const u32 frameTemp = c->ESP;
    if (level > 0) {
        // Copies level - 1 outer frame pointers from the old frame, walking EBP down through it,
        // and then adds this frame's own. Level 0 skips this and leaves plain push EBP, EBP = ESP,
        // ESP -= size.
        for (u32 i = 1; i < level; ++i) {
            c->EBP -= 4;
            Push32(c, c->read32(c, c->seg[kSegSS].base + c->EBP));
        }
        Push32(c, frameTemp);
    }
    c->EBP = frameTemp;
    c->ESP -= size;
    c->cycles += 10;
}

void OpLeave(SX86Cpu* c, u32)
{
    // Dropping ESP to the frame pointer discards the locals whatever their size, and leaves the
    // saved EBP on top for the pop.
    c->ESP = c->EBP;
    c->EBP = Pop32(c);
    c->cycles += 4;
}

// 0: LOOPNE 1: LOOPE 2: LOOP 3: JECXZ
template <u32 KIND>
void OpLoop(SX86Cpu* c, u32)
{
    const u32 rel = u32(s32(s8(Fetch8(c))));
    u32 count;
    if (KIND != 3) {
        // The address size, not the operand size, chooses ECX or CX as the counter. The CX form
        // keeps the upper half of ECX. A counter of 0 wraps to its maximum, so the loop goes on
        // instead of ending.
        if (c->addressSize32) count = --c->ECX;
        else {
            count = (c->ECX - 1) & 0xFFFF;
            c->ECX = (c->ECX & 0xFFFF0000u) | count;
        }
    } else {
        count = c->addressSize32 ? c->ECX : (c->ECX & 0xFFFF);
    }
    bool jump;
    // The decrement sets no flags, so ZF here still comes from the guest's instruction before the
    // loop.
    switch (KIND) {
    case 0: jump = count != 0 && !c->ZF; break;
    case 1: jump = count != 0 && c->ZF; break;
    case 2: jump = count != 0; break;
    default: jump = count == 0; break;
    }
    if (jump) c->eip += rel;
    if (KIND == 3) c->cycles += jump ? 9 : 5;
    else c->cycles += 11;
}

void OpCallRel32(SX86Cpu* c, u32)
{
    const u32 rel = Fetch32(c);
    // The displacement has been fetched by now, so eip is the address of the next instruction: the
    // right return address and also the base for rel.
    Push32(c, c->eip);
    c->eip += rel;
    // The trap acts only if the target is the sentinel. The 4 is the size of the frame just
    // pushed, one near return address.
    X86_HostCallTrap(c, 4);
    c->cycles += 7;
}

void OpJmpRel32(SX86Cpu* c, u32)
{
    const u32 rel = Fetch32(c);
    c->eip += rel;
    c->cycles += 7;
}

void OpJmpRel8(SX86Cpu* c, u32)
{
    const u32 rel = u32(s32(s8(Fetch8(c))));
    c->eip += rel;
    c->cycles += 7;
}

void OpJmpFar(SX86Cpu* c, u32)
{
    const u32 offset = Fetch32(c);
    const u16 selector = Fetch16(c);
    c->eip = offset;
    c->seg[kSegCS].selector = selector;
    c->cycles += 27;
}

void OpGroupFF(SX86Cpu* c, u32)
{
    const u8 modrm = Fetch8(c);
    const u32 sub = (modrm >> 3) & 7;
    const bool mem = IsMem(modrm);
    switch (sub) {
    case 0:
    case 1: {
        // The address is kept so that the read and the write-back use one decode.
        const u32 addr = mem ? X86_DecodeAddress(c, modrm) : 0;
        u32& reg = Reg32(c, kX86ModRMRegTable[modrm].rm32);
        const u32 r = IncDec<u32>(c, mem ? c->read32(c, addr) : reg, sub == 1);
        if (mem) c->write32(c, addr, r);
        else reg = r;
        c->cycles += mem ? 6 : 2;
        return;
    }
    case 2: {
        // The target is read before the push, because an operand addressed through ESP would
        // otherwise be off by four.
        const u32 target = mem ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, kX86ModRMRegTable[modrm].rm32);
        Push32(c, c->eip);
        c->eip = target;
        c->cycles += mem ? 10 : 7;
        X86_HostCallTrap(c, 4);
        return;
    }
    case 3: {
        if (!mem) return;
        const u32 addr = X86_DecodeAddress(c, modrm);
        // A far pointer in memory is a 32-bit offset followed by a 16-bit selector.
        const u32 offset = c->read32(c, addr);
        const u16 selector = c->read16(c, addr + 4);
        // CS goes first so that the return offset ends on top, where X86_HostCallTrap reads it;
        // the 8 passed below covers both slots.
        PushSelector(c, c->seg[kSegCS].selector);
        Push32(c, c->eip);
        c->seg[kSegCS].selector = selector;
        c->eip = offset;
        c->cycles += 38;
        X86_HostCallTrap(c, 8);
        return;
    }
    case 4:
        c->eip = mem ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, kX86ModRMRegTable[modrm].rm32);
        c->cycles += mem ? 10 : 7;
        return;
    case 5: {
        if (!mem) return;
        const u32 addr = X86_DecodeAddress(c, modrm);
        const u32 offset = c->read32(c, addr);
        c->seg[kSegCS].selector = c->read16(c, addr + 4);
        c->eip = offset;
        c->cycles += 31;
        return;
    }
    case 6: {
        // The value is read before Push32 moves ESP, for the same reason as in the near call.
        const u32 v = mem ? c->read32(c, X86_DecodeAddress(c, modrm)) : Reg32(c, kX86ModRMRegTable[modrm].rm32);
        Push32(c, v);
        c->cycles += 5;
        return;
    }
    default:
        return;
    }
}

template <u32 CC>
void OpJccRel32(SX86Cpu* c, u32)
{
    // The displacement is fetched even when the jump is not taken, so that eip moves past it.
    const u32 rel = Fetch32(c);
    if (Condition(c, CC)) {
        c->eip += rel;
        c->cycles += 7;
    } else {
        c->cycles += 3;
    }
}

template <u32... CC>
void ClaimJcc32(SX86OpFn* t, std::integer_sequence<u32, CC...>)
{
    (X86_Claim(t, 0x80 + CC, OpJccRel32<CC>), ...);
}

}  // namespace

// One-byte opcodes go to the upper half of the table; the sixteen long conditional jumps are
// second bytes after 0x0F and go to the lower half.
void X86_InstallControl(SX86OpFn* t)
{
    X86_Claim(t, 256 + 0xC3, OpRet);
    X86_Claim(t, 256 + 0xC2, OpRetImm);
    X86_Claim(t, 256 + 0xCB, OpRetf);
    X86_Claim(t, 256 + 0xCA, OpRetfImm);
    X86_Claim(t, 256 + 0xCF, OpIret);
    X86_Claim(t, 256 + 0xCC, OpInt3);
    X86_Claim(t, 256 + 0xC8, OpEnter);
    X86_Claim(t, 256 + 0xC9, OpLeave);
    X86_Claim(t, 256 + 0xE0, OpLoop<0>);
    X86_Claim(t, 256 + 0xE1, OpLoop<1>);
    X86_Claim(t, 256 + 0xE2, OpLoop<2>);
    X86_Claim(t, 256 + 0xE3, OpLoop<3>);
    X86_Claim(t, 256 + 0xE8, OpCallRel32);
    X86_Claim(t, 256 + 0xE9, OpJmpRel32);
    X86_Claim(t, 256 + 0xEA, OpJmpFar);
    X86_Claim(t, 256 + 0xEB, OpJmpRel8);
    X86_Claim(t, 256 + 0xFF, OpGroupFF);
    ClaimJcc32(t, std::make_integer_sequence<u32, 16>{});
}
