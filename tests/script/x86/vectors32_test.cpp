// The encodings that 64-bit mode lacks, against vectors recorded from 32-bit code
// (vectors32/gen_vectors32.c; the file lists how it was produced). Flags that hardware leaves
// undefined are checked to keep their input values, as this processor defines them.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/common/test_paths.h"
#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// Replays recorded vectors on the emulated processor and compares registers, flags, memory and
// cycle counts. ReadVectors splits the text file into fields, and each test picks the lines whose
// first field it knows. The first test handles instructions that work on EAX and the flags through
// a table of encodings; the second handles those that use the stack or a memory operand. Both also
// check how many lines they matched, so a missing or truncated vector file fails instead of
// passing with nothing compared.
constexpr u32 kFlagCF = 0x001, kFlagPF = 0x004, kFlagAF = 0x010, kFlagZF = 0x040, kFlagSF = 0x080, kFlagOF = 0x800;
constexpr u32 kFlagArith = kFlagCF | kFlagPF | kFlagAF | kFlagZF | kFlagSF | kFlagOF;

// Blank lines are dropped, so callers may read field 0 without a check. A file that cannot be
// opened gives an empty list, which the tests' count checks turn into a failure.
std::vector<std::vector<std::string>> ReadVectors()
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(korvtest::SourcePath("tests/script/x86/vectors32/vectors32.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<std::string> fields;
        std::string f;
        while (ss >> f) fields.push_back(f);
        if (!fields.empty()) lines.push_back(fields);
    }
    return lines;
}

// std::stoul throws on a field that does not start with a hex number, so a damaged line stops the
// test rather than reading as zero.
u32 Hex(const std::string& s) { return u32(std::stoul(s, nullptr, 16)); }

// Flags in the defined mask are compared with the recording; the remaining arithmetic flags must
// equal the input flags.
struct OneByteForm {
    std::vector<u8> bytes;
    u32 defined;  // flags hardware defines
};

}  // namespace

TEST(X86Vectors32, AdjustmentsAndShortFormsMatchRecordedVectors)
{
    // The second byte of the AAM and AAD forms is the immediate base. SALC, INC and DEC list the
    // full flag mask: the flags they leave alone, such as CF for INC, were recorded unchanged, so
    // the recording already covers them.
    const std::map<std::string, OneByteForm> forms = {
        {"daa", {{0x27}, kFlagCF | kFlagAF | kFlagSF | kFlagZF | kFlagPF}},
        {"das", {{0x2F}, kFlagCF | kFlagAF | kFlagSF | kFlagZF | kFlagPF}},
        {"aaa", {{0x37}, kFlagCF | kFlagAF}},
        {"aas", {{0x3F}, kFlagCF | kFlagAF}},
        {"aam10", {{0xD4, 10}, kFlagSF | kFlagZF | kFlagPF}},
        {"aam7", {{0xD4, 7}, kFlagSF | kFlagZF | kFlagPF}},
        {"aam16", {{0xD4, 16}, kFlagSF | kFlagZF | kFlagPF}},
        {"aam255", {{0xD4, 255}, kFlagSF | kFlagZF | kFlagPF}},
        {"aad10", {{0xD5, 10}, kFlagSF | kFlagZF | kFlagPF}},
        {"aad7", {{0xD5, 7}, kFlagSF | kFlagZF | kFlagPF}},
        {"aad16", {{0xD5, 16}, kFlagSF | kFlagZF | kFlagPF}},
        {"aad255", {{0xD5, 255}, kFlagSF | kFlagZF | kFlagPF}},
        {"salc", {{0xD6}, kFlagArith}},
        {"inc40", {{0x40}, kFlagArith}},
        {"dec48", {{0x48}, kFlagArith}},
    };
    const auto lines = ReadVectors();
    // The generator's loops print 4096 + 2304 + 1024 = 7424 lines for these forms and 112 for the
    // others.
    ASSERT_GT(lines.size(), 7000u) << "vector file missing or short";
    TestVm vm;
    int checked = 0, failures = 0;
    for (const auto& f : lines) {
        const auto it = forms.find(f[0]);
        if (it == forms.end()) continue;
        const u32 eaxIn = Hex(f[1]), flagsIn = Hex(f[2]), eaxOut = Hex(f[3]), flagsOut = Hex(f[4]);
        vm.cpu.EAX = eaxIn;
        X86_UnpackEflags(&vm.cpu, flagsIn);
        vm.StepAt(0x1000, it->second.bytes);
        const u32 got = X86_PackEflags(&vm.cpu);
        // For DAA this leaves OF alone, 0x800. For AAA, which defines CF and AF, it leaves 0x8D5 &
        // ~0x011 = 0x8C4.
        const u32 defined = it->second.defined, kept = kFlagArith & ~defined;
        const bool ok = vm.cpu.EAX == eaxOut && (got & defined) == (flagsOut & defined) &&
                        (got & kept) == (flagsIn & kept);
        // Details are printed for the first ten mismatches so that a broken instruction does not
        // flood the log with thousands of lines.
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << f[0] << " eax " << f[1] << " flags " << f[2] << ": expected " << f[3] << "/" << f[4]
                          << " got " << std::hex << vm.cpu.EAX << "/" << (got & kFlagArith);
        ++checked;
    }
    EXPECT_GT(checked, 7000);
}

