// The factory reset of every setting, the main string settings and the default bindings.
#include <memory>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "app/config/settings.h"

void Cfg_FactoryDefault() {
    // Built on the heap because the record is large: the elements of the two touch layouts alone
    // take 2 * 31 * 200 = 12400 bytes.
    std::unique_ptr<SKorvSettings> fresh(new SKorvSettings());
    Cfg_ClearSettings(fresh.get());
    Cfg_InitDefaults(fresh.get());

    g_settings.System = fresh->System;
    g_settings.Video = fresh->Video;
    Cfg_CopyInputSettings(&g_settings.Input, &fresh->Input);
    g_settings.Audio = fresh->Audio;
    g_settings.Network = fresh->Network;
    g_settings.DevMode = fresh->DevMode;
    // The fresh lists are empty, so the swap clears the live ones; the old entries are released
    // together with fresh.
    g_settings.RecentFiles.swap(fresh->RecentFiles);
    g_settings.ScriptsEnabled.swap(fresh->ScriptsEnabled);

    // String settings live only in the document, so resetting g_settings doesn't reach them.
    // Without a current configuration there is nothing to reset.
    if (g_currentConfig != nullptr) {
        CKorvaneConfigDoc* doc = g_currentConfig->document;
        Cfg_SetString(doc, "VideoPlugin", L"Korvane_Video_OpenGL");
        Cfg_SetString(doc, "InputPlugin", L"Korvane_Input_DirectInput");
        Cfg_SetString(doc, "AudioPlugin", L"Korvane_Audio_DirectSound");
        Cfg_SetString(doc, "NetworkPlugin", L"Korvane_Network_WS2");
        Cfg_SetString(doc, "VRPlugin", L"Korvane_VR_OpenVR");
        Cfg_SetString(doc, "StringsPath", L"strings_en.txt");
        Cfg_SetString(doc, "ScreenEffect", L"");
        Cfg_SetString(doc, "VRLens", L"");
        g_currentConfig->RemoveScreenEffectOptions();
    }

    ICfgBindingRules* rules = Cfg_BindingRules();
    const SPluginInterface* plugin = rules->InputPlugin();
    if (plugin != nullptr) {
        // A plug-in that doesn't map controls is passed on as null, but its binding format is
        // still recorded below.
        const SPluginInterface* mapping = rules->MapsControls(plugin) ? plugin : nullptr;
        for (u32 port = 0; port < kCfgInputPorts; ++port) rules->BuildDefaults(mapping, port);
        // The stored bindings are made for the plug-in's binding format.
        g_settings.Input.InputPluginVer = plugin->InputGetBindingFormat ? plugin->InputGetBindingFormat() : 0;
    } else {
        g_settings.Input.InputPluginVer = 0;
    }

    // Saved only after the bindings and their format number are rebuilt, so that the file holds a
    // matching pair.
    if (g_currentConfig != nullptr) g_currentConfig->Save();
    // Plug-ins, display and the rest are rebuilt from the new settings.
    Cfg_Shell()->RequestRestart(3);
}
