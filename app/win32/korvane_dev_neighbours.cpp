// KorvaneDev's answers to what opening software needs of the program around it: the audio plug-in stopped at
// each boot, the recent-files list, notices through the status overlay, archives mounted from the command
// line, the disc mount's capture table, machine restart and preferences, the disc writer's preferences, and
// the physical-disc notice; what the plug-ins do when the software changes (FFT buffers, script layers, the
// VR lens data); and the answers the configuration and the plug-in host ask for (display mode, strings,
// notices, path services).
#include <windows.h>

#include <cwchar>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/paths.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_audio.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_neighbours.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_turn.h"
#include "audio/fft.h"
#include "cd/capture_api.h"
#include "cd/disc_mount.h"
#include "cd/disc_writer.h"
#include "core/archive.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "plugins/common/vr_api.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

class CProgramPlugins final : public IAppPluginHost {
public:
    void StopAudioForBoot() override { App_StopAudioOutput(); }
    void AddRecentFile(const wchar_t* path) override {
        App_AddRecentFile(path);
        if (Log_IsVerbose())
            Log_PrintW(kLog_Info, L"Recent files: %ls (%u entries).\n", path ? path : L"",
                       static_cast<unsigned>(g_settings.RecentFiles.size()));
    }
    void LeaveTitle() override {
        Fft_FreeBuffers();
        SPluginInterface* video = g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr;
        if (video && video->SetScriptLayers) video->SetScriptLayers(nullptr, nullptr, false);
    }
    bool TakesVrLens() override {
        if (!g_pluginSetup.vrActive) return false;
        const SVRAPI* vr = VrTable();
        return vr && vr->SetLensData;
    }
    void SetVrLensData(const void* data, u32 size) override {
        const SVRAPI* vr = VrTable();
        if (vr && vr->SetLensData) vr->SetLensData(data, size);
    }

private:
    static const SVRAPI* VrTable() {
        SLoadedPlugin* vr = Plugin_GetByKind(kPluginKind_VR);
        if (!vr || !vr->record.GetExtension) return nullptr;
        return static_cast<const SVRAPI*>(vr->record.GetExtension(KORV_EXT_VR, 0));
    }
};
CProgramPlugins g_plugins;

const SMMDevAPI* CaptureApi() { return static_cast<const SMMDevAPI*>(Plugin_GetMMDevApi(false)); }

// A disc of the computer's own (captured sound, a physical drive) replaces running software: the modules
// are told, and the machine is made again without cartridge or disc before the disc goes in.
void RestartRunningMachine() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (!runner || !App_RunnerControl().View().softwareLoaded) return;
    g_appNeighbours.scripts->BroadcastSoftwareLoaded();
    Runner_LoadSoftware(runner, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The VR plug-in's table, whether or not VR runs.
// What the configuration asks of the program: the configuration, like every file written for the user, lives
// in the user-data folder; its restart requests are the turn's; a title switch applies the display mode and
// starts the title's run state afresh.
class CConfigShell final : public ICfgShell {
public:
    std::wstring UserDataPath(const wchar_t* name) override {
        std::wstring path;
        App_GetUserDataPath(&path, name);
        return path;
    }
    s32 PendingRestart() override { return g_restartLevel.load(); }
    void RequestRestart(s32 level) override { g_restartLevel = level; }
    void ResetTitleRunState() override { App_ResetTitleRunState(); }
    void ApplyDisplayMode() override { App_ApplyDisplayMode(); }
};
CConfigShell g_configShell;

// What the configuration and the plug-in host ask of the program.
void InstallShellAnswers() {
    Cfg_SetShell(&g_configShell);
    g_pluginShell.clearDoubledPicture = Present_ClearSideBySide;
    g_pluginShell.pathFileName = [](std::wstring* out, const wchar_t* path) { App_GetPathFileName(out, path); };
    g_pluginShell.pathWithoutExtension = [](std::wstring* out, const wchar_t* path) {
        App_GetPathWithoutExtension(out, path);
    };
    g_pluginShell.findLastPathMark = Plugin_FindLastPathMark;
    g_pluginShell.canonicalizePath = Plugin_CanonicalizePath;
}

}  // namespace

void App_InstallProgramNeighbours() {
    InstallShellAnswers();
    g_appNeighbours.plugins = &g_plugins;
    g_cmdLineHooks.mountArchive = Arc_Mount;
    g_discMountHost.GetCaptureApi = CaptureApi;
    g_discMountHost.RestartRunningMachine = RestartRunningMachine;
    // The disc code reads these preferences where it applies them, so a change in the menu takes effect at once.
    g_discMountHost.CachesWholeImages = [] { return g_settings.System.FullImageCache == 1; };
    g_discMountHost.SystemAudioScale = [] { return g_settings.System.SysAudSampleScale; };
    g_discWriterHost.KeepsSubchannel = [] { return g_settings.DevMode.PreserveSubChannel == 1; };
    g_discWriterHost.CompressionPrePass = [] { return g_settings.DevMode.CompPrePass == 1; };
    g_discWriterHost.UserDataPath = [](const wchar_t* name) {
        std::wstring path;
        App_GetUserDataPath(&path, name);
        return path;
    };
}

void App_ApplyDiscOptions() {
    g_discCaptureDeviceIndex = g_cmdOptions.audioCaptureIndex;
    g_discPhysDriveIndex = g_cmdOptions.physDriveIndex;
}

void App_ShowPhysicalDiscNotice() {
    const u64 hash = g_discPendingPhysicalNotice;
    if (hash == 0) return;
    g_discPendingPhysicalNotice = 0;
    wchar_t text[512];
    std::swprintf(text, 512, L"%ls (FNV-1a): ***(color=[1.0,1.0,0.0])*%016llX***(color=default)*",
                  Localise(L"STR_PHYSDISC_LOAD"), static_cast<unsigned long long>(hash));
    g_shellNeighbours.overlay->Notify(text);
}

void App_NotifyOpenFailed(const std::wstring& path) {
    // A file that cannot be opened is said on screen, not left as a silent black window.
    Log_PrintW(kLog_Error, L"Cannot open %ls.\n", path.c_str());
    std::wstring shown = path;
    Ui_DefuseMarkup(shown);
    g_shellNeighbours.overlay->Notify(std::wstring(Localise(L"STR_BADROM0")) + L": ***(color=[1.0,1.0,0.0])*" + shown +
                                      L"***(color=default)*");
}

void App_SwapDisc() {
    if (!App_RunnerControl().View().softwareLoaded) {
        Log_Print(kLog_Info, "Disc swap: no software is running.\n");
        return;
    }
    std::wstring path;
    if (!g_shellNeighbours.dialogs->ChooseFile(kFileDialog_Open,
                                               L"Disc Images (*.cue;*.cdi;*.korvimg)\0*.cue;*.cdi;*.korvimg\0"
                                               L"All Files (*.*)\0*.*\0",
                                               nullptr, &path) ||
        path.empty())
        return;
    CKorvaneConfigDoc* doc = g_currentConfig ? g_currentConfig->document : nullptr;
    if (doc) Cfg_SetString(doc, "SetDisc", path.c_str());
    const u64 before = g_session.discId;
    Session_RemountDisc();
    Log_PrintW(kLog_Info, L"Disc swap: %ls (disc id %016llX before, %016llX now).\n", path.c_str(),
               static_cast<unsigned long long>(before), static_cast<unsigned long long>(g_session.discId));
}
