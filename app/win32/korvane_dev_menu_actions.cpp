// What the overlay menu's actions do in KorvaneDev. Each reaches the path the program already has (the
// state and movie services, the session, the runner's control, the input switches, the configuration) and
// logs what it did, with the machine's state hash where a state moved, so that a run can be checked from its
// log.
#include "app/win32/korvane_dev_menu_actions.h"

#include <cstring>

#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/runner_control.h"
#include "app/session.h"
#include "app/state/state_container.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"  // windows.h first: the shell header below needs it
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_scripts.h"
#include <shellapi.h>
#include "app/win32/states_input_win32.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "machine/system.h"
#include "net/netplay.h"
#include "plugins/common/screen_effect.h"
#include "script/vm.h"

namespace {

// The maker's page, opened by the About page's second choice.
constexpr const wchar_t* kMakerPage = L"https://korvane.org/";

// The cast gives the argument the exact type that %016llX in the log lines below expects.
unsigned long long Hash() { return static_cast<unsigned long long>(StatesInput_MachineHash()); }

// Flips the flag and reads it back under one hold of the poll lock, so the returned value is the
// one this call set. It suits only flags guarded by that lock, such as the fields of g_inputPoll
// passed below.
bool Toggle(bool* flag) {
    SKorvLockGuard g(&g_inputPoll.lock);
    *flag = !*flag;
    return *flag;
}

}  // namespace

bool CProgramMenuActions::SlotHoldsOtherSoftware() { return StatesInput_SlotHoldsOtherSoftware(); }

bool CProgramMenuActions::SaveState() {
    const bool ok = StatesInput_SaveSlot();
    // The hash is taken after the attempt, so the line describes the machine as it stands once the
    // save has succeeded or failed.
    Log_Print(ok ? kLog_Info : kLog_Error, "Menu: state %s slot %i, machine %016llX.\n", ok ? "saved to" : "not saved to",
              g_settings.System.StateSlot, Hash());
    return ok;
}

bool CProgramMenuActions::LoadState() {
    // Must be read ahead of the load, which replaces the machine's state. Two equal hashes in the
    // log line mean the load left the hash where it was.
    const unsigned long long before = Hash();
    const bool ok = StatesInput_LoadSlot();
    Log_Print(ok ? kLog_Info : kLog_Error, "Menu: state %s slot %i, machine %016llX (before %016llX).\n",
              ok ? "loaded from" : "not loaded from", g_settings.System.StateSlot, Hash(), before);
    return ok;
}

// The result names what was undone: 0 a save, 1 a load, negative nothing. A negative result is
// logged as an error and handed on unchanged.
s32 CProgramMenuActions::UndoStateOp() {
    const s32 kind = StatesInput_ApplyUndo();
    Log_Print(kind < 0 ? kLog_Error : kLog_Info, "Menu: undo %s, machine %016llX.\n",
              kind == 0 ? "of a save applied" : kind == 1 ? "of a load applied" : "not applied", Hash());
    return kind;
}

// Both switches return their new position, not whether the call succeeded.
bool CProgramMenuActions::ToggleFastForward() { return Toggle(&g_inputPoll.fastForwardToggle); }
bool CProgramMenuActions::ToggleRewind() { return Toggle(&g_inputPoll.rewindToggle); }

bool CProgramMenuActions::MovieSlotFileExists() { return StatesInput_MovieSlotFileExists(); }

bool CProgramMenuActions::ToggleRecording() {
    // Sampled before the toggle, which may change the answer. With the toggle's result it picks
    // the wording: true and a failed toggle gives "not finished", false and a successful one gives
    // "started".
    const bool wasRecording = Recording();
    const bool ok = StatesInput_ToggleRecording();
    Log_Print(ok ? kLog_Info : kLog_Error, "Menu: recording %s, machine %016llX.\n",
              wasRecording ? (ok ? "finished" : "not finished") : (ok ? "started" : "not started"), Hash());
    return ok;
}

