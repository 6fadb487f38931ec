#pragma once
// Korvane_Various_SDL2: one plug-in serving video (the shared GL renderer on a window and context of
// its own), audio output and capture, and input over SDL2. Module-wide state, one instance per
// process. The window, event, audio and input parts are platform-free SDL code; only the video glue
// that carries the GL renderer is built for Windows.
#include <SDL.h>

#include <map>
#include <vector>

#include "plugins/common/plugin_api.h"

struct SSdlController {
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    u8 guid[16] = {};
    s32 buttonCount = 0;
    s32 axisCount = 0;
    s32 hatCount = 0;
    s32 calibrationPasses = 0;
    u8 buttons[128] = {};
    u8 axisPressed[6] = {};
    u8 hats[4] = {};
    s32 centre[6] = {};
    f32 axis[6] = {};
    s32 elementCode[26] = {};
    s32 elementHatMask[26] = {};
};

struct SSdlGuidKey {
    u8 bytes[16];
    bool operator<(const SSdlGuidKey& o) const;
};

struct SSdlInputState {
    u8 keyTable[256] = {};
    bool open = false;
    f32 deadZone = 0.25f;
    f32 deadZoneScale = 1.3333334f;
    f32 analogToDigital = 0.25f;
    f32 exponent = 0.0f;
    std::vector<SSdlController> controllers;
    std::vector<s32> gameControllerIndices;
    std::map<SSdlGuidKey, s32> byGuid;
    std::vector<char> dbText;
    u32 mouseButtons = 0;
    f32 mouseDx = 0.0f;
    f32 mouseDy = 0.0f;
    bool mouseValid = false;
    f32 mouseThreshold = 0.5f;
};

struct SSdlModule {
    const SPluginHostServices* host = nullptr;
    s32 useCount = 0;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    u32 windowFlags = 0;
    bool fullscreenPlacement = false;
    bool hdrOutput = false;
    bool videoUp = false;
    bool textInput = false;
    bool relativeMouse = false;
    bool mouseInput = false;
    std::vector<SDisplayInfo> displays;
    std::vector<SDisplayMode> modes;
    bool displaysBuilt = false;
    SSdlInputState input;
    // Set by the video glue: the window's size changed (back buffer and viewport follow it).
    void (*onWindowResized)(s32 width, s32 height) = nullptr;
    // Set by the video glue: the context is single-buffered (Present finishes instead of swapping).
    bool singleBuffered = false;
};
SSdlModule& Sdl_Module();

void Sdl_Log(s32 level, const char* format, ...);
const char* Sdl_ErrorText(const char* fallback);

// SDL use count: each kind's subsystem raises it when opened and releases it when closed; the
// last release tears the window, the display list and SDL down.
bool Sdl_OpenSubsystem(u32 flag);
void Sdl_CloseSubsystem(u32 flag);

// Window (sdl_window.cpp).
// Creates the window and its GL context unless they exist (double buffering off with
// forceGpuSync); false when either fails.
bool Sdl_CreateWindowAndContext(bool forceGpuSync);
bool Sdl_PumpEvents();
const SDisplayInfo* Sdl_GetDisplayModes();
s32 Sdl_GetDisplayCount();
HWND Sdl_GetWindowHandle(s32* ok);
bool Sdl_ApplyWindowPlacement();
void Sdl_StartTextInput();
void Sdl_StopTextInput();
bool Sdl_SetClipboardText(const char* utf8);
bool Sdl_GetClipboardText(char* out, u32 size);
// SDL window flags for a placement request (sets *x, *y to the display's corner for fullscreen).
u32 Sdl_FlagsForRequest(const SDisplayRequest& request, s32* x, s32* y);
void Sdl_ReleaseWindow();

// Audio (sdl_audio.cpp).
void Sdl_FillAudioSlots(SPluginInterface* record);
const void* Sdl_GetExtension(const char* name, s32 reserved);

// Input (sdl_input.cpp).
void Sdl_FillInputSlots(SPluginInterface* record);
void Sdl_RebuildControllers();
void Sdl_UpdateInput();
void Sdl_ResetMouse();
// The test controller of unattended runs (sdl_test_pad.cpp): attached when input opens, its button pressed
// by the pump once its time has come, detached when input closes.
void Sdl_AttachTestPad();
void Sdl_UpdateTestPad();
void Sdl_DetachTestPad();

// The record: common, window, audio, input and extension slots (sdl_core.cpp). The video glue
// fills the video slots on top (Windows).
void Sdl_FillRecord(SPluginInterface* record);
void Sdl_FillVideoSlots(SPluginInterface* record);
