// The per-title switch: while software with a configuration file (or compiled script module) of its own
// is loaded, that file replaces the main one; leaving the title brings the main file back.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"

namespace {

// The path without the text from its last '.', unless a separator follows that '.'.
std::wstring PathWithoutExtension(const wchar_t* path) {
    std::wstring p(path);
    size_t dot = p.find_last_of(L'.');
    if (dot == std::wstring::npos) return p;
    if (p.find_first_of(L"\\/", dot) != std::wstring::npos) return p;
    return p.substr(0, dot);
}

bool DisplayChanged(const SKorvVideoSettings& before, const SKorvVideoSettings& now) {
    return before.DisplayBitDepth != now.DisplayBitDepth || before.DisplayFrequency != now.DisplayFrequency ||
           before.DisplayWidth != now.DisplayWidth || before.DisplayHeight != now.DisplayHeight ||
           before.DisplayMode != now.DisplayMode ||
           std::wmemcmp(before.Display, now.Display, kCfgDisplayNameUnits) != 0;
}

void ApplyScreenEffect() {
    const wchar_t* name = nullptr;
    CKorvaneConfigDoc* doc = g_currentConfig->document;
    if (Cfg_GetString(&name, doc, "ScreenEffect", nullptr) && name[0] != 0) {
        std::wstring effect(name);  // the buffer is reused by later reads
        if (g_cfgHooks.hasScreenEffectManager() && !g_cfgHooks.loadScreenEffect(effect.c_str()))
            Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", effect.c_str());
        g_currentConfig->ApplyScreenEffectOptions();
    } else if (g_cfgHooks.isScreenEffectLoaded()) {
        if (!g_cfgHooks.loadScreenEffect(nullptr))
            Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", L"(null)");
    }
}

// A lens is a file directly under Data/Lenses; a name that climbs out of that folder is refused.
bool IsPlainFileName(const std::wstring& name) {
    return name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

void ApplyVrLens() {
    if (!g_cfgHooks.isVrActive() || g_currentConfig == nullptr || !g_cfgHooks.hasVrLensApi()) return;
    g_cfgHooks.setVrLensData(nullptr, 0);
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
    if (got == size) g_cfgHooks.setVrLensData(bytes.get(), (u32)size);
}

void NotifyNetplayRefusal() {
    if (!g_cfgHooks.hasUiManager()) return;
    const wchar_t* text = g_cfgHooks.localise("STR_NET_VM_CONFIG_WARN");
    std::wstring message = L"***(color=[1.0,1.0,0.0])*";
    message += text != nullptr ? text : L"STR_NET_VM_CONFIG_WARN";
    message += L"***(color=default)*";
    g_cfgHooks.uiNotify(message.c_str());
}

}  // namespace

void Cfg_SwitchSoftware(const wchar_t* softwarePath) {
    const bool restartWasPending = g_cfgHooks.getPendingRestart() != 0;
    g_cfgHooks.resetTitleRunState();
    g_cfgHooks.netClearSerialLinkActive();
    g_cfgHooks.fftFreeBuffers();
    g_cfgHooks.netClearRewindRing();
    if (g_cfgHooks.hasUiManager()) g_cfgHooks.uiLoadGameImages(softwarePath);
    g_cfgHooks.clearScriptLayers();
    if (g_currentConfig != nullptr && g_currentConfig->perTitle) g_currentConfig->Save();

    std::unique_ptr<SKorvVideoSettings> before(new SKorvVideoSettings(g_settings.Video));
    bool configLoaded = false;
    bool moduleLoaded = false;
    bool warn = false;

    if (softwarePath != nullptr) {
        std::wstring stem = PathWithoutExtension(softwarePath);
        std::wstring configPath = stem + L".korvcfg";
        if (File_Exists(configPath.c_str())) {
            Cfg_LoadFile(configPath.c_str(), true);
            configLoaded = true;
        }
        std::wstring modulePath = stem + L".korvcvm";
        if (g_cfgHooks.hasScriptHost() && File_Exists(modulePath.c_str())) {
            if (g_cfgHooks.netSessionActive()) {
                warn = true;
            } else {
                std::vector<std::wstring> modules{modulePath};
                g_cfgHooks.vmUnloadAllModules();
                g_cfgHooks.vmLoadEnabledModules(&modules);
                moduleLoaded = true;
            }
        }
    }

    if (!configLoaded && g_currentConfig != nullptr && g_currentConfig->perTitle) {
        Cfg_LoadMain();
        configLoaded = true;
    }

    if (!moduleLoaded && g_cfgHooks.hasScriptHost() && (configLoaded || g_cfgHooks.vmHasPerTitleModule())) {
        if (g_cfgHooks.netSessionActive()) {
            warn = true;
        } else {
            g_cfgHooks.vmUnloadAllModules();
            g_cfgHooks.vmLoadEnabledModules(nullptr);
        }
    }

    if (configLoaded && g_currentConfig != nullptr) {
        g_currentConfig->ReadSettings(true);
        if (DisplayChanged(*before, g_settings.Video)) g_cfgHooks.applyDisplayMode();
        ApplyScreenEffect();
        if (!restartWasPending && g_cfgHooks.getPendingRestart() != 0) {
            Log_Print(kLogLevel_Warning,
                      "Config change tried to force a restart (likely due to a plugin requirement), but this is "
                      "unsupported. As a result, certain config settings may not be applied.\n");
            g_cfgHooks.setPendingRestart(0);
        }
    }

    if (warn) NotifyNetplayRefusal();
    if (softwarePath != nullptr) ApplyVrLens();
}
