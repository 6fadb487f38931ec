// Processor state, EFLAGS packing, dispatch, operand decoding, slices and the host-call trap.
#include <gtest/gtest.h>

#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// Filled by HostRecord: the arguments of its latest call and a running count. g_log is shared by
// the tests here, so those that read it reset it with g_log = {} first; otherwise a count left by
// an earlier test would make calls == 0 or calls == 1 meaningless.
struct HostLog {
    int calls = 0;
    void* ptr = nullptr;
    u32 a = 0, b = 0;
};
HostLog g_log;

// Returns a + b so that EAX after the trap depends on both arguments (5 and 9 give 14). The sum
// cannot show a swapped order, which is why a and b are also logged separately.
u32 HostRecord(SX86Cpu*, void* ptr, u32 a, u32 b)
{
    ++g_log.calls;
    g_log.ptr = ptr;
    g_log.a = a;
    g_log.b = b;
    return a + b;
}
// Leaves g_log alone; its effect shows in guest memory instead, where it stores 2 through the
// translated pointer. The null check is needed because the trap passes null for a guest pointer it
// cannot map.
u32 HostVersion(SX86Cpu*, void* ptr, u32, u32)
{
    if (ptr) {
        const u32 two = 2;
        std::memcpy(ptr, &two, 4);
    }
    return 0;
}

// Installs its table for the lifetime of the object. The destructor clears the interface again, so
// no later test calls through a pointer to a dead stack object. iface.functions points into the
// same object, so a copy would still refer to the original's table. Slots other than 3 and 7 stay
// null.
struct FakeHost {
    SVmHostFn table[kVmHostFunctionCount] = {};
    SX86HostInterface iface{};
    FakeHost()
    {
        table[3] = HostVersion;
        table[7] = HostRecord;
        iface.functions = table;
        X86_InstallHostInterface(&iface);
    }
    ~FakeHost() { X86_InstallHostInterface(nullptr); }
};

// Guest code: push b, a, ptr, index; call target (E8 rel32); add esp,16; ret.
std::vector<u8> HostCallStub(u32 at, u32 target, u32 index, u32 ptr, u32 a, u32 b)
{
    std::vector<u8> code;
    auto push = [&](u32 v) {
        code.push_back(0x68);
        for (int i = 0; i < 4; ++i) code.push_back(u8(v >> (8 * i)));
    };
    // Last argument first, so that the index ends up at [ESP], with ptr at +4, a at +8 and b at
    // +12 when the call executes.
    push(b);
    push(a);
    push(ptr);
    push(index);
    // rel32 counts from the end of the 5-byte call. With at = 0x1000 the pushes take 20 bytes,
    // next is 0x1019, and a target of 0xFFFFFFFF gives rel = 0xFFFFEFE6; the unsigned subtraction
    // is meant to wrap.
    const u32 next = at + u32(code.size()) + 5;
    const u32 rel = target - next;
    code.push_back(0xE8);
    for (int i = 0; i < 4; ++i) code.push_back(u8(rel >> (8 * i)));
    code.insert(code.end(), {0x83, 0xC4, 0x10, 0xC3});
    return code;
}

}  // namespace

TEST(X86Core, ResetValues)
{
    TestVm vm;
    // Bit 1 of EFLAGS is reserved and reads as 1, so a cleared register packs to 2, not 0.
    EXPECT_EQ(X86_PackEflags(&vm.cpu), 0x00000002u);
    EXPECT_EQ(vm.cpu.EDX, 0x403u);
    EXPECT_EQ(vm.cpu.cpuSignature, 0x403u);
    EXPECT_EQ(vm.cpu.seg[kSegCS].selector, 0xF000u);
    EXPECT_EQ(vm.cpu.seg[kSegCS].base, 0xFFFF0000u);
    EXPECT_EQ(vm.cpu.seg[kSegCS].big, 1u);
    EXPECT_EQ(vm.cpu.seg[kSegSS].big, 1u);
    EXPECT_EQ(vm.cpu.seg[kSegDS].access, 0x93u);
    EXPECT_EQ(vm.cpu.seg[kSegDS].limit, 0xFFFFu);
    EXPECT_EQ(vm.cpu.fpuControl, 0x037Fu);
    EXPECT_EQ(vm.cpu.fpuStatus, 0u);
    // Two tag bits per x87 register, and 11 means empty: all eight start empty.
    EXPECT_EQ(vm.cpu.fpuTag, 0xFFFFu);
    EXPECT_EQ(vm.cpu.sliceLimit, 0x100000u);
    EXPECT_EQ(Fx80_RoundingMode, 0u);
}

