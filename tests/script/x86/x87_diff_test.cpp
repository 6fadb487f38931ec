// x87 instructions of the script processor against the same instruction bytes run on the host
// x87, in all four rounding controls at 64-bit precision: the stack values and the exception
// bits must agree (C1, which the host sets after rounding up and this unit never does, and the
// denormal flag are not compared; the deviations of the library are masked as in fx80_test).
#include <random>

#include <gtest/gtest.h>

#include "tests/script/x86/host_x87.h"
#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

bool SameValue(Fx80 a, Fx80 b) { return a.signExp == b.signExp && a.sig == b.sig; }
bool VmAgrees(Fx80 vm, Fx80 host, bool bothNaN)
{
    if (SameValue(vm, host)) return true;
    if (host.signExp == 0xFFFF && host.sig == 0xC000000000000000ull && SameValue(vm, kFx80DefaultNaN)) return true;
    return bothNaN && Fx80_IsNaN(vm) && Fx80_IsNaN(host);
}

Fx80 Random(std::mt19937_64& rng)
{
    const u16 sign = u16((rng() & 1) << 15);
    switch (rng() % 8) {
    case 0: return Fx80{sign, 0};
    case 1: return Fx80{u16(sign | 0x7FFF), 0x8000000000000000ull};
    case 2: return Fx80{u16(sign | 0x7FFF), 0xC000000000000000ull | (rng() >> 3)};
    case 3: return Fx80{u16(sign | (1 + rng() % 40)), 0x8000000000000000ull | rng()};
    default: return Fx80{u16(sign | (0x3FF0 + rng() % 40)), 0x8000000000000000ull | rng()};
    }
}

struct Form {
    const char* name;
    std::vector<u8> bytes;
    hostfpu::Pair (*host)(Fx80, Fx80, u16);
    int results;  // values left on the stack that are compared
};

}  // namespace

TEST(X87VsHost, InstructionForms)
{
    const Form forms[] = {
        {"fadd st0,st1", {0xD8, 0xC1}, hostfpu::FormD8C1, 2},
        {"fsubr st0,st1", {0xD8, 0xE9}, hostfpu::FormD8E9, 2},
        {"fdivr st0,st1", {0xD8, 0xF9}, hostfpu::FormD8F9, 2},
        {"fsubr st1,st0", {0xDC, 0xE1}, hostfpu::FormDCE1, 2},
        {"fsub st1,st0", {0xDC, 0xE9}, hostfpu::FormDCE9, 2},
        {"fdivr st1,st0", {0xDC, 0xF1}, hostfpu::FormDCF1, 2},
        {"fmulp", {0xDE, 0xC9}, hostfpu::FormDEC9, 1},
        {"fsubp", {0xDE, 0xE9}, hostfpu::FormDEE9, 1},
        {"fdivp", {0xDE, 0xF9}, hostfpu::FormDEF9, 1},
        {"fsqrt", {0xD9, 0xFA}, hostfpu::FormD9FA, 2},
        {"frndint", {0xD9, 0xFC}, hostfpu::FormD9FC, 2},
        {"fprem1", {0xD9, 0xF5}, hostfpu::FormD9F5, 2},
        {"fscale", {0xD9, 0xFD}, hostfpu::FormD9FD, 2},
    };
    std::mt19937_64 rng(99);
    TestVm vm;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        int failures = 0;
        for (int it = 0; it < 4000 && failures < 5; ++it) {
            Fx80 a = Random(rng), b = Random(rng);
            if (f.bytes[1] == 0xFD) b = Fx80_FromInt32(s32(rng() % 200) - 100);  // moderate scale factors
            if (f.bytes[1] == 0xF5 && ((a.signExp & 0x7FFF) - (b.signExp & 0x7FFF) + 64u) > 100u) continue;
            const u16 rc = u16(rng() % 4);
            const u16 cw = u16(0x037F | (rc << 10));
            // The unit: FNINIT, FLDCW, then the stack {a, b} and the instruction.
            vm.cpu.eip = 0x1000;
            vm.Load(0x3000, {u8(cw), u8(cw >> 8)});
            vm.Load(0x1000, {0xDB, 0xE3, 0xD9, 0x2D, 0x00, 0x30, 0x00, 0x00});
            vm.Step();
            vm.Step();
            const u32 top = 6;
            vm.cpu.fpuStatus = u16(top << 11);
            vm.cpu.fpuRegs[6] = a;
            vm.cpu.fpuRegs[7] = b;
            vm.cpu.fpuTag = u16(0x0FFF | ((Fx80_Exp(a) == 0 && a.sig == 0 ? 1 : Fx80_Exp(a) == 0x7FFF ? 2 : 0) << 12) |
                                ((Fx80_Exp(b) == 0 && b.sig == 0 ? 1 : Fx80_Exp(b) == 0x7FFF ? 2 : 0) << 14));
            vm.StepAt(0x1000, f.bytes);
            const hostfpu::Pair h = f.host(a, b, cw);
            const u32 t = (vm.cpu.fpuStatus >> 11) & 7;
            const Fx80 r0 = vm.cpu.fpuRegs[t], r1 = vm.cpu.fpuRegs[(t + 1) & 7];
            const bool bothNaN = Fx80_IsNaN(a) && Fx80_IsNaN(b);
            u16 mask = 0x3D | 0x40 | 0x4500;  // exceptions, SF, C0 C2 C3
            // Deliberate deviations of this unit: FPREM1 leaves C0 C1 C3 alone (the host reports
            // quotient bits there), and FSQRT treats every negative non-zero operand, a negative
            // NaN included, as invalid with the indefinite as result.
            if (f.bytes[1] == 0xF5) mask &= ~0x4100;
            if (f.bytes[1] == 0xFA && Fx80_IsNaN(a) && (a.signExp & 0x8000)) {
                EXPECT_TRUE(SameValue(vm.cpu.fpuRegs[(vm.cpu.fpuStatus >> 11) & 7], (Fx80{0xFFFF, 0xC000000000000000ull})));
                EXPECT_TRUE(vm.cpu.fpuStatus & 1);
                continue;
            }
            bool ok = VmAgrees(r0, h.st0, bothNaN) && (vm.cpu.fpuStatus & mask) == (h.sw & mask) &&
                      ((vm.cpu.fpuStatus >> 11) & 7) == ((h.sw >> 11) & 7);
            if (f.results == 2) ok = ok && VmAgrees(r1, h.st1, bothNaN);
            if (!ok) {
                ++failures;
                ADD_FAILURE() << std::hex << "rc " << rc << " a=" << a.signExp << ":" << a.sig << " b=" << b.signExp
                              << ":" << b.sig << "\n vm   " << r0.signExp << ":" << r0.sig << " " << r1.signExp
                              << ":" << r1.sig << " sw " << vm.cpu.fpuStatus << "\n host " << h.st0.signExp << ":"
                              << h.st0.sig << " " << h.st1.signExp << ":" << h.st1.sig << " sw " << h.sw;
            }
        }
    }
}
