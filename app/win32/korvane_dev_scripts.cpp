// KorvaneDev's script host: the script machine made at start-up (its Scripts folder rebuilt in developer
// mode, the enabled modules loaded), the main turn's update event, rebuild and reload, and release; the
// events the rest of the program raises (machine ready, software loaded, save states, input poll, audio
// frames) and the script machine's view of the shell.
#include <algorithm>
#include <cstring>

#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/neighbours.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_netplay.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_scripts.h"
#include "app/win32/korvane_dev_turn.h"
#include "app/win32/states_input_win32.h"
#include "audio/audio_neighbours.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "app/config/settings.h"
#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"
#include "debug/dbg_console.h"
#include "debug/dbg_machine.h"
#include "debug/dbg_server.h"
#include "machine/system.h"
#include "net/netplay.h"
#include "risc/risc.h"
#include "script/script_compiler.h"
#include "script/vm.h"

namespace {

// The script lock (the module-table lock) is held while host code fills or reads guest memory between
// allocation and release. Guest memory is little-endian.
void PutLe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}
u32 Le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

bool g_perTitleModule = false;

bool WantsEvent(s32 kind) { return g_korvaneVM && (g_korvaneVM->eventMask.load() & (1ull << kind)) != 0; }

// The machine-ready hook's and the save states' view of the script machine.
class CProgramScriptStates final : public IDbgScriptStates {
public:
    bool Alloc(u32 size, u32* guestAddress) override {
        CKorvaneVM* vm = g_korvaneVM;
        if (!vm) return false;
        SKorvLockGuard lock(&vm->moduleLock);
        const u32 at = vm->GuestAlloc(size);
        if (at == kVmAllocFailed || at == 0) return false;
        m_size = size;
        *guestAddress = at;
        return true;
    }
    u8* Block(u32 guestAddress, u32 size) override {
        return g_korvaneVM ? g_korvaneVM->GuestSpan(guestAddress, size) : nullptr;
    }
    void Free(u32 guestAddress) override {
        if (!g_korvaneVM) return;
        SKorvLockGuard lock(&g_korvaneVM->moduleLock);
        g_korvaneVM->GuestFree(guestAddress, m_size);
    }
    u32 RaiseStateSave(CJaguarSystem* sys, u32 guestAddress, u64 key) override {
        if (!g_korvaneVM) return 0;
        const s32 bytes = g_korvaneVM->BroadcastEvent(kVmEvent_StateSave, sys, static_cast<s32>(guestAddress), key);
        return static_cast<u32>(bytes);
    }
    void RaiseStateLoad(CJaguarSystem* sys, u32 guestAddress, u64 key) override {
        if (g_korvaneVM) g_korvaneVM->BroadcastEvent(kVmEvent_StateLoad, sys, static_cast<s32>(guestAddress), key);
    }
    u64 SoftwareHash() override { return g_session.gameId; }
    void InstallRiscHooks(CJaguarSystem* sys) override {
        if (sys->gpu) sys->gpu->escapeCallback = Vm_RiscHookCallback;
        if (sys->dsp) sys->dsp->escapeCallback = Vm_RiscHookCallback;
    }
    void MachineReady(CJaguarSystem* sys) override {
        if (!g_korvaneVM) return;
        // Hooks belong to the machine they were placed in; the new one is hooked again by the modules.
        g_korvaneVM->RemoveMemoryHooks(nullptr);
        g_korvaneVM->BroadcastEvent(kVmEvent_MachineReady, nullptr, 0, 0);
    }

private:
    u32 m_size = 0;
};
CProgramScriptStates g_scriptStates;

// Breakpoint conditions as modules of the script machine. A module is known by its handle: the modules
// may be unloaded behind the debugger's back (a rebuild), and a handle that no longer names one is
// simply not run.
class CProgramConditionCompiler final : public IDbgConditionCompiler {
public:
    void* Compile(const char* source) override {
        CKorvaneVM* vm = g_korvaneVM;
        SVmModule* m = vm ? vm->CompileBreakpointExpression(source) : nullptr;
        return m ? reinterpret_cast<void*>(static_cast<uintptr_t>(m->handle)) : nullptr;
    }
    u32 Evaluate(void* module, CJaguarSystem* machine) override {
        CKorvaneVM* vm = g_korvaneVM;
        u32 check = 0;
        if (vm) {
            SKorvLockGuard lock(&vm->moduleLock);
            const SVmModule* m = vm->FindModule(Handle(module));
            if (m && m->breakpointCheck > 0) check = static_cast<u32>(m->breakpointCheck);
        }
        // The condition runs inside the machine's step, on the thread the breakpoint stopped, like a hook.
        return check ? Vm_CallInMachineStep(machine, check, nullptr, 0) : 1;
    }
    void Unload(void* module) override {
        CKorvaneVM* vm = g_korvaneVM;
        if (!vm) return;
        SKorvLockGuard lock(&vm->moduleLock);
        if (SVmModule* m = vm->FindModule(Handle(module))) vm->UnloadModule(m);
    }

private:
    static u32 Handle(void* module) { return static_cast<u32>(reinterpret_cast<uintptr_t>(module)); }
};
CProgramConditionCompiler g_conditionCompiler;

