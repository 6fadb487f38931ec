// The script compiler driver on the real libtcc: the runtime library build, a marked script
// compiled into a module image that the loader places and runs, the predefined macros, the
// machine marker and the compiler's messages in the log.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "script/module_image.h"
#include "script/script_compiler.h"
#include "script/script_source.h"
#include "tests/common/test_paths.h"
#include "tests/script/compiler_util.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::LogCapture;
using korvtest::Build;
using korvtest::CopyScriptsFolder;
using korvtest::ScriptsFolder;
using korvtest::Wide;

namespace {

// Assembles four bytes with the lowest first, whatever the host's byte order. There is no bounds
// check, so the caller has to know that at + 3 lies inside b; the tests assert an image size above
// 0x200 before reading the header fields.
u32 Get32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24);
}

// Puts nothing between the lines. The tests stream the result into a failed assertion, so that the
// compiler's own messages appear in the test report.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
}

// The outer literal uses the delimiter SRC so that the )" ending the script's own raw string does
// not end this one. The marker has to open the text. The exports cover double arithmetic, a raw
// string, structs passed back by value and recursion.
constexpr char kSample[] = R"SRC(//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar
#include "korvcrt.h"
struct Pair { int a; double d; };
static const char* kRaw = R"(a\n"b")";
void korv_init(void) { korv_print("sample: loaded\n"); }
void korv_shutdown(void) {}
KORV_EXPORT int add(int a, int b) { return a + b; }
KORV_EXPORT int scaled(int x) { double d = x; d = d / 4.0 + 0.25; return d == 2.0 ? 2000 : d > 2.0 ? 1 : -1; }
KORV_EXPORT int rawlen(void) { int n = 0; while (kRaw[n]) ++n; return n * 100 + kRaw[1]; }
static struct Pair Make(int a, double d) { struct Pair p = {a, d}; return p; }
KORV_EXPORT int pair(int a) { struct Pair p = Make(a, 2.5); struct Pair q = p; return q.a + (q.d * 10 == 25.0 ? 25 : 0); }
KORV_EXPORT int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
)SRC";

}  // namespace

// Follows one script from source to running code: the library's object header, the build, the
// export list, the image header fields, then calls into the loaded module.
TEST(ScriptCompiler, ModuleCompilesLoadsAndRuns)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    const std::string dir = ScriptsFolder("scc_module");
    std::string crt;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/include/korvcrt.a", crt));
    // An ELF32 i386 relocatable object.
    ASSERT_GT(crt.size(), 20u);
    // The literal is split because a hex escape takes as many hex digits as follow, and the E of
    // ELF is one.
    EXPECT_EQ(crt.substr(0, 4), "\x7F" "ELF");
    EXPECT_EQ(crt[4], 1);
    // The u8 casts keep a byte of 0x80 or more from being sign-extended where char is signed,
    // which would spoil the 16-bit value.
    EXPECT_EQ(u8(crt[16]) | (u8(crt[17]) << 8), 1);  // ET_REL
    EXPECT_EQ(u8(crt[18]) | (u8(crt[19]) << 8), 3);  // EM_386

    // Build answers 0 on success and -1 on a compile or link error. It leaves the .def and the
    // .korvcvm beside the source, and both are read back below.
    ASSERT_EQ(Build(dir, "sample", kSample), 0) << Joined(log.lines);
    std::string def;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/sample.def", def));
    // The names come out in alphabetical order, not in source order (add, scaled, rawlen, pair,
    // fib). korv_init, korv_shutdown and the static Make lack KORV_EXPORT and must not appear.
    EXPECT_EQ(def, "LIBRARY sample.korvcvm\n\nEXPORTS\nadd\nfib\npair\nrawlen\nscaled\n");

    const std::vector<u8> img = korvtest::ReadBytes(dir + "/sample.korvcvm");
    // Has to come before the Get32 calls, which reach up to offset 0xB7 unchecked.
    ASSERT_GT(img.size(), 0x200u);
    EXPECT_EQ(Get32(img, 0), kVmImageMagic);
    // The 64-bit tag is stored with its low half first, so it is put together from two 32-bit
    // reads.
    EXPECT_EQ(Get32(img, 0x28) | (u64(Get32(img, 0x2C)) << 32), kVmMachineTag);
    EXPECT_EQ(Get32(img, 0x30), 2u);
    EXPECT_EQ(Get32(img, 0x80), kVmImageSignature);
    EXPECT_EQ(Get32(img, 0xB4), 0x10000000u);

    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"sample.korvcvm"));
    // No export has been called yet, so this line shows that loading the module itself runs
    // korv_init.
    EXPECT_TRUE(log.Has("sample: loaded"));
    EXPECT_EQ(Call(vm, m, "add", {40, 2}), 42u);
    // 7 / 4.0 + 0.25 is exactly 2.0 in binary, so the equality branch is taken; a result rounded
    // differently would give 1 or -1.
    EXPECT_EQ(Call(vm, m, "scaled", {7}), 2000u);
    // The raw text is a, backslash, n, quote, b, quote: six characters with the backslash at index
    // 1, so 6 * 100 + 92 = 692. Had \n been taken as an escape, both parts would differ.
    EXPECT_EQ(Call(vm, m, "rawlen", {}), 6u * 100 + '\\');
    // Make returns {3, 2.5} by value and q is a copy of it: 3 + 25 = 28. A lost double member
    // would leave 3.
    EXPECT_EQ(Call(vm, m, "pair", {3}), 28u);
    EXPECT_EQ(Call(vm, m, "fib", {15}), 610u);
}

