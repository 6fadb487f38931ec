// The defaults of the program's absent parts.
#include "app/shell_neighbours.h"

#include "core/log.h"

// The text is only logged, and Ok comes back at once, for a question too, so a caller gets neither
// Yes nor No from this default. Null text is logged as an empty string.
s32 IAppDialogs::Show(const wchar_t* text, u32 kind) {
    Log_PrintW(kind & kDialog_Error ? kLog_Error : kLog_Info, L"Dialog: %ls\n", text ? text : L"");
    return kDialogAnswer_Ok;
}

// Returns without touching the output path, so a caller must test the result before using it.
bool IAppDialogs::ChooseFile(u32 kind, const wchar_t*, const wchar_t*, std::wstring*) {
    Log_Print(kLog_Info, "File chooser (%s): none chosen.\n", kind == kFileDialog_Save ? "save" : "open");
    return false;
}

bool IAppStatesMovies::LoadAutoState() {
    Log_Print(kLog_Info, "Save states are not available in this build.\n");
    return false;
}

bool IAppStatesMovies::StartPlayback() {
    Log_Print(kLog_Info, "Movies are not available in this build.\n");
    return false;
}

void IAppOverlay::OpenMenu() { Log_Print(kLog_Info, "The menu is not available in this build.\n"); }

void IAppOverlay::Notify(const std::wstring& text) { Log_PrintW(kLog_Info, L"Notice: %ls\n", text.c_str()); }

void IAppOverlay::TogglePadOverlay() { Log_Print(kLog_Info, "The pad overlay is not available in this build.\n"); }

void IAppOverlay::OpenChatPrompt() { Log_Print(kLog_Info, "The chat prompt is not available in this build.\n"); }

void IAppOverlay::OpenDebugger() { Log_Print(kLog_Info, "The debugger is not available in this build.\n"); }

namespace {
IAppDialogs g_noDialogs;
IAppStatesMovies g_noStates;
IAppOverlay g_noOverlay;
}  // namespace

// Plain pointers that own nothing: an object put here in place of a default must outlive its use.
// Static addresses are constants, so the table is filled before any dynamic initialiser runs.
SShellNeighbours g_shellNeighbours = {&g_noDialogs, &g_noStates, &g_noOverlay};