// The script host as the session sees it: software-loaded event and module usage warnings.
class CProgramScriptHost final : public IAppScriptHost {
public:
    bool Exists() override { return g_korvaneVM != nullptr; }
    void BroadcastSoftwareLoaded() override {
        if (g_korvaneVM) g_korvaneVM->BroadcastEvent(kVmEvent_SoftwareLoaded, nullptr, 0, 0);
    }
    u64 CombinedUsageFlags() override { return g_korvaneVM ? g_korvaneVM->usageMask.load() : 0; }
    void LoadTitleModule(const std::wstring& path) override {
        if (!g_korvaneVM) return;
        const std::vector<std::wstring> list{path};
        g_korvaneVM->UnloadAllModules();
        g_korvaneVM->LoadEnabledModules(nullptr, &list);
        g_perTitleModule = true;
    }
    void LoadEnabledModules() override {
        if (!g_korvaneVM) return;
        g_korvaneVM->UnloadAllModules();
        g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
        g_perTitleModule = false;
    }
    bool TitleModuleLoaded() override { return g_korvaneVM != nullptr && g_perTitleModule; }
    std::vector<std::wstring> ModulesWithFlags(u64 mask) override {
        std::vector<std::wstring> names;
        if (!g_korvaneVM) return names;
        SKorvLockGuard lock(&g_korvaneVM->moduleLock);
        for (const auto& entry : g_korvaneVM->modules)
            if (entry.second->usageFlags & mask) names.push_back(entry.second->name);
        return names;
    }
};
CProgramScriptHost g_scriptHost;

// The input event's block: u32 count, u32 capacity 8, 16 zero bytes, u32 offset of the first entry; then
// 8 entries of 44 bytes: device type, buttons, auxiliary bits, four axes, 16 zero bytes.
constexpr u32 kInputBlockBytes = 380, kInputEntriesAt = 28, kInputEntryBytes = 44;

u32 ScriptInput(SJaguarPadInput* pads, u32 count, CJaguarSystem* machine) {
    CKorvaneVM* vm = g_korvaneVM;
    if (!vm || !WantsEvent(kVmEvent_InputPoll)) return count;
    SKorvLockGuard lock(&vm->moduleLock);
    const u32 at = vm->GuestAlloc(kInputBlockBytes);
    if (at == kVmAllocFailed || at == 0) return count;
    if (u8* b = vm->GuestSpan(at, kInputBlockBytes)) {
        std::memset(b, 0, kInputBlockBytes);
        PutLe32(b, count);
        PutLe32(b + 4, kPadMaxDevices);
        PutLe32(b + 24, at + kInputEntriesAt);
        for (u32 i = 0; i < count; ++i) {
            u8* e = b + kInputEntriesAt + i * kInputEntryBytes;
            const SJaguarPadInput& p = pads[i];
            const bool analog = (p.flags & 1) != 0;
            PutLe32(e, p.type);
            PutLe32(e + 4, p.buttons);
            PutLe32(e + 8, p.extraButtons);
            PutLe32(e + 12, analog ? static_cast<u32>(p.x) : 0);
            PutLe32(e + 16, analog ? static_cast<u32>(p.y) : 0);
            PutLe32(e + 20, analog ? p.unused0 : 0);
            PutLe32(e + 24, analog ? p.unused1 : 0);
        }
        vm->BroadcastEvent(kVmEvent_InputPoll, machine, static_cast<s32>(at), 0);
        // Handlers may have grown guest memory: the block is looked up again.
        if (const u8* r = vm->GuestSpan(at, kInputBlockBytes)) {
            const bool settled = g_appNeighbours.netplay->SessionSettled();
            count = std::min<u32>(Le32(r), kPadMaxDevices);
            const u32 copied = settled ? std::min<u32>(count, 1) : count;
            for (u32 i = 0; i < copied; ++i) {
                const u8* e = r + kInputEntriesAt + i * kInputEntryBytes;
                pads[i].type = Le32(e);
                pads[i].buttons = Le32(e + 4);
                pads[i].extraButtons = Le32(e + 8);
                pads[i].x = static_cast<s32>(Le32(e + 12));
                pads[i].y = static_cast<s32>(Le32(e + 16));
                pads[i].unused0 = Le32(e + 20);
                pads[i].unused1 = Le32(e + 24);
            }
        }
    }
    vm->GuestFree(at, kInputBlockBytes);
    return count;
}

