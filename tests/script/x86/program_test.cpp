// Whole i386 programs: C functions compiled at test time with the host's 32-bit compiler
// (gcc -m32 -c, 486 code), their .text extracted with objcopy and run through the interpreter
// to the return sentinel; results are compared with the same functions compiled natively.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/test_paths.h"
#include "tests/script/x86/x86_test_vm.h"

using x86test::TestVm;

namespace {

// The guest sources. Each file holds one entry function first; helpers are static so that
// calls between them need no relocation.
const char* kCrcSource = R"(
unsigned int crc32(const unsigned char* p, int n)
{
    unsigned int crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
)";

const char* kSieveSource = R"(
static int fib(int n);
int sieve(unsigned char* flags, int n)
{
    int count = 0;
    for (int i = 0; i < n; ++i) flags[i] = 1;
    for (int i = 2; i < n; ++i) {
        if (!flags[i]) continue;
        ++count;
        for (int j = i + i; j < n; j += i) flags[j] = 0;
    }
    return count * 1000 + fib(15);
}
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
)";

const char* kFloatSource = R"(
void series(int n, double* out, int* truncated)
{
    double s = 0.0, prod = 1.0;
    for (int i = 1; i <= n; ++i) {
        double x = (double)i;
        s += __builtin_sqrt(x) / x;
        if (s > x) prod = prod * 2.0;
        else prod = prod / (double)(i + 1);
    }
    out[0] = s;
    out[1] = prod;
    *truncated = (int)(s * (double)n);
}
)";

unsigned int HostCrc32(const unsigned char* p, int n)
{
    unsigned int crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool Compile(const std::string& dir, const char* name, const char* source, std::vector<u8>& text)
{
#ifdef _WIN32
    (void)dir, (void)name, (void)source, (void)text;
    return false;
#else
    const std::string c = dir + "/" + name + ".c", o = dir + "/" + name + ".o", bin = dir + "/" + name + ".bin",
                      rel = dir + "/" + name + ".rel";
    if (!korvtest::WriteFileBytes(c, source)) return false;
    const std::string cc = "gcc -m32 -march=i486 -O2 -c -ffreestanding -fno-pic -fno-builtin-memset "
                           "-fno-stack-protector -fno-asynchronous-unwind-tables -fno-toplevel-reorder "
                           "-fno-tree-loop-distribute-patterns -fno-math-errno -o " + o + " " + c + " 2>/dev/null";
    if (std::system(cc.c_str()) != 0) return false;
    if (std::system(("objcopy -O binary -j .text " + o + " " + bin).c_str()) != 0) return false;
    // The code is placed anywhere in guest memory: it must carry no relocation.
    if (std::system(("objdump -r -j .text " + o + " | grep -c R_386 > " + rel).c_str()) == -1) return false;
    std::string relCount;
    korvtest::ReadFileBytes(rel, relCount);
    EXPECT_EQ(std::atoi(relCount.c_str()), 0) << name << " has relocations";
    std::string bytes;
    if (!korvtest::ReadFileBytes(bin, bytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return !text.empty();
#endif
}

}  // namespace

TEST(X86Programs, CompiledFunctionsRunToTheirReturn)
{
    const std::string dir = korvtest::ScratchDir("x86_programs");
    std::vector<u8> crc, sieve, series;
    if (!Compile(dir, "crc", kCrcSource, crc) || !Compile(dir, "sieve", kSieveSource, sieve) ||
        !Compile(dir, "series", kFloatSource, series))
        GTEST_SKIP() << "no 32-bit host compiler (gcc -m32) or objcopy";

    TestVm vm(4u << 20);
    vm.Load(0x10000, crc);
    vm.Load(0x20000, sieve);
    vm.Load(0x30000, series);

    // CRC-32 over 64 KB of pseudo-random bytes.
    std::vector<u8> data(65536);
    u32 x = 1;
    for (u8& b : data) {
        x = x * 1103515245u + 12345u;
        b = u8(x >> 16);
    }
    vm.Load(0x100000, data);
    const u32 espBefore = vm.cpu.ESP;
    EXPECT_EQ(vm.Call(0x10000, {0x100000, u32(data.size())}), HostCrc32(data.data(), int(data.size())));
    EXPECT_TRUE(vm.finished);
    EXPECT_EQ(vm.cpu.ESP, espBefore);
    EXPECT_GT(vm.slices, 1u);  // long enough to span slices

    // Sieve of 100000: 9592 primes; fib(15) = 610.
    EXPECT_EQ(vm.Call(0x20000, {0x200000, 100000}), 9592u * 1000 + 610);
    EXPECT_TRUE(vm.finished);

    // x87 series: the host computes the same in extended precision.
    const int n = 2000;
    EXPECT_EQ(vm.Call(0x30000, {u32(n), 0x300000, 0x300010}), vm.cpu.EAX);
    EXPECT_TRUE(vm.finished);
    long double s = 0, prod = 1;
    for (int i = 1; i <= n; ++i) {
        const long double xi = i;
        s += sqrtl(xi) / xi;
        if (s > xi) prod = prod * 2;
        else prod = prod / (xi + 1);
    }
    double outS, outProd;
    std::memcpy(&outS, vm.mem.data() + 0x300000, 8);
    std::memcpy(&outProd, vm.mem.data() + 0x300008, 8);
    EXPECT_NEAR(outS, double(s), 1e-12 * double(s));
    EXPECT_EQ(outProd, double(prod));
    EXPECT_EQ(s32(vm.Read32(0x300010)), int(s * n));
    EXPECT_EQ(vm.cpu.fpuTag, 0xFFFFu);  // the stack is left empty
}
