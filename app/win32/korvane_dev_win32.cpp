// KorvaneDev: the Windows program. Entry and start-up, re-initialisation and release; the window procedure, the
// main loop and presentation live beside it (korvane_dev.h).
#include <windows.h>
#include <commdlg.h>
#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/calendar.h"
#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/paths.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/runner.h"
#include "app/save_data.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/title_switch.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_audio.h"
#include "app/win32/korvane_dev_debug.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_loop.h"
#include "app/win32/korvane_dev_menu_host.h"
#include "app/win32/korvane_dev_neighbours.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_plugin_window.h"
#include "app/win32/korvane_dev_scripts.h"
#include "app/win32/korvane_dev_tables.h"
#include "app/window_input.h"
#include "app/win32/resource.h"
#include "audio/audio_out.h"
#include "audio/fft.h"
#include "app/win32/states_input_win32.h"
#include "core/archive.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "ui/strings.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "net/frame_hooks.h"
#include "net/netplay.h"
#include "net/rewind_ring.h"

// Brings the program up, rebuilds its devices and takes it down again. wWinMain installs the
// hooks, creates the window and calls App_Init, which reads the command line, has App_Reinitialize
// open the plug-ins, creates the UI and runner and opens the software named, if there is one; the
// main loop follows. App_Reinitialize serves start-up, restart and release through its two flags,
// and App_Shutdown uses it for the last. The globals here are shared with the other program files,
// and the input ones are also read by the runner thread. The order of steps matters throughout,
// because textures depend on the video device and the runner's hooks on the netplay objects.
wchar_t g_title[100];
wchar_t g_className[100];
HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;
bool g_quit = false;
bool g_screenshotRequest = false;
bool g_exitAfterScreenshot = false;
bool g_quitPosted = false;
std::atomic<s32> g_restartLevel{0};
bool g_recreatingWindow = false;
bool g_devMode = false;
f64 g_turnSumMs = 0.0;
u64 g_turns = 0;

namespace {
constexpr u32 kTurnSteps = 2000;  // 0.1 ms each; the last holds every longer turn
u32 g_turnLengths[kTurnSteps] = {};
}  // namespace

// Files a turn length under its tenth of a millisecond: 16.67 ms is step 166.7 and counts in slot
// 166. Zero and negative lengths go to slot 0, and lengths from 199.9 ms up share slot 1999, so
// the index stays inside the table.
void App_CountTurnLength(f64 ms) {
    const f64 step = ms * 10.0;
    g_turnLengths[step <= 0.0 ? 0 : step >= kTurnSteps - 1 ? kTurnSteps - 1 : static_cast<u32>(step)]++;
}

// Walks the histogram until half the turns have been passed and answers the middle of that slot,
// so slot 166 reads as 16.65 ms. This needs no list of turn lengths, at the price of 0.1 ms
// resolution. With an even count it is the lower of the two middle turns.
f64 App_TurnMedianMs() {
    u64 total = 0;
    for (u32 n : g_turnLengths) total += n;
    u64 seen = 0;
    for (u32 i = 0; i < kTurnSteps; i++) {
        seen += g_turnLengths[i];
        // The test on total keeps an empty table from answering 0.05 ms from its first slot; it
        // falls through to 0 instead.
        if (seen * 2 >= total && total) return (i + 0.5) / 10.0;
    }
    return 0.0;
}
u64 g_framesShown = 0;
// Guards g_keyState, g_keyStateValid and g_mouse: the main thread and window plug-ins fill them,
// and the runner thread's PollKeyboard reads the key state.
std::mutex g_inputLock;
u8 g_keyState[256];
bool g_keyStateValid = false;
SWindowMouseState g_mouse;
s32 g_wheelDelta = 0;
bool g_inputFocused = false;
bool g_deviceRefreshRequest = false;
u32 g_scriptsRebuilt = 0;

u32 g_dateTheme = 0;

// Without a string table the key itself comes back, so callers still have something to show.
const wchar_t* Localise(const wchar_t* key) { return g_strings ? g_strings->GetString(key, true) : key; }

