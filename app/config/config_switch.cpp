// The per-title switch: while software with a configuration file of its own is loaded, that file replaces
// the main one; leaving the title brings the main file back. The layers above (netplay, the host audio
// path, the plug-ins, the script host and its per-title module) react at the points they registered.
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
    // Only a '.' in the last path component counts as the start of an extension. L"roms.v1/game"
    // has its last '.' before the separator, so it comes back whole, while L"roms/game.v1.rom"
    // gives L"roms/game.v1".
    std::wstring p(path);
    size_t dot = p.find_last_of(L'.');
    if (dot == std::wstring::npos) return p;
    if (p.find_first_of(L"\\/", dot) != std::wstring::npos) return p;
    return p.substr(0, dot);
}

// Compares just the fields that describe the display mode; other video settings such as VSync
// don't count. The name is compared over all 256 units, so a difference after the terminator also
// counts as a change.
bool DisplayChanged(const SKorvVideoSettings& before, const SKorvVideoSettings& now) {
    return before.DisplayBitDepth != now.DisplayBitDepth || before.DisplayFrequency != now.DisplayFrequency ||
           before.DisplayWidth != now.DisplayWidth || before.DisplayHeight != now.DisplayHeight ||
           before.DisplayMode != now.DisplayMode ||
           std::wmemcmp(before.Display, now.Display, kCfgDisplayNameUnits) != 0;
}

// Needs a current configuration; Cfg_SwitchSoftware checks for one before the call.
void ApplyScreenEffect() {
    const wchar_t* name = nullptr;
    CKorvaneConfigDoc* doc = g_currentConfig->document;
    if (Cfg_GetString(&name, doc, "ScreenEffect", nullptr) && name[0] != 0) {
        std::wstring effect(name);  // the buffer is reused by later reads
        if (Cfg_ScreenEffects()->Exists() && !Cfg_ScreenEffects()->Load(effect.c_str()))
            Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", effect.c_str());
        // The options are applied after the load attempt, whether or not it succeeded.
        g_currentConfig->ApplyScreenEffectOptions();
    } else if (Cfg_ScreenEffects()->Loaded()) {
        // No effect is named in the new configuration, so the one left from the previous
        // configuration is replaced by a null load.
        if (!Cfg_ScreenEffects()->Load(nullptr))
            Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", L"(null)");
    }
}

// A function-local static is built on first use, so reactions can be registered even while other
// globals are still being constructed.
std::vector<SCfgSwitchReactions>& Reactions() {
    static std::vector<SCfgSwitchReactions> reactions;
    return reactions;
}

// Calls one point of every registered set, in order of registration; a null pointer means the set
// doesn't take part. A reaction must not add or clear sets, since that would invalidate the loop's
// iterators.
void React(void (*SCfgSwitchReactions::*point)(const SCfgTitleSwitch&), const SCfgTitleSwitch& sw) {
    for (const SCfgSwitchReactions& r : Reactions())
        if (r.*point != nullptr) (r.*point)(sw);
}

}  // namespace

void Cfg_AddSwitchReactions(const SCfgSwitchReactions& reactions) { Reactions().push_back(reactions); }
void Cfg_ClearSwitchReactions() { Reactions().clear(); }

void Cfg_SwitchSoftware(const wchar_t* softwarePath) {
    SCfgTitleSwitch sw;
    sw.softwarePath = softwarePath;
    if (softwarePath != nullptr) sw.stem = PathWithoutExtension(softwarePath);
    // Taken before anything is loaded, so that a restart requested earlier can be told apart from
    // one the new configuration causes.
    const bool restartWasPending = Cfg_Shell()->PendingRestart() != 0;
    Cfg_Shell()->ResetTitleRunState();
    React(&SCfgSwitchReactions::leaving, sw);
    if (Cfg_Ui()->Exists()) Cfg_Ui()->LoadGameImages(softwarePath);
    // Must come before any load below, while the title's own document is still current.
    if (g_currentConfig != nullptr && g_currentConfig->perTitle) g_currentConfig->Save();

    // Copy of the video group before the switch; ReadSettings overwrites g_settings, and
    // DisplayChanged needs both states.
    std::unique_ptr<SKorvVideoSettings> before(new SKorvVideoSettings(g_settings.Video));
    if (softwarePath != nullptr) {
        // L"game.rom" looks for L"game.korvcfg" in the same folder.
        std::wstring configPath = sw.stem + L".korvcfg";
        if (File_Exists(configPath.c_str())) {
            Cfg_LoadFile(configPath.c_str(), true);
            sw.configLoaded = true;
        }
    }
    // Runs whether or not a title file was found; configLoaded tells the reactions which it was.
    React(&SCfgSwitchReactions::titleFileLoaded, sw);

    // The main file is reloaded only when a per-title one is being left without a successor. If
    // the main file is already current, nothing is loaded and the settings below stay as they are.
    if (!sw.configLoaded && g_currentConfig != nullptr && g_currentConfig->perTitle) {
        Cfg_LoadMain();
        sw.configLoaded = true;
    }
    React(&SCfgSwitchReactions::filesSwitched, sw);

    if (sw.configLoaded && g_currentConfig != nullptr) {
        g_currentConfig->ReadSettings(true);
        if (DisplayChanged(*before, g_settings.Video)) Cfg_Shell()->ApplyDisplayMode();
        ApplyScreenEffect();
        // Only a restart raised during this switch is cancelled; one already pending before it
        // stays in force.
        if (!restartWasPending && Cfg_Shell()->PendingRestart() != 0) {
            Log_Print(kLogLevel_Warning,
                      "Config change tried to force a restart (likely due to a plugin requirement), but this is "
                      "unsupported. As a result, certain config settings may not be applied.\n");
            Cfg_Shell()->RequestRestart(0);
        }
    }
    React(&SCfgSwitchReactions::entered, sw);
}