TEST(ScriptCompiler, MacrosMarkersAndErrors)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    const std::string dir = ScriptsFolder("scc_errors");
    // The predefined macros: each wrong one is a compile error naming it.
    const std::string macros = R"SRC(//__KORVANE_SCRIPT_MODULE__
#include "korvcrt.h"
#if __TINYC__ != 927 || __STDC__ != 1 || __STDC_VERSION__ != 199901L || __STDC_HOSTED__ != 1
#error standard
#endif
#if __KORVANE__ != 1 || __KORVVM__ != 1 || __KORVVM_NATIVELE__ != 1 || _WIN32 != 1 || __ILP32__ != 1
#error korvane
#endif
#if defined(__i386__) || defined(__i386) || defined(i386) || defined(_WIN64) || defined(_M_AMD64)
#error processor
#endif
typedef __SIZE_TYPE__ size_type; typedef __PTRDIFF_TYPE__ diff_type; typedef __WCHAR_TYPE__ wide_type;
int sizes[sizeof(size_type) == 4 && (size_type)-1 > 0 && sizeof(diff_type) == 4 && sizeof(wide_type) == 2 && (wide_type)-1 > 0 ? 1 : -1];
static const __WCHAR_TYPE__ kWide[] = LR"(a\b)";
int widecheck[sizeof(kWide) == 8 ? 1 : -1];
void korv_init(void) {}
void korv_shutdown(void) {}
)SRC";
    // The build result is the whole check, and the module is not loaded. Conditions the
    // preprocessor cannot test become array sizes, where a false one gives -1 and thus a compile
    // error. kWide holds a, backslash, b and the terminator, four units of two bytes, hence 8.
    EXPECT_EQ(Build(dir, "macros", macros), 0) << Joined(log.lines);

    // Error messages go to the log as "(KorvCC) ..." at the error level with the right line.
    struct Case {
        // The whole source, written to bad.c for each case.
        const char* text;
        // A part of the log line that the failed build must produce.
        const char* message;
    };
    const Case cases[] = {
        {"//__KORVANE_SCRIPT_MODULE__\nchar* s = R\"(one\ntwo)\";\nint f(void) { return y; }\n", "bad.c:4: error: 'y' undeclared"},
        {"//__KORVANE_SCRIPT_MODULE__\n\nchar* s = R\"(never", "bad.c:3: error: unterminated raw string"},
        {"//__KORVANE_SCRIPT_MODULE__\nchar* s = R\"x\";", "bad.c:2: error: stray 'R' in program"},
        {"//__KORVANE_SCRIPT_MODULE__\nint f(void) { return 1; }\n", "undefined symbol 'korv_init'"},
    };
    // The log keeps collecting over the cases. The four messages differ, so an earlier case cannot
    // satisfy a later one.
    for (const Case& c : cases) {
        EXPECT_EQ(Build(dir, "bad", c.text), -1) << c.text;
        EXPECT_TRUE(log.Has(c.message)) << c.message;
    }
    EXPECT_TRUE(log.Has("(KorvCC) " + dir + "/bad.c:4: error: 'y' undeclared"));

    // A module bound to another machine compiles, and the loader ignores it.
    ASSERT_EQ(Build(dir, "other", "//__KORVANE_SCRIPT_MODULE__\n//__KORVANE_META_MACHINE__ \"Lynx II\"\n"
                                  "void korv_init(void) {}\nvoid korv_shutdown(void) {}\n"), 0);
    const std::vector<u8> img = korvtest::ReadBytes(dir + "/other.korvcvm");
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    // The mismatch is found at load time: the build above returned 0 although the marker names
    // another machine.
    EXPECT_FALSE(vm.LoadModule(&m, img.data(), u32(img.size()), L"other.korvcvm"));
    EXPECT_TRUE(log.Has("Ignoring, VM module not built for the current machine."));
}

