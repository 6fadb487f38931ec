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
void App_ApplyDisplayMode();

// The main loop.
int App_RunMainLoop();

// Presentation.
void Present_ShowFrame(const SRunnerFrame* frame);
void Present_RenderFrame();