bool CProgramMenuActions::PlayMovie() {
    const bool ok = StatesInput_PlayMovie();
    Log_Print(ok ? kLog_Info : kLog_Error, "Menu: movie playback %s, machine %016llX.\n", ok ? "started" : "not started",
              Hash());
    return ok;
}

void CProgramMenuActions::ResetMachine() {
    // A refused reset leaves no line in the log.
    if (!Session_SoftReset(&App_RunnerControl())) return;
    Log_Print(kLog_Info, "Menu: machine reset.\n");
}

bool CProgramMenuActions::ReloadSoftware() {
    const bool ok = Session_ReloadSoftware();
    Log_Print(ok ? kLog_Info : kLog_Error, "Menu: software %s.\n", ok ? "loaded again" : "not loaded again");
    return ok;
}

void CProgramMenuActions::PowerOff() {
    // Switching off goes through Session_ResetMachine, while the menu's reset above uses
    // Session_SoftReset; the two are not interchangeable despite the similar names.
    Session_ResetMachine();
    Log_Print(kLog_Info, "Menu: console switched off.\n");
}

bool CProgramMenuActions::LoadSoftware(const wchar_t* cart, const wchar_t* disc) {
    // Either path may be null, meaning nothing for that slot. The session gets the null as it is;
    // only the log line swaps in "(none)", because %ls must not be given a null pointer.
    const bool ok = Session_LoadSoftware(cart, disc);
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"Menu: %ls cartridge %ls, disc %ls.\n", ok ? L"booted" : L"could not boot",
               cart ? cart : L"(none)", disc ? disc : L"(none)");
    return ok;
}

void CProgramMenuActions::RebuildScripts() { App_RebuildScripts(); }
void CProgramMenuActions::InputDefaultsApplied() { StatesInput_DefaultBindings(); }
void CProgramMenuActions::ApplyDisplayMode() { App_ApplyDisplayMode(); }

bool CProgramMenuActions::InputRecalibrate() {
    SPluginInterface* input = App_OpenInputPlugin();
    // The plug-in may be absent, or its table may leave this entry empty. True means only that the
    // call was made, since the entry's outcome is not looked at.
    if (!input || !input->InputRecalibrate) return false;
    input->InputRecalibrate();
    return true;
}

void CProgramMenuActions::RequestNetMode(s32 mode) {
    // Only leaves the request in the netplay object, with no range check here; the log line
    // therefore says "requested" and not that the mode has changed.
    App_Netplay()->RequestedMode().store(mode);
    Log_Print(kLog_Info, "Menu: net mode %i requested.\n", mode);
}

bool CProgramMenuActions::OpenWebPage() {
    // ShellExecute answers a value above 32 on success.
    const bool ok = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", kMakerPage, nullptr, nullptr,
                                                            SW_SHOWNORMAL)) > 32;
    // Minimised only once the page has opened, so a failed attempt leaves the window as it was.
    if (ok && g_mainWindow) ShowWindow(g_mainWindow, SW_MINIMIZE);
    return ok;
}

bool CProgramMenuActions::DebuggerAttached() { return IsDebuggerPresent() != FALSE; }

// The one flag of a requested exit, shared with the developer's quit function: WM_CLOSE goes out once.
bool CProgramMenuActions::ExitRequested() { return g_quitPosted; }

void CProgramMenuActions::RequestExit() {
    if (g_quitPosted) return;
    // Set before posting, so a second request returns early and no second WM_CLOSE is queued from
    // here.
    g_quitPosted = true;
    Log_Print(kLog_Info, "Menu: exit.\n");
    // Posted rather than sent: the call returns to the menu at once, and the window gets the
    // message when the queue is next pumped.
    if (g_mainWindow) PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
}

std::wstring CProgramMenuActions::VersionText() {
    // Widens the narrow string one char at a time without decoding it, which is correct only while
    // the version text is plain ASCII.
    return std::wstring(kKorvBuildVersion, kKorvBuildVersion + std::strlen(kKorvBuildVersion));
}

f64 CProgramMenuActions::NowMs() { return App_GetTimeMs(); }