TEST(X86Core, EflagsMaskAllowsAcButNotId)
{
    TestVm vm;
    X86_UnpackEflags(&vm.cpu, 0xFFFFFFFFu);
    // Bits 0-2, 4, 6-14 and 16-18 survive. The reserved bits 3, 5 and 15 drop out, and so do bits
    // 19 and above, which include ID (bit 21), while AC (bit 18) stays.
    EXPECT_EQ(X86_PackEflags(&vm.cpu), 0x00077FD7u);
    EXPECT_EQ(vm.cpu.ID, 0);
    EXPECT_EQ(vm.cpu.AC, 1);
    X86_UnpackEflags(&vm.cpu, 0);
    EXPECT_EQ(X86_PackEflags(&vm.cpu), 2u);
}

TEST(X86Core, HostCallTrapCallsFunctionAndReturns)
{
    FakeHost host;
    TestVm vm;
    g_log = {};
    vm.Write32(0x3000, 0x11223344);
    vm.Load(0x1000, HostCallStub(0x1000, 0xFFFFFFFF, 7, 0x3000, 5, 9));
    const u32 espBefore = vm.cpu.ESP;
    // Step through the four pushes, then the call.
    vm.cpu.eip = 0x1000;
    // One instruction per step, so ESP can be sampled between the last push and the call.
    for (int i = 0; i < 4; ++i) vm.Step();
    const u32 espAtCall = vm.cpu.ESP;
    vm.Step();
    EXPECT_EQ(g_log.calls, 1);
    // The function receives a host address: guest 0x3000 becomes that offset into the VM's memory.
    EXPECT_EQ(g_log.ptr, vm.mem.data() + 0x3000);
    EXPECT_EQ(g_log.a, 5u);
    EXPECT_EQ(g_log.b, 9u);
    EXPECT_EQ(vm.cpu.EAX, 14u);
    // Four 5-byte pushes and the 5-byte call: execution goes on at 0x1019, the stub's add esp, 16.
    EXPECT_EQ(vm.cpu.eip, 0x1000u + 4 * 5 + 5);
    // No return address is left behind by the trap, so the stub's own add esp, 16 is enough to
    // balance the stack.
    EXPECT_EQ(vm.cpu.ESP, espAtCall);
    EXPECT_EQ(vm.Read32(vm.cpu.ESP), 7u);  // the arguments stay for the caller
    EXPECT_EQ(espBefore - espAtCall, 16u);
}

TEST(X86Core, HostCallWithNullPointerAndVersionQuery)
{
    FakeHost host;
    TestVm vm;
    g_log = {};
    vm.Load(0x1000, HostCallStub(0x1000, 0xFFFFFFFF, 7, 0, 1, 2));
    EXPECT_EQ(vm.Call(0x1000, {}), 3u);
    EXPECT_EQ(g_log.ptr, nullptr);
    vm.Load(0x1000, HostCallStub(0x1000, 0xFFFFFFFF, 3, 0x4000, 0, 0));
    const u32 esp = vm.cpu.ESP;
    EXPECT_EQ(vm.Call(0x1000, {}), 0u);
    EXPECT_EQ(vm.Read32(0x4000), 2u);
    EXPECT_EQ(vm.cpu.ESP, esp);
}

