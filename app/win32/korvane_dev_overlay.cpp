// KorvaneDev's status overlay: the program's notices drawn through the video plug-in's overlay slots with the
// string table's distance-field font.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/input/input_poll.h"
#include "app/input/touch_input.h"
#include "app/neighbours.h"
#include "app/runner.h"
#include "app/runner_menu_hold.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_neighbours.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_touch.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/frame_hooks.h"
#include "net/netplay.h"
#include "script/vm.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// Fast forward or rewind running while its key is held: the same line as for a switch that is on, so a held
// key shows as plainly as the menu's switch. Empty while neither runs.
u32 FormatSpeedHeldStatus(wchar_t* out) {
    return Net_FormatSpeedStatus(out, App_Netplay()->Host(), g_inputPoll.fastForward.load(),
                                 g_inputPoll.rewinding.load());
}

// The overlay is the UI manager's: notices, the menu and its prompts, the text entry and the pad overlay.
class CProgramOverlay final : public IAppOverlay {
public:
    void OpenMenu() override { App_OpenMenu(); }
    void Notify(const std::wstring& text) override {
        if (g_ui)
            Ui_NotifyText(text.c_str());
        else
            IAppOverlay::Notify(text);
    }
    void OpenChatPrompt() override { App_OpenChatPrompt(); }
    void TogglePadOverlay() override {
        if (!g_ui) return;
        g_ui->padOverlayShown ^= 1;
        Log_Print(kLog_Info, "Pad overlay %s.\n", g_ui->padOverlayShown ? "shown" : "hidden");
    }
    void Draw(SPluginInterface* video, f64 timeMs) override {
        if (!g_ui) return;
        g_ui->video = video;
        g_ui->DrawFrame(video, g_strings, timeMs);
        // The status line: the frame time while it is shown (developer mode, software loaded), else a speed
        // toggle that is on.
        if (g_settings.DevMode.FTDisp == 1 && g_devMode && App_RunnerControl().View().softwareLoaded) {
            if (Net_LastFrameTimeMs() > 0.0)
                g_ui->ShowStatusLabel([](wchar_t* out, CKorvaneUIManager*, void*) { Net_FormatFrameTime(out); });
        } else {
            wchar_t probe[4096];
            if (Net_FormatSpeedToggleStatus(probe, App_Netplay()->Host()) != 0)
                g_ui->ShowStatusLabel([](wchar_t* out, CKorvaneUIManager*, void*) {
                    Net_FormatSpeedToggleStatus(out, App_Netplay()->Host());
                });
            else if (FormatSpeedHeldStatus(probe) != 0)
                g_ui->ShowStatusLabel([](wchar_t* out, CKorvaneUIManager*, void*) { FormatSpeedHeldStatus(out); });
        }
    }
};
CProgramOverlay g_programOverlay;

// What the session and the rest of the shell's core reach of the UI.
class CProgramUiNotices final : public IAppUiNotices {
public:
    bool Exists() override { return g_ui != nullptr; }
    void Notify(const wchar_t* text) override { Ui_NotifyText(text); }
    std::wstring Localise(const wchar_t* key) override { return ::Localise(key); }
    void SoftwareLoaded(const wchar_t* path) override {
        if (g_ui) g_ui->LoadGameImages(path);
    }
};
CProgramUiNotices g_programUiNotices;

// What the configuration's title switch and the script host reach of the UI.
class CProgramCfgUi final : public ICfgUi {
public:
    bool Exists() override { return g_ui != nullptr; }
    void LoadGameImages(const wchar_t* path) override {
        if (g_ui) g_ui->LoadGameImages(path);
    }
    void Notify(const wchar_t* text) override { g_shellNeighbours.overlay->Notify(text ? text : L""); }
    const wchar_t* Localise(const char* key) override { return g_pluginShell.localise(key); }
};
CProgramCfgUi g_programCfgUi;

// The machine is held while the menu is open (after the frame that opened it was presented).
CMenuRunnerHold g_menuHold;

}  // namespace

void App_InstallOverlay() {
    g_shellNeighbours.overlay = &g_programOverlay;
    g_appNeighbours.ui = &g_programUiNotices;
    g_pluginShell.hasUi = [] { return g_ui != nullptr; };
    Cfg_SetUi(&g_programCfgUi);
    g_pluginShell.uiNotify = [](const wchar_t* text) { Ui_NotifyText(text); };
    g_pluginShell.uiQueueText = [](const wchar_t* units, u32 count) {
        if (g_ui && units) g_ui->textInputQueue.insert(g_ui->textInputQueue.end(), units, units + count);
    };
    g_pluginShell.uiDrawBackground = [](SPluginInterface* video) {
        if (g_ui) g_ui->DrawBackground(video);
    };
    App_InstallTouchHooks();
}

