// KorvaneDev's states, movies, bindings and input poll over the shell: the state host built from the
// runner and the session, the undo stack behind quick save and load, movie recording and playback with
// their notices, and the poll's keyboard and focus state gathered each turn.
#include "app/win32/states_input_win32.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "app/input/input_bindings.h"
#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/paths.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/state/movie_session.h"
#include "app/state/state_undo.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "app/config/settings_keys.h"
#include "core/util.h"
#include "net/netplay.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

constexpr u32 kMovieFlushBytes = 1024;

SKorvMovie g_movie;
SKorvKeptState g_keptState;
u8 g_keptHolds = 0;  // the pauses a load starts afresh, as they were when the running state was kept
SKorvUndoStack g_undo;
bool g_playbackExitArmed = false;
bool g_startupPlaybackTried = false;
u64 g_previousFunctions = 0;

const wchar_t* Text(const wchar_t* key) { return g_strings ? g_strings->GetString(key, true) : key; }

// The status label of a movie being played: how far it is and what stops it (player 1's C).
void PlaybackNotice(wchar_t* out, CKorvaneUIManager* ui, void*) {
    std::wstring keys;
    Input_DescribeSlotBindings(&keys, ui ? ui->inputRecord : nullptr, 2, 2);
    Ui_DefuseMarkupKeepGlyphs(keys);
    std::swprintf(out, kUiTextBufferChars, L"%ls ***(color=[1.0,1.0,0.0])*%.02f%%***(color=default)*\n%ls %ls",
                  Text(L"STR_PLAYBACK_NOTICE"), Movie_PlaybackProgress(&g_movie) * 100.0, Text(L"STR_PLAYBACK_ABORT"),
                  keys.c_str());
    out[kUiTextBufferChars - 1] = 0;
}

void Notify(const wchar_t* key, s32 slot) {
    wchar_t text[512];
    std::swprintf(text, 512, L"%ls %i", Text(key), slot);
    g_shellNeighbours.overlay->Notify(text);
}

// A plug-in that can name keys and map controller elements.
bool MapsControls(const SPluginInterface* in) {
    return in && in->InputGetNativeKeyCode && in->InputGetMappedBinding && in->InputGetJoystickCount;
}

// The binding source: the open input plug-in's record when it maps controls.
SPluginInterface* BindingSource() {
    SPluginInterface* in = App_OpenInputPlugin();
    return MapsControls(in) ? in : nullptr;
}

void FillHost(SKorvStateHost* h);

SKorvStateHost MakeHost() {
    SKorvStateHost h;
    FillHost(&h);
    return h;
}

void FillHost(SKorvStateHost* h) {
    // The state host works on the runner's machine under the runner's lock itself.
    CKorvaneEmuRunner* runner = App_Runner();
    h->sys = runner ? runner->machine : nullptr;
    h->machineLock = runner ? &runner->machineLock : nullptr;
    h->gameId = g_session.gameId;
    h->userDir = App_GetUserDataDirectory();
    if (!h->userDir.empty() && h->userDir.back() != L'\\' && h->userDir.back() != L'/') h->userDir += L'\\';
    h->stateSlot = g_settings.System.StateSlot;
    h->perGameSlots = g_settings.System.PerGameSlots == 1;
    h->saveAutoIncr = g_settings.System.SaveAutoIncr == 1;
    h->preserveState = g_settings.DevMode.PreserveState == 1;
    h->cartPath = g_session.cartPath;
    h->discPath = g_session.discPath;
    h->SaveConfig = [](SKorvStateHost* host) {
        g_settings.System.StateSlot = host->stateSlot;
        if (g_currentConfig && !g_currentConfig->Save()) Log_Print(kLog_Error, "The state slot number was not saved.\n");
    };
    h->BeforeLoad = [](SKorvStateHost*) {
        Movie_StopPlayback(&g_movie);
        Movie_FinishRecording(&g_movie);
    };
    h->AfterLoad = [](SKorvStateHost* host, bool movie) {
        // The stored states lead to the machine as it was before the load.
        App_Netplay()->Ring().Clear();
        if (!movie) App_RunnerControl().RestoreVisibleArea();
        if (g_appNeighbours.netplay->SessionExists()) {
            g_appNeighbours.netplay->ResetLink();
            g_appNeighbours.netplay->BumpInputEpoch();
        }
        g_appNeighbours.plugins->StopAudioForBoot();
    };
    h->BeforeReplace = [](SKorvStateHost*) { return g_appNeighbours.netplay->BeginStateChange(); };
    h->AfterReplace = [](SKorvStateHost*, const u8* container, u64 size, bool replaced) {
        g_appNeighbours.netplay->EndStateChange(container, size, replaced);
    };
    h->LoadSoftware = [](SKorvStateHost* host, const wchar_t* cart, const wchar_t* disc) {
        const bool ok = Session_LoadSoftware(cart, disc);
        if (ok) FillHost(host);
        return ok;
    };
}

