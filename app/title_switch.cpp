#include "app/title_switch.h"

#include <memory>
#include <string>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "app/neighbours.h"
#include "core/file.h"
#include "core/log.h"

namespace {

// What the script host's reactions carry from one point of a switch to the next.
struct SModuleSwitch {
    bool titleModuleLoaded = false;
    bool refusedForNetplay = false;
};
SModuleSwitch g_moduleSwitch;

void LeaveTitle(const SCfgTitleSwitch&) {
    g_appNeighbours.netplay->LeaveTitle();
    g_appNeighbours.plugins->LeaveTitle();
    g_moduleSwitch = SModuleSwitch();
}

// The peers of a netplay session run the same modules: they are not changed while one runs.
void LoadTitleModule(const SCfgTitleSwitch& sw) {
    if (sw.softwarePath == nullptr) return;
    const std::wstring modulePath = sw.stem + L".korvcvm";
    if (!g_appNeighbours.scripts->Exists() || !File_Exists(modulePath.c_str())) return;
    if (g_appNeighbours.netplay->SessionSettled()) {
        g_moduleSwitch.refusedForNetplay = true;
        return;
    }
    g_appNeighbours.scripts->LoadTitleModule(modulePath);
    g_moduleSwitch.titleModuleLoaded = true;
}

// Another configuration, or leaving a title that ran its own module: the enabled modules again.
void LoadEnabledModules(const SCfgTitleSwitch& sw) {
    IAppScriptHost* scripts = g_appNeighbours.scripts;
    if (g_moduleSwitch.titleModuleLoaded || !scripts->Exists()) return;
    if (!sw.configLoaded && !scripts->TitleModuleLoaded()) return;
    if (g_appNeighbours.netplay->SessionSettled()) {
        g_moduleSwitch.refusedForNetplay = true;
        return;
    }
    scripts->LoadEnabledModules();
}

void NotifyNetplayRefusal(const SCfgTitleSwitch&) {
    ICfgUi* ui = Cfg_Ui();
    if (!g_moduleSwitch.refusedForNetplay || !ui->Exists()) return;
    const wchar_t* text = ui->Localise("STR_NET_VM_CONFIG_WARN");
    std::wstring message = L"***(color=[1.0,1.0,0.0])*";
    message += text != nullptr ? text : L"STR_NET_VM_CONFIG_WARN";
    message += L"***(color=default)*";
    ui->Notify(message.c_str());
}

// A lens is a file directly under Data/Lenses; a name that climbs out of that folder is refused.
bool IsPlainFileName(const std::wstring& name) {
    return name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

void ApplyVrLens(const SCfgTitleSwitch& sw) {
    IAppPluginHost* plugins = g_appNeighbours.plugins;
    if (sw.softwarePath == nullptr || g_currentConfig == nullptr || !plugins->TakesVrLens()) return;
    plugins->SetVrLensData(nullptr, 0);
    const wchar_t* name = nullptr;
    if (!Cfg_GetString(&name, g_currentConfig->document, "VRLens", nullptr) || name[0] == 0) return;
    std::wstring lens(name);
    if (!IsPlainFileName(lens)) {
        Log_PrintW(kLogLevel_Warning, L"Ignored a VR lens name that is not a file name: %ls\n", lens.c_str());
        return;
    }
    std::wstring path = std::wstring(File_GetExeDir()) + L"Data\\Lenses\\" + lens;
    u64 size = File_GetSize(path.c_str());
    if (size == 0 || size > 0xFFFFFFFFull) return;
    std::unique_ptr<u8[]> bytes(new u8[size]);
    u64 got = File_ReadAll(bytes.get(), size, path.c_str());
    if (got == size) plugins->SetVrLensData(bytes.get(), (u32)size);
}

void EnterTitle(const SCfgTitleSwitch& sw) {
    NotifyNetplayRefusal(sw);
    ApplyVrLens(sw);
}

}  // namespace

void App_InstallTitleSwitch() {
    SCfgSwitchReactions reactions;
    reactions.leaving = LeaveTitle;
    reactions.titleFileLoaded = LoadTitleModule;
    reactions.filesSwitched = LoadEnabledModules;
    reactions.entered = EnterTitle;
    Cfg_AddSwitchReactions(reactions);
}
