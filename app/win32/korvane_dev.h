// KorvaneDev's pieces share this: the window, the program's flags and the functions one file calls in another.
// Start-up and release (korvane_dev_win32.cpp), the window procedure and menu commands (korvane_dev_window.cpp),
// the main loop and turn (korvane_dev_loop.cpp), presentation and screenshots (korvane_dev_present.cpp).
#pragma once
#include <windows.h>

#include <vector>

#include "core/types.h"

struct SRunnerFrame;

extern wchar_t g_title[100];
extern wchar_t g_className[100];
extern HINSTANCE g_instance;
extern HWND g_mainWindow;
extern bool g_quit;
extern bool g_screenshotRequest;
extern bool g_exitAfterScreenshot;
extern std::vector<wchar_t> g_typed;

// Turn figures, logged at shut-down.
extern f64 g_turnSumMs;
extern u64 g_turns;
extern u64 g_framesShown;

enum : u32 { kHandOverCopyData = 1690, kSaveDataPeriodMs = 500 };

const wchar_t* Localise(const wchar_t* key);

// Start-up and release.
void App_Shutdown();

// The window.
LRESULT CALLBACK App_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND App_CreateMainWindow();

// Displays and window modes (korvane_dev_display.cpp).
extern bool g_lowRefreshRate;  // the display's refresh rate is too low for the machine
void App_EnumerateDisplays();
s32 App_FindConfiguredDisplay();
void App_ApplyDisplayMode();
void App_RestoreDesktopMode();
void App_SetPowerRequest(bool on);

// The main loop.
int App_RunMainLoop();

// The script host.
extern bool g_devMode;
void App_StartScriptHost();
void App_FreeScriptHost();
void App_RebuildScripts();
void App_ScriptMainUpdate();

// Sound (korvane_dev_audio.cpp): the path's hooks and host entries, the runner's sink, the per-pass
// upkeep of the audio plug-in, the stop while the machine is held, and the release.
class CKorvaneEmuRunner;
void App_InstallAudioPath();
void App_CreateAudioSink(CKorvaneEmuRunner* runner);
void App_KeepAudioGoing();
void App_StopAudioOutput();
void App_FreeAudioSink();
void App_ReleaseHostAudio();

// Presentation.
void Present_ShowFrame(const SRunnerFrame* frame);
void Present_RenderFrame();