// Compiles an expression module through the VM, calls its bp_check, and checks that neither a good
// nor a bad expression leaves temporary files behind.
TEST(ScriptCompiler, BreakpointExpression)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    // The program's own Scripts folder (the build copies the runtime sources there).
    std::string exeDir;
    Cfg_WideToUtf8(File_GetExeDir(), exeDir);
    std::string dir = exeDir + "Scripts";
    std::replace(dir.begin(), dir.end(), '\\', '/');  // the program directory comes with '\\'
    CopyScriptsFolder(dir);
    Scc_SetBaseDirectory(dir.c_str());
    const char* args[] = {"u", "-nostdlib"};
    // The folder was filled with the runtime sources, so the library is built here before the
    // first expression is compiled.
    ASSERT_EQ(Scc_BuildRuntimeLibrary(dir.c_str(), (dir + "/include/korvcrt.a").c_str(), args), 0) << dir << Joined(log.lines);
    // Counts the entries directly in the Scripts folder whose names begin with _temp_expr; rfind
    // with position 0 can match at the start alone.
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("_temp_expr", 0) == 0) ++n;
        return n;
    };
    CKorvaneVM vm;
    SVmModule* m = vm.CompileBreakpointExpression(
        "#include \"korvcrt.h\"\nint bp_check(void) { return 6 * 7; }\nvoid korv_init() {}\nvoid korv_shutdown() {}\n");
    ASSERT_NE(m, nullptr) << Joined(log.lines);
    // -1 means that no bp_check was found. It must be ruled out before the next line, where the
    // cast would turn it into the guest address 0xFFFFFFFF.
    ASSERT_NE(m->breakpointCheck, -1);
    EXPECT_EQ(vm.CallGuest(u32(m->breakpointCheck), nullptr, 0, nullptr), 42u);
    EXPECT_EQ(temporaries(), 0);
    vm.UnloadModule(m);
    // The failing path answers a null module and has to remove its temporaries as well, which the
    // second count checks.
    EXPECT_EQ(vm.CompileBreakpointExpression("int bp_check(void) { return nope; }\n"), nullptr);
    EXPECT_TRUE(log.Has("'nope' undeclared"));
    EXPECT_EQ(temporaries(), 0);
}

namespace {

// Writes all 16 digits and the ull suffix, so the script reads each value as an unsigned 64-bit
// constant. The longest result is 21 characters and the terminator, which fits the buffer.
std::string Hex64(u64 v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "0x%016llXull", static_cast<unsigned long long>(v));
    return buf;
}

