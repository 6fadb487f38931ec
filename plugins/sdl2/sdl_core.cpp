// Korvane_Various_SDL2: module state, the SDL use count and the plug-in record.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugins/sdl2/sdl_state.h"

namespace {

// Keeps the one module object that the plug-in's code shares through Sdl_Module, and counts
// successful subsystem opens in it. Sdl_FillRecord builds the function table for the host, with
// the audio and input slots filled by their own helpers. Each Sdl_OpenSubsystem that returns true
// needs one Sdl_CloseSubsystem; the last close resets the shared state and shuts SDL down.
SSdlModule g_module;

s32 Sdl_GetKind() { return kPluginKind_Video | kPluginKind_Audio | kPluginKind_Input; }
const char* Sdl_GetAuthor() { return "Korvane developers"; }
const char* Sdl_GetDescription() { return KORV_DESC_SDL2; }
s32 Sdl_GetRequiredKinds(u32, SPluginInterface*) { return Sdl_GetKind(); }

void Sdl_SetWindow(HWND window, uintptr_t flag, HINSTANCE) {
    // This plug-in draws into a window of its own; the host's window is not used. (A device
    // context taken here would only leak, so none is taken.)
    (void)window;
    (void)flag;
}

}  // namespace

SSdlModule& Sdl_Module() { return g_module; }

bool SSdlGuidKey::operator<(const SSdlGuidKey& o) const { return std::memcmp(bytes, o.bytes, 16) < 0; }

void Sdl_Log(s32 level, const char* format, ...) {
    if (!g_module.host || !g_module.host->Log_Print) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes out as an argument, so a percent sign in it is not read as a
    // conversion again.
    g_module.host->Log_Print(level, "%s", text);
}

const char* Sdl_ErrorText(const char* fallback) {
    const char* e = SDL_GetError();
    return (e && *e) ? e : fallback;
}

bool Sdl_OpenSubsystem(u32 flag) {
    // A failed start is not counted, so the caller must not close it.
    if (SDL_InitSubSystem(flag) != 0) return false;
    g_module.useCount++;
    return true;
}

void Sdl_CloseSubsystem(u32 flag) {
    SDL_QuitSubSystem(flag);
    if (g_module.useCount <= 0) return;
    // After two opens, the first close goes from 2 to 1 and stops here, leaving the shared state
    // to the other user.
    if (--g_module.useCount > 0) return;
    g_module.displays.clear();
    g_module.modes.clear();
    g_module.displaysBuilt = false;
    // The window has to go before SDL_Quit takes down the video part it belongs to.
    Sdl_ReleaseWindow();
    g_module.windowFlags = 0;
    g_module.textInput = false;
    g_module.relativeMouse = false;
    g_module.mouseInput = false;
    Sdl_ResetMouse();
    SDL_Quit();
}

void Sdl_FillRecord(SPluginInterface* r) {
    Plugin_ZeroSlots(r, 32, sizeof(SPluginInterface) - 8);
    r->GetKind = Sdl_GetKind;
    r->GetAuthor = Sdl_GetAuthor;
    r->GetDescription = Sdl_GetDescription;
    r->SetWindow = Sdl_SetWindow;
    Sdl_FillAudioSlots(r);
    Sdl_FillInputSlots(r);
    r->GetExtension = Sdl_GetExtension;
    r->GetRequiredKinds = Sdl_GetRequiredKinds;
    r->PumpEvents = Sdl_PumpEvents;
    r->GetDisplayModes = Sdl_GetDisplayModes;
    r->GetDisplayCount = Sdl_GetDisplayCount;
    r->GetWindowHandle = Sdl_GetWindowHandle;
    r->ApplyWindowPlacement = Sdl_ApplyWindowPlacement;
    r->StartTextInput = Sdl_StartTextInput;
    r->StopTextInput = Sdl_StopTextInput;
    r->SetClipboardText = Sdl_SetClipboardText;
    r->GetClipboardText = Sdl_GetClipboardText;
}