s32 Limit() { return g_settings.System.StateUndoCount; }

// Quick save or load of the current slot (player 1's functions), without undo.
void QuickStateAction(bool load) {
    SKorvStateHost h = MakeHost();
    if (!State_HasSoftware(&h)) return;
    const bool ok = load ? State_LoadSlot(&h, nullptr, nullptr) : State_SaveSlot(&h, false);
    if (ok)
        Notify(load ? L"STR_LOADSTATE_NOTIFY" : L"STR_SAVESTATE_NOTIFY", g_settings.System.StateSlot);
    else
        g_shellNeighbours.overlay->Notify(Text(load ? L"STR_LOADSTATE_FAILED" : L"STR_SAVESTATE_FAILED"));
}

class CStatesMovies final : public IAppStatesMovies {
public:
    bool HasAutoState() override {
        SKorvStateHost h = MakeHost();
        return State_HasAutoState(&h);
    }
    bool LoadAutoState() override {
        SKorvStateHost h = MakeHost();
        const bool ok = State_LoadAutoState(&h);
        if (!ok) g_shellNeighbours.overlay->Notify(Text(L"STR_AUTOLOADFAILED"));
        return ok;
    }
    void DeclineAutoState() override {
        SKorvStateHost h = MakeHost();
        State_DeclineAutoState(&h);
    }
    // At start-up ("-playmovie"): with "-playbackexit" the end of this playback takes a screenshot and closes
    // the program.
    bool StartPlayback() override {
        const bool ok = PlayFromSlot();
        if (!g_startupPlaybackTried && ok && g_cmdOptions.playMovie && g_cmdOptions.playbackExit)
            g_playbackExitArmed = g_movie.playing.load();
        g_startupPlaybackTried = true;
        return ok;
    }
    bool Playing() override { return g_movie.playing.load(); }
    bool Recording() override { return g_movie.recording; }

    bool PlayFromSlot() {
        SKorvStateHost h = MakeHost();
        Session_WarnMovieUsage();
        char version[16] = {};
        if (!Movie_StartPlayback(&g_movie, &h, version)) {
            Log_PrintW(kLog_Error, L"No movie plays from %ls\n", Movie_GetSlotPath(&h).c_str());
            return false;
        }
        if (g_movie.playing && std::string(version) != kKorvBuildVersion) {
            const std::wstring ours(kKorvBuildVersion, kKorvBuildVersion + std::strlen(kKorvBuildVersion));
            const std::wstring theirs(version, version + std::strlen(version));
            wchar_t text[1024];
            std::swprintf(text, 1024, L"%ls\n%ls %ls\n%ls %ls", Text(L"STR_RECORD_VER_WARN0"), Text(L"STR_RECORD_VER_WARN1"),
                          ours.c_str(), Text(L"STR_RECORD_VER_WARN2"), theirs.c_str());
            g_shellNeighbours.overlay->Notify(text);
        }
        Notify(L"STR_PLAYRECORD_NOTIFY", g_settings.System.StateSlot);
        return true;
    }
};
CStatesMovies g_states;

class CMovies final : public IAppMovies {
public:
    void StopForBoot() override {
        g_inputPoll.fastForward = false;
        g_inputPoll.rewinding = false;
        if (!Movie_FinishRecording(&g_movie)) Log_Print(kLog_Error, "The movie recording could not be finished.\n");
        Movie_StopPlayback(&g_movie);
    }
};
CMovies g_movies;

s32 OfferJoystick(const u8 guid[16]) {
    SPluginInterface* in = App_OpenInputPlugin();
    if (!in || !in->InputGetJoystickCount || !in->InputGetJoystickGuid) return -1;
    const u32 count = in->InputGetJoystickCount();
    for (u32 j = 0; j < count; ++j) {
        u8 id[16];
        if (in->InputGetJoystickGuid(id, static_cast<s32>(j)) && std::memcmp(id, guid, 16) == 0) {
            s32 player;
            {
                SKorvLockGuard g(&g_inputPoll.lock);
                player = Input_AutoAssignJoystick(static_cast<s32>(j), guid, BindingSource());
            }
            if (player >= 0) Log_Print(kLog_Info, "Joystick %u assigned to player %d.\n", j, player + 1);
            return player;
        }
    }
    return -1;
}