TEST(X86Core, HostCallTrapBoundsIndexBlockAndPointer)
{
    FakeHost host;
    TestVm vm;
    g_log = {};
    // Index outside the table: nothing is called, EAX = 0.
    vm.cpu.EAX = 0x55;
    vm.Load(0x1000, HostCallStub(0x1000, 0xFFFFFFFF, 5000, 0, 1, 2));
    // EAX was seeded with 0x55 and the pushes do not touch it, so the 0 must come from the trap.
    EXPECT_EQ(vm.Call(0x1000, {}), 0u);
    EXPECT_EQ(g_log.calls, 0);
    // A guest pointer outside guest memory reaches the function as null.
    vm.Load(0x1000, HostCallStub(0x1000, 0xFFFFFFFF, 7, 0xFFFFFF00u, 1, 2));
    EXPECT_EQ(vm.Call(0x1000, {}), 3u);
    EXPECT_EQ(g_log.ptr, nullptr);
    // A block that runs past the end of guest memory is refused.
    g_log = {};
    // The call's return address would go to size - 12, inside memory, but the arguments start at
    // size - 8 and would end 8 bytes past the end.
    vm.cpu.ESP = u32(vm.mem.size()) - 8;  // return frame fits, the 16-byte block does not
    vm.Load(0x1000, {0xE8, 0xFA, 0xEF, 0xFF, 0xFF});  // call 0xFFFFFFFF from 0x1000
    vm.cpu.eip = 0x1000;
    vm.cpu.EAX = 0x77;
    vm.Step();
    EXPECT_EQ(g_log.calls, 0);
    EXPECT_EQ(vm.cpu.EAX, 0u);
    // A refused call still counts as executed: the guest continues behind the 5-byte instruction.
    EXPECT_EQ(vm.cpu.eip, 0x1005u);
}

TEST(X86Core, OrdinaryCallIsNotTrapped)
{
    // The host table is installed here too, so that a wrongly trapped call could reach it.
    FakeHost host;
    TestVm vm;
    g_log = {};
    // 0x1005 + 0x0FFB = 0x2000.
    vm.Load(0x1000, {0xE8, 0xFB, 0x0F, 0x00, 0x00});  // call 0x2000
    vm.cpu.eip = 0x1000;
    const u32 esp = vm.cpu.ESP;
    vm.Step();
    EXPECT_EQ(vm.cpu.eip, 0x2000u);
    EXPECT_EQ(vm.cpu.ESP, esp - 4);
    EXPECT_EQ(vm.Read32(vm.cpu.ESP), 0x1005u);
    EXPECT_EQ(g_log.calls, 0);
    EXPECT_EQ(vm.cpu.cycles, 7u);
}

TEST(X86Core, IndirectAndFarCallsReachTheTrap)
{
    FakeHost host;
    TestVm vm;
    g_log = {};
    // FF /2 with EAX = 0xFFFFFFFF, and 9A far call to offset 0xFFFFFFFF.
    vm.Push(2);
    vm.Push(40);
    vm.Push(0);
    vm.Push(7);
    vm.cpu.EAX = 0xFFFFFFFF;
    vm.StepAt(0x1000, {0xFF, 0xD0});
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(vm.cpu.EAX, 42u);
    EXPECT_EQ(vm.cpu.eip, 0x1002u);
    // Offset FFFFFFFF, then selector 0x1122 in little-endian order, 7 bytes in all. The four
    // arguments pushed above are still on the stack, since the trap does not pop them, so this
    // call finds index 7 again.
    vm.StepAt(0x1100, {0x9A, 0xFF, 0xFF, 0xFF, 0xFF, 0x22, 0x11});
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(vm.cpu.eip, 0x1107u);
    // CS takes the selector from the instruction even though control never goes to the target.
    EXPECT_EQ(vm.cpu.seg[kSegCS].selector, 0x1122u);
    EXPECT_EQ(vm.cpu.cycles, 34u);
}

TEST(X86Core, UnprovidedOpcodesConsumeOneByte)
{
    TestVm vm;
    // INT n: its immediate executes next (0x40 = INC EAX).
    vm.cpu.EAX = 1;
    vm.StepAt(0x1000, {0xCD, 0x40});
    EXPECT_EQ(vm.cpu.eip, 0x1001u);
    EXPECT_EQ(vm.cpu.cycles, 0u);
    vm.Step();
    EXPECT_EQ(vm.cpu.EAX, 2u);
    // 0F A2 (CPUID) and 0F 31 (RDTSC) consume two bytes and change nothing.
    vm.StepAt(0x1000, {0x0F, 0xA2});
    EXPECT_EQ(vm.cpu.eip, 0x1002u);
    EXPECT_EQ(vm.cpu.EAX, 2u);
    vm.StepAt(0x1000, {0x0F, 0x31});
    EXPECT_EQ(vm.cpu.eip, 0x1002u);
}

