// KorvaneDev's script host: the script machine made at start-up (its Scripts folder rebuilt in developer
// mode, the enabled modules loaded), the main turn's update event, rebuild and reload, and release.
#include "app/cmdline.h"
#include "app/win32/korvane_dev.h"
#include "core/config.h"
#include "core/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "script/script_compiler.h"
#include "script/vm.h"

namespace {

void WriteScriptSettings() {
    if (g_currentConfig && g_currentConfig->document) Cfg_WriteScriptSettings(g_currentConfig->document);
}

void ReadScriptSettings() {
    if (g_currentConfig && g_currentConfig->document) Cfg_ReadScriptSettings(g_currentConfig->document);
}

void InstallScriptHooks() {
    g_cfgHooks.hasScriptHost = [] { return g_korvaneVM != nullptr; };
    g_cfgHooks.vmUnloadAllModules = [] {
        if (g_korvaneVM) g_korvaneVM->UnloadAllModules();
    };
    g_cfgHooks.vmLoadEnabledModules = [](const std::vector<std::wstring>* list) {
        if (g_korvaneVM) g_korvaneVM->LoadEnabledModules(nullptr, list);
    };
    g_cfgHooks.scriptSettingCount = Vm_ScriptSettingCount;
    g_cfgHooks.scriptSettingName = Vm_ScriptSettingLabel;
    g_cfgHooks.scriptSettingValue = Vm_ScriptSettingValue;
}

}  // namespace

void App_StartScriptHost() {
    App_FreeScriptHost();
    std::string base;
    Cfg_WideToUtf8(File_GetExeDir(), base);
    Scc_SetBaseDirectory(base.c_str());
    g_korvaneVM = new CKorvaneVM();
    g_korvaneVM->buildRuntimeLibrary = g_cmdOptions.buildVmCrt;
    InstallScriptHooks();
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
    if (g_korvaneVM) {
        WriteScriptSettings();
        g_korvaneVM->UnloadAllModules();
        g_korvaneVM->RebuildScripts(nullptr);
        g_korvaneVM->LoadEnabledModules(nullptr, nullptr);
        ReadScriptSettings();
    }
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
}