// The binding tables' defaults and repairs for the configuration: from the open input plug-in when it maps
// controls.
class CBindingRules final : public ICfgBindingRules {
public:
    const SPluginInterface* InputPlugin() override { return BindingSource(); }
    bool MapsControls(const SPluginInterface* plugin) override { return ::MapsControls(plugin); }
    void BuildDefaults(const SPluginInterface* plugin, u32 port) override { Input_BuildDefaultBindings(plugin, port); }
    void ResolveConflicts(u32 port) override { Input_ResolveConflicts(BindingSource(), nullptr, port); }
};
CBindingRules g_bindingRules;

}  // namespace

SPluginInterface* App_OpenInputPlugin() {
    SLoadedPlugin* p = Plugin_GetByKind(kPluginKind_Input);
    return p && g_pluginSetup.inputOpen ? &p->record : nullptr;
}

void StatesInput_Install() {
    g_shellNeighbours.states = &g_states;
    g_appNeighbours.movies = &g_movies;
    g_inputPoll.movie = &g_movie;
    Cfg_SetBindingRules(&g_bindingRules);
    g_pluginShell.offerJoystick = OfferJoystick;
    g_pluginShell.resetBindingRotation = [] { Input_ResetHeadTracking(); };
}

void StatesInput_InputOpened() {
    SKorvLockGuard g(&g_inputPoll.lock);
    g_inputPoll.input = App_OpenInputPlugin();
    SPluginInterface* source = BindingSource();
    for (u32 p = 0; p < kCfgInputPorts; ++p) Input_BuildDefaultBindings(source, p);
    // The bindings stored in the configuration replace the defaults; only they are read again, so settings
    // the command line overrode stay as they are.
    const CKorvaneConfigDoc* doc = g_currentConfig ? g_currentConfig->document : nullptr;
    if (!doc || !doc->root || !doc->root->IsObject()) return;
    auto input = doc->root->FindMember("Input");
    if (input == doc->root->MemberEnd() || !input->value.IsObject()) return;
    // The binding format the stored bindings were made for goes with them.
    Cfg_ReadInt(input->value, "InputPluginVer", &g_settings.Input.InputPluginVer);
    for (u32 p = 0; p < kCfgInputPorts; ++p) {
        char key[16];
        std::snprintf(key, sizeof(key), "Device%u", p);
        auto device = input->value.FindMember(key);
        if (device != input->value.MemberEnd() && device->value.IsObject())
            Cfg_ReadBindings(Cfg_GetPortBindings(p), device->value, p);
    }
}

void StatesInput_CheckBindingFormat() {
    SLoadedPlugin* plugin = Plugin_GetByKind(kPluginKind_Input);
    SPluginInterface* record = plugin ? &plugin->record : nullptr;
    const s32 format = record && record->InputGetBindingFormat ? record->InputGetBindingFormat() : 0;
    if (format == g_settings.Input.InputPluginVer) return;
    // Bindings stored for another plug-in's controls mean nothing to this one.
    StatesInput_DefaultBindings();
    Log_Print(kLog_Info, "Format change across input plugins, resetting device mappings.\n");
}

void StatesInput_DefaultBindings() {
    SLoadedPlugin* plugin = Plugin_GetByKind(kPluginKind_Input);
    SPluginInterface* record = plugin ? &plugin->record : nullptr;
    g_settings.Input.InputPluginVer = record && record->InputGetBindingFormat ? record->InputGetBindingFormat() : 0;
    // Every player starts again from the defaults, mapped through this plug-in when it can map (whether or not
    // it opened).
    SPluginInterface* source = MapsControls(record) ? record : nullptr;
    SKorvLockGuard g(&g_inputPoll.lock);
    for (u32 p = 0; p < kCfgInputPorts; ++p) Input_BuildDefaultBindings(source, p);
}

void StatesInput_SetKeyTable(const u32 table[256]) {
    SKorvLockGuard g(&g_inputPoll.lock);
    std::memcpy(g_inputPoll.keyTable, table, sizeof(g_inputPoll.keyTable));
}