void App_CreateUi(bool reopen) {
    CKorvaneUIManager* ui = new CKorvaneUIManager(g_strings);
    ui->runner = &App_RunnerControl();
    ui->dateTheme = g_dateTheme;
    Ui_ReplaceManager(ui);
    if (reopen) {
        // A new language leaves the menu open without the intro.
        {
            SKorvLockGuard g(&g_inputPoll.lock);
            g_inputPoll.textEntryOpen = false;
            g_inputPoll.netKeepsRunning = false;
        }
        ui->stateFlags |= kUiState_NoIntro;
        App_OpenMenu();
    }
}

void App_FreeUi() { Ui_ReplaceManager(nullptr); }

namespace {

// Only the start without software opens the menu with the intro; every other opening skips it.
void OpenMenu(bool intro) {
    if (!g_ui || g_ui->MenuShown()) return;
    // A netplay session whose peers keep running is not paused by the menu.
    g_menuHold.MenuOpened(&App_RunnerControl(), App_Netplay()->KeepsRunningUnfocused());
    if (!intro) g_ui->stateFlags |= kUiState_NoIntro;
    g_ui->OpenMenu();
}

}  // namespace

void App_OpenMenu() { OpenMenu(false); }

namespace {

// The answer to the start-up question whether to go on from the auto-state.
bool OnAutoStateAnswer(CKorvaneUIManager* ui, u32, u32 pressed, void*) {
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    if ((pressed & kMenuInput_Accept) && g_shellNeighbours.states->LoadAutoState() && ui->MenuShown() &&
        !(ui->stateFlags & kUiState_Closing)) {
        ui->stateFlags |= kUiState_Closing;
        ui->closeTime = 0.0;
    }
    if (g_shellNeighbours.states->HasAutoState()) g_shellNeighbours.states->DeclineAutoState();
    return true;
}

}  // namespace

void App_OpenStartMenu(bool autoState) {
    if (!g_ui) return;
    if (!autoState) {
        OpenMenu(true);
        return;
    }
    static std::wstring question;
    question = Localise(L"STR_AUTOLOADPROMPT");
    g_ui->stateFlags |= kUiState_NoIntro;
    App_OpenMenu();
    g_ui->OpenPrompt(Ui_PromptTextFromArg, OnAutoStateAnswer, question.data(), kPromptKind_OkCancel);
}

void App_WarnLowRefreshRate() {
    if (!g_ui) return;
    const wchar_t* text = Localise(L"STR_SHITTY_FREQUENCY");  // lives as long as the string table
    if (g_ui->MenuShown())
        g_ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(text), kPromptKind_Ok);
    else
        g_ui->Notify(L"%ls", text);
}

void App_UiInputTurn(u32* closed, u64* functions, bool inputActive) {
    *closed = 0;
    if (!g_ui) return;
    u8 keys[256];
    bool keysValid;
    {
        std::lock_guard<std::mutex> lock(g_inputLock);
        keysValid = g_keyStateValid && inputActive;
        if (keysValid) std::memcpy(keys, g_keyState, sizeof(keys));
    }
    // While the game runs its own input poll reads the players; the UI reads player 1's pad only while it
    // takes the input (the menu shown or the text entry open), so no control is read twice in one field.
    const bool uiTakesInput = g_ui->MenuShown() || g_ui->TextEntryOpen();
    SLoadedPlugin* plugin = Plugin_GetByKind(kPluginKind_Input);
    // The controls' names of the prompt's hints and the pad overlay come from the open input plug-in.
    g_ui->inputRecord = plugin && g_pluginSetup.inputOpen ? &plugin->record : nullptr;
    const SPluginInterface* input =
        uiTakesInput && inputActive && plugin && g_pluginSetup.inputOpen ? &plugin->record : nullptr;
    if (input && (!input->InputGetDeviceCount || input->InputGetDeviceCount() == 0)) input = nullptr;
    const bool netKeepsRunning = App_Netplay()->KeepsRunningUnfocused();
    IRunnerControl& runner = App_RunnerControl();
    if (runner.View().exists) {
        // Input callbacks that act on the machine run under its lock; the input lock keeps the runner's own
        // read of the plug-in out meanwhile.
        runner.WithMachine([&](CJaguarSystem*) {
            SKorvLockGuard g(&g_inputPoll.lock);
            if (input && input->InputUpdateKeyboard) input->InputUpdateKeyboard();
            g_ui->UpdateInput(closed, functions, keysValid ? keys : nullptr, input);
            g_inputPoll.textEntryOpen = g_ui->TextEntryOpen();
            g_inputPoll.menuOpen = g_ui->MenuShown();
            g_inputPoll.netKeepsRunning = g_inputPoll.menuOpen && netKeepsRunning;
        });
    } else {
        g_ui->UpdateInput(closed, functions, keysValid ? keys : nullptr, input);
    }
}

