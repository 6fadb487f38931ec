// KorvaneDev's side of netplay: what the session needs of the program (the machine's state, the runner's hold,
// software loads, notices, the dropped-session prompt, the bulk transfer's progress), the netplay neighbour the
// session and the runner reach, the chat line's text entry, and the mode step of every main-loop turn.
#include <windows.h>

#include <cwchar>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/state/state_service.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_scripts.h"
#include "app/win32/states_input_win32.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "net/netplay.h"
#include "script/vm.h"
#include "ui/ui_manager.h"

namespace {

std::wstring ConfigText(const char* key) {
    const wchar_t* text = nullptr;
    CKorvaneConfigDoc* doc = g_currentConfig ? g_currentConfig->document : nullptr;
    if (!doc || !Cfg_GetString(&text, doc, key, nullptr) || !text) return {};
    return text;
}

// The host's script list offered when the host keeps other scripts in step; the prompts' texts.
std::vector<std::wstring> g_hostScripts;
wchar_t g_hostScriptsText[256];
wchar_t g_hostScriptsFailText[256];

// Accepted: the host's scripts replace the enabled list and are loaded, then the client joins again. When
// any of them does not load, the user's own list comes back.
bool Net_OnHostScriptsAnswer(CKorvaneUIManager* ui, u32, u32 pressed, void*) {
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    if (!(pressed & kMenuInput_Accept) || !g_korvaneVM) return true;
    const std::vector<std::wstring> kept = g_settings.ScriptsEnabled;
    g_settings.ScriptsEnabled = g_hostScripts;
    App_ReloadScripts();
    if (!g_korvaneVM->failedNames.empty()) {
        Log_Print(kLog_Warning, "The following scripts (as specified by a remote host) failed to load:\n");
        for (const std::wstring& name : g_korvaneVM->failedNames) Log_PrintW(kLog_Warning, L"\t%ls\n", name.c_str());
        g_settings.ScriptsEnabled = kept;
        App_ReloadScripts();
        std::swprintf(g_hostScriptsFailText, 256, L"%ls", ::Localise(L"STR_NET_MATCHHOSTVMFAIL"));
        ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, g_hostScriptsFailText, kPromptKind_Ok);
    } else if (App_Netplay()->RequestedMode().load() == kNetMode_None) {
        App_Netplay()->RequestedMode() = kNetMode_Connect;
    }
    return true;
}

class CProgramNetHost final : public INetSessionHost {
public:
    bool UiExists() override { return g_ui != nullptr; }
    void Notify(const std::wstring& text) override { g_shellNeighbours.overlay->Notify(text); }
    std::wstring Localise(const wchar_t* key) override { return ::Localise(key); }
    bool RunnerExists() override { return App_RunnerControl().View().exists; }
    bool SoftwareLoaded() override { return App_RunnerControl().View().softwareLoaded; }
    u64 SoftwareHash() override { return g_session.gameId; }
    std::wstring CartPath() override { return g_session.cartPath; }
    std::wstring DiscPath() override { return g_session.discPath; }
    bool SaveState(std::vector<u8>* out) override {
        SKorvStateHost host = StatesInput_MakeHost();
        return State_SaveToMemory(&host, out) != 0;
    }
    bool LoadState(const u8* bytes, u32 size) override {
        SKorvStateHost host = StatesInput_MakeHost();
        // The session's own state: every peer loads it, so it is neither refused nor sent on.
        host.BeforeReplace = nullptr;
        host.AfterReplace = nullptr;
        const bool ok = State_LoadFromMemory(&host, bytes, size, nullptr, nullptr);
        Log_Print(ok ? kLog_Info : kLog_Error, "Netplay: the host's state of %u bytes was %s.\n",
                  static_cast<unsigned>(size), ok ? "loaded" : "refused");
        return ok;
    }
    void HoldRunner(bool held) override { App_RunnerControl().SetHold(kRunnerHold_Netplay, held); }
    IRunnerControl* Runner() override { return &App_RunnerControl(); }
    void ResetMachine() override { Session_ResetMachine(); }
    bool LoadSoftware(const std::wstring& cart, const std::wstring& disc) override {
        return Session_LoadSoftware(cart.empty() ? nullptr : cart.c_str(), disc.empty() ? nullptr : disc.c_str());
    }
    bool KeepRunningState() override {
        Session_SaveRunningState();
        return true;
    }
    void RestoreRunningState() override { Session_RestoreRunningState(); }
    std::wstring RomDirectory() override {
        const std::wstring dir = ConfigText("ROMPath");
        return !dir.empty() && File_IsDirectory(dir.c_str()) ? dir : std::wstring();
    }
    void ShowDroppedPrompt() override {
        if (!g_ui) return;
        if (!g_ui->MenuShown()) App_OpenMenu();
        if (g_ui->stateFlags & kUiState_PromptOpen) return;
        static wchar_t text[256];
        std::swprintf(text, 256, L"%ls", ::Localise(L"STR_NET_SVDROPPED"));
        g_ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, text, kPromptKind_Ok);
    }
    bool BulkProgress(u32 percent) override {
        if (!m_audioStopped) {
            m_audioStopped = true;
            g_appNeighbours.plugins->StopAudioForBoot();
        }
        Log_Print(kLog_Info, "Netplay: state transfer %u%%.\n", static_cast<unsigned>(percent));
        Present_StatusFrame();
        // The window stays answerable while the state arrives; a close ends the read.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                g_quit = true;
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return !g_quit;
    }
    bool OnMainThread() override { return GetCurrentThreadId() == m_mainThread; }
    void OfferHostScripts(const std::vector<std::wstring>& names) override {
        if (!g_ui || !g_ui->MenuShown() || (g_ui->stateFlags & kUiState_PromptOpen)) return;
        g_hostScripts = names;
        std::swprintf(g_hostScriptsText, 256, L"%ls", ::Localise(L"STR_NET_MATCHHOSTVM"));
        g_ui->OpenPrompt(Ui_PromptTextFromArg, Net_OnHostScriptsAnswer, g_hostScriptsText, kPromptKind_OkCancel);
    }
    void StopAudio() override { g_appNeighbours.plugins->StopAudioForBoot(); }
    std::vector<std::wstring> ScriptNames() override { return g_korvaneVM ? g_korvaneVM->loadedNames : std::vector<std::wstring>(); }
    u64 SyncedScriptsHash() override { return g_korvaneVM ? g_korvaneVM->GetSyncedScriptsHash() : 0; }

    DWORD m_mainThread = 0;
    bool m_audioStopped = false;
};
CProgramNetHost g_programNetHost;