namespace {

const wchar_t kSingleInstanceMutex[] = L"ferngrotto.korvane.mutex";
const wchar_t kBrokenText[] =
    L"Everything is broken, even the localization system failed to initialize. I'm sorry this fate has befallen "
    L"you. Enable logging and check the log for details.";

bool g_shutDown = false;
// Indexed by virtual-key code; 0 marks a key that stands for no pad button.
u32 g_keyPadTable[256];
HANDLE g_singleInstance = nullptr;
HANDLE g_console = nullptr;

// The program's emulation runner and the control handed out for it. The runner is made at start-up and goes at
// shutdown, both here; the control lives as long as the program and follows the runner's slot.
class CProgramRunner {
public:
    CKorvaneEmuRunner* Get() const { return m_runner; }
    IRunnerControl& Control() { return *m_control; }
    // Replaces an existing runner, which is stopped and freed first. The hooks are set under the
    // machine lock, since the runner reads them while it steps the machine. hookContext points
    // into the netplay object, so that object has to outlast the runner.
    CKorvaneEmuRunner* Create(FnRunnerPollInput poll) {
        Destroy();
        m_runner = new CKorvaneEmuRunner(8.0, 2);
        SKorvLockGuard lock(&m_runner->machineLock);
        m_runner->pollInput = poll;
        m_runner->frameStartHook = Net_OnFrameStart;
        m_runner->frameEndHook = Net_OnFrameEnd;
        m_runner->hookContext = App_Netplay()->FrameContext();
        return m_runner;
    }
    // Does nothing without a runner, so it can be called twice. Stop comes before the free so that
    // the thread is done with the object, and the slot is then nulled, which the control sees.
    void Destroy() {
        if (!m_runner) return;
        m_runner->Stop();
        Runner_Free(m_runner);
        m_runner = nullptr;
    }

private:
    CKorvaneEmuRunner* m_runner = nullptr;
    // Declared after m_runner and built from that member's address rather than its value. Create
    // and Destroy can therefore change the runner without making a new control, but this object
    // must stay where it is in memory.
    const std::unique_ptr<IRunnerControl> m_control = Runner_MakeControl(&m_runner);
};
CProgramRunner g_programRunner;

// Dialog services over Win32: unattended runs (KORVANE_UNATTENDED set) only log.
class CWin32Dialogs final : public IAppDialogs {
public:
    s32 Show(const wchar_t* text, u32 kind) override {
        wchar_t flag[8];
        // A buffer of 8 is enough for the test: a longer value gives back the size it needs, which
        // is also above 0.
        if (GetEnvironmentVariableW(L"KORVANE_UNATTENDED", flag, 8) > 0) return IAppDialogs::Show(text, kind);
        UINT type = MB_OK;
        if (kind & kDialog_Error) type |= MB_ICONERROR;
        // Assigns rather than adds, so a question drops the OK button and an error icon set above;
        // MessageBoxW then answers IDYES or IDNO.
        if (kind & kDialog_Question) type = MB_YESNO | MB_ICONQUESTION;
        if (kind & kDialog_Info) type |= MB_ICONINFORMATION;
        return MessageBoxW(g_mainWindow, text, nullptr, type);
    }
    bool ChooseFile(u32 kind, const wchar_t* filter, const wchar_t* defaultExt, std::wstring* path) override {
        wchar_t buffer[4096] = {};
        if (GetEnvironmentVariableW(L"KORVANE_UNATTENDED", buffer, 8) > 0) {
            // Unattended runs take the answer left in the environment (by the tests), or choose none.
            const wchar_t* name = kind == kFileDialog_Save ? L"KORVANE_ANSWER_SAVE_FILE" : L"KORVANE_ANSWER_OPEN_FILE";
            const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
            // 0 means that the variable is unset or empty, and 4096 or more that the path did not
            // fit and the buffer holds no usable answer. Both are left to the base class.
            if (n == 0 || n >= 4096) return IAppDialogs::ChooseFile(kind, filter, defaultExt, path);
            Log_PrintW(kLog_Info, L"File chooser answered from %ls: %ls\n", name, buffer);
            *path = buffer;
            return true;
        }
        // The dialog takes the buffer's first text as its suggested file name, so it starts empty.
        buffer[0] = 0;
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = g_mainWindow;
        // Passed through as it is: pairs of null-terminated strings with one more null at the end.
        // The literals used by callers get that last null from the compiler.
        ofn.lpstrFilter = filter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = 4096;
        ofn.lpstrDefExt = defaultExt;
        if (kind == kFileDialog_Save) ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        if (!GetOpenFileNameW(&ofn) || buffer[0] == 0) return false;
        *path = buffer;
        return true;
    }
};
CWin32Dialogs g_win32Dialogs;

// Level 1 prints in yellow, 2 in red and the rest in plain white. The colour is set at the start
// of each text, so it does not need to be put back at the end.
void ConsoleLogSink(s32 level, const char* prefix, const char* text) {
    if (!g_console) return;
    const char* colour = level == 1 ? "\x1b[1;33m" : level == 2 ? "\x1b[1;31m" : "\x1b[0;37m";
    char buffer[4096];
    const int n = std::snprintf(buffer, sizeof(buffer), "%s%s%s", colour, prefix ? prefix : "", text ? text : "");
    if (n <= 0) return;
    DWORD written = 0;
    // snprintf answers the length the whole text would have had. For 5000 characters it cut the
    // text to fit, and the clamp writes the 4095 that are really in the buffer.
    WriteConsoleA(g_console, buffer, static_cast<DWORD>(std::min<int>(n, sizeof(buffer) - 1)), &written, nullptr);
}

void OpenConsole() {
    if (!AllocConsole()) return;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    // Set before the sink is installed, because the sink drops text while there is no console
    // handle.
    g_console = out;
    SetConsoleMode(out, 7);
    Log_SetSink(ConsoleLogSink);
    Log_SetVerbose(true);
}

// Answers whether this process may go on. A second instance always gets false: with software
// named, it first passes the path to the running one through WM_COPYDATA, and without it, it just
// ends. The mutex handle is kept open until App_Shutdown, as the name exists only while a handle
// to it does.
bool SingleInstance(const std::wstring& software) {
    g_singleInstance = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
    // Read straight after CreateMutexW, which succeeds in both cases; another system call in
    // between could replace the code.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    if (software.empty()) return false;
    // This process's own window has the same class and title, so it has to go first or FindWindowW
    // could find it instead of the other instance's.
    if (g_mainWindow) {
        DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
    }
    HWND first = FindWindowW(g_className, g_title);
    if (!first) return false;
    COPYDATASTRUCT data;
    data.dwData = kHandOverCopyData;
    // Counted in bytes with the terminating null: a path of 10 characters gives (10 + 1) * 2 = 22.
    data.cbData = static_cast<DWORD>((software.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(software.c_str());
    Log_PrintW(kLog_Info, L"Handing %ls to the running instance.\n", software.c_str());
    // SendMessageW returns once the receiver has handled the message, so software's text stays
    // valid for as long as the receiver reads it.
    SendMessageW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return false;
}

// Letters and digits are written as characters because their virtual-key codes equal the ASCII
// codes. Each key owns one bit, so PollKeyboard can OR them: Q with the up arrow gives 0x1 | 0x4 =
// 0x5.
void FillKeyPadTable() {
    std::fill(std::begin(g_keyPadTable), std::end(g_keyPadTable), 0u);
    const struct {
        int key;
        u32 mask;
    } keys[] = {{'Q', 0x1},      {'D', 0x2},      {VK_UP, 0x4},     {VK_DOWN, 0x8},   {VK_LEFT, 0x10},
                {VK_RIGHT, 0x20}, {'S', 0x40},     {'O', 0x80},      {'7', 0x100},     {'4', 0x200},
                {'1', 0x400},    {'A', 0x800},    {'0', 0x1000},    {'8', 0x2000},    {'5', 0x4000},
                {'2', 0x8000},   {'W', 0x10000},  {'P', 0x20000},   {'9', 0x40000},   {'6', 0x80000},
                {'3', 0x100000}};
    for (const auto& k : keys) g_keyPadTable[k.key] = k.mask;
}

// Tries the entry in Shcore first and turns to the older User32 one only where Shcore or its entry
// is missing. Both are looked up at run time, so the program also starts on systems that lack
// them. It has to run before the main window is created.
void SetDpiAwareness() {
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        typedef HRESULT(WINAPI * FnSetAwareness)(int);
        auto fn = reinterpret_cast<FnSetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (fn) {
            fn(2);
            FreeLibrary(shcore);
            return;
        }
        FreeLibrary(shcore);
    }
    if (HMODULE user = LoadLibraryW(L"User32.dll")) {
        typedef BOOL(WINAPI * FnSetAware)();
        auto fn = reinterpret_cast<FnSetAware>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware")));
        if (fn) fn();
        FreeLibrary(user);
    }
}

// The input poll of the runner thread: pad 1 from the keyboard while the window has the focus.
u32 PollKeyboard(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem*, void*) {
    // The key state the last turn read on the main thread (one call there instead of a query per key here).
    u32 buttons = 0;
    {
        std::lock_guard<std::mutex> lock(g_inputLock);
        // Without a valid key state no button is set, so keys held at that moment read as released
        // instead of sticking. Bit 0x80 is the "down" bit of a key state byte.
        if (g_keyStateValid)
            for (int k = 0; k < 256; k++)
                if (g_keyPadTable[k] && (g_keyState[k] & 0x80)) buttons |= g_keyPadTable[k];
    }
    pads[0].buttons = buttons;
    pads[0].type = kPadType_Standard;
    return 1;
}

// ---- Re-initialisation and release ----

// Every setting changed while the program ran, the window position and the plug-in names written back
// when a configured plug-in fell back to the default. The file is replaced only once it is complete.
void SaveConfiguration() {
    if (!g_currentConfig) return;
    if (g_currentConfig->Save())
        Log_PrintW(kLog_Info, L"Configuration saved: %ls\n", g_currentConfig->path.c_str());
}

}  // namespace

// With start false it only tears down, as App_Shutdown needs; with start alone it closes and
// reopens the plug-ins; with full as well it also reads the configuration, sets the display and
// starts the script host. A device that fails to open does not make it answer false: that shows in
// g_pluginSetup, which wWinMain checks.
bool App_Reinitialize(bool start, bool full) {
    // Tear-down: every plug-in kind closed (the plug-ins stay loaded), the FFT buffers freed.
    Plugin_InitInput(false);
    Plugin_InitAudio(false);
    // The font's textures go before the device that made them.
    App_ReleaseUiTextures();
    if (g_strings) g_strings->ReleaseFontTextures();
    Plugin_InitVideo(false);
    App_ForgetPluginWindow(start);
    Fft_FreeBuffers();
    if (!start) return true;

    App_SetUpUserData();
    if (full) {
        Log_Print(kLog_Info, "Start-up: reading the configuration.\n");
        Cfg_LoadMain();
        // Where a user's files are: the configuration, and the folder of states, movies, screenshots and saves.
        Log_PrintW(kLog_Info, L"Start-up: configuration %ls; user data (states, movies, screenshots, saves) in %ls.\n",
                   g_currentConfig ? g_currentConfig->path.c_str() : L"(none)", App_GetUserDataDirectory().c_str());
        // After the configuration is loaded, so that the command line wins over it, and before the
        // display mode is applied, so that the mode sees the overrides.
        App_ApplyCmdOverrides();
        App_EnumerateDisplays();
        App_ApplyDisplayMode();
    }
    Log_Print(kLog_Info, "%s: loading plug-ins.\n", full ? "Start-up" : "Restart");
    Plugin_LoadCorePlugins();
    // The screen-effect manager exists before the video device, which loads the configured effect.
    Fx_InstallEffectManager();
    Plugin_InitVideo(true);
    App_LoadUiTextures();
    Log_Print(kLog_Info, "%s: video %s.\n", full ? "Start-up" : "Restart", g_pluginSetup.videoUp ? "up" : "failed");
    // On the first start g_strings is still null, since App_Init loads the table later; this step
    // serves a restart, where the table outlived the device that held its textures.
    if (g_strings) g_strings->CreateFontTextures();
    Plugin_InitAudio(true);
    Log_Print(kLog_Info, "%s: audio %s.\n", full ? "Start-up" : "Restart", g_pluginSetup.audioOpen ? "open" : "failed");
    Plugin_InitInput(true);
    Log_Print(kLog_Info, "%s: input %s.\n", full ? "Start-up" : "Restart", g_pluginSetup.inputOpen ? "open" : "failed");
    if (full) {
        StatesInput_InputOpened();
        App_StartScriptHost();
    }
    if (Plugin_AdoptPluginWindow()) App_EnumerateDisplays();
    // Comes after a plug-in's window may have been adopted, because the viewport is sized from the
    // client area of g_mainWindow.
    if (SPluginInterface* video = Plugin_GetVideo()) g_pluginShell.sizeViewport(video);
    StatesInput_CheckBindingFormat();
    return true;
}

// Loads the table named in the configuration from the Strings folder. If it holds no text, the
// setting is put back to strings_en.txt and the function calls itself once more. When the default
// file is the one that failed, it stops there and leaves an empty table, which is why callers also
// look at Count.
void App_LoadStrings() {
    const wchar_t* setting = L"strings_en.txt";
    Cfg_GetString(&setting, g_currentConfig ? g_currentConfig->document : nullptr, "StringsPath", L"strings_en.txt");
    const std::wstring name = setting ? setting : L"strings_en.txt";
    const std::wstring path = L"Strings/" + name;
    // The new table is in place before the old one (and its textures) goes.
    CKorvaneStrings* previous = g_strings;
    g_strings = new CKorvaneStrings(path.c_str());
    delete previous;
    if (!g_strings->HasText()) {
        Log_PrintW(kLog_Error, L"Failed to load strings: %ls\n", path.c_str());
        if (name != L"strings_en.txt") {
            Cfg_SetString(g_currentConfig ? g_currentConfig->document : nullptr, "StringsPath", L"strings_en.txt");
            App_LoadStrings();
        }
    }
}


// Runs once; later calls return at the flag. The order follows who uses what: the configuration is
// saved first, netplay and the runner stop next, then what the runner's thread used is freed, then
// the plug-ins are closed, and the log file is closed last so that the steps before it can still
// write to it.
void App_Shutdown() {
    if (g_shutDown) return;
    g_shutDown = true;
    Log_Print(kLog_Info, "Shutting down.\n");
    App_RestoreDesktopMode();
    StatesInput_Shutdown();
    App_StopScriptWatch();
    // The configuration is saved while the runner still holds the running software.
    SaveConfiguration();
    App_Netplay()->EndSession();
    App_Netplay()->RequestedMode() = 0;
    App_Netplay()->ActiveMode() = 0;
    // The runner's frame hooks and its rewind poll reach into netplay and its ring, so its thread
    // has to end before the ring is freed below. The session's own pointer is cleared straight
    // after for the same reason.
    g_programRunner.Destroy();
    g_session.runner = nullptr;
    App_Netplay()->Ring().Free();
    App_ReleaseDebugger();
    // The sink goes once the runner thread that calls it has stopped.
    App_FreeAudioSink();
    // Pending save data is written, not dropped.
    SaveData_WritePending(1e300);
    SaveData_Reset();
    App_FreeScriptHost();
    // Closes the plug-ins and releases the font textures, so both the loader and g_strings must
    // still exist here; they are deleted below.
    App_Reinitialize(false, false);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    App_ReleaseHostAudio();
    Audio_CloseDacDump();
    Arc_UnmountAll();
    App_FreeUi();
    delete g_strings;
    g_strings = nullptr;
    // The mean divides by g_turns - 1, so at least two turns are needed.
    if (g_turns > 1)
        Log_Print(kLog_Info, "Turn pacing: %llu turns, %.3f ms mean, %.1f ms median, %llu frames shown.\n",
                  static_cast<unsigned long long>(g_turns), g_turnSumMs / static_cast<f64>(g_turns - 1),
                  App_TurnMedianMs(), static_cast<unsigned long long>(g_framesShown));
    if (g_singleInstance) {
        CloseHandle(g_singleInstance);
        g_singleInstance = nullptr;
    }
    Log_Print(kLog_Info, "Shut down.\n");
    Log_CloseFile();
}

namespace {

// The joysticks present at start go to the first players without a controller ("AutoAssign").
void AutoAssignJoysticks() {
    if (SLoadedPlugin* input = Plugin_GetByKind(kPluginKind_Input)) Plugin_AutoAssignJoysticks(&input->record);
}

// Answers false when the program should end without a message, for instance when the command line
// is refused. A device that failed to open still gives true and is reported by wWinMain.
bool App_Init() {
    g_session.cartPath.clear();
    g_session.discPath.clear();
    g_session.gameId = g_session.discId = 0;
    g_cmdOptions.fullSpeed = false;
    Log_SetFileName(L"debug_log.txt");
    if (!App_ParseCommandLine()) return false;
    App_ApplyDiscOptions();
    Log_Print(kLog_Info, "Start-up: command line read (%u tokens).\n", static_cast<unsigned>(g_appArgs.size()));

    std::wstring dllDir = File_GetExeDir();
    if (!dllDir.empty() && dllDir.back() != L'\\' && dllDir.back() != L'/') dllDir += L'\\';
    dllDir += L"Data\\ThirdParty\\bin";
    // Set before the plug-ins are loaded, so that libraries they depend on are found in this
    // folder.
    SetDllDirectoryW(dllDir.c_str());

    g_devMode = true;
    Log_Print(kLog_Info, "Developer mode enabled.\n");
    if (g_pluginCmdOptions.noDeviceChange) Log_Print(kLog_Info, "Ignoring DEVICECHANGE messages.\n");
    if (g_cmdOptions.fullDevRefresh) Log_Print(kLog_Info, "Full device refresh mode enabled.\n");

    Fx_InstallEffectManager();
    delete g_pluginLoader;
    g_pluginLoader = new CKorvanePluginLoader();
    if (!App_Reinitialize(true, true)) return false;
    App_LoadStrings();
    App_CreateUi(false);
    Log_Print(kLog_Info, "Start-up: string table holds %u entries.\n",
              static_cast<unsigned>(g_strings ? g_strings->Count() : 0));

    // Made after the plug-ins and the UI, and before software is opened, which needs it. The
    // session, the audio sink and the state input then share this one pointer.
    CKorvaneEmuRunner* runner = g_programRunner.Create(PollKeyboard);
    g_session.runner = runner;
    App_CreateAudioSink(runner);
    StatesInput_AttachRunner(runner);
    Log_Print(kLog_Info, "Start-up: emulation runner created.\n");

    if (!g_appArgs.empty()) {
        const std::wstring& token = g_appArgs[0];
        // The two prefixes are 13 characters long and compared without regard to case. Such names
        // stand for no file on disk, so they skip the File_Exists test.
        const bool usable = _wcsnicmp(token.c_str(), L"*VirtualCart_", 13) == 0 ||
                            _wcsnicmp(token.c_str(), L"*VirtualDisc_", 13) == 0 || File_Exists(token.c_str());
        if (usable && Session_OpenSoftware(token.c_str())) {
            Log_PrintW(kLog_Info, L"Start-up: opened %ls.\n", token.c_str());
            // The conditions run from left to right: playback is started only when asked for, and
            // the exit is armed only if it did start.
            if (g_cmdOptions.playMovie && g_shellNeighbours.states->StartPlayback() && g_cmdOptions.playbackExit)
                g_exitAfterScreenshot = true;
            AutoAssignJoysticks();
            App_NetplayStart();
            return true;
        }
        // An option in the software's place ("KorvaneDev -logging") names no file; anything else that did not
        // open is said, with its path, in the log and on screen.
        if (usable || (!token.empty() && token[0] != L'-')) App_NotifyOpenFailed(token);
    }
    // Reached without software, or when it could not be opened: the menu comes up instead, and the
    // last two steps are the same as on the path above.
    App_OpenStartMenu(g_shellNeighbours.states->HasAutoState());
    AutoAssignJoysticks();
    App_NetplayStart();
    return true;
}

// Fills the tables through which shared code reaches this program. The window, string and setting
// hooks read the globals when called, so a window or table replaced later is picked up without
// installing them again. It must run before App_Init, whose command-line parsing and plug-in
// loading depend on these hooks.
void InstallShellHooks() {
    g_pluginShell.mainWindow = []() -> HWND { return g_mainWindow; };
    g_pluginShell.moduleInstance = []() -> HINSTANCE { return g_instance; };
    g_pluginShell.timeMs = [] { return App_GetTimeMs(); };
    g_pluginShell.hasStrings = [] { return g_strings != nullptr && g_strings->Count() > 0; };
    g_pluginShell.sizeViewport = [](SPluginInterface* video) {
        if (!video || !video->SetViewport || !g_mainWindow) return;
        RECT r;
        GetClientRect(g_mainWindow, &r);
        // A minimised window has an empty client area; the viewport is kept at 1 by 1 or more.
        const s32 w = std::max<s32>(1, r.right - r.left), h = std::max<s32>(1, r.bottom - r.top);
        // Vertical sync is left off at full speed, as waiting for the display would hold the speed
        // down.
        video->SetViewport(0.0f, 0.0f, w, h, 1.0f, 1.0f, !g_cmdOptions.fullSpeed && g_settings.Video.VSync != 0);
    };
    // Static so that the pointer handed out outlives the call. It holds until the next call, which
    // assigns the string anew.
    static std::wstring userData;
    g_pluginShell.userDataDir = []() -> const wchar_t* {
        userData = App_GetUserDataDirectory();
        return userData.c_str();
    };
    g_pluginShell.releaseDisplayPowerRequest = [] { App_SetPowerRequest(false); };
    g_pluginShell.localise = [](const char* key) -> const wchar_t* {
        return g_strings && key ? g_strings->FindUtf8(key) : nullptr;
    };
    g_pluginShell.registerDeviceNotification = [](HWND window) -> void* {
        if (!window) return nullptr;
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        return RegisterDeviceNotificationW(window, &filter,
                                           DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    };
    g_pluginShell.unregisterDeviceNotification = [](void* handle) {
        if (handle) UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(handle));
    };
    g_pluginShell.addMouseMotion = [](s32 dx, s32 dy, s32 buttons) {
        // A window plug-in that pumps its own window reports motion here instead of WM_MOUSEMOVE.
        std::lock_guard<std::mutex> lock(g_inputLock);
        // The sums keep raw pixels for the mouse's touch point, while motionX and motionY get the
        // sensitivity: at 30 a move of 5 adds 5 to sumDx and 10 to motionX. sumButtons collects
        // presses, so one released again before the turn is still seen.
        g_mouse.sumDx += dx;
        g_mouse.sumDy += dy;
        g_mouse.buttons = static_cast<u32>(buttons);
        g_mouse.sumButtons |= static_cast<u32>(buttons);
        const f32 scale = g_settings.Input.MouseSens / 15.0f;
        g_mouse.motionX += static_cast<f32>(dx) * scale;
        g_mouse.motionY += static_cast<f32>(dy) * scale;
    };
    g_pluginShell.findConfiguredDisplay = App_FindConfiguredDisplay;
    App_InstallPluginWindowHooks();
    g_inputPoll.hooks.rewindRing = [](SJaguarPadInput* pads, u32 count, bool rewinding) {
        return App_Netplay()->Ring().PollInput(pads, count, rewinding);
    };
    g_cmdLineHooks.openConsole = OpenConsole;
    g_cmdLineHooks.singleInstance = SingleInstance;
    g_shellNeighbours.dialogs = &g_win32Dialogs;
    App_InstallAudioPath();
    StatesInput_Install();
    App_InstallDebugger();
    App_InstallOverlay();
    App_InstallScriptEvents();
    App_InstallProgramNeighbours();
    App_InstallMenuHost();
    App_InstallNetplay();
    App_InstallTitleSwitch();
}

}  // namespace

// Sets up what the window needs, creates it, then starts the program. The title and class name are
// loaded first, since registering the class, creating the window and finding another instance all
// use them.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine, int) {
    g_instance = instance;
    App_CopyBuiltTables();
    LoadStringW(instance, IDS_APP_TITLE, g_title, 100);
    LoadStringW(instance, IDC_KORVANE, g_className, 100);
    InstallShellHooks();

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = App_WndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_KORVANE));
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = g_className;
    RegisterClassExW(&wc);

    FillKeyPadTable();
    StatesInput_SetKeyTable(g_keyPadTable);
    SetDpiAwareness();
    App_SplitCommandLine(commandLine);

    SYSTEMTIME utc;
    GetSystemTime(&utc);
    {
        // Unattended runs (the tests) may give the day the theme is chosen for as "YYYY-MM-DD".
        wchar_t day[16];
        int y = 0, m = 0, d = 0;
        const bool unattended = GetEnvironmentVariableW(L"KORVANE_UNATTENDED", day, 8) > 0;
        const DWORD n = unattended ? GetEnvironmentVariableW(L"KORVANE_THEME_DATE", day, 16) : 0;
        // A length of 16 or more means the value did not fit in day and nothing was copied. The
        // range checks keep a malformed date from replacing the system's; "2024-13-01" is refused
        // for its month.
        if (n > 0 && n < 16 &&
            swscanf(day, L"%4d-%2d-%2d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31 && y > 1582) {
            utc.wYear = static_cast<WORD>(y);
            utc.wMonth = static_cast<WORD>(m);
            utc.wDay = static_cast<WORD>(d);
        }
    }
    g_dateTheme = App_DateTheme(utc.wDay, utc.wMonth, utc.wYear);

    g_mainWindow = App_CreateMainWindow();
    if (!g_mainWindow) return 0;
    if (!App_Init()) {
        // The window may already be gone: SingleInstance destroys it when handing software to
        // another instance.
        if (g_mainWindow) DestroyWindow(g_mainWindow);
        g_mainWindow = nullptr;
        return 0;
    }
    g_quit = false;
    // App_Init can succeed with a device missing, so the three plug-in kinds and the string table
    // are checked here.
    const bool failed = !g_pluginSetup.videoUp || !g_pluginSetup.audioOpen || !g_pluginSetup.inputOpen || !g_strings;
    if (failed) {
        // The message is localised only if the table has entries; otherwise the built-in English
        // text is used.
        const wchar_t* text = g_strings && g_strings->Count() > 0 ? Localise(L"STR_TERRIBLETRAGEDY") : kBrokenText;
        Log_PrintW(kLog_Error, L"Start-up failed: %ls\n", text);
        g_shellNeighbours.dialogs->Show(text, kDialog_Error);
        g_quit = true;
        App_CloseMainWindow();
    } else {
        if (g_devMode) App_StartScriptWatch();
        App_ReportUnsetEntries();
        Log_Print(kLog_Info, "Start-up: entering the main loop (date theme %u).\n", g_dateTheme);
    }
    // Entered after a failed start too, with g_quit already set and the window being closed.
    const int code = App_RunMainLoop();
    UnregisterClassW(g_className, instance);
    return code;
}

// Null before App_Init has made the runner and after App_Shutdown; callers have to check.
CKorvaneEmuRunner* App_Runner() { return g_programRunner.Get(); }

// Can be called at any time in the run, with or without a runner; the view's exists flag tells
// which it is.
IRunnerControl& App_RunnerControl() { return g_programRunner.Control(); }
