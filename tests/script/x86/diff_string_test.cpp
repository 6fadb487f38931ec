// String instructions with and without repeat prefixes against the host processor: random
// buffers, counts, directions and accumulator values; pointers, count, accumulator, memory
// and flags must agree.
#include <random>

#include <gtest/gtest.h>

#include "tests/script/x86/host_exec.h"
#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// Register image for one host run, used for both input and output: the asm block loads these
// values and writes back what the instruction left. Fields are 64 bits wide because string
// instructions in long mode address through the full RSI and RDI and repeat on RCX.
struct StrRegs {
    u64 rsi, rdi, rcx, rax, flags;
};
typedef void (*StrFn)(StrRegs& r);

// The first lea steps past the 128-byte red zone so that the pushes cannot overwrite locals kept
// below RSP. The flags use a register operand because RSP moves inside the block, which would
// misplace an RSP-relative one. pushfq captures the direction flag before cld clears it; the ABI
// expects it clear, or later compiled string code could run backward.
#define KORV_HOST_STR(NAME, TEXT)                                                                  \
    void NAME(StrRegs& r)                                                                          \
    {                                                                                              \
        asm volatile("lea -128(%%rsp), %%rsp\n\tpushq %4\n\tpopfq\n\t" TEXT                        \
                     "\n\tpushfq\n\tpopq %4\n\tcld\n\tlea 128(%%rsp), %%rsp"                       \
                     : "+S"(r.rsi), "+D"(r.rdi), "+c"(r.rcx), "+a"(r.rax), "+r"(r.flags)           \
                     :                                                                             \
                     : "cc", "memory");                                                            \
    }

KORV_HOST_STR(HMovsb, "movsb")
KORV_HOST_STR(HMovsd, "movsl")
KORV_HOST_STR(HRepMovsb, "rep movsb")
KORV_HOST_STR(HRepMovsd, "rep movsl")
KORV_HOST_STR(HCmpsb, "cmpsb")
KORV_HOST_STR(HCmpsd, "cmpsl")
KORV_HOST_STR(HRepeCmpsb, "repe cmpsb")
KORV_HOST_STR(HRepneCmpsb, "repne cmpsb")
KORV_HOST_STR(HRepeCmpsd, "repe cmpsl")
KORV_HOST_STR(HStosb, "stosb")
KORV_HOST_STR(HRepStosb, "rep stosb")
KORV_HOST_STR(HRepStosd, "rep stosl")
KORV_HOST_STR(HLodsb, "lodsb")
KORV_HOST_STR(HLodsd, "lodsl")
KORV_HOST_STR(HScasb, "scasb")
KORV_HOST_STR(HScasd, "scasl")
KORV_HOST_STR(HRepneScasb, "repne scasb")
KORV_HOST_STR(HRepeScasb, "repe scasb")
KORV_HOST_STR(HRepneScasd, "repne scasl")

struct StrOp {
    const char* name;
    std::vector<u8> bytes;
    StrFn host;
    bool setsFlags;
};

}  // namespace

