// Host functions through the real trap: the calling convention, the guest heap, strings and
// maths, conversions, the path sandbox, range checks and native libraries.
#include <cmath>
#include <cstring>

#include "core/file.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::GuestString;
using korvtest::HostCall;
using korvtest::LogCapture;

namespace {

// A VM with one module loaded, so the stack exists.
struct HostFixture : ::testing::Test {
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    void SetUp() override
    {
        const std::vector<u8> img = korvtest::TestModuleImage("basic");
        if (img.empty()) GTEST_SKIP() << "test modules not built";
        ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"basic"));
    }
    u32 R32(u32 at) { return Vm_GuestRead32(&vm.cpu, at); }
    u64 R64(u32 at) { return Vm_GuestRead64(&vm.cpu, at); }
    f64 RF64(u32 at)
    {
        const u64 bits = R64(at);
        f64 v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    void WF64(u32 at, f64 v)
    {
        u64 bits;
        std::memcpy(&bits, &v, 8);
        Vm_GuestWrite64(&vm.cpu, at, bits);
    }
    std::string Str(u32 at) { return reinterpret_cast<const char*>(vm.GuestSpan(at, 1)); }
};

}  // namespace

TEST_F(HostFixture, VersionConstantsAndTheStackPointer)
{
    const u32 out = vm.GuestAlloc(4);
    // The stub answers 0xDEADBEEF when ESP after the call differs from before it.
    EXPECT_EQ(HostCall(vm, 3, out, 0, 0), 0u);
    EXPECT_EQ(R32(out), 2u);
    EXPECT_EQ(HostCall(vm, 167, 0, 0, 0), 32u);
    EXPECT_EQ(HostCall(vm, 248, 0, 0, 0), 256u);
    EXPECT_EQ(HostCall(vm, 4, 0, 0, 0), 0u);
    Vm_GuestWrite32(&vm.cpu, out, 9);
    EXPECT_EQ(HostCall(vm, 266, out, 0, 0), 0u);
    EXPECT_EQ(R32(out), 0u);
    HostCall(vm, 275, out, 0x11, 0x22);
    char expect[64];
    std::snprintf(expect, sizeof(expect), "%08X/00000011/00000022\n", out);
    EXPECT_TRUE(log.Has(expect));
    const u32 time = vm.GuestAlloc(8);
    HostCall(vm, 5, time, 0, 0);
    EXPECT_GE(RF64(time), 0.0);
}

TEST_F(HostFixture, GuestHeapHeadersAndCorruptFrees)
{
    const u32 p = HostCall(vm, 6, 0, 1, 0);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(R32(p - 16), 0x12346669u);
    EXPECT_EQ(R32(p - 12), 32u);
    EXPECT_EQ(R64(p - 8), 0u);
    log.Clear();
    EXPECT_EQ(HostCall(vm, 6, 0, 0, 0), 0u);
    EXPECT_TRUE(log.lines.empty());
    Vm_GuestWrite32(&vm.cpu, p - 16, 0);
    const auto freeList = vm.FreeList();
    HostCall(vm, 7, 0, p, 0);
    char expect[80];
    std::snprintf(expect, sizeof(expect), "Error: Corrupt memory around VM alloc pointer: %08X\n", p);
    EXPECT_TRUE(log.Has(expect));
    // HostCall's own stub comes and goes; the heap block is not in the list.
    for (const auto& r : vm.FreeList()) EXPECT_FALSE(r.first <= p - 16 && p - 16 < r.first + r.second);
    (void)freeList;
    // A forged size that reaches past guest memory is refused the same way.
    const u32 q = HostCall(vm, 6, 0, 16, 0);
    Vm_GuestWrite32(&vm.cpu, q - 12, 0xFFFFFFF0u);
    HostCall(vm, 7, 0, q, 0);
    std::snprintf(expect, sizeof(expect), "Corrupt memory around VM alloc pointer: %08X\n", q);
    EXPECT_TRUE(log.Has(expect));
    EXPECT_EQ(HostCall(vm, 6, 0, 0x7FFFFFF0u, 0), 0u);
    EXPECT_TRUE(log.Has("vm_alloc failed for size: 2147483632\n"));
}

