// Processor state, reset, EFLAGS packing, the instruction step and the host-call trap.
#include <cstring>

#include "script/x86/x86_internal.h"

using namespace x86;

// Starts out all null, so X86_BuildIntegerTables has to run before the first X86_Step, which calls
// through its slot without a check.
SX86OpFn kX86DispatchTable[512];

namespace {

// One pointer for all processors. Only the address is kept, so the interface must outlive every
// guest call.
const SX86HostInterface* g_hostInterface = nullptr;

}  // namespace

void X86_InstallHostInterface(const SX86HostInterface* host) { g_hostInterface = host; }

// Stands in every slot that no instruction family claimed, so dispatch needs no null test.
void X86_OpNothing(SX86Cpu*, u32) {}

// Leaves the memory accessors, memBase, memSize, vm and the fpuRegs contents alone, so memory may
// be installed before or after a reset.
void X86_Reset(SX86Cpu* c)
{
    c->EAX = c->ECX = c->EBX = c->ESP = c->EBP = c->ESI = c->EDI = 0;
    c->EDX = 0x403;  // the processor signature, as after a hardware reset
    c->eip = 0;
    std::memset(c->cr, 0, sizeof(c->cr));
    std::memset(c->dr, 0, sizeof(c->dr));
    for (SX86Segment& s : c->seg) {
        s.selector = 0;
        s.access = 0x93;
        s.base = 0;
        s.limit = 0xFFFF;
        s.big = 0;
    }
    c->seg[kSegCS].selector = 0xF000;
    c->seg[kSegCS].base = 0xFFFF0000u;
    // A set big flag makes X86_Step begin every instruction with 32-bit operands and addresses.
    c->seg[kSegCS].big = 1;
    c->seg[kSegSS].big = 1;
    c->addressSize32 = c->operandSize32 = 1;
    c->addressPrefixSeen = c->operandPrefixSeen = 0;
    c->segOverrideActive = c->segOverride = 0;
    c->CF = c->DF = c->SF = c->OF = c->ZF = c->PF = c->AF = c->IF = c->TF = 0;
    c->IOPL0 = c->IOPL1 = c->NT = c->RF = c->VM = c->AC = c->VIF = c->VIP = c->ID = 0;
    // Lets through the flags up to AC. Bits 19 to 21 are outside it, so VIF, VIP and ID pack as 0
    // and are cleared by every unpack.
    c->eflagsMask = 0x77FD7;
    c->cpuSignature = 0x403;
    c->opcode = 0;
    c->cycles = 0;
    c->sliceLimit = 0x100000;
    c->instrStart = 0;
    c->fpuControl = 0x037F;
    c->fpuStatus = 0;
    c->fpuTag = 0xFFFF;
    c->fpuLastOpcode = 0;
    c->fpuLastIp = 0;
    c->fpuLastDataPtr = 0;
    c->runState = 0;
    // The rounding mode lives outside SX86Cpu and has to agree with the rounding field of
    // fpuControl, which is 0 (nearest) in 0x037F.
    Fx80_RoundingMode = 0;
}

u32 X86_PackEflags(const SX86Cpu* c)
{
    // Bit 1 of EFLAGS is fixed at one on x86 and has no field of its own.
    u32 v = 2;
    v |= u32(c->CF) << 0;
    v |= u32(c->PF) << 2;
    v |= u32(c->AF) << 4;
    v |= u32(c->ZF) << 6;
    v |= u32(c->SF) << 7;
    v |= u32(c->TF) << 8;
    v |= u32(c->IF) << 9;
    v |= u32(c->DF) << 10;
    v |= u32(c->OF) << 11;
    v |= u32(c->IOPL0) << 12;
    v |= u32(c->IOPL1) << 13;
    v |= u32(c->NT) << 14;
    v |= u32(c->RF) << 16;
    v |= u32(c->VM) << 17;
    v |= u32(c->AC) << 18;
    v |= u32(c->VIF) << 19;
    v |= u32(c->VIP) << 20;
    v |= u32(c->ID) << 21;
    return v & c->eflagsMask;
}

void X86_UnpackEflags(SX86Cpu* c, u32 v)
{
    // Masking first means a flag outside the mask is set to 0, not left at its old value.
    v &= c->eflagsMask;
    c->CF = (v >> 0) & 1;
    c->PF = (v >> 2) & 1;
    c->AF = (v >> 4) & 1;
    c->ZF = (v >> 6) & 1;
    c->SF = (v >> 7) & 1;
    c->TF = (v >> 8) & 1;
    c->IF = (v >> 9) & 1;
    c->DF = (v >> 10) & 1;
    c->OF = (v >> 11) & 1;
    c->IOPL0 = (v >> 12) & 1;
    c->IOPL1 = (v >> 13) & 1;
    c->NT = (v >> 14) & 1;
    c->RF = (v >> 16) & 1;
    c->VM = (v >> 17) & 1;
    c->AC = (v >> 18) & 1;
    c->VIF = (v >> 19) & 1;
    c->VIP = (v >> 20) & 1;
    c->ID = (v >> 21) & 1;
}

