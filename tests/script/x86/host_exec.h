#pragma once
// Runs one instruction sequence on the host processor (x86-64, 32-bit operands) with EAX, EBX,
// ECX, EDX and the arithmetic flags given, for differential tests. GNU inline asm serves gcc
// on Linux and mingw alike.
#include "core/types.h"

namespace hostx86 {

struct Regs {
    u32 eax, ebx, ecx, edx;
    u64 flags;  // EFLAGS image: only CF PF AF ZF SF OF and bit 1 are ever set on input
};

typedef void (*HostFn)(Regs& r);

constexpr u32 kCF = 0x001, kPF = 0x004, kAF = 0x010, kZF = 0x040, kSF = 0x080, kOF = 0x800;
constexpr u32 kArith = kCF | kPF | kAF | kZF | kSF | kOF;

// The stack pointer is moved below the red zone before the flags are pushed.
#define KORV_HOST_OP(NAME, TEXT)                                                                   \
    inline void NAME(hostx86::Regs& r)                                                             \
    {                                                                                              \
        u64 f = r.flags;                                                                           \
        asm volatile("lea -128(%%rsp), %%rsp\n\tpushq %4\n\tpopfq\n\t" TEXT                        \
                     "\n\tpushfq\n\tpopq %4\n\tlea 128(%%rsp), %%rsp"                              \
                     : "+a"(r.eax), "+b"(r.ebx), "+c"(r.ecx), "+d"(r.edx), "+r"(f)                 \
                     :                                                                             \
                     : "cc", "memory");                                                            \
        r.flags = f;                                                                               \
    }

}  // namespace hostx86