TEST_F(HostFixture, StringsAndMemory)
{
    const u32 a = GuestString(vm, "a"), b = GuestString(vm, "b"), a2 = GuestString(vm, "a");
    EXPECT_EQ(HostCall(vm, 38, a, b, 0), 0xFFFFFFFFu);
    EXPECT_EQ(HostCall(vm, 38, b, a, 0), 1u);
    EXPECT_EQ(HostCall(vm, 38, a, a2, 0), 0u);
    const u32 buf = vm.GuestAlloc(64);
    EXPECT_EQ(HostCall(vm, 34, buf, GuestString(vm, "Hello"), 0), buf);
    EXPECT_EQ(HostCall(vm, 37, buf, GuestString(vm, ", World"), 0), buf);
    EXPECT_EQ(Str(buf), "Hello, World");
    EXPECT_EQ(HostCall(vm, 36, buf, 0, 0), 12u);
    EXPECT_EQ(HostCall(vm, 41, buf, GuestString(vm, "World"), 0), buf + 7);
    EXPECT_EQ(HostCall(vm, 41, buf, GuestString(vm, "xyz"), 0), 0u);
    EXPECT_EQ(HostCall(vm, 39, buf, GuestString(vm, "hello, world"), 0), 0u);
    EXPECT_EQ(HostCall(vm, 40, buf, GuestString(vm, "HELLO there"), 5), 0u);
    EXPECT_EQ(HostCall(vm, 42, 'q', 0, 0), u32('Q'));
    EXPECT_EQ(HostCall(vm, 43, 'Q', 0, 0), u32('q'));
    EXPECT_EQ(HostCall(vm, 35, buf, GuestString(vm, "ab"), 5), buf);
    EXPECT_EQ(std::memcmp(vm.GuestSpan(buf, 6), "ab\0\0\0,", 6), 0);
    EXPECT_EQ(HostCall(vm, 45, buf, 0x41, 4), buf);
    EXPECT_EQ(HostCall(vm, 44, buf + 8, buf, 4), buf + 8);
    EXPECT_EQ(HostCall(vm, 46, buf, buf + 8, 4), 0u);
}