TEST(X86Core, SliceEndingInstructionDoesNotEndTheCall)
{
    TestVm vm;
    // mov eax,1; lds esi,[0x3000]; inc eax; ret
    vm.Load(0x1000, {0xB8, 1, 0, 0, 0, 0xC5, 0x35, 0x00, 0x30, 0x00, 0x00, 0x40, 0xC3});
    vm.Write32(0x3000, 0xCAFEBABE);
    EXPECT_EQ(vm.Call(0x1000, {}), 2u);
    EXPECT_TRUE(vm.finished);
    // LDS ends the first slice after loading ESI; the call must then resume at inc eax in a second
    // slice, turning EAX from 1 into 2 before ret finishes it.
    EXPECT_EQ(vm.slices, 2u);
    EXPECT_EQ(vm.cpu.ESI, 0xCAFEBABEu);
}

TEST(X86Core, ReturnToSentinelEndsTheSlice)
{
    TestVm vm;
    vm.Push(kVmReturnSentinel);
    const u32 esp = vm.cpu.ESP;
    vm.StepAt(0x1000, {0xC3});
    EXPECT_EQ(vm.cpu.runState & kX86RunState_Finished, kX86RunState_Finished);
    // The RET costs 10, and the sentinel adds a whole slice limit, which puts the count beyond the
    // limit so that the slice stops.
    EXPECT_EQ(vm.cpu.cycles, vm.cpu.sliceLimit + 10);
    EXPECT_EQ(vm.cpu.ESP, esp + 4);
    // Cleared so that the second half can show that an ordinary return does not set the finished
    // bit.
    vm.cpu.runState = 0;
    vm.Push(0x2000);
    vm.StepAt(0x1000, {0xC3});
    EXPECT_EQ(vm.cpu.runState, 0u);
    EXPECT_EQ(vm.cpu.eip, 0x2000u);
    EXPECT_EQ(vm.cpu.cycles, 10u);
}

struct DecodeCase {
    const char* name;
    std::vector<u8> bytes;  // an instruction that loads EAX from the decoded address
    u32 ebx, ebp, esi, ecx;
    u32 expectedAddress;
    u32 expectedLength;
};

TEST(X86Decode, AddressFormsTable)
{
    // Unused registers hold junk where that matters: in the base-5 mod-0 case EBP is 0x9999 and
    // must not be added, so the address is 0x4000 + 3*4 = 0x400C. In 16-bit forms the sum is cut
    // to 16 bits: 0xFFF0 + 0x20 = 0x10010 becomes 0x0010. Expected lengths include the prefixes.
    const DecodeCase cases[] = {
        {"disp32 alone", {0x8B, 0x05, 0x00, 0x40, 0x00, 0x00}, 0, 0, 0, 0, 0x4000, 6},
        {"ebx+disp8", {0x8B, 0x43, 0x10}, 0x4000, 0, 0, 0, 0x4010, 3},
        {"ebp+disp32", {0x8B, 0x85, 0x00, 0x01, 0x00, 0x00}, 0, 0x4000, 0, 0, 0x4100, 6},
        {"sib base5 mod0 disp32 + index*4", {0x8B, 0x04, 0x8D, 0x00, 0x40, 0x00, 0x00}, 0, 0x9999, 0, 3, 0x400C, 7},
        {"sib ebp base mod1", {0x8B, 0x44, 0x8D, 0x04}, 0, 0x4000, 0, 2, 0x400C, 4},
        {"sib index4 adds nothing", {0x8B, 0x04, 0xE3}, 0x4000, 0, 0, 0, 0x4000, 3},
        {"16-bit disp16 alone", {0x67, 0x8B, 0x06, 0x00, 0x40}, 0, 0, 0, 0, 0x4000, 5},
        {"16-bit bp+disp8 wraps", {0x67, 0x8B, 0x46, 0x20}, 0, 0xFFF0, 0, 0, 0x0010, 4},
        {"16-bit bx+si+disp16 wraps", {0x67, 0x8B, 0x80, 0x10, 0x00}, 0xFFF0, 0, 0x0010, 0, 0x0010, 5},
        {"67 67 toggles once", {0x67, 0x67, 0x8B, 0x06, 0x00, 0x40}, 0, 0, 0, 0, 0x4000, 6},
    };
    for (const DecodeCase& k : cases) {
        // A fresh VM per row, because several rows expect the same address and an old marker would
        // hide a wrong decode.
        TestVm vm;
        vm.cpu.EBX = k.ebx;
        vm.cpu.EBP = k.ebp;
        vm.cpu.ESI = k.esi;
        vm.cpu.ECX = k.ecx;
        vm.Write32(k.expectedAddress, 0xA5A5A5A5);
        vm.StepAt(0x1000, k.bytes);
        EXPECT_EQ(vm.cpu.EAX, 0xA5A5A5A5u) << k.name;
        EXPECT_EQ(vm.cpu.eip, 0x1000 + k.expectedLength) << k.name;
    }
}