TEST(X86Vectors32, PushaPopaBoundAndFarPointerLoads)
{
    const auto lines = ReadVectors();
    int pusha = 0, popa = 0, bound = 0, lds = 0;
    for (const auto& f : lines) {
        if (f[0] != "pusha" && f[0] != "popa" && f[0] != "bound" && f[0] != "ldsles") continue;
        // A fresh machine for each line keeps registers and memory from leaking between cases. Its
        // 64 KB hold the code at 0x1000, operands at 0x2000 and a stack around 0x8000.
        TestVm vm(0x10000);
        // Indexing from EAX relies on the eight registers being contiguous in the processor
        // structure, in encoding order: EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI.
        u32* regs = &vm.cpu.EAX;
        if (f[0] == "pusha") {
            // Field 1 is the recorder's stack top, fields 2 to 9 are the registers and fields 10
            // to 17 the stored words from the lowest address up. The loop also fills ESP, so ESP
            // must be set after it.
            for (u32 k = 0; k < 8; ++k) regs[k] = Hex(f[2 + k]);
            vm.cpu.ESP = 0x8000;
            vm.StepAt(0x1000, {0x60});
            for (u32 k = 0; k < 8; ++k) {
                // The recorded ESP slot is the recorder's stack top; here it is 0x8000.
                const u32 expected = k == 3 ? 0x8000u : Hex(f[10 + k]);
                EXPECT_EQ(vm.Read32(0x8000 - 32 + 4 * k), expected) << "pusha slot " << k;
            }
            ++pusha;
        } else if (f[0] == "popa") {
            // Fields 1 to 8 are the words to pop and fields 9 to 16 the registers afterwards.
            for (u32 k = 0; k < 8; ++k) vm.Write32(0x8000 + 4 * k, Hex(f[1 + k]));
            vm.cpu.ESP = 0x8000;
            vm.StepAt(0x1000, {0x61});
            const u32 order[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // eax ecx edx ebx (esp) ebp esi edi
            for (u32 k : order) {
                if (k == 4) {
                    // The recording holds ESP as a distance from its start, so the same
                    // subtraction is needed here.
                    EXPECT_EQ(vm.cpu.ESP - 0x8000, Hex(f[9 + 4]));
                } else {
                    EXPECT_EQ(regs[k], Hex(f[9 + k])) << "popa reg " << k;
                }
            }
            ++popa;
        } else if (f[0] == "bound") {
            vm.cpu.EAX = Hex(f[1]);
            vm.Write32(0x2000, Hex(f[2]));
            vm.Write32(0x2004, Hex(f[3]));
            // ModRM 0x05 selects EAX as the index and a 32-bit address, 0x2000, where the lower
            // bound is followed by the upper one.
            vm.StepAt(0x1000, {0x62, 0x05, 0x00, 0x20, 0x00, 0x00});
            // No interrupt is ever taken: the trap shows only as the longer cost.
            EXPECT_EQ(vm.cpu.cycles, f[4] == "1" ? 44u : 10u);
            EXPECT_EQ(vm.cpu.EAX, Hex(f[1]));
            ++bound;
        } else if (f[0] == "ldsles") {
            vm.Write32(0x2000, Hex(f[1]));
            // ModRM 0x35 loads ESI and 0x3D below loads EDI, so the two results cannot mask each
            // other. The selector word at 0x2004 stays zero, and the segment registers are not
            // compared.
            vm.StepAt(0x1000, {0xC5, 0x35, 0x00, 0x20, 0x00, 0x00});
            EXPECT_EQ(vm.cpu.ESI, Hex(f[2]));
            vm.StepAt(0x1000, {0xC4, 0x3D, 0x00, 0x20, 0x00, 0x00});
            EXPECT_EQ(vm.cpu.EDI, Hex(f[3]));
            ++lds;
        }
    }
    // These are the generator's loop counts, so changing a loop there means changing the number
    // here.
    EXPECT_EQ(pusha, 16);
    EXPECT_EQ(popa, 16);
    EXPECT_EQ(bound, 64);
    EXPECT_EQ(lds, 16);
}