void X86_Step(SX86Cpu* c)
{
    // Sizes and overrides last for one instruction. Prefix handlers change them and dispatch the
    // next byte within the same step, so they must be put back here and nowhere later.
    c->operandSize32 = c->addressSize32 = c->seg[kSegCS].big;
    c->addressPrefixSeen = c->operandPrefixSeen = 0;
    c->segOverrideActive = 0;
    // Taken before any prefix is fetched, so it marks the true start of the instruction.
    c->instrStart = c->eip;
    const u8 op = Fetch8(c);
    c->opcode = op;
    kX86DispatchTable[256 + op](c, op);
}

void X86_RunSlice(SX86Cpu* c)
{
    // The last instruction may overshoot the limit. The loop does not look at runState, so the
    // caller has to test it to tell a finished call from a used-up slice.
    c->cycles = 0;
    while (c->cycles < c->sliceLimit) X86_Step(c);
}

// Expects the call instruction to have pushed its return frame and loaded eip already. It performs
// the host call and then acts as the callee's return. With ESP 0x1000 and a 4-byte frame, the
// argument block is read at 0x1004 and ESP ends at 0x1004, so the block stays on the stack for the
// guest to remove.
void X86_HostCallTrap(SX86Cpu* c, u32 frameBytes)
{
    if (c->eip != kVmReturnSentinel) return;
    const SX86HostInterface* host = g_hostInterface;
    // An armed native call takes precedence and receives the processor itself; on this path the
    // trap does not write EAX.
    if (host && host->isNativeCallArmed && host->callNativeModule && host->isNativeCallArmed(c->vm)) {
        host->callNativeModule(c->vm, c, frameBytes);
    } else {
        // The block must lie inside guest memory and the index inside the table; a call that
        // breaks either answers 0 without calling anything.
        u32 result = 0;
        // Widened to 64 bits so that an ESP near the top of the address space cannot wrap round
        // and pass the bounds test.
        const u64 at = u64(c->ESP) + frameBytes;
        if (c->memBase && at + sizeof(SVmHostCall) <= c->memSize) {
            SVmHostCall call;
            std::memcpy(&call, c->memBase + at, sizeof(call));
            const SVmHostFn fn = (host && host->functions && call.functionIndex < kVmHostFunctionCount)
                                     ? host->functions[call.functionIndex]
                                     : nullptr;
            if (fn) {
                // A pointer outside the block reaches the function as null, like a missing one.
                void* ptr = (call.guestPointer != 0 && call.guestPointer < c->memSize)
                                ? c->memBase + call.guestPointer
                                : nullptr;
                result = fn(c, ptr, call.a, call.b);
            }
        }
        c->EAX = result;
    }
    // Both paths return here through the address on top of the guest stack.
    c->eip = c->read32(c, c->seg[kSegSS].base + c->ESP);
    c->ESP += frameBytes;
}

// ---- flat bounded guest memory ----

namespace {

template <typename T>
T FlatRead(SX86Cpu* c, u32 addr)
{
    T v = 0;
    // An access that crosses the end fails as a whole: four bytes at memSize - 3 read as 0, with
    // no partial data. memcpy also permits unaligned guest addresses.
    if (u64(addr) + sizeof(T) <= c->memSize) std::memcpy(&v, c->memBase + addr, sizeof(T));
    return v;
}
template <typename T>
void FlatWrite(SX86Cpu* c, u32 addr, T v)
{
    if (u64(addr) + sizeof(T) <= c->memSize) std::memcpy(c->memBase + addr, &v, sizeof(T));
}

}  // namespace

void X86_InstallFlatMemory(SX86Cpu* c, u8* base, u32 size)
{
    // The buffer is borrowed, so it must stay valid while the processor runs.
    c->memBase = base;
    c->memSize = size;
    c->read8 = FlatRead<u8>;
    c->read16 = FlatRead<u16>;
    c->read32 = FlatRead<u32>;
    c->read64 = FlatRead<u64>;
    c->write8 = FlatWrite<u8>;
    c->write16 = FlatWrite<u16>;
    c->write32 = FlatWrite<u32>;
    c->write64 = FlatWrite<u64>;
}