bool App_MenuPauseTurn() { return g_menuHold.Turn(&App_RunnerControl(), g_ui && g_ui->MenuShown()); }

void App_MenuPauseFrameShown(bool take) { g_menuHold.FrameShown(&App_RunnerControl(), take); }

void App_UiTurnEnd() {
    if (g_ui) g_ui->textInputQueue.clear();
}

void App_ReleaseUiTextures() {
    if (g_ui) g_ui->ReleaseTextures();
    Intro_ReleaseCubeTexture();
}

void App_LoadUiTextures() {
    if (g_ui && g_pluginSetup.videoUp) g_ui->LoadTextures();
}

namespace {

// In the touch-based UI the mouse moves a finger of its own while the system's cursor is held in the window:
// the pointer is drawn where that finger is, over everything else, whenever the finger can act (the menu is
// open or the touch overlay is on) and no real touch screen is the pointing device.
void DrawTouchPointer(SPluginInterface* video) {
    const SKorvInputSettings& in = g_settings.Input;
    if (!g_ui) return;
    g_ui->pointerBox[2] = 0.0f;
    if (!g_mainWindow || in.TouchUI != 1 || !App_TouchPointerStarted()) return;
    if (App_TouchHasDigitizer() && in.MouseInput != 1) return;
    if (!g_ui->MenuShown() && in.TouchOverlay != 1) return;
    RECT client;
    if (!GetClientRect(g_mainWindow, &client) || client.right <= client.left || client.bottom <= client.top) return;
    s32 hotX = 0, hotY = 0;
    u32 width = 0, height = 0;
    SGfxTexture* cursor = g_ui->GetCursorTexture(&hotX, &hotY, &width, &height);
    if (!cursor || !width || !height) return;
    f32 uiW = 0.0f, uiH = 0.0f;
    if (video->GetUISize) video->GetUISize(&uiW, &uiH);
    const f32 kx = uiW / static_cast<f32>(client.right - client.left);
    const f32 ky = uiH / static_cast<f32>(client.bottom - client.top);
    static const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32* box = g_ui->pointerBox;
    box[0] = (g_touch.cursorX - static_cast<f32>(hotX)) * kx;
    box[1] = (g_touch.cursorY - static_cast<f32>(hotY)) * ky;
    box[2] = static_cast<f32>(width) * kx;
    box[3] = static_cast<f32>(height) * ky;
    video->DrawQuad(cursor, box[0], box[1], box[2], box[3], kWhite, nullptr);
}

}  // namespace

void Present_DrawStatusOverlay(SPluginInterface* video, f64 timeMs) {
    if (!video || !video->BeginOverlay || !video->EndOverlay || !video->DrawChars || !video->DrawQuad) return;
    App_ShowPhysicalDiscNotice();
    // Without a font the pass still runs (page count and spread 0): the notices show their boxes only.
    const bool font = g_strings && g_strings->FontHeader();
    video->BeginOverlay(font ? g_strings->FontTextures() : nullptr, font ? static_cast<s32>(g_strings->FontPageCount()) : 0,
                        font ? g_strings->FontSpread() : 0.0f);
    Ui_SetFontStyle(video, nullptr);
    // Scripts draw their own items into the UI's pass, before and after the program's.
    CKorvaneVM* vm = g_ui ? g_korvaneVM : nullptr;
    if (vm) vm->BroadcastEvent(kVmEvent_UiDrawBegin, nullptr, 0, 0);
    g_shellNeighbours.overlay->Draw(video, timeMs);
    // A netplay state transfer in progress: its percentage at the top left.
    f64 percent = 0.0;
    if (font && App_Netplay()->OperationProgress(&percent)) {
        wchar_t text[4096];
        std::swprintf(text, 4096, L"%ls ***(color=[1.0,1.0,0.0])*%.02f%%***(color=default)*",
                      Localise(L"STR_OPERATION_PROGRESS"), percent);
        f32 minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
        if (g_strings->MeasureText(&minX, &minY, &maxX, &maxY, text, 1.5f, 1.0f, 0.0f, 0.0f, false))
            Ui_DrawText(g_strings, video, 8.0f - minX, 8.0f - minY, text, 1.5f, nullptr, 0, 0.0f);
    }
    if (vm) vm->BroadcastEvent(kVmEvent_UiDrawEnd, nullptr, 0, 0);
    DrawTouchPointer(video);
    video->EndOverlay();
}