// The program's netplay, which owns the requested mode the command line, the menu and the session ask for.
CKorvaneNetplay& ProgramNetplay() {
    static CKorvaneNetplay* netplay = new CKorvaneNetplay(&g_programNetHost);
    return *netplay;
}


const SPluginInterface* NetworkRecord() {
    if (!g_pluginSetup.networkUp) Plugin_InitNetwork(true, true);
    SLoadedPlugin* plugin = g_pluginSetup.networkUp ? Plugin_GetByKind(kPluginKind_Network) : nullptr;
    return plugin ? &plugin->record : nullptr;
}

void ChatDone(const wchar_t* text, CKorvaneUIManager*, void*) { ProgramNetplay().SendChatLine(text); }


}  // namespace

CKorvaneNetplay* App_Netplay() { return &ProgramNetplay(); }

void App_InstallNetplay() {
    g_programNetHost.m_mainThread = GetCurrentThreadId();
    g_appNeighbours.netplay = &ProgramNetplay();
    g_pluginShell.destroyNetSession = [] { ProgramNetplay().EndSession(); };
    g_pluginShell.netSessionActive = [] { return ProgramNetplay().IsSessionActive(); };
    g_pluginShell.netHosting = [] { return ProgramNetplay().IsHosting(); };
    // Other script modules than the peers': the session ends at the next turn.
    g_pluginShell.endNetSessionForModules = [] {
        if (!ProgramNetplay().IsSessionActive()) return false;
        ProgramNetplay().RequestedMode() = kNetMode_None;
        return true;
    };
}

void App_OpenChatPrompt() {
    if (!g_ui || !ProgramNetplay().IsSessionActive()) return;
    g_ui->BeginTextEntry(::Localise(L"STR_NET_CHATPROMPT"), nullptr, 191, ChatDone);
    // The chat line shows the session's chat history above it, and no notices over it while it is typed.
    g_ui->chatMode = 1;
}

void App_NetplayStart() {
    // "-nettcp": the network plug-in is brought up now and told to use TCP.
    if (g_cmdOptions.netTcp) {
        const SPluginInterface* net = NetworkRecord();
        if (net && net->NetSetTcpMode) net->NetSetTcpMode(true);
    }
    // A net mode asked for on the command line needs a device: the serial link unless one is set.
    if (g_cmdOptions.netMode != kNetMode_None) {
        ProgramNetplay().RequestedMode() = g_cmdOptions.netMode;
        if (g_settings.Network.NetDevice == kNetDevice_None) g_settings.Network.NetDevice = kNetDevice_Link;
    }
    ProgramNetplay().TurnMode(NetworkRecord);
}

void App_NetplayTurn() { ProgramNetplay().TurnMode(NetworkRecord); }