// Copies the object's bytes rather than converting the value, so tables carry exact bit patterns
// and -0.0 stays distinct from 0.0. T may be at most 8 bytes. On a little-endian host a float
// lands in the low half: 1.0f gives 0x3F800000.
template <typename T>
u64 Bits(T v)
{
    u64 out = 0;
    std::memcpy(&out, &v, sizeof(v));
    return out;
}

// "static const unsigned long long name[] = {...};"
std::string Table(const char* name, const std::vector<u64>& values)
{
    std::string s = "static const unsigned long long " + std::string(name) + "[] = {";
    // The comma after the last value is legal in a C initializer. An empty list would not be in
    // C99, so the callers pass at least one value.
    for (u64 v : values) s += Hex64(v) + ",";
    return s + "};\n";
}

}  // namespace

// The helpers the compiler calls for 64-bit division, variable shifts and conversions on the
// 32-bit target live in the runtime library. Each case's expected value comes from this
// (64-bit, native) compiler; the script compares and answers the first failing case.
TEST(ScriptCompiler, RuntimeLibraryHelpersMatchNativeArithmetic)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    const std::string dir = ScriptsFolder("scc_helpers");

    // INT64_MIN itself is left out, because dividing it by -1 overflows and is undefined in the
    // native code too; INT64_MIN + 1 stands at the edge instead. The divisors below contain no
    // zero for the same reason.
    const std::vector<s64> as = {0, 1, -1, 7, -7, 1000000007LL, -1000000007LL, 0x7FFFFFFFFFFFFFFFLL,
                                 INT64_MIN + 1, 0x123456789ABCDEFLL, -0x123456789ABCDEFLL, 4294967296LL};
    const std::vector<s64> bs = {1, -1, 3, -3, 7, 4294967295LL, -4294967297LL, 0x100000000LL, 2, 1000000007LL,
                                 -0x7FFFFFFFFFFFLL, 65536};
    std::vector<u64> a, b, sdiv, smod, udiv, umod, shl, shr, sar;
    // Every dividend meets every divisor, 12 * 12 = 144 entries. Entry i belongs to as[i / 12] and
    // bs[i % 12], which leads from a failure code back to its operands.
    for (s64 x : as)
        for (s64 y : bs) {
            a.push_back(u64(x));
            b.push_back(u64(y));
            sdiv.push_back(u64(x / y));
            smod.push_back(u64(x % y));
            udiv.push_back(u64(x) / u64(y));
            umod.push_back(u64(x) % u64(y));
        }
    std::vector<u64> shiftIn;
    for (int n = 0; n < 64; ++n) {
        // The top bit is set, so the logical and arithmetic right shifts differ for each count but
        // 0: by 63 they give 1 and all ones. Counts run to 63 because a shift by 64 is undefined.
        const u64 v = 0x8123456789ABCDEFull;
        shiftIn.push_back(v);
        shl.push_back(v << n);
        shr.push_back(v >> n);
        sar.push_back(u64(s64(v) >> n));
    }

    // What x86 stores when a floating-point value does not fit a signed 64-bit integer; expected
    // here for the out-of-range inputs.
    const u64 kIndefinite = 0x8000000000000000ull;
    const double two63 = std::ldexp(1.0, 63), two64 = std::ldexp(1.0, 64);
    // two63 - 1024 is the largest double below 2^63, so it and two63 sit on either side of the
    // signed limit. 1.8446744073709550e19 does the same just below 2^64.
    const std::vector<double> ds = {0.0, -0.0, 0.5, -0.5, 1.9, -1.9, 123456789.75, -3e9, 4503599627370497.0,
                                    two63 - 1024, two63, -two63, 1.8446744073709550e19, 1e300, -1e300, 5e-324};
    std::vector<u64> dIn, dToS64, dToU64, dToS32, fToS64;
    for (double d : ds) {
        dIn.push_back(Bits(d));
        // The range is tested before the cast because an out-of-range cast is undefined in C++.
        // The same holds for the conversions below.
        const u64 s = d >= -two63 && d < two63 ? u64(s64(d)) : kIndefinite;
        dToS64.push_back(s);
        // -3e9 does not fit 32 bits: the 64-bit result is 0xFFFFFFFF4D2FA200, and its low half
        // gives +1294967296. An out-of-range input ends as 0, the low half of kIndefinite.
        dToS32.push_back(u64(s64(s32(u32(s)))));  // the low half of the 64-bit conversion
        // Negative inputs above -2^64 wrap: -1.9 is cut to 1 and negated, giving
        // 0xFFFFFFFFFFFFFFFF. -0.0 passes d >= 0 and gives 0.
        dToU64.push_back(d >= 0 && d < two64 ? u64(d) : d < 0 && d > -two64 ? 0 - u64(-d) : kIndefinite);
        const float f = float(d);
        // The range is tested on f, not d, since rounding to float can cross the limit: two63 -
        // 1024 becomes exactly 2^63 and no longer fits.
        fToS64.push_back(double(f) >= -two63 && double(f) < two63 ? u64(s64(f)) : kIndefinite);
    }
    // Picked for rounding. 2^53 + 1 is a tie for double and goes to the even 2^53. For float,
    // 0x8000008000000000 is a tie that goes down to 2^63, and 0x8000018000000000 one that goes up.
    // 0x8000008000000001 lies just above the tie and must go up; a detour through double would
    // drop its last bit and round down.
    const std::vector<u64> us = {0, 1, 0xFFFFFFFFull, 0x100000000ull, (1ull << 53) + 1, 0x8000008000000001ull,
                                 0x8000008000000000ull, 0x8000018000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEF1ull};
    std::vector<u64> uToD, uToF;
    for (u64 v : us) {
        uToD.push_back(Bits(double(v)));
        uToF.push_back(Bits(float(v)));
    }

    std::string text = "//__KORVANE_SCRIPT_MODULE__\n#include \"korvcrt.h\"\n"
                       "void korv_init(void) {}\nvoid korv_shutdown(void) {}\nvoid* alloca(unsigned);\n";
    text += Table("a", a) + Table("b", b) + Table("sdiv", sdiv) + Table("smod", smod) + Table("udiv", udiv) +
            Table("umod", umod) + Table("shiftIn", shiftIn) + Table("shl", shl) + Table("shr", shr) +
            Table("sar", sar) + Table("dIn", dIn) + Table("dToS64", dToS64) + Table("dToU64", dToU64) +
            Table("dToS32", dToS32) + Table("fToS64", fToS64) + Table("us", us) + Table("uToD", uToD) +
            Table("uToF", uToF);
    // Each checking function returns 0 or a code whose thousands name the operation and whose rest
    // is the table index. In divisions, 1013 would be the signed quotient of entry 13, which is 1
    // / -1.
    text += "#define COUNT(t) (int)(sizeof(t) / sizeof(t[0]))\n"
            "typedef union { unsigned long long u; double d; } DB;\n"
            "typedef union { unsigned u; float f; } FB;\n"
            "KORV_EXPORT int divisions(void) { int i; for (i = 0; i < COUNT(a); ++i) {\n"
            "  long long x = (long long)a[i], y = (long long)b[i];\n"
            "  if ((unsigned long long)(x / y) != sdiv[i]) return 1000 + i;\n"
            "  if ((unsigned long long)(x % y) != smod[i]) return 2000 + i;\n"
            "  if (a[i] / b[i] != udiv[i]) return 3000 + i;\n"
            "  if (a[i] % b[i] != umod[i]) return 4000 + i; } return 0; }\n"
            "KORV_EXPORT int shifts(void) { int n; for (n = 0; n < 64; ++n) {\n"
            "  if ((shiftIn[n] << n) != shl[n]) return 1000 + n;\n"
            "  if ((shiftIn[n] >> n) != shr[n]) return 2000 + n;\n"
            "  if ((unsigned long long)((long long)shiftIn[n] >> n) != sar[n]) return 3000 + n; } return 0; }\n"
            "KORV_EXPORT int conversions(void) { int i; DB v; FB f; long double x;\n"
            "  for (i = 0; i < COUNT(dIn); ++i) { v.u = dIn[i];\n"
            "    if ((unsigned long long)(long long)v.d != dToS64[i]) return 1000 + i;\n"
            "    if ((unsigned long long)v.d != dToU64[i]) return 2000 + i;\n"
            "    if ((unsigned long long)(long long)(int)v.d != dToS32[i]) return 3000 + i;\n"
            "    f.f = (float)v.d; if ((unsigned long long)(long long)f.f != fToS64[i]) return 4000 + i;\n"
            "    x = v.d; if ((unsigned long long)(long long)x != dToS64[i]) return 5000 + i; }\n"
            "  if (sizeof(long double) != sizeof(double)) return 9000;\n"
            "  for (i = 0; i < COUNT(us); ++i) { v.d = (double)us[i]; if (v.u != uToD[i]) return 6000 + i;\n"
            "    f.f = (float)us[i]; if (f.u != (unsigned)uToF[i]) return 7000 + i; }\n"
            "  return 0; }\n"
            "KORV_EXPORT int bigframe(int n) { volatile char buf[20000]; int i, s = 0;\n"
            "  for (i = 0; i < 20000; i += 997) buf[i] = (char)(i + n);\n"
            "  for (i = 0; i < 20000; i += 997) s += buf[i]; return s; }\n"
            "KORV_EXPORT int stackblock(int n) { char* p = (char*)alloca(n); int i, s = 0;\n"
            "  if ((unsigned)p & 3) return -1; for (i = 0; i < n; ++i) p[i] = (char)i;\n"
            "  for (i = 0; i < n; ++i) s += p[i]; return s; }\n";

    ASSERT_EQ(Build(dir, "helpers", text), 0) << Joined(log.lines);
    const std::vector<u8> img = korvtest::ReadBytes(dir + "/helpers.korvcvm");
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"helpers.korvcvm")) << Joined(log.lines);
    EXPECT_EQ(Call(vm, m, "divisions", {}), 0u);
    EXPECT_EQ(Call(vm, m, "shifts", {}), 0u);
    EXPECT_EQ(Call(vm, m, "conversions", {}), 0u);
    s32 frame = 0;
    // Repeats the script's sum with the same wrap to a signed byte: i = 997 gives 1002, whose low
    // byte counts as -22. The script's 20000-byte buffer makes its stack frame larger than a
    // 4096-byte page.
    for (int i = 0; i < 20000; i += 997) frame += s8(i + 5);
    EXPECT_EQ(s32(Call(vm, m, "bigframe", {5})), frame);
    s32 block = 0;
    // 301 is no multiple of 4, so the block's size has to be rounded for the pointer to stay
    // aligned; the script answers -1 if it is not. The bytes 0 to 255 sum to -128 and the
    // remaining 45 to 990, giving 862.
    for (int i = 0; i < 301; ++i) block += s8(i);
    EXPECT_EQ(s32(Call(vm, m, "stackblock", {301})), block);
}

