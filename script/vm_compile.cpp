// Breakpoint conditions compiled into temporary modules.
#include <random>
#include <string>

#include "app/config/config.h"
#include "core/file.h"
#include "core/platform.h"
#include "script/script_compiler.h"
#include "script/vm.h"

namespace {

// A temporary name of its own per compilation, so two programs (or two conditions) sharing a
// Scripts folder never write over each other's files.
std::wstring TempExpressionBase(const std::wstring& folder)
{
    // The random digits keep two processes apart, and the counter keeps two compilations in one
    // process apart. The plain counter relies on its caller holding execLock.
    static std::random_device entropy;
    static u32 counter = 0;
    wchar_t name[64];
    swprintf(name, 64, L"_temp_expr_%08x%08x_%u", unsigned(entropy()), unsigned(entropy()), unsigned(++counter));
    return folder + L"/" + name;
}

}  // namespace

// Returns null when the build or the load fails. On success the pointer is borrowed: the modules
// table keeps ownership.
SVmModule* CKorvaneVM::CompileBreakpointExpression(const char* source)
{
    SKorvLockGuard execGuard(&execLock);
    std::wstring folder = std::wstring(File_GetExeDir()) + L"Scripts";
    for (wchar_t& c : folder)
        if (c == L'\\') c = L'/';
    const std::wstring base = TempExpressionBase(folder);
    // Nothing here writes the .def path; it is listed so that the cleanup also removes one left by
    // the build.
    const std::wstring source_ = base + L".i", image = base + L".korvcvm", def = base + L".def";
    SVmModule* module = nullptr;
    if (FILE* f = Plat_FileOpen(source_.c_str(), "wb")) {
        const std::string text = source ? source : "";
        Plat_FileWrite(f, text.data(), text.size());
        Plat_FileClose(f);
    }
    Scc_SetModuleSettings(0, 0);
    const char* args[] = {"u", "-rdynamic"};
    if (Scc_BuildModule(source_.c_str(), folder.c_str(), image.c_str(), args, 2) == 0) {
        std::vector<u8> bytes;
        if (FILE* f = Plat_FileOpen(image.c_str(), "rb")) {
            u8 buf[65536];
            u64 got;
            while ((got = Plat_FileRead(f, buf, sizeof(buf))) > 0) bytes.insert(bytes.end(), buf, buf + got);
            Plat_FileClose(f);
        }
        // LoadModule copies the sections into guest memory, so the local byte buffer may go out of
        // scope afterwards.
        if (!bytes.empty() && LoadModule(&module, bytes.data(), u32(bytes.size()), L"dynamic_module"))
            module->breakpointCheck = VmModule_FindExport(module, "bp_check");
        else
            module = nullptr;
    }
    // Reached after success and failure alike; a loaded module no longer needs its files.
    for (const std::wstring& path : {source_, image, def})
        if (File_Exists(path.c_str())) Plat_DeleteFile(path.c_str());
    return module;
}
