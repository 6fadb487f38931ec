// The script compiler driver on the real libtcc: the runtime library build, a marked script
// compiled into a module image that the loader places and runs, the predefined macros, the
// machine marker and the compiler's messages in the log.
#include <algorithm>
#include <filesystem>

#include "core/config.h"
#include "core/file.h"
#include "script/module_image.h"
#include "script/script_compiler.h"
#include "script/script_source.h"
#include "tests/common/test_paths.h"
#include "tests/script/vm_test_util.h"

using korvtest::Call;
using korvtest::LogCapture;

namespace {

std::wstring Wide(const std::string& s)
{
    std::wstring w;
    Cfg_Utf8ToWide(s.data(), s.size(), w);
    return w;
}

u32 Get32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
}

// Copies the runtime library sources into dir, file by file, replacing what is there (mingw's
// std::filesystem refuses to overwrite an existing folder or file).
void CopyScriptsFolder(const std::string& dir)
{
    namespace fs = std::filesystem;
    const fs::path from = korvtest::SourcePath("script/scripts_folder");
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
        const fs::path to = fs::path(dir) / fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(to);
        } else {
            fs::create_directories(to.parent_path());
            fs::remove(to);
            fs::copy_file(e.path(), to);
        }
    }
}

// A Scripts folder with the runtime library sources and its built "include/korvcrt.a".
std::string ScriptsFolder(const std::string& name)
{
    const std::string dir = korvtest::ScratchDir(name);
    CopyScriptsFolder(dir);
    Scc_SetBaseDirectory(dir.c_str());
    const char* args[] = {"u", "-nostdlib"};
    Scc_SetModuleSettings(0, 0);
    EXPECT_EQ(Scc_BuildRuntimeLibrary(dir.c_str(), (dir + "/include/korvcrt.a").c_str(), args), 0);
    return dir;
}

// Writes the script and compiles it with the machine settings its markers ask for.
s32 Build(const std::string& dir, const std::string& name, const std::string& text)
{
    EXPECT_TRUE(korvtest::WriteFileBytes(dir + "/" + name + ".c", text));
    const SScriptMarkers m = Scc_ReadMarkers(text.data(), text.size());
    Scc_SetModuleSettings(m.machineTag, m.kindFlags);
    const char* args[] = {"u"};
    return Scc_BuildModule(Wide(dir + "/" + name + ".c").c_str(), Wide(dir).c_str(), Wide(dir + "/" + name + ".korvcvm").c_str(), args, 1);
}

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

TEST(ScriptCompiler, ModuleCompilesLoadsAndRuns)
{
    if (!Scc_IsAvailable()) GTEST_SKIP() << "built without libtcc";
    LogCapture log;
    const std::string dir = ScriptsFolder("scc_module");
    std::string crt;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/include/korvcrt.a", crt));
    // An ELF32 i386 relocatable object.
    ASSERT_GT(crt.size(), 20u);
    EXPECT_EQ(crt.substr(0, 4), "\x7F" "ELF");
    EXPECT_EQ(crt[4], 1);
    EXPECT_EQ(u8(crt[16]) | (u8(crt[17]) << 8), 1);  // ET_REL
    EXPECT_EQ(u8(crt[18]) | (u8(crt[19]) << 8), 3);  // EM_386

    ASSERT_EQ(Build(dir, "sample", kSample), 0) << Joined(log.lines);
    std::string def;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/sample.def", def));
    EXPECT_EQ(def, "LIBRARY sample.korvcvm\n\nEXPORTS\nadd\nfib\npair\nrawlen\nscaled\n");

    const std::vector<u8> img = korvtest::ReadBytes(dir + "/sample.korvcvm");
    ASSERT_GT(img.size(), 0x200u);
    EXPECT_EQ(Get32(img, 0), kVmImageMagic);
    EXPECT_EQ(Get32(img, 0x28) | (u64(Get32(img, 0x2C)) << 32), kVmMachineTag);
    EXPECT_EQ(Get32(img, 0x30), 2u);
    EXPECT_EQ(Get32(img, 0x80), kVmImageSignature);
    EXPECT_EQ(Get32(img, 0xB4), 0x10000000u);

    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"sample.korvcvm"));
    EXPECT_TRUE(log.Has("sample: loaded"));
    EXPECT_EQ(Call(vm, m, "add", {40, 2}), 42u);
    EXPECT_EQ(Call(vm, m, "scaled", {7}), 2000u);
    EXPECT_EQ(Call(vm, m, "rawlen", {}), 6u * 100 + '\\');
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
    EXPECT_EQ(Build(dir, "macros", macros), 0) << Joined(log.lines);

    // Error messages go to the log as "(KorvCC) ..." at the error level with the right line.
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"//__KORVANE_SCRIPT_MODULE__\nchar* s = R\"(one\ntwo)\";\nint f(void) { return y; }\n", "bad.c:4: error: 'y' undeclared"},
        {"//__KORVANE_SCRIPT_MODULE__\n\nchar* s = R\"(never", "bad.c:3: error: unterminated raw string"},
        {"//__KORVANE_SCRIPT_MODULE__\nchar* s = R\"x\";", "bad.c:2: error: stray 'R' in program"},
        {"//__KORVANE_SCRIPT_MODULE__\nint f(void) { return 1; }\n", "undefined symbol 'korv_init'"},
    };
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
    EXPECT_FALSE(vm.LoadModule(&m, img.data(), u32(img.size()), L"other.korvcvm"));
    EXPECT_TRUE(log.Has("Ignoring, VM module not built for the current machine."));
}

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
    ASSERT_EQ(Scc_BuildRuntimeLibrary(dir.c_str(), (dir + "/include/korvcrt.a").c_str(), args), 0) << dir << Joined(log.lines);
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
    ASSERT_NE(m->breakpointCheck, -1);
    EXPECT_EQ(vm.CallGuest(u32(m->breakpointCheck), nullptr, 0, nullptr), 42u);
    EXPECT_EQ(temporaries(), 0);
    vm.UnloadModule(m);
    EXPECT_EQ(vm.CompileBreakpointExpression("int bp_check(void) { return nope; }\n"), nullptr);
    EXPECT_TRUE(log.Has("'nope' undeclared"));
    EXPECT_EQ(temporaries(), 0);
}