// ---- The dynamic directories' providers ----

u64 CProgramMenuActions::DynDirGeneration(s32 provider) {
    if (provider == kMenuProvider_ScreenFXOpts) return Fx_OptionsGeneration();
    if (provider == kMenuProvider_ScriptSettings) return Vm_ScriptSettingsGeneration();
    return 0;
}

bool CProgramMenuActions::DynDirAvailable(s32 provider) {
    // Depends on the effect's passes, not its options, so an effect with passes but no options is
    // available with a count of 0. Script settings count as available even without a VM; their
    // count is then 0 too.
    if (provider == kMenuProvider_ScreenFXOpts) return g_screenEffect && !g_screenEffect->passes.empty();
    return provider == kMenuProvider_ScriptSettings;
}

u32 CProgramMenuActions::DynDirCount(s32 provider) {
    if (provider == kMenuProvider_ScreenFXOpts) return g_screenEffect ? static_cast<u32>(g_screenEffect->options.size()) : 0;
    if (provider == kMenuProvider_ScriptSettings) return g_korvaneVM ? static_cast<u32>(g_korvaneVM->settings.size()) : 0;
    return 0;
}

// Describes one row for the menu. The entry is cleared first, so a false return leaves it blank.
// The value pointers filled in below refer to the provider's own storage rather than copies, so
// they must not be kept once the effect or the script settings are rebuilt.
bool CProgramMenuActions::DynDirEntry(s32 provider, u32 index, SMenuDynEntry* out) {
    *out = SMenuDynEntry();
    if (provider == kMenuProvider_ScreenFXOpts) {
        if (!g_screenEffect || index >= g_screenEffect->options.size()) return false;
        const SFxOption& o = g_screenEffect->options[index];
        out->label = o.description;
        switch (o.type) {
        case kFxType_Uint32: out->kind = kMenuDynValue_UInt32; break;
        case kFxType_Int32: out->kind = kMenuDynValue_Int32; break;
        case kFxType_Bool: out->kind = kMenuDynValue_Bool8; break;
        case kFxType_Float: out->kind = kMenuDynValue_Float; break;
        default: out->kind = kMenuDynValue_None; break;
        }
        // The range test has to come before kFxTypeBytes is indexed by the type. An option that
        // fails it is still listed, with its label and kind but without value pointers or a size.
        if (o.values && o.type >= 0 && o.type < kFxType_Count) {
            out->value = o.Value(kFxValue_Current);
            out->defaultValue = o.Value(kFxValue_Default);
            out->minValue = o.Value(kFxValue_Min);
            out->maxValue = o.Value(kFxValue_Max);
            out->step = o.Value(kFxValue_Step);
            out->bytes = kFxTypeBytes[o.type];
        }
        return true;
    }
    if (provider == kMenuProvider_ScriptSettings) {
        if (!g_korvaneVM || index >= g_korvaneVM->settings.size()) return false;
        // Taken by non-const reference because the entry hands out a writable pointer to the
        // value: a write through it changes the VM's setting directly.
        SVmModuleSetting& s = g_korvaneVM->settings[index];
        out->label = s.label;
        // On/off settings use the 32-bit boolean, unlike the 8-bit one of the effect options,
        // which agrees with the fixed size of 4 bytes given below for each kind.
        out->kind = s.type == kVmSetting_OnOff     ? kMenuDynValue_Bool32
                    : s.type == kVmSetting_Integer ? kMenuDynValue_Int32
                    : s.type == kVmSetting_Real    ? kMenuDynValue_Float
                                                   : kMenuDynValue_None;
        out->value = reinterpret_cast<u8*>(&s.value);
        out->defaultValue = reinterpret_cast<const u8*>(&s.defaultValue);
        out->minValue = reinterpret_cast<const u8*>(&s.minValue);
        out->maxValue = reinterpret_cast<const u8*>(&s.maxValue);
        out->step = reinterpret_cast<const u8*>(&s.step);
        out->bytes = 4;
        return true;
    }
    return false;
}
