// Rebuilding the Scripts folder: stale module images out, the runtime library on request,
// every marked source compiled into its module image.
#include <cstdarg>
#include <cwchar>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"
#include "script/script_compiler.h"
#include "script/script_source.h"
#include "script/vm.h"
#include "ui/menu/file_browser.h"
#include "ui/text_layout.h"

namespace {

// Rebuilds the Scripts folder in three passes. RebuildScripts first deletes module images that
// have a matching .c source, then builds the runtime library if asked to, and last compiles each
// source whose markers declare a module. Folder listings come from a file browser that
// Vm_ListFolder polls for a limited time. Progress and failures reach the user through Notice.
constexpr u32 kListPolls = 800;
// 800 polls with 5 ms between them give a listing about four seconds.
constexpr u32 kListPollMs = 5;

// An on-screen notice when a UI is given (it logs the text too); nothing otherwise.
void Notice(CKorvaneUIManager* ui, const wchar_t* format, ...)
{
    if (!ui) return;
    wchar_t text[4096];
    va_list args;
    va_start(args, format);
    vswprintf(text, 4096, format, args);
    va_end(args);
    // vswprintf reports failure when the text does not fit, so the last element is set to zero to
    // bound the read below.
    text[4095] = 0;
    // The texts carry file names from the Scripts folder: shown as they are, never read as markup.
    std::wstring shown = text;
    Ui_DefuseMarkup(shown);
    Cfg_Ui()->Notify(shown.c_str());
}

std::wstring WithExtension(const std::wstring& path, const wchar_t* extension)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t sep = path.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder name: C:\v1.2\tool gains the extension,
    // while C:\v1\tool.c has its own replaced.
    std::wstring stem = (dot == std::wstring::npos || (sep != std::wstring::npos && sep > dot)) ? path : path.substr(0, dot);
    return stem + extension;
}

// Returns false for an empty file, one above 0x7FFFFFFF bytes or a short read; after a short read,
// out keeps its enlarged size.
bool ReadWhole(const std::wstring& path, std::string& out)
{
    const u64 size = File_GetSize(path.c_str());
    if (size == 0 || size > 0x7FFFFFFF) return false;
    out.resize(size_t(size));
    return File_ReadAll(out.data(), size, path.c_str()) == size;
}

}  // namespace

// The result has no trailing separator, so callers put one in front of whatever they append.
std::wstring Vm_ScriptsFolder()
{
    std::wstring folder = std::wstring(File_GetExeDir()) + L"Scripts";
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    return folder;
}

bool Vm_ListScripts(std::unique_ptr<CKorvaneFileBrowser>& slot, const wchar_t* extension)
{
    return Vm_ListFolder(slot, Vm_ScriptsFolder().c_str(), extension);
}

bool Vm_ListFolder(std::unique_ptr<CKorvaneFileBrowser>& slot, const wchar_t* folder, const wchar_t* extensions)
{
    // Destroys the previous browser before the new one is built, which also ends the life of any
    // entries still referenced from it.
    slot.reset();
    slot = std::make_unique<CKorvaneFileBrowser>();
    slot->Populate(folder, extensions);
    for (u32 i = 0; i < kListPolls; ++i) {
        if (slot->Poll() == kBrowseState_Done) return true;
        Plat_SleepMs(kListPollMs);
    }
    // One more poll, for a listing that finished during the last sleep. On a timeout the slot
    // still holds the unfinished browser.
    return slot->Poll() == kBrowseState_Done;
}

void CKorvaneVM::RebuildScripts(CKorvaneUIManager* ui)
{
    Notice(ui, L"Rebuilding script files.");
    const std::wstring folder = Vm_ScriptsFolder();
    std::unique_ptr<CKorvaneFileBrowser> browser;

    // If this listing times out, the clean-up is skipped and the rebuild goes on; a timeout of the
    // source listing further down ends it.
    if (Vm_ListScripts(browser, L".korvcvm")) {
        for (const SBrowserEntry& e : browser->Entries()) {
            if (e.kind != kBrowserEntry_File) continue;
            // An image without a source could not be rebuilt, so it is kept.
            if (File_Exists(WithExtension(e.name, L".c").c_str())) {
                if (!Plat_DeleteFile(e.name.c_str())) Notice(ui, L"Error deleting old binary: %ls", e.name.c_str());
            } else {
                Log_PrintW(kLog_Info, L"No source file exists for module '%ls', leaving binary as part of clean.\n",
                           e.name.c_str());
            }
        }
    }

    if (buildRuntimeLibrary) {
        const std::wstring crt = folder + L"\\korvcrt.c";
        // Opened just to learn whether the source exists; the compiler gets the folder, not this
        // handle.
        if (FILE* f = Plat_FileOpen(crt.c_str(), "rb")) {
            Plat_FileClose(f);
            const std::wstring output = folder + L"\\include\\korvcrt.a";
            Log_PrintW(kLog_Info, L"Building VM CRT: %ls\n", output.c_str());
            Scc_SetModuleSettings(0, 0);
            std::string folderUtf8, outputUtf8;
            Cfg_WideToUtf8(folder.c_str(), folderUtf8);
            Cfg_WideToUtf8(output.c_str(), outputUtf8);
            const char* args[] = {"u", "-nostdlib"};
            Scc_BuildRuntimeLibrary(folderUtf8.c_str(), outputUtf8.c_str(), args);
        }
    }

    if (!Vm_ListScripts(browser, L".c")) {
        Notice(ui, L"Timed out scanning directory for script source.");
        return;
    }
    for (const SBrowserEntry& e : browser->Entries()) {
        if (e.kind != kBrowserEntry_File) continue;
        std::string text;
        if (!ReadWhole(e.name, text)) continue;
        const SScriptMarkers markers = Scc_ReadMarkers(text.data(), text.size());
        // A source without the module marker, such as a shared include, is passed over without a
        // message.
        if (!markers.module) continue;
        const wchar_t* fileName = e.name.c_str() + e.nameOffset;
        Notice(ui, L"Building: %ls", fileName);
        const std::wstring output = WithExtension(e.name, L".korvcvm");
        // Set anew from each source's own markers, so one module's values do not carry over to the
        // next.
        Scc_SetModuleSettings(markers.machineTag, markers.kindFlags);
        const char* args[] = {"u"};
        // A non-zero result is reported and the loop moves on to the next source. The old image
        // was deleted in the first pass, unless that deletion failed.
        if (Scc_BuildModule(e.name.c_str(), folder.c_str(), output.c_str(), args, 1) != 0) {
            const wchar_t* localised = Cfg_Ui()->Localise("STR_SCRIPT_BUILDERR0");
            Notice(ui, L"%ls %ls", localised ? localised : L"STR_SCRIPT_BUILDERR0", fileName);
        }
    }
}
