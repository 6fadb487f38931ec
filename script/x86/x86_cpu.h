#pragma once
// The script VM's processor: a 32-bit x86 (486 class) interpreter with an x87 unit. Script
// modules are i386 code; a call to the reserved guest address 0xFFFFFFFF becomes a call of a
// host function.
#include "core/types.h"
#include "script/x86/fx80.h"

class CKorvaneVM;
struct SX86Cpu;

typedef void (*SX86OpFn)(SX86Cpu* cpu, u32 opcode);
// A host function: (processor, host pointer or null, a, b) -> result placed in EAX.
typedef u32 (*SVmHostFn)(SX86Cpu* cpu, void* ptr, u32 a, u32 b);

// The block a module leaves on its stack above the return frame of a host call.
struct SVmHostCall {
    u32 functionIndex;
    u32 guestPointer;
    u32 a;
    u32 b;
};

// Return address pushed for every guest call, and the guest address whose call is a host call.
constexpr u32 kVmReturnSentinel = 0xFFFFFFFFu;
constexpr u32 kVmHostFunctionCount = 276;
constexpr u32 kX86RunState_Finished = 2;

enum : u32 { kSegES = 0, kSegCS = 1, kSegSS = 2, kSegDS = 3, kSegFS = 4, kSegGS = 5 };

struct SX86Segment {
    u16 selector;
    u16 access;
    u32 base;
    u32 limit;
    u32 big;
};

struct SX86Cpu {
    u32 EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI;
    u32 eip;
    u32 cr[5];
    u32 dr[8];
    SX86Segment seg[6];
    u32 addressSize32;
    u32 operandSize32;
    u32 addressPrefixSeen;
    u32 operandPrefixSeen;
    u32 segOverrideActive;
    u32 segOverride;
    // One byte (0 or 1) per EFLAGS bit.
    u8 CF, DF, SF, OF, ZF, PF, AF, IF, TF, IOPL0, IOPL1, NT, RF, VM, AC, VIF, VIP, ID;
    u32 eflagsMask;
    u32 cpuSignature;
    u32 opcode;
    u32 cycles;
    u32 sliceLimit;
    u32 instrStart;
    // x87 unit
    Fx80 fpuRegs[8];
    u16 fpuControl;
    u16 fpuStatus;
    u16 fpuTag;
    u16 fpuLastDataSel;
    u16 fpuLastCodeSel;
    u16 fpuLastOpcode;
    u32 fpuLastIp;
    u32 fpuLastDataPtr;
    u32 fpuModRM;
    u32 runState;
    u8 (*read8)(SX86Cpu*, u32);
    u16 (*read16)(SX86Cpu*, u32);
    u32 (*read32)(SX86Cpu*, u32);
    u64 (*read64)(SX86Cpu*, u32);
    void (*write8)(SX86Cpu*, u32, u8);
    void (*write16)(SX86Cpu*, u32, u16);
    void (*write32)(SX86Cpu*, u32, u32);
    void (*write64)(SX86Cpu*, u32, u64);
    u8* memBase;
    u32 memSize;
    CKorvaneVM* vm;
};

// What the processor needs of the script host: the host function table (indexes 0-275) and
// the native-call arming of host function 12. Installed once by the script host; the trap
// answers 0 for every call while none is installed.
struct SX86HostInterface {
    const SVmHostFn* functions;  // kVmHostFunctionCount entries
    bool (*isNativeCallArmed)(CKorvaneVM* vm);
    void (*callNativeModule)(CKorvaneVM* vm, SX86Cpu* cpu, u32 frameBytes);
};
void X86_InstallHostInterface(const SX86HostInterface* host);

// One-byte (256 + opcode) and two-byte (second byte) instruction handlers.
extern SX86OpFn kX86DispatchTable[512];

void X87_BuildTables();
void X86_Reset(SX86Cpu* cpu);
u32 X86_PackEflags(const SX86Cpu* cpu);
void X86_UnpackEflags(SX86Cpu* cpu, u32 value);
void X86_Step(SX86Cpu* cpu);
// Runs steps until the slice's cycles reach sliceLimit (cycles starts at 0).
void X86_RunSlice(SX86Cpu* cpu);
void X86_HostCallTrap(SX86Cpu* cpu, u32 frameBytes);

u32 X86_DecodeAddress(SX86Cpu* cpu, u8 modrm);
u32 X86_DecodeOffset(SX86Cpu* cpu, u8 modrm, u32* segIndex);
void X86_DecodeSib(SX86Cpu* cpu, u8 mod, u32* offset, u32* segIndex);

// Bounded accessors over cpu->memBase / memSize: reads outside give 0, writes outside are
// dropped. The script host installs its own; tests and tools use these.
void X86_InstallFlatMemory(SX86Cpu* cpu, u8* base, u32 size);