// Guest memory for the sound path's audio-frame event (kind 11).
void InstallScriptAudioHooks() {
    g_audioHooks.scriptWantsAudio = [] {
        return g_korvaneVM && (g_korvaneVM->usageMask.load() & kVmUsage_AudioFrames) != 0 &&
               WantsEvent(kVmEvent_AudioFrame);
    };
    g_audioHooks.guestAlloc = [](u32 bytes) -> u32 {
        if (!g_korvaneVM) return 0xFFFFFFFFu;
        SKorvLockGuard lock(&g_korvaneVM->moduleLock);
        const u32 at = g_korvaneVM->GuestAlloc(bytes);
        return at == kVmAllocFailed || at == 0 ? 0xFFFFFFFFu : at;
    };
    g_audioHooks.guestFree = [](u32 address, u32 bytes) {
        if (!g_korvaneVM) return;
        SKorvLockGuard lock(&g_korvaneVM->moduleLock);
        g_korvaneVM->GuestFree(address, bytes);
    };
    g_audioHooks.guestMemory = [](u32* sizeOut) -> u8* {
        if (!g_korvaneVM) {
            *sizeOut = 0;
            return nullptr;
        }
        *sizeOut = g_korvaneVM->cpu.memSize;
        return g_korvaneVM->cpu.memBase;
    };
    g_audioHooks.broadcastAudioFrame = [](u32 guestAddress) {
        if (g_korvaneVM) g_korvaneVM->BroadcastEvent(kVmEvent_AudioFrame, nullptr, static_cast<s32>(guestAddress), 0);
    };
}

// What the script machine needs of the shell.
void InstallVmShellHooks() {
    g_vmShellHooks.modulesChanged = App_NotifyModulesChanged;
    g_vmShellHooks.timeMs = App_GetTimeMs;
    g_vmShellHooks.releaseTexture = [](SGfxTexture* texture) {
        SPluginInterface* video = g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr;
        if (!video || !video->ReleaseTexture) return false;
        video->ReleaseTexture(texture);
        return true;
    };
    g_vmShellHooks.videoDrawsCry = [] {
        SPluginInterface* video = g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr;
        return video && video->SupportsShaders && video->SupportsRenderTargets && video->SupportsShaders() &&
               video->SupportsRenderTargets();
    };
    // A script's machine calls come in pairs the runner's WithMachine cannot span: these take the runner's lock
    // and let it go again themselves.
    g_vmShellHooks.lockMachine = []() -> CJaguarSystem* {
        CKorvaneEmuRunner* runner = App_Runner();
        if (!runner) return nullptr;
        Runner_EnterMachineLock(runner);
        return Runner_HasSoftware(runner) ? runner->machine : nullptr;
    };
    g_vmShellHooks.unlockMachine = [] {
        if (CKorvaneEmuRunner* runner = App_Runner()) Plat_LeaveCriticalSection(&runner->machineLock);
    };
    g_vmShellHooks.shellMachine = []() -> CJaguarSystem* {
        CKorvaneEmuRunner* runner = App_Runner();
        return runner ? runner->machine : nullptr;
    };
    // Modules loaded again: the machine's debug server hands its breakpoint lists over once more, so
    // conditions are compiled against the new modules (runner lock first, as everywhere).
    g_vmShellHooks.recacheBreakpoints = [] {
        App_RunnerControl().WithMachine([](CJaguarSystem* machine) {
            if (auto* server = machine ? dynamic_cast<CKorvaneDebugServer*>(machine->debugServer) : nullptr)
                server->RecacheBreakpoints();
        });
    };
    g_vmShellHooks.videoPlugin = []() -> SPluginInterface* { return g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr; };
    g_vmShellHooks.inputPlugin = App_OpenInputPlugin;
    g_vmShellHooks.activeInputs = [](SInputBinding* out, u32 capacity) -> u32 {
        SPluginInterface* input = App_OpenInputPlugin();
        if (!input || !input->InputGetActiveBindings) return 0;
        SKorvLockGuard lock(&g_inputPoll.lock);
        return input->InputGetActiveBindings(out, capacity, false);
    };
    // A window plug-in (one that pumps its own events) owns the main window and says whether it is there.
    g_vmShellHooks.mainWindow = [](s32* available) -> u64 {
        SPluginInterface* video = g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr;
        *available = 0;
        if (video && video->PumpEvents) {
            HWND window = video->GetWindowHandle ? video->GetWindowHandle(available) : nullptr;
            return static_cast<u64>(reinterpret_cast<uintptr_t>(window));
        }
        *available = g_mainWindow ? 1 : 0;
        return static_cast<u64>(reinterpret_cast<uintptr_t>(g_mainWindow));
    };
    g_vmShellHooks.pictureRect = Present_GetPictureRect;
    g_vmShellHooks.setAspectOverride = Present_SetAspectOverride;
    g_vmShellHooks.queueSoftware = App_QueueOpen;
    // The netplay script functions reach the program's session.
    g_vmShellHooks.netplay = [] { return App_Netplay()->ScriptChannel(); };
    // Plug-ins send module events (host services 65 and 66) through the script machine.
    g_pluginShell.callGuest = [](CJaguarSystem* machine, u32 guestFunction, const void* args, u32 bytes) -> u32 {
        return g_korvaneVM ? g_korvaneVM->CallGuest(guestFunction, args, bytes, machine) : 0;
    };
}