TEST(X86Decode, SegmentChoiceFollowsBaseRegisterAndOverride)
{
    TestVm vm;
    vm.cpu.seg[kSegSS].base = 0x10000;
    vm.cpu.seg[kSegES].base = 0x20000;
    u32 seg = 99;
    // Calls the decoder directly. The ModRM byte is passed as an argument and eip already points
    // behind it, at the SIB byte; override and address size are set by hand because no prefix
    // handling runs here.
    auto offsetOf = [&](std::vector<u8> bytes) {
        vm.Load(0x1000, bytes);
        vm.cpu.eip = 0x1001;
        vm.cpu.segOverrideActive = 0;
        vm.cpu.addressSize32 = 1;
        return X86_DecodeOffset(&vm.cpu, bytes[0], &seg);
    };
    offsetOf({0x04, 0x24});  // [esp]
    EXPECT_EQ(seg, u32(kSegSS));
    offsetOf({0x44, 0x25, 0x00});  // [ebp+disp8] through SIB
    EXPECT_EQ(seg, u32(kSegSS));
    offsetOf({0x04, 0x25, 0, 0, 0, 0});  // SIB base 5 mod 0: disp32, DS
    EXPECT_EQ(seg, u32(kSegDS));
    offsetOf({0x04, 0x2C});  // [esp+ebp]: index never changes the segment
    EXPECT_EQ(seg, u32(kSegSS));
    // An override prefix applies to its own instruction only.
    vm.Write32(0x20100, 0x1234);
    // The same offset 0x100 holds different values through ES (base 0x20000) and DS, so EAX tells
    // which segment was used.
    vm.Write32(0x00100, 0x5678);
    vm.StepAt(0x1000, {0x26, 0xA1, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(vm.cpu.EAX, 0x1234u);
    vm.StepAt(0x1000, {0xA1, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(vm.cpu.EAX, 0x5678u);
    // CS override adds the CS base in 32-bit arithmetic: 0xFFFF0000 + 0x10100 = 0x100.
    vm.StepAt(0x1000, {0x2E, 0xA1, 0x00, 0x01, 0x01, 0x00});
    EXPECT_EQ(vm.cpu.EAX, 0x5678u);
}

TEST(X86Decode, OperandSizePrefixTogglesOnce)
{
    TestVm vm;
    vm.cpu.EAX = 0xAABBCCDD;
    vm.Write32(0x2000, 0x11111111);
    // Two 66 bytes must act as one. The store is then 16 bits wide and leaves the upper half of
    // the old 0x11111111 in place; toggling twice would write all of EAX.
    vm.StepAt(0x1000, {0x66, 0x66, 0x89, 0x05, 0x00, 0x20, 0x00, 0x00});
    EXPECT_EQ(vm.Read32(0x2000), 0x1111CCDDu);
}