namespace {
// Filled by CNoticeUi and cleared just before the rebuild, so that the searches below see the
// notices of that rebuild.
std::vector<std::wstring> g_notices;
class CNoticeUi final : public ICfgUi {
public:
    // Stores a copy, so the text need not outlive the call.
    void Notify(const wchar_t* text) override { g_notices.push_back(text); }
};
}  // namespace

// Rebuilding the program's Scripts folder: stale images out, the runtime library on request,
// marked sources compiled, images without a source kept, failures reported and skipped.
TEST(ScriptCompiler, RebuildScriptsFolder)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    namespace fs = std::filesystem;
    LogCapture log;
    std::string exeDir;
    Cfg_WideToUtf8(File_GetExeDir(), exeDir);
    std::string dir = exeDir + "Scripts";
    std::replace(dir.begin(), dir.end(), '\\', '/');
    CopyScriptsFolder(dir);
    Scc_SetBaseDirectory(exeDir.c_str());
    // Removed first, so that finding the file afterwards proves the rebuild made it.
    fs::remove(dir + "/include/korvcrt.a");

    // rb_good has only white space before its marker and counts as marked; rb_plain has a comment
    // before it and does not. rb_good.korvcvm is an outdated image with a source,
    // rb_orphan.korvcvm an image without one.
    const std::map<std::string, std::string> files = {
        {"rb_good.c", "\n  \t//__KORVANE_SCRIPT_MODULE__ //__KORVANE_META_MACHINE__ Jaguar\n#include \"korvcrt.h\"\n"
                      "void korv_init(void) { korv_print(\"rb_good: loaded\\n\"); }\nvoid korv_shutdown(void) {}\n"},
        {"rb_plain.c", "// a note first\n//__KORVANE_SCRIPT_MODULE__\nvoid korv_init(void) {}\nvoid korv_shutdown(void) {}\n"},
        {"rb_broken.c", "//__KORVANE_SCRIPT_MODULE__\nint f(void) { return missing; }\n"},
        {"rb_good.korvcvm", "stale"},
        {"rb_orphan.korvcvm", "kept"},
    };
    for (const auto& [name, text] : files) ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/" + name, text));

    CNoticeUi noticeUi;
    Cfg_SetUi(&noticeUi);
    g_notices.clear();
    CKorvaneVM vm;
    vm.buildRuntimeLibrary = true;
    // No UI manager exists in this build; any non-null pointer asks for the notices.
    vm.RebuildScripts(reinterpret_cast<CKorvaneUIManager*>(&vm));
    // noticeUi is a local object, so the pointer to it is withdrawn before the function can return
    // through one of the assertions below.
    Cfg_SetUi(nullptr);

    std::string crt;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/include/korvcrt.a", crt)) << Joined(log.lines);
    EXPECT_EQ(crt.substr(0, 4), "\x7F" "ELF");
    EXPECT_TRUE(log.Has("Building VM CRT: "));
    EXPECT_TRUE(log.Has("include\\korvcrt.a"));

    const std::vector<u8> img = korvtest::ReadBytes(dir + "/rb_good.korvcvm");
    // The planted image was the 5 bytes "stale", so this size also shows that it was replaced.
    ASSERT_GT(img.size(), 0x200u);
    EXPECT_EQ(Get32(img, 0), kVmImageMagic);
    EXPECT_EQ(Get32(img, 0x30), 2u);
    EXPECT_TRUE(fs::exists(dir + "/rb_good.def"));
    EXPECT_FALSE(fs::exists(dir + "/rb_plain.korvcvm"));
    EXPECT_FALSE(fs::exists(dir + "/rb_broken.korvcvm"));
    std::string orphan;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/rb_orphan.korvcvm", orphan));
    EXPECT_EQ(orphan, "kept");
    // The message is checked in two pieces because the folder's path stands between them.
    EXPECT_TRUE(log.Has("No source file exists for module '"));
    EXPECT_TRUE(log.Has("rb_orphan.korvcvm', leaving binary as part of clean."));
    EXPECT_TRUE(log.Has("'missing' undeclared"));

    // Compares whole notices, unlike log.Has, which accepts a part of a line.
    auto noticed = [&](const std::wstring& text) {
        return std::find(g_notices.begin(), g_notices.end(), text) != g_notices.end();
    };
    EXPECT_TRUE(noticed(L"Rebuilding script files."));
    EXPECT_TRUE(noticed(L"Building: rb_good.c"));
    EXPECT_FALSE(noticed(L"Building: rb_plain.c"));
    EXPECT_TRUE(noticed(L"STR_SCRIPT_BUILDERR0 rb_broken.c"));

    SVmModule* m = nullptr;
    EXPECT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"rb_good.korvcvm"));
    EXPECT_TRUE(log.Has("rb_good: loaded"));

    // The folder is shared with the breakpoint test, so the planted files and their products are
    // taken out again.
    for (const char* f : {"rb_good.c", "rb_good.korvcvm", "rb_good.def", "rb_plain.c", "rb_broken.c", "rb_orphan.korvcvm"})
        fs::remove(dir + "/" + f);
}