void StatesInput_AttachRunner(CKorvaneEmuRunner* runner) {
    {
        SKorvLockGuard g(&g_inputPoll.lock);
        g_inputPoll.runner = runner;
    }
    if (!runner) return;
    CRunnerMachineLock lock(runner);
    runner->pollInput = Runner_PollInput;
}

bool StatesInput_Turn(HWND mainWindow, u64 uiFunctions, u32 uiClosed, u64* pressedOut) {
    bool screenshot = false;
    u64 functions = 0;
    {
        SKorvLockGuard g(&g_inputPoll.lock);
        const bool focused = g_cmdOptions.backgroundInput || (mainWindow && GetForegroundWindow() == mainWindow);
        g_inputPoll.inputActive = focused;
        g_inputPoll.netRefusesRewind = g_appNeighbours.netplay->RefusesRewind();
        g_inputPoll.input = App_OpenInputPlugin();
        if (!focused) {
            g_inputPoll.keysValid = false;
        } else if (g_inputPoll.input && g_inputPoll.input->InputHasKeyboard && g_inputPoll.input->InputHasKeyboard() &&
                   g_inputPoll.input->InputGetKeyboardState) {
            g_inputPoll.input->InputGetKeyboardState(g_inputPoll.keys);
            g_inputPoll.keysValid = true;
        } else if (GetKeyboardState(g_inputPoll.keys)) {
            g_inputPoll.keysValid = true;
        }
        functions = g_inputPoll.emulatorWord | uiFunctions;
    }
    const u64 pressed = functions & ~g_previousFunctions;
    g_previousFunctions = functions;
    if (pressedOut) *pressedOut = pressed;
    // The on-screen text entry takes the keyboard: no function acts meanwhile.
    if (!(g_ui && g_ui->TextEntryOpen())) {
        if ((pressed & kEmuFn_Menu) && !uiClosed) g_shellNeighbours.overlay->OpenMenu();
        if (!(g_ui && g_ui->MenuShown())) {
            if (pressed & kEmuFn_Screenshot) screenshot = true;
            if (pressed & kEmuFn_QuickLoad)
                QuickStateAction(true);
            else if (pressed & kEmuFn_QuickSave)
                QuickStateAction(false);
        }
    }

    if (g_inputPoll.rewindRefused.exchange(false)) g_shellNeighbours.overlay->Notify(Text(L"STR_REWIND_NOTAVAIL"));
    if (g_movie.recording && g_movie.pendingCount.load() >= kMovieFlushBytes) Movie_FlushRecording(&g_movie);

    switch (g_movie.status.exchange(kPlayback_None)) {
    case kPlayback_Aborted:
        g_shellNeighbours.overlay->Notify(Text(L"STR_PLAYBACK_ABORTED"));
        g_playbackExitArmed = false;
        break;
    case kPlayback_ShowProgress:
        if (g_ui) g_ui->ShowStatusLabel(PlaybackNotice);
        break;
    case kPlayback_Finished:
        g_shellNeighbours.overlay->Notify(Text(L"STR_PLAYBACK_FINISH"));
        // The frame of the last record is the next one presented.
        if (g_playbackExitArmed) {
            g_playbackExitArmed = false;
            screenshot = true;
        }
        break;
    default:
        break;
    }
    return screenshot;
}

// ---- What the overlay menu's actions call ----

bool StatesInput_SlotHoldsOtherSoftware() {
    SKorvStateHost h = MakeHost();
    return State_SlotHoldsOtherSoftware(&h);
}

bool StatesInput_SaveSlot() {
    SKorvStateHost h = MakeHost();
    return Limit() > 0 ? State_SaveSlotWithUndo(&g_undo, &h, Limit()) : State_SaveSlot(&h, false);
}

bool StatesInput_LoadSlot() {
    SKorvStateHost h = MakeHost();
    return Limit() > 0 ? State_LoadSlotWithUndo(&g_undo, &h, Limit()) : State_LoadSlot(&h, nullptr, nullptr);
}

s32 StatesInput_ApplyUndo() {
    SKorvStateHost h = MakeHost();
    const s32 kind = g_undo.entries.empty() ? -1 : g_undo.entries.back().kind;
    return State_ApplyUndo(&g_undo, &h) ? kind : -1;
}

bool StatesInput_MovieSlotFileExists() {
    SKorvStateHost h = MakeHost();
    return File_Exists(Movie_GetSlotPath(&h).c_str());
}

