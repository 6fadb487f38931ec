// KorvaneDev's pieces share this: the window, the program's flags and the functions one file calls in another.
// Start-up and release (korvane_dev_win32.cpp), the window procedure and menu commands (korvane_dev_window.cpp),
// the main loop and turn (korvane_dev_loop.cpp), presentation and screenshots (korvane_dev_present.cpp).
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/types.h"

struct SKorvDisplay;

struct SRunnerFrame;
class CKorvaneEmuRunner;
class IRunnerControl;

// The program's one runner, which this program owns: null before start-up and after shutdown. Only the program's
// own pieces name it; the session is handed it and the layers above reach it through App_RunnerControl.
extern CKorvaneEmuRunner* g_runner;

extern wchar_t g_title[100];
extern wchar_t g_className[100];
extern HINSTANCE g_instance;
extern HWND g_mainWindow;
extern bool g_quit;
extern bool g_screenshotRequest;
extern bool g_exitAfterScreenshot;
// WM_CLOSE was posted by the program itself (the quit function, the end of a "-playbackexit" movie): once only.
extern bool g_quitPosted;

// Turn figures, logged at shut-down.
extern f64 g_turnSumMs;
extern u64 g_turns;
extern u64 g_framesShown;
// Turn lengths counted in 0.1 ms steps, for the median of the pacing line: on a busy machine a few late
// turns move the mean, not the median.
void App_CountTurnLength(f64 ms);
f64 App_TurnMedianMs();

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
// The runner's control for the layers above it (the UI): it follows the runner through its replacements.
IRunnerControl* App_RunnerControl();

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

// Displays and window modes (korvane_dev_display.cpp).
extern bool g_lowRefreshRate;  // the display's refresh rate is too low for the machine
void App_EnumerateDisplays();
// The display list (names and usable modes), as enumerated last.
const std::vector<SKorvDisplay>& App_Displays();
s32 App_FindConfiguredDisplay();
void App_ApplyDisplayMode();
void App_RestoreDesktopMode();
void App_SetPowerRequest(bool on);

// The main loop, and the watch on the "Scripts" folder it polls (started at start-up, stopped at shutdown;
// a change to a script source is logged by the next turn and counted).
int App_RunMainLoop();
void App_StartScriptWatch();
void App_StopScriptWatch();
extern u32 g_scriptsRebuilt;

// The script host.
extern bool g_devMode;
void App_StartScriptHost();
// Installed at start-up before the runner: the script events the rest of the program raises and the
// script machine's hooks into the shell.
void App_InstallScriptEvents();
void App_FreeScriptHost();
void App_RebuildScripts();
// The enabled modules loaded again from their files (the machine reset first when software runs).
void App_ReloadScripts();
void App_ScriptMainUpdate();
// Around a restart: the script settings written to the configuration and the modules unloaded, then the
// enabled modules loaded and their settings read back.
void App_UnloadScriptsForRestart();
void App_ReloadScriptsAfterRestart();

// Sound (korvane_dev_audio.cpp): the path's hooks and host entries, the runner's sink, the per-pass
// upkeep of the audio plug-in, the stop while the machine is held, and the release.
class CKorvaneEmuRunner;
void App_InstallAudioPath();
void App_CreateAudioSink(CKorvaneEmuRunner* runner);
void App_KeepAudioGoing();
void App_StopAudioOutput();
void App_FreeAudioSink();
void App_ReleaseHostAudio();

// The debugger (korvane_dev_debug.cpp): installed before the runner makes its first machine; the turn's
// share of the console's requests; the Data Finder's keyboard in the message pump; the release.
void App_InstallDebugger();
void App_DebuggerTurn();
bool App_DebuggerDialogMessage(MSG* message);
void App_ReleaseDebugger();
// Tools commands on the machine (korvane_dev_tools.cpp): free blits toggled with the clocks recomputed; RAM
// stomp (a chosen file copied to address 0 up) and RAM dump (the 2 MB of DRAM written to a chosen file).
void App_ToggleFreeBlits();
void App_RamStomp();
void App_RamDump();

// Touch (korvane_dev_touch.cpp): WM_TOUCH records queued by the window procedure; the main loop applies the
// downs and moves before the turn (registering the window for touch once) and the ups after it.
bool App_TouchSupportLoaded();
// The system reports a touch digitizer (known once the main window is registered for touch).
bool App_TouchHasDigitizer();
// The touch UI's pointer has been placed once the window had focus (the mouse's finger starts there).
bool App_TouchPointerStarted();
// Frees the touch library and forgets its entries and flags (the main window became a plug-in's).
void App_FreeTouchSupport();
// Answers false for a message it did not take (touch off, or no records): the window procedure passes it on
// to DefWindowProcW, which closes its touch handle.
bool App_OnTouchMessage(WPARAM wParam, LPARAM lParam);
void App_TouchApplyContacts();
void App_TouchApplyReleases();
// The touch overlay and pad wheel in the program: the input poll's and the touch points' hooks into the UI
// manager (installed once at start-up), the mouse standing in for a finger (each turn, with the mouse motion
// and buttons the turn took), and the turn's hand-over of the pad-wheel players and the menu button's tap.
void App_InstallTouchHooks();
void App_TouchMouseTurn(s32 dx, s32 dy, u32 buttons, bool moved);
void App_TouchTurn();
// A video plug-in with a window of its own (korvane_dev_plugin_window.cpp). The flag: the main window is the
// plug-in's. Adoption makes the plug-in's window the main window (the host's destroyed, the other plug-ins told);
// the release forgets it once the plug-in's device has closed, making the host's window again when asked;
// placement goes through the plug-in (a refusal asks for a restart); the pump goes through the plug-in and
// answers false when its window was closed (the program then has shut down).
extern bool g_pluginOwnsWindow;
void App_InstallPluginWindowHooks();
bool Plugin_AdoptPluginWindow();
void Plugin_ReleaseHostWindow();
void App_ForgetPluginWindow(bool createHostWindow);
bool App_PlacePluginWindow();
bool App_VideoPumpsEvents();
bool App_PumpPluginEvents();
// Closes the program from outside the main loop: destroys the host's window, or shuts down directly when the
// main window is a plug-in's.
void App_CloseMainWindow();