// The loaded modules' settings, kept in the configuration's "ScriptSettings" group.
std::vector<SCfgNamedInt> ScriptSettings() {
    std::vector<SCfgNamedInt> list;
    if (!g_korvaneVM) return list;
    const u32 count = Vm_ScriptSettingCount();
    for (u32 i = 0; i < count; ++i) list.push_back({Vm_ScriptSettingLabel(i), Vm_ScriptSettingValue(i)});
    return list;
}
const SCfgOwnedGroup kScriptSettingsGroup = {
    "ScriptSettings",
    [](CKorvaneConfigDoc* doc, CfgJsonValue& group) { Cfg_WriteNamedInts(doc, group, ScriptSettings()); },
    [](const CfgJsonValue& group) { Cfg_ReadNamedInts(group, ScriptSettings()); },
};

void WriteScriptSettings() {
    if (g_currentConfig && g_currentConfig->document) Cfg_WriteOwnedGroup(g_currentConfig->document, kScriptSettingsGroup);
}

void ReadScriptSettings() {
    if (g_currentConfig && g_currentConfig->document) Cfg_ReadOwnedGroup(g_currentConfig->document, kScriptSettingsGroup);
}

}  // namespace

void App_InstallScriptEvents() {
    Dbg_SetScriptStates(&g_scriptStates);
    Dbg_SetConditionCompiler(&g_conditionCompiler);
    g_appNeighbours.scripts = &g_scriptHost;
    Cfg_SetOwnedGroup(kScriptSettingsGroup);
    g_inputPoll.hooks.scriptInput = ScriptInput;
    InstallScriptAudioHooks();
    InstallVmShellHooks();
}

void App_StartScriptHost() {
    App_FreeScriptHost();
    std::string base;
    Cfg_WideToUtf8(File_GetExeDir(), base);
    Scc_SetBaseDirectory(base.c_str());
    g_korvaneVM = new CKorvaneVM();
    g_korvaneVM->buildRuntimeLibrary = g_cmdOptions.buildVmCrt;
    if (g_devMode) g_korvaneVM->RebuildScripts(nullptr);
    g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
    Log_Print(kLog_Info, "Start-up: script host ready (%u modules).\n", static_cast<unsigned>(g_korvaneVM->modules.size()));
}

void App_FreeScriptHost() {
    if (!g_korvaneVM) return;
    g_korvaneVM->UnloadAllModules();
    delete g_korvaneVM;
    g_korvaneVM = nullptr;
}

void App_RebuildScripts() {
    // The modules' images change under the running software: it and its state come back afterwards only when
    // "ScriptsPreserveState" asks for it; otherwise the console stays switched off.
    Session_SaveRunningState(g_settings.DevMode.ScriptsPreserveState == 1);
    if (g_korvaneVM) {
        WriteScriptSettings();
        g_korvaneVM->UnloadAllModules();
        g_korvaneVM->RebuildScripts(nullptr);
        g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
        ReadScriptSettings();
    }
    Session_RestoreRunningState();
}

void App_ReloadScripts() {
    if (!g_korvaneVM) return;
    if (App_RunnerControl().View().softwareLoaded) Session_ResetMachine();
    WriteScriptSettings();
    g_korvaneVM->UnloadAllModules();
    g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
    ReadScriptSettings();
}

void App_UnloadScriptsForRestart() {
    if (!g_korvaneVM) return;
    WriteScriptSettings();
    g_korvaneVM->UnloadAllModules();
}

void App_ReloadScriptsAfterRestart() {
    if (!g_korvaneVM) return;
    g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
    ReadScriptSettings();
}

void App_ScriptMainUpdate() {
    if (g_korvaneVM) g_korvaneVM->BroadcastEvent(kVmEvent_MainUpdate, nullptr, 0, 0);
    // A script's pause or resume and visible area take effect here, on the main thread, while software is
    // loaded.
    const s32 pause = Vm_TakePauseRequest();
    s32 area[4];
    const bool setArea = Vm_TakeVisibleAreaRequest(area);
    IRunnerControl& runner = App_RunnerControl();
    if (!runner.View().softwareLoaded) return;
    if (setArea) runner.SetVisibleArea(area);
    if (pause >= 0) runner.SetHold(kRunnerHold_Script, pause != 0);
}