bool StatesInput_ToggleRecording() {
    if (g_movie.recording) {
        const bool ok = Movie_FinishRecording(&g_movie);
        if (ok) Notify(L"STR_STOPRECORD_NOTIFY", g_settings.System.StateSlot);
        else Log_Print(kLog_Error, "The movie recording could not be finished.\n");
        return ok;
    }
    SKorvStateHost h = MakeHost();
    if (!State_HasSoftware(&h)) return false;
    Session_WarnMovieUsage();
    if (!Movie_StartRecording(&g_movie, &h)) {
        Log_PrintW(kLog_Error, L"No movie records to %ls\n", Movie_GetSlotPath(&h).c_str());
        return false;
    }
    Notify(L"STR_STARTRECORD_NOTIFY", g_settings.System.StateSlot);
    return true;
}

bool StatesInput_PlayMovie() {
    return g_states.PlayFromSlot();
}

namespace {

u64 KeptHash(const SKorvKeptState& kept) { return Util_Fnv1a64(kept.raw.data(), kept.raw.size()); }

}  // namespace

SKorvStateHost StatesInput_MakeHost() { return MakeHost(); }

u64 StatesInput_MachineHash() {
    SKorvStateHost h = MakeHost();
    SKorvKeptState probe;
    Session_KeepRunningState(&h, true, &probe);
    return probe.raw.empty() ? 0 : KeptHash(probe);
}

void Session_SaveRunningState(bool keep) {
    SKorvStateHost h = MakeHost();
    IRunnerControl& runner = App_RunnerControl();
    // Held from here on: the runner thread leaves the machine (and the plug-ins being replaced) alone. The
    // machine call applies the hold before it returns.
    runner.SetHold(kRunnerHold_Shell, true);
    runner.WithMachine([](CJaguarSystem*) {});
    g_keptHolds = static_cast<u8>(runner.View().holds & kRunnerHold_ClearedByLoad);
    Session_KeepRunningState(&h, keep, &g_keptState);
    if (!keep) {
        // Nothing comes back afterwards: the console is switched off.
        if (runner.View().softwareLoaded) {
            Session_ResetMachine();
            Log_Print(kLog_Info, "Running state not kept: the console is switched off.\n");
        }
        return;
    }
    if (!g_keptState.raw.empty())
        Log_Print(kLog_Info, "Running state kept: %u bytes, hash %016llX.\n", static_cast<unsigned>(g_keptState.raw.size()),
                  static_cast<unsigned long long>(KeptHash(g_keptState)));
}

bool Session_RestoreRunningState() {
    SKorvStateHost h = MakeHost();
    const bool hadState = !g_keptState.raw.empty();
    IRunnerControl& runner = App_RunnerControl();
    if (hadState) {
        // The software loaded again starts held, so nothing runs before its state is back (applied before the
        // machine call returns, so before the load).
        runner.SetHoldAtLoad(true);
        runner.WithMachine([](CJaguarSystem*) {});
    }
    const bool ok = Session_RestoreKeptState(&h, &g_keptState);
    if (!ok) {
        g_shellNeighbours.overlay->Notify(Text(L"STR_LOADSTATE_FAILED"));
        Log_Print(kLog_Error, "The kept running state was refused; the software starts afresh.\n");
    }
    if (hadState && ok) {
        SKorvStateHost now = MakeHost();
        SKorvKeptState probe;
        Session_KeepRunningState(&now, true, &probe);
        Log_Print(kLog_Info, "Running state restored: %u bytes, hash %016llX.\n", static_cast<unsigned>(probe.raw.size()),
                  static_cast<unsigned long long>(KeptHash(probe)));
    }
    // The pauses the load started afresh are as they were before; the shell lets go of its own hold last, so the
    // machine runs only once the others are back.
    runner.SetHoldAtLoad(false);
    runner.SetHold(kRunnerHold_ClearedByLoad, false);
    if (g_keptHolds) runner.SetHold(g_keptHolds, true);
    runner.SetHold(kRunnerHold_Shell, false);
    g_keptHolds = 0;
    return ok;
}

void StatesInput_Shutdown() {
    SKorvStateHost h = MakeHost();
    State_SaveAutoState(&h);
    if (!Movie_FinishRecording(&g_movie)) Log_Print(kLog_Error, "The movie recording could not be finished.\n");
    Movie_StopPlayback(&g_movie);
    g_movie.block.clear();
    g_inputPoll.fastForward = false;
    g_inputPoll.rewinding = false;
    StatesInput_AttachRunner(nullptr);
}