TEST_F(HostFixture, RangesOutsideGuestMemoryAnswerTheFailureValue)
{
    const u32 size = vm.cpu.memSize;
    // An unterminated string at the very end of guest memory.
    std::memset(vm.GuestSpan(size - 8, 8), 'x', 8);
    log.Clear();
    EXPECT_EQ(HostCall(vm, 36, size - 8, 0, 0), 0u);
    EXPECT_TRUE(log.Has("lies outside guest memory"));
    const u32 buf = vm.GuestAlloc(16);
    EXPECT_EQ(HostCall(vm, 44, buf, 0x10, 0xFFFFFFF0u), 0u);   // copy source past the end
    EXPECT_EQ(HostCall(vm, 45, size - 4, 0, 16), 0u);          // fill past the end
    EXPECT_EQ(HostCall(vm, 34, size - 2, GuestString(vm, "long text"), 0), 0u);
    EXPECT_EQ(HostCall(vm, 3, size - 2, 0, 0), 0u);            // a u32 out that does not fit
    EXPECT_EQ(HostCall(vm, 13, 0, 0, 0), 0u);                  // null pointer for sin
    // Indexes past the table answer 0.
    EXPECT_EQ(HostCall(vm, 276, 0, 0, 0), 0u);
    EXPECT_EQ(HostCall(vm, 0xFFFFFFFFu, 0, 0, 0), 0u);
    log.Clear();
    EXPECT_EQ(HostCall(vm, 261, 0, 0, 0), 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(HostFixture, MathsAndConversions)
{
    const u32 x = vm.GuestAlloc(8), y = vm.GuestAlloc(8), r = vm.GuestAlloc(8);
    WF64(x, 2.0);
    WF64(y, 10.0);
    HostCall(vm, 25, x, y, r);
    EXPECT_EQ(RF64(r), 1024.0);
    HostCall(vm, 19, x, y, r);
    EXPECT_EQ(RF64(r), std::atan2(2.0, 10.0));
    WF64(x, -0.0);
    HostCall(vm, 26, x, 0, r);
    EXPECT_EQ(R64(r), 0u);
    Vm_GuestWrite64(&vm.cpu, x, 0xFFF8000000000123ull);
    HostCall(vm, 26, x, 0, r);
    EXPECT_EQ(R64(r), 0x7FF8000000000123ull);
    WF64(x, 1.5);
    const u32 text = vm.GuestAlloc(64);
    HostCall(vm, 28, text, x, 0);
    EXPECT_EQ(Str(text), "1.500000");
    EXPECT_EQ(HostCall(vm, 30, GuestString(vm, "-42x"), 0, 0), u32(-42));
    const u32 num = GuestString(vm, "0x1Fz"), end = vm.GuestAlloc(4);
    EXPECT_EQ(HostCall(vm, 31, num, end, 16), 0x1Fu);
    EXPECT_EQ(R32(end), num + 4);
    EXPECT_EQ(HostCall(vm, 32, GuestString(vm, "-99999999999"), 0, 10), 0x80000000u);
    HostCall(vm, 33, GuestString(vm, "2.25rest"), 0, r);
    EXPECT_EQ(RF64(r), 2.25);
    WF64(x, -3.99);
    HostCall(vm, 142, r, x, 0);
    EXPECT_EQ(s64(R64(r)), -3);
    WF64(x, 1e300);
    HostCall(vm, 142, r, x, 0);
    EXPECT_EQ(R64(r), 0x8000000000000000ull);
    const f32 half = -7.5f;
    std::memcpy(vm.GuestSpan(x, 4), &half, 4);
    HostCall(vm, 141, r, x, 0);
    EXPECT_EQ(s64(R64(r)), -7);
}

TEST(VmSandbox, PathsStayInTheScriptsFolder)
{
    LogCapture log;
    std::wstring prefix = File_GetExeDir();
    prefix += L"Scripts\\";
    struct {
        const char* in;
        const wchar_t* out;  // null: refused
    } cases[] = {
        {"../evil", L"./evil"},
        {"sub/lib", L"sub/lib"},
        {"a/.../b", L"a/./b"},
        {"C:/Windows/x", nullptr},
        {"con", nullptr},
        {"dir/NUL.txt", nullptr},
        {"com1", nullptr},
        {"Lpt9.dll", nullptr},
        {"console", L"console"},
        {"com10", L"com10"},
    };
    for (const auto& c : cases) {
        std::wstring path;
        const bool ok = Api_SandboxScriptPath(path, c.in);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (c.out) {
            EXPECT_EQ(path, prefix + c.out) << c.in;
        }
    }
}

TEST_F(HostFixture, HostAddressesAreNotGivenOut)
{
    const u32 out = vm.GuestAlloc(8);
    Vm_GuestWrite64(&vm.cpu, out, 0x1111);
    HostCall(vm, 11, out, 0x2000, 0);
    EXPECT_EQ(R64(out), 0u);
}

TEST(VmNative, LibrariesProceduresAndForgedCalls)
{
    LogCapture log;
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    KORV_LOAD_MODULE(vm, "native", m);
#ifdef _WIN32
    // The DLL beside the test program in Scripts/ sums the four words it gets.
    EXPECT_EQ(Call(vm, m, "callnative", {0}), 433000u);
    // A host address in place of the procedure token is refused.
    EXPECT_EQ(Call(vm, m, "callnative", {1}), 0u);
    EXPECT_TRUE(log.Has("Native call refused"));
    log.Clear();
    // A procedure of a library that was freed is refused.
    EXPECT_EQ(Call(vm, m, "callnative", {2}), 0u);
    EXPECT_TRUE(log.Has("Native call refused"));
#else
    // No native libraries in the native build: the load answers a 0 handle.
    EXPECT_EQ(Call(vm, m, "callnative", {0}), u32(-1));
#endif
}