// Raw string literals, in the source and in the headers it includes: the text stays as written
// but for dropped carriage returns, and later line numbers stay right.
TEST(ScriptCompiler, RawStringLiterals)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    const std::string dir = ScriptsFolder("scc_raw");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/include/rawtext.h",
                                         "static const char kHeader[] = R\"(from \"header\"\\)\";\n"
                                         "static const char kHeaderLines[] = R\"(a\r\nb)\";\n"));
    // Same compares each raw literal with its escaped twin, and check returns the number of the
    // first mismatch. R, RR and LR are also used as plain variables: without a quote right after
    // them they must stay names. The wide literal has three letters and a terminator, 4 * 2 = 8
    // bytes.
    const std::string text =
        "//__KORVANE_SCRIPT_MODULE__\n#include \"korvcrt.h\"\n#include \"rawtext.h\"\n"
        "void korv_init(void) {}\nvoid korv_shutdown(void) {}\n"
        "static int Same(const char* a, const char* b) { while (*a && *a == *b) { ++a; ++b; } return *a == *b; }\n"
        "int R = 1, RR = 2, LR = 3;\n"
        "KORV_EXPORT int check(void) {\n"
        "  if (!Same(R\"(x\\ny)\", \"x\\\\ny\")) return 1;\n"           // backslash n stays two characters
        "  if (!Same(R\"(a)b)\\c)\", \"a)b)\\\\c\")) return 2;\n"       // ) not followed by a quote is text
        "  if (!Same(R\"(say \"hi\")\", \"say \\\"hi\\\"\")) return 3;\n"
        "  if (!Same(R\"(one\r\ntwo)\", \"one\\ntwo\")) return 4;\n"      // CR dropped, LF kept
        "  if (!Same(R\"()\", \"\")) return 5;\n"
        "  if (!Same(kHeader, \"from \\\"header\\\"\\\\\")) return 6;\n"
        "  if (!Same(kHeaderLines, \"a\\nb\")) return 7;\n"
        "  if (R + RR + LR != 6) return 8;\n"
        "  { static const unsigned short w[] = LR\"(abc)\";\n"
        "    if (sizeof(w) != 8 || w[0] != 'a' || w[2] != 'c' || w[3] != 0) return 9; }\n"
        "  return 0; }\n"
        "KORV_EXPORT int line(void) { return __LINE__; }\n";
    ASSERT_EQ(Build(dir, "raw", text), 0) << Joined(log.lines);
    const std::vector<u8> img = korvtest::ReadBytes(dir + "/raw.korvcvm");
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"raw.korvcvm"));
    EXPECT_EQ(Call(vm, m, "check", {}), 0u);
    // line() stands on the last line and the text ends in a newline, so the count of newlines
    // equals its line number. The raw string in case 4 spans two lines; losing its newline would
    // make __LINE__ one too small.
    EXPECT_EQ(Call(vm, m, "line", {}), u32(std::count(text.begin(), text.end(), '\n')));

    // Errors name the file and line, in a header too.
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/include/badraw.h", "int a;\nstatic const char* k = R\"x\";\n"));
    EXPECT_EQ(Build(dir, "badhdr", "//__KORVANE_SCRIPT_MODULE__\n#include \"badraw.h\"\n"), -1);
    EXPECT_TRUE(log.Has("badraw.h:2: error: stray 'R' in program"));
    // Even a well-formed literal with a delimiter, R"x(y)x", is refused: the parenthesis has to
    // follow the quote directly.
    EXPECT_EQ(Build(dir, "badsrc", "//__KORVANE_SCRIPT_MODULE__\nint a;\nchar* s = R\"x(y)x\";\n"), -1);
    EXPECT_TRUE(log.Has("badsrc.c:3: error: stray 'R' in program"));
}