TEST(X86Differential, StringOperationsMatchHost)
{
    const StrOp ops[] = {
        {"movsb", {0xA4}, HMovsb, false},          {"movsd", {0xA5}, HMovsd, false},
        {"rep movsb", {0xF3, 0xA4}, HRepMovsb, false}, {"rep movsd", {0xF3, 0xA5}, HRepMovsd, false},
        {"cmpsb", {0xA6}, HCmpsb, true},           {"cmpsd", {0xA7}, HCmpsd, true},
        {"repe cmpsb", {0xF3, 0xA6}, HRepeCmpsb, true}, {"repne cmpsb", {0xF2, 0xA6}, HRepneCmpsb, true},
        {"repe cmpsd", {0xF3, 0xA7}, HRepeCmpsd, true}, {"stosb", {0xAA}, HStosb, false},
        {"rep stosb", {0xF3, 0xAA}, HRepStosb, false}, {"rep stosd", {0xF3, 0xAB}, HRepStosd, false},
        {"lodsb", {0xAC}, HLodsb, false},          {"lodsd", {0xAD}, HLodsd, false},
        {"scasb", {0xAE}, HScasb, true},           {"scasd", {0xAF}, HScasd, true},
        {"repne scasb", {0xF2, 0xAE}, HRepneScasb, true}, {"repe scasb", {0xF3, 0xAE}, HRepeScasb, true},
        {"repne scasd", {0xF2, 0xAF}, HRepneScasd, true},
    };
    constexpr u32 kBuf = 512, kSrc = 0x2000, kDst = 0x4000;
    std::mt19937 rng(77);
    TestVm vm;
    std::vector<u8> hostSrc(kBuf), hostDst(kBuf);
    for (const StrOp& op : ops) {
        SCOPED_TRACE(op.name);
        for (int it = 0; it < 3000; ++it) {
            // Small alphabets make equal runs (for REPE) and matches (for REPNE) likely.
            const u32 alphabet = 1 + rng() % 4;
            for (u32 i = 0; i < kBuf; ++i) {
                hostSrc[i] = u8(rng() % alphabet);
                hostDst[i] = (rng() % 4) ? hostSrc[i] : u8(rng() % alphabet);
            }
            const bool backward = rng() & 1;
            // Zero is included: a repeated form then does nothing and must leave pointers and
            // flags alone, while the unprefixed forms ignore the count.
            const u32 count = rng() % 40;
            // At most 39 elements of 4 bytes cover 156 bytes. Forward from 127 the run ends at
            // byte 282; backward from 300 the lowest element starts at 148, so both directions
            // stay inside the 512-byte buffers.
            const u32 start = backward ? 300 + rng() % 64 : 64 + rng() % 64;
            // Half the accumulators repeat one alphabet byte, such as 2 becoming 0x02020202, so
            // that byte and dword scans can both find matches.
            const u32 acc = (rng() & 1) ? u32(rng() % alphabet) * 0x01010101u : rng();
            const u32 flagsIn = 2 | (rng() & hostx86::kArith) | (backward ? 0x400 : 0);
            // Both loads must precede op.host, which writes straight into hostDst; loading
            // afterwards would hand the VM bytes that were already modified.
            vm.Load(kSrc, hostSrc);
            vm.Load(kDst, hostDst);
            vm.cpu.ESI = kSrc + start;
            vm.cpu.EDI = kDst + start;
            vm.cpu.ECX = count;
            vm.cpu.EAX = acc;
            X86_UnpackEflags(&vm.cpu, flagsIn);
            vm.StepAt(0x1000, op.bytes);

            StrRegs h{u64(uintptr_t(hostSrc.data() + start)), u64(uintptr_t(hostDst.data() + start)), count, acc,
                      flagsIn};
            op.host(h);
            // Guest and host addresses differ, so displacements are compared. Five dwords backward
            // leave 0xFFFFFFEC in 32 bits, which the s32 cast reads as -20 before widening.
            const s64 dSi = s64(h.rsi - u64(uintptr_t(hostSrc.data() + start)));
            const s64 dDi = s64(h.rdi - u64(uintptr_t(hostDst.data() + start)));
            ASSERT_EQ(s64(s32(vm.cpu.ESI - (kSrc + start))), dSi);
            ASSERT_EQ(s64(s32(vm.cpu.EDI - (kDst + start))), dDi);
            ASSERT_EQ(vm.cpu.ECX, u32(h.rcx));
            ASSERT_EQ(vm.cpu.EAX, u32(h.rax));
            ASSERT_EQ(0, std::memcmp(vm.mem.data() + kDst, hostDst.data(), kBuf));
            // The host image also holds bits such as the interrupt flag, which popfq normally
            // cannot change in user mode, so only the arithmetic flags and direction are compared.
            const u32 mask = hostx86::kArith | 0x400;
            ASSERT_EQ(X86_PackEflags(&vm.cpu) & mask & 0xFFF, u32(h.flags) & mask & 0xFFF);
        }
    }
}
