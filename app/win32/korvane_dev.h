// What KorvaneDev's pieces share: the window, the program's flags, the input state the window procedure leaves
// for the turn, start-up and release (korvane_dev_win32.cpp) and the window procedure (korvane_dev_window.cpp).
// Each other piece declares what it offers in a header of its own name (korvane_dev_turn.h, ...).
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/types.h"

class CKorvaneEmuRunner;
class IRunnerControl;

// The program's one emulation runner, made by start-up and gone at shutdown (null before and after). Only the
// pieces that drive the runner object itself take it: the main loop (its frames, its steps on this thread), the
// state host and the script host's machine lock. Everything else goes through App_RunnerControl.
CKorvaneEmuRunner* App_Runner();

extern wchar_t g_title[100];
extern wchar_t g_className[100];
extern HINSTANCE g_instance;
extern HWND g_mainWindow;
extern bool g_quit;
// Developer mode, on once start-up has read the command line.
extern bool g_devMode;
extern bool g_screenshotRequest;
extern bool g_exitAfterScreenshot;
// WM_CLOSE was posted by the program itself (the quit function, the end of a "-playbackexit" movie): once only.
extern bool g_quitPosted;

// The keyboard as the last turn saw it (bit 7 = down), valid while the window has the focus; read by the
// runner's input poll under the input lock.
extern std::mutex g_inputLock;
extern u8 g_keyState[256];
extern bool g_keyStateValid;

// Mouse and device state the window procedure leaves for the turn and the input poll (the mouse and the
// wheel under the input lock); the focus flag is the turn's.
struct SWindowMouseState;
extern SWindowMouseState g_mouse;
extern s32 g_wheelDelta;
extern bool g_inputFocused;
extern bool g_deviceRefreshRequest;

enum : u32 { kDeviceRefreshTimer = 6666 };
enum : u32 { kHandOverCopyData = 1690, kSaveDataPeriodMs = 500 };

const wchar_t* Localise(const wchar_t* key);

// Start-up and release. App_Reinitialize closes every plug-in kind and, with start, opens them again; with full
// it also reads the configuration, the displays, the binding tables and the script host (start-up only).
bool App_Reinitialize(bool start, bool full);
void App_LoadStrings();
void App_Shutdown();
// The runner's control for every piece and layer above it: it lives as long as the program and follows the
// runner (before start-up and after shutdown its view says there is none and its commands do nothing).
IRunnerControl& App_RunnerControl();

// A restart of the program's subsystems, acted on by the next turn: 1 reopens the plug-ins, 2 also reloads the
// string table and the menu, 3 also destroys and creates the main window. The running machine's state is kept.
extern std::atomic<s32> g_restartLevel;
// Set while the turn destroys the main window to create it again (the window's end is not the program's).
extern bool g_recreatingWindow;

// The window.
// "Korvane, Version <build version>": the About box's first line.
std::wstring App_AboutVersionText();
LRESULT CALLBACK App_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND App_CreateMainWindow();
