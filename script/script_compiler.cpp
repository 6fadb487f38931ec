#include "script/script_compiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "core/platform.h"
#include "script/module_writer.h"

#if KORV_HAVE_LIBTCC
#include <libtcc.h>
#endif

namespace {

u64 g_machineTag = 0;
u32 g_kindFlags = 0;
std::string g_baseDir;

std::string ToUtf8(const wchar_t* text)
{
    std::string out;
    if (text) Cfg_WideToUtf8(text, out);
    return out;
}

// Paths handed to the compiler use '/' only: both platforms accept it, and the compiler's own
// path handling (base names, include lookup) knows no other separator on the host.
std::string ToCompilerPath(const char* utf8)
{
    std::string out = utf8 ? utf8 : "";
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string ToCompilerPath(const wchar_t* path) { return ToCompilerPath(ToUtf8(path).c_str()); }

bool ReadWhole(const std::string& utf8Path, std::string& out)
{
    FILE* f = Scc_OpenReadFile(utf8Path.c_str());
    if (!f) return false;
    out.clear();
    char buf[65536];
    u64 got;
    while ((got = Plat_FileRead(f, buf, sizeof(buf))) > 0) out.append(buf, size_t(got));
    Plat_FileClose(f);
    return true;
}

}  // namespace

void Scc_SetModuleSettings(u64 machineTag, u32 kindFlags)
{
    g_machineTag = machineTag;
    g_kindFlags = kindFlags;
}

void Scc_SetBaseDirectory(const char* utf8Folder)
{
    g_baseDir = ToCompilerPath(utf8Folder);
    while (!g_baseDir.empty() && (g_baseDir.back() == '/' || g_baseDir.back() == '\\')) g_baseDir.pop_back();
}

#if KORV_HAVE_LIBTCC

namespace {

void OnCompilerError(void*, const char* message) { Scc_LogError("%s\n", message); }

// The predefined macros of every compilation; the stock target's processor names and helpers
// beyond the list are taken away.
void SetMacros(TCCState* s, bool runtimeLibrary)
{
    static const char* const kDropped[] = {"__i386__", "__i386", "i386", "__declspec", "__cdecl", "__SIZEOF_POINTER__"};
    for (const char* name : kDropped) tcc_undefine_symbol(s, name);
    tcc_define_symbol(s, "__KORVANE__", "1");
    tcc_define_symbol(s, "__KORVVM__", "1");
    tcc_define_symbol(s, "__KORVVM_NATIVELE__", "1");
    if (runtimeLibrary) {
        tcc_define_symbol(s, "_WIN64", "1");
        tcc_define_symbol(s, "_AMD64_", "1");
        tcc_define_symbol(s, "_M_AMD64", "1");
    }
}

TCCState* NewState(const char** argv, s32 argc, bool& noStdLib)
{
    TCCState* s = tcc_new();
    if (!s) return nullptr;
    tcc_set_error_func(s, nullptr, &OnCompilerError);
    const std::string& base = g_baseDir;
    tcc_set_lib_path(s, base.c_str());
    tcc_add_sysinclude_path(s, (base + "/include").c_str());
    tcc_add_sysinclude_path(s, (base + "/include/winapi").c_str());
    tcc_add_library_path(s, (base + "/lib").c_str());
    noStdLib = false;
    std::string options = "-nostdlib";  // the runtime library is added by hand below
    for (s32 i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (std::strcmp(argv[i], "-nostdlib") == 0) {
            noStdLib = true;
            continue;
        }
        options += " ";
        options += argv[i];
    }
    tcc_set_options(s, options.c_str());
    return s;
}

// Compiles the file, read through the program's own file layer (wide paths on Windows); errors
// carry the source's own name and lines.
bool CompileSource(TCCState* s, const std::string& path)
{
    std::string text;
    if (!ReadWhole(path, text)) {
        Scc_LogError("file '%s' not found\n", path.c_str());
        return false;
    }
    std::string quoted;
    for (char c : path) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    const std::string program = "#line 1 \"" + quoted + "\"\n" + text;
    return tcc_compile_string(s, program.c_str()) == 0;
}

// The linker leaves out ".reloc" when the code holds no absolute address; the loader wants
// one in every module, so such a module gets a single block without entries.
void AddEmptyRelocations(SSccImageLayout& layout)
{
    u32 end = 0;
    for (const SSccSection& sec : layout.sections) {
        if (sec.name.rfind(".reloc", 0) == 0) return;
        const u32 top = sec.rva + (sec.virtualSize > sec.data.size() ? sec.virtualSize : u32(sec.data.size()));
        if (top > end) end = top;
    }
    SSccSection reloc;
    reloc.name = ".reloc";
    reloc.rva = (end + 0xFFF) & ~0xFFFu;
    reloc.virtualSize = 8;
    reloc.characteristics = kSccSec_Reloc;
    reloc.data = {0, 0, 0, 0, 8, 0, 0, 0};
    layout.sections.push_back(reloc);
    layout.directories[5][0] = reloc.rva;
    layout.directories[5][1] = 8;
}

bool FileExists(const std::string& utf8Path)
{
    FILE* f = Scc_OpenReadFile(utf8Path.c_str());
    if (f) Plat_FileClose(f);
    return f != nullptr;
}

}  // namespace

bool Scc_IsAvailable() { return true; }

s32 Scc_BuildModule(const wchar_t* source, const wchar_t* scriptsFolder, const wchar_t* output, const char** argv, s32 argc)
{
    const std::string src = ToCompilerPath(source), folder = ToCompilerPath(scriptsFolder), out = ToCompilerPath(output);
    bool noStdLib = false;
    TCCState* s = NewState(argv, argc, noStdLib);
    if (!s) return -1;
    SetMacros(s, false);
    if (!folder.empty()) {
        tcc_add_sysinclude_path(s, (folder + "/include").c_str());
        tcc_add_include_path(s, folder.c_str());
        tcc_add_library_path(s, (folder + "/include").c_str());
    }
    tcc_set_output_type(s, TCC_OUTPUT_DLL);
    s32 result = -1;
    if (CompileSource(s, src)) {
        bool runtimeOk = true;
        if (!noStdLib) {
            // The runtime library: first in the library folders, then the compiler's own search.
            std::string lib;
            for (const std::string& dir : {folder + "/include", g_baseDir + "/lib"})
                if (lib.empty() && FileExists(dir + "/korvcrt.a")) lib = dir + "/korvcrt.a";
            runtimeOk = lib.empty() ? tcc_add_library(s, "korvcrt") == 0 : tcc_add_file(s, lib.c_str()) == 0;
        }
        // The linked library goes to the output path first (so its export directory carries the
        // image's file name), then our writer turns it into the module image in place.
        if (runtimeOk && tcc_output_file(s, out.c_str()) == 0) {
            std::string pe;
            SSccImageLayout layout;
            if (ReadWhole(out, pe) &&
                Scc_ModuleLayoutFromPe(std::vector<u8>(pe.begin(), pe.end()), layout)) {
                AddEmptyRelocations(layout);
                layout.machineTag = g_machineTag;
                layout.kindFlags = g_kindFlags;
                const std::vector<std::string> names =
                    Scc_PeExportNames(std::vector<u8>(pe.begin(), pe.end()), layout);
                result = Scc_WriteModuleImage(layout, out.c_str());
                if (result == 0) Scc_WriteExportList(out.c_str(), names, 0);
            } else {
                Scc_LogError("could not read the linked output '%s'\n", out.c_str());
            }
        }
    }
    tcc_delete(s);
    return result;
}

s32 Scc_BuildRuntimeLibrary(const char* scriptsFolder, const char* output, const char** argv)
{
    const std::string folder = ToCompilerPath(scriptsFolder), out = ToCompilerPath(output);
    bool noStdLib = false;
    TCCState* s = NewState(argv, 2, noStdLib);
    if (!s) return -1;
    SetMacros(s, true);
    tcc_add_sysinclude_path(s, (folder + "/include").c_str());
    tcc_add_sysinclude_path(s, folder.c_str());
    tcc_add_include_path(s, folder.c_str());
    tcc_add_library_path(s, folder.c_str());
    tcc_set_output_type(s, TCC_OUTPUT_OBJ);
    s32 result = -1;
    if (CompileSource(s, folder + "/korvcrt.c") && tcc_output_file(s, out.c_str()) == 0) result = 0;
    tcc_delete(s);
    return result;
}

#else

bool Scc_IsAvailable() { return false; }

s32 Scc_BuildModule(const wchar_t*, const wchar_t*, const wchar_t*, const char**, s32)
{
    Scc_LogError("this build carries no script compiler\n");
    return -1;
}

s32 Scc_BuildRuntimeLibrary(const char*, const char*, const char**)
{
    Scc_LogError("this build carries no script compiler\n");
    return -1;
}

#endif