// The turn's requests and input (korvane_dev_turn.cpp), in the order the turn runs them: queued requests
// (fullscreen, run-forward, the refresh-rate warning, software and a hold queued by the script host), the mouse
// held inside the window, the input plug-in's analog preferences and mouse motion with Alt+Enter, player 1's
// emulator functions pressed this turn, and the reload they may ask for.
// The runner's standard and visible area as the turn last read them (for presentation, which then need not
// wait for the machine lock while a step runs).
struct STurnRunnerView {
    bool pal = false;
    s32 areaHeight = -1;
};
extern STurnRunnerView g_turnRunnerView;
void App_QueueOpen(const wchar_t* path);
void App_QueueHold(bool held);
// A new title starts with nothing pending from the last one: no queued open or hold, fast-forward and rewind
// toggles off.
void App_ResetTitleRunState();
void App_TurnRequests();
void App_TurnMouseCapture();
void App_TurnInput();
void App_TurnFunctions(u64 pressed);
void App_TurnReload();
// Opening software (korvane_dev_neighbours.cpp): the program's answers to the session (audio stop at boot,
// recent files, notices), "-mountarc", the disc mount's capture table and restart; the disc options taken
// from the command line once it is read; the physical-disc notice (once, by the overlay pass); the notice of
// a file that did not open.
void App_InstallProgramNeighbours();
void App_ApplyDiscOptions();
void App_ShowPhysicalDiscNotice();
void App_NotifyOpenFailed(const std::wstring& path);
// The disc swap command: a disc image chosen in the file chooser becomes "SetDisc" and goes into the running
// machine; an empty choice leaves everything as it was.
void App_SwapDisc();

// The tables of entries start-up fills (korvane_dev_tables.cpp): copied as built, first thing in the entry,
// and, once start-up is done, every entry still null or as built logged (verbose only).
void App_CopyBuiltTables();
void App_ReportUnsetEntries();

// Presentation.
void Present_ShowFrame(const SRunnerFrame* frame);
// Forgets that the last picture was a side-by-side pair (a new video device shows a single picture first).
void Present_ClearSideBySide();
// A script's picture aspect, width over height (0: none); cleared for every new title.
void Present_SetAspectOverride(f64 aspect);
// The emulated picture's rectangle {x, y, w, h} in back-buffer pixels; false without a video device or picture.
bool Present_GetPictureRect(f32 rect[4]);
// One host frame of the overlay alone (no picture), for work that blocks the main thread and shows progress.
void Present_StatusFrame();
void Present_RenderFrame();

// VR (korvane_dev_vr.cpp): the main loop switches VR to follow "EnableVR"; while it runs, presentation hands
// each frame's pictures to the VR plug-in and has it render, submit and update its poses every host frame.
void App_FollowVrSetting();
void App_VrSetEyeImages(const SRunnerFrame* frame);
void App_VrRenderEyes(u32 pictureWidth, u32 pictureHeight);

// The status overlay (korvane_dev_overlay.cpp): the program's notices drawn with the string table's font
// between the video plug-in's BeginOverlay and EndOverlay. The overlay is installed at start-up.
struct SPluginInterface;
void App_InstallOverlay();
// Gives the overlay menu's enable rules the running program's state.
void App_InstallMenuHost();
// The UI manager on the current string table: at start-up, and after a new string table (reopen: the menu
// opens at once, without the intro). Freed at shutdown.
void App_CreateUi(bool reopen);
// The date theme chosen at start-up (the intro reads it).
extern u32 g_dateTheme;
void App_FreeUi();
// The menu at start-up without software: with an auto-state kept from the last run it asks whether to go on
// from there.
void App_OpenStartMenu(bool autoState);
// The display's refresh rate does not suit the machine: a prompt over the open menu, else a notice.
void App_WarnLowRefreshRate();
// Opens the menu over the running software (held once the frame that opened it was presented).
void App_OpenMenu();
// Netplay: the program's answers installed for the session; the mode step once at start-up (after the
// command line and the software it names) and at every turn; the chat line's text entry.
void App_InstallNetplay();
void App_NetplayStart();
void App_NetplayTurn();
void App_OpenChatPrompt();
// The turn's menu input (under the runner's machine lock): the closed signal and the UI's emulator functions.
void App_UiInputTurn(u32* closed, u64* functions, bool inputActive);
// The menu pause: true when the machine is to be held after this turn's frame was presented (which the turn
// then tells with what this answered); a closed menu lets the machine run again.
bool App_MenuPauseTurn();
void App_MenuPauseFrameShown(bool take);
// The end of the turn: the typed characters were the UI's for this turn.
void App_UiTurnEnd();
// The UI's textures: released before the video device closes, made again once a new one is up.
void App_ReleaseUiTextures();
void App_LoadUiTextures();
void Present_DrawStatusOverlay(SPluginInterface* video, f64 timeMs);
