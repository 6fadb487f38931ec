// Choosing, opening and closing the plug-in of each kind.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "core/media_neighbours.h"
#include "app/config/settings.h"

namespace {

// Plug-in names last read from the main configuration, by key.
std::map<std::string, std::wstring> s_mainNames;

// Null while no configuration is current, so callers test the answer before they read or write
// through it.
CKorvaneConfigDoc* CurrentDoc() {
    return g_currentConfig != nullptr ? g_currentConfig->document : nullptr;
}

bool PerTitleCurrent() {
    return g_currentConfig != nullptr && g_currentConfig->perTitle;
}

// Writes a plug-in name under its key, never into a per-title file.
void StoreName(const char* key, const wchar_t* name) {
    // Remembered even while a per-title configuration is current, so Plugin_ReadConfiguredName
    // answers with the new name although no file was changed.
    s_mainNames[key] = name;
    if (!PerTitleCurrent() && CurrentDoc() != nullptr) Cfg_SetString(CurrentDoc(), key, name);
}

// Used in pairs with DefaultOf, so a kind added to one needs its case in the other. Callers here
// pass only video, audio and input and do not test for null.
const char* KeyOf(u32 kind) {
    switch (kind) {
        case kPluginKind_Video: return "VideoPlugin";
        case kPluginKind_Audio: return "AudioPlugin";
        case kPluginKind_Input: return "InputPlugin";
        case kPluginKind_Network: return "NetworkPlugin";
        case kPluginKind_VR: return "VRPlugin";
        default: return nullptr;
    }
}

const wchar_t* DefaultOf(u32 kind) {
    switch (kind) {
        case kPluginKind_Video: return kPluginDefault_Video;
        case kPluginKind_Audio: return kPluginDefault_Audio;
        case kPluginKind_Input: return kPluginDefault_Input;
        case kPluginKind_Network: return kPluginDefault_Network;
        case kPluginKind_VR: return kPluginDefault_VR;
        default: return nullptr;
    }
}

// The table is static so that the address handed over stays valid after the return. Both entries
// are non-null for a plug-in that came through Load, which fills them when init did not.
void InstallVideoSlots(SPluginInterface* video) {
    static SMediaVideoSlots slots;
    if (video != nullptr) {
        slots.CreateTexture = video->CreateTexture;
        slots.ReleaseTexture = video->ReleaseTexture;
        Media_SetVideoSlots(&slots);
    } else {
        Media_SetVideoSlots(nullptr);
    }
    // Copied from the set-up state, so videoUp has to be updated before this function is called.
    g_videoDeviceReady = g_pluginSetup.videoUp;
}

void SetWindowOf(SPluginInterface* record) {
    if (record->SetWindow) record->SetWindow(g_pluginShell.mainWindow(), 0, g_pluginShell.moduleInstance());
}

}  // namespace

std::wstring Plugin_ReadConfiguredName(const char* key, const wchar_t* defaultName) {
    if (PerTitleCurrent()) {
        // A key that was never read from the main configuration falls back to the default; the
        // per-title value is not looked at.
        auto it = s_mainNames.find(key);
        return it != s_mainNames.end() ? it->second : std::wstring(defaultName);
    }
    const wchar_t* text = nullptr;
    if (CurrentDoc() == nullptr || !Cfg_GetString(&text, CurrentDoc(), key, defaultName) || text == nullptr)
        return defaultName;
    std::wstring name(text);
    s_mainNames[key] = name;
    return name;
}

// Keeps a plug-in that already has the configured name, else tries that name, then the default.
// Only a default that loaded is stored, so the key then names what is running. When both fail, the
// slot and the key stay as they were. A null configured name is refused by Load and leads to the
// default.
void Plugin_LoadConfigured(const wchar_t* configured, const char* key, const wchar_t* defaultName, u32 kind) {
    if (g_pluginLoader == nullptr) return;
    SLoadedPlugin* current = Plugin_GetByKind(kind);
    if (current != nullptr && configured != nullptr && current->name == configured) return;
    if (g_pluginLoader->Load(configured, kind) != nullptr) return;
    if (g_pluginLoader->Load(defaultName, kind) != nullptr) StoreName(key, defaultName);
}

// GetRequiredKinds answers a mask of kinds that must come from the same DLL. If the video plug-in
// asks for audio, its name is loaded into the audio slot as well, as a second record with its own
// init.
void Plugin_LoadCompanionKinds(u32 kind, SPluginInterface* record) {
    if (g_pluginLoader == nullptr || record == nullptr || record->GetRequiredKinds == nullptr) return;
    const u32 required = static_cast<u32>(record->GetRequiredKinds(kind, record));
    if (required == 0) return;
    SLoadedPlugin* self = Plugin_GetByKind(kind);
    if (self == nullptr || self->name.empty()) return;
    const std::wstring name = self->name;  // the slot may be replaced below
    for (u32 k : {kPluginKind_Video, kPluginKind_Audio, kPluginKind_Input}) {
        if ((required & k) == 0) continue;
        SLoadedPlugin* there = Plugin_GetByKind(k);
        // This also skips the kind that asked, since its own slot holds that name already.
        if (there != nullptr && there->name == name) continue;
        // The configured name is left alone when the companion loads, so the user's choice
        // survives in the configuration. Only the fallback to the default is stored.
        if (g_pluginLoader->Load(name.c_str(), k) != nullptr) continue;
        if (g_pluginLoader->Load(DefaultOf(k), k) != nullptr) StoreName(KeyOf(k), DefaultOf(k));
    }
}

void Plugin_LoadCorePlugins() {
    for (u32 k : {kPluginKind_Video, kPluginKind_Audio, kPluginKind_Input}) {
        const std::wstring name = Plugin_ReadConfiguredName(KeyOf(k), DefaultOf(k));
        Plugin_LoadConfigured(name.c_str(), KeyOf(k), DefaultOf(k), k);
    }
    // A second pass, after the three configured plug-ins are in place: done in the first loop, a
    // companion could be replaced again by the configured plug-in of a later kind.
    for (u32 k : {kPluginKind_Video, kPluginKind_Audio, kPluginKind_Input}) {
        // Fetched anew each time, because an earlier round may have replaced the plug-in of this
        // kind.
        SLoadedPlugin* p = Plugin_GetByKind(k);
        Plugin_LoadCompanionKinds(k, p ? &p->record : nullptr);
    }
}

// Closes whatever is up, then opens again when asked, so a call with true is also the way to
// restart video. VR is stopped in both cases and not started again here.
void Plugin_InitVideo(bool open) {
    // Has to come before DestroyDevice, because the VR plug-in was started with the record of this
    // video plug-in.
    Plugin_DisableVr();
    SPluginInterface* video = Plugin_GetVideo();
    if (g_pluginSetup.videoUp) {
        // The options are written before the effect is changed, and both happen while the device
        // still exists.
        if (g_currentConfig != nullptr) g_currentConfig->WriteScreenEffectOptions();
        Fx_LoadScreenEffect(g_screenEffect, nullptr);
        if (video && video->DestroyDevice) video->DestroyDevice();
        g_pluginSetup.videoUp = false;
        g_pluginSetup.multisample = 0;
        // videoUp is already false here, so this also clears g_videoDeviceReady.
        InstallVideoSlots(nullptr);
    }
    g_pluginShell.releaseDisplayPowerRequest();
    if (!open) return;

    g_pluginShell.clearDoubledPicture();
    g_pluginSetup.videoUp = false;
    g_pluginSetup.multisample = 0;
    if (video != nullptr) {
        SetWindowOf(video);
        if (video->CreateDevice) {
            const bool hdr = g_settings.Video.HDROutput == 1;
            // The command-line option turns GPU sync on whatever the setting says.
            const bool gpuSync = g_pluginCmdOptions.forceGpuSync || g_settings.Video.ForceGPUSync == 1;
            g_pluginSetup.videoUp = video->CreateDevice(g_pluginCmdOptions.forceCompat ? 1 : 0, hdr, gpuSync);
        }
    }
    // Also reached when there is no plug-in or it has no CreateDevice. The configured name is
    // logged because there may be no loaded one to name.
    if (!g_pluginSetup.videoUp) {
        const std::wstring name = Plugin_ReadConfiguredName("VideoPlugin", kPluginDefault_Video);
        Log_PrintW(kLogLevel_Error, L"Video init failure: %ls\n", name.c_str());
        return;
    }
    InstallVideoSlots(video);
    g_pluginShell.sizeViewport(video);
    if (const SLoadedPlugin* running = Plugin_GetByKind(kPluginKind_Video))
        Log_PrintW(kLogLevel_Info, L"Video device created by %ls.\n", running->name.c_str());
    const wchar_t* effect = nullptr;
    if (CurrentDoc() == nullptr || !Cfg_GetString(&effect, CurrentDoc(), "ScreenEffect", nullptr) ||
        effect == nullptr || effect[0] == 0)
        return;
    const std::wstring name(effect);
    if (!Fx_LoadScreenEffect(g_screenEffect, name.c_str()))
        Log_PrintW(kLogLevel_Warning, L"Failed to load selected screen effect: %ls\n", name.c_str());
    // g_currentConfig cannot be null here: CurrentDoc would have answered null and the function
    // would have returned above.
    g_currentConfig->ApplyScreenEffectOptions();
}

void Plugin_InitAudio(bool open) {
    // A table obtained from the audio plug-in is forgotten before that plug-in is closed, and the
    // next Plugin_GetMMDevApi call asks for it again. A table from the extension plug-in is kept.
    if (g_pluginSetup.mmdevFromAudio) {
        g_pluginSetup.mmdevTable = nullptr;
        g_pluginSetup.mmdevFromAudio = false;
    }
    SPluginInterface* audio = Plugin_GetAudio();
    if (g_pluginSetup.audioOpen) {
        if (audio) audio->AudioClose();
        g_pluginSetup.audioOpen = false;
    }
    if (!open) return;
    if (audio != nullptr) {
        SetWindowOf(audio);
        if (audio->AudioOpen) {
            s32 bufferMs = 0, periodMs = 0;
            Plugin_AudioBufferMs(g_settings.Audio.BufferSize, &bufferMs, &periodMs);
            g_pluginSetup.audioOpen = audio->AudioOpen(16, 48000, 2, bufferMs, periodMs, 0);
        }
    }
    if (!g_pluginSetup.audioOpen) {
        const std::wstring name = Plugin_ReadConfiguredName("AudioPlugin", kPluginDefault_Audio);
        Log_PrintW(kLogLevel_Error, L"Audio init failure: %ls\n", name.c_str());
    }
}

void Plugin_InitInput(bool open) {
    SLoadedPlugin* plugin = Plugin_GetByKind(kPluginKind_Input);
    SPluginInterface* input = plugin ? &plugin->record : nullptr;
    if (g_pluginSetup.inputOpen) {
        if (input && input->InputClose) input->InputClose();
        g_pluginSetup.inputOpen = false;
    }
    // Dropped on every call, also when only closing, so a reopened input never holds two
    // registrations.
    if (g_pluginSetup.deviceNotification) {
        g_pluginShell.unregisterDeviceNotification(g_pluginSetup.deviceNotification);
        g_pluginSetup.deviceNotification = nullptr;
    }
    g_pluginShell.resetBindingRotation();
    if (!open) return;

    if (input != nullptr) {
        SetWindowOf(input);
        if (input->InputOpen) {
            g_pluginSetup.inputXboxFlag = g_settings.Input.XboxAnus == 1;
            g_pluginSetup.inputOpen = input->InputOpen(g_pluginSetup.inputXboxFlag, g_pluginCmdOptions.noCalibDelay);
        }
    }
    if (!g_pluginSetup.inputOpen) {
        const std::wstring name = Plugin_ReadConfiguredName("InputPlugin", kPluginDefault_Input);
        Log_PrintW(kLogLevel_Error, L"Input init failure: %ls\n", name.c_str());
        return;
    }
    if (g_pluginCmdOptions.noDeviceChange) return;
    // A plug-in without this slot counts as wanting notifications. input is not null here, since
    // inputOpen can only have been set through it.
    const bool wanted = input->InputWantsDeviceNotifications ? input->InputWantsDeviceNotifications() : true;
    if (wanted && g_pluginSetup.deviceNotification == nullptr) {
        g_pluginSetup.deviceNotification = g_pluginShell.registerDeviceNotification(g_pluginShell.mainWindow());
    } else if (!wanted && g_pluginSetup.deviceNotification != nullptr) {
        g_pluginShell.unregisterDeviceNotification(g_pluginSetup.deviceNotification);
        g_pluginSetup.deviceNotification = nullptr;
    }
}

// Without force this restarts a network that was up but does not start one that was down. With
// open false it only shuts down, whatever force says.
void Plugin_InitNetwork(bool open, bool force) {
    const bool wasUp = g_pluginSetup.networkUp;
    SLoadedPlugin* plugin = Plugin_GetByKind(kPluginKind_Network);
    if (wasUp && plugin != nullptr) {
        // The session goes before NetShutdown, while the plug-in is still running.
        g_pluginShell.destroyNetSession();
        plugin->record.NetShutdown();
    }
    g_pluginSetup.networkUp = false;
    if (!wasUp && !force) return;
    if (!open) return;

    const std::wstring name = Plugin_ReadConfiguredName("NetworkPlugin", kPluginDefault_Network);
    // Loading comes after the shutdown because it may replace the plug-in and free the old one;
    // the pointer is therefore fetched again below. The core set-up does not load this kind, so
    // this may be its first load.
    Plugin_LoadConfigured(name.c_str(), "NetworkPlugin", kPluginDefault_Network, kPluginKind_Network);
    plugin = Plugin_GetByKind(kPluginKind_Network);
    if (plugin != nullptr) {
        SetWindowOf(&plugin->record);
        if (plugin->record.NetInit) g_pluginSetup.networkUp = plugin->record.NetInit(false);
    }
    if (!g_pluginSetup.networkUp) {
        // Read again because the load above may have stored the default in place of the configured
        // name.
        const std::wstring now = Plugin_ReadConfiguredName("NetworkPlugin", kPluginDefault_Network);
        Log_PrintW(kLogLevel_Error, L"Network init failure: %ls\n", now.c_str());
    }
}

void Plugin_EnableVr() {
    // The request flag stays set after a failure, so repeated calls do not load and notify again
    // until Plugin_DisableVr clears it.
    if (g_pluginSetup.vrRequested) return;
    g_pluginSetup.vrRequested = true;
    const std::wstring name = Plugin_ReadConfiguredName("VRPlugin", kPluginDefault_VR);
    Plugin_LoadConfigured(name.c_str(), "VRPlugin", kPluginDefault_VR, kPluginKind_VR);
    g_pluginSetup.vrActive = false;

    SLoadedPlugin* vr = Plugin_GetByKind(kPluginKind_VR);
    const void* table = nullptr;
    if (vr != nullptr && vr->record.GetExtension) table = vr->record.GetExtension(KORV_EXT_VR, 0);
    SPluginInterface* video = Plugin_GetVideo();
    if (video != nullptr && table != nullptr) {
        SetWindowOf(&vr->record);
        // The extension table is read as an array of function pointers: entry 0 starts VR with the
        // video record, entry 1 stops it and entry 6 gives the head angles. A non-null table
        // implies that vr is not null.
        auto vrInit = reinterpret_cast<bool (*const*)(const SPluginInterface*)>(table)[0];
        g_pluginSetup.vrActive = vrInit != nullptr && vrInit(video);
    } else {
        Log_Print(kLogLevel_Error, "VR module load failure, possible dependency issue.\n");
    }
    if (!g_pluginSetup.vrActive) {
        const std::wstring now = Plugin_ReadConfiguredName("VRPlugin", kPluginDefault_VR);
        Log_PrintW(kLogLevel_Error, L"VR init failure: %ls\n", now.c_str());
        if (g_pluginShell.hasUi() && g_pluginShell.hasStrings()) {
            const wchar_t* text = g_pluginShell.localise("STR_VR_LOADFAILURE");
            wchar_t message[4096];
            // The text goes through "%ls", so a percent sign in a translation is not read as a
            // format code.
            std::swprintf(message, 4096, L"%ls", text ? text : L"STR_VR_LOADFAILURE");
            g_pluginShell.uiNotify(message);
        }
    }
}

// Stops VR only when it is active but clears both flags in any case, which lets Plugin_EnableVr
// try again. The plug-in stays in its slot and is reused if the configured name has not changed.
void Plugin_DisableVr() {
    if (g_pluginSetup.vrActive) {
        SLoadedPlugin* vr = Plugin_GetByKind(kPluginKind_VR);
        const void* table = nullptr;
        if (vr != nullptr && vr->record.GetExtension) table = vr->record.GetExtension(KORV_EXT_VR, 0);
        if (table != nullptr) {
            auto vrShutdown = reinterpret_cast<void (*const*)()>(table)[1];
            if (vrShutdown) vrShutdown();
        }
    }
    g_pluginSetup.vrActive = false;
    g_pluginSetup.vrRequested = false;
}

// The caller's array needs room for two values. The table is asked for on each call, so no pointer
// into the plug-in is kept between calls.
bool Plugin_GetVrHeadAngles(f32 pitchYaw[2]) {
    if (!g_pluginSetup.vrActive) return false;
    SLoadedPlugin* vr = Plugin_GetByKind(kPluginKind_VR);
    if (vr == nullptr || !vr->record.GetExtension) return false;
    const void* table = vr->record.GetExtension(KORV_EXT_VR, 0);
    if (table == nullptr) return false;
    auto getHeadAngles = reinterpret_cast<void (*const*)(f32*)>(table)[6];
    if (getHeadAngles == nullptr) return false;
    getHeadAngles(pitchYaw);
    return true;
}

// Only a success is cached: after a failure the next call asks again, but does not reload an
// extension plug-in it already has. With cachedOnly nothing is loaded or started.
const void* Plugin_GetMMDevApi(bool cachedOnly) {
    if (g_pluginSetup.mmdevTable != nullptr) return g_pluginSetup.mmdevTable;
    if (cachedOnly || g_pluginLoader == nullptr) return nullptr;
    g_pluginSetup.mmdevFromAudio = false;
    if (g_pluginSetup.mmdevPlugin == nullptr)
        g_pluginSetup.mmdevPlugin = g_pluginLoader->Load(kPluginDefault_MMDev, kPluginKind_Other);
    SLoadedPlugin* ext = g_pluginSetup.mmdevPlugin;
    if (ext != nullptr && ext->record.GetExtension) {
        const void* table = ext->record.GetExtension(KORV_EXT_MMDEV, 0);
        if (table != nullptr) {
            // Entry 0 must exist and answer true before the table is handed out.
            auto first = reinterpret_cast<bool (*const*)()>(table)[0];
            if (first != nullptr && first()) g_pluginSetup.mmdevTable = table;
        }
        // Returns even when no table was obtained: the audio plug-in is asked only if the
        // extension plug-in is absent or has no GetExtension.
        return g_pluginSetup.mmdevTable;
    }
    SPluginInterface* audio = Plugin_GetAudio();
    if (audio != nullptr && audio->GetExtension) {
        const void* table = audio->GetExtension(KORV_EXT_MMDEV, 0);
        if (table != nullptr) {
            auto first = reinterpret_cast<bool (*const*)()>(table)[0];
            if (first != nullptr && first()) {
                g_pluginSetup.mmdevTable = table;
                // Tells Plugin_InitAudio that this table belongs to the audio plug-in and must be
                // dropped with it.
                g_pluginSetup.mmdevFromAudio = true;
                return table;
            }
        }
    }
    return nullptr;
}

void Plugin_AutoAssignJoysticks(SPluginInterface* input) {
    if (input == nullptr || g_settings.Input.AutoAssign != 1) return;
    const u32 count = input->InputGetJoystickCount();
    for (u32 i = 0; i < count; ++i) {
        u8 guid[16];
        if (!input->InputGetJoystickGuid(guid, static_cast<s32>(i))) continue;
        if (g_pluginShell.offerJoystick(guid) < 0) continue;
        if (!g_pluginShell.hasUi()) continue;
        std::wstring name(4096, L'\0');
        // This slot is used to fetch the joystick's name for the GUID. The last character is
        // forced to zero before the length is measured, so a name that fills the buffer still ends
        // inside it.
        if (input->InputReservedFlag(&name[0], guid)) {
            name[4095] = 0;
            name.resize(std::wcslen(name.c_str()));
        } else {
            // With no name, the GUID itself is shown as two 64-bit halves, lowest byte first.
            // Bytes 01 02 03 04 05 06 07 08 become 0807060504030201 for the first half.
            u64 first = 0, second = 0;
            for (int b = 0; b < 8; ++b) {
                first |= static_cast<u64>(guid[b]) << (8 * b);
                second |= static_cast<u64>(guid[8 + b]) << (8 * b);
            }
            wchar_t text[40];
            // Two times 16 digits, the dash and the terminator take 34 of the 40 characters.
            std::swprintf(text, 40, L"%016llX-%016llX", static_cast<unsigned long long>(first),
                          static_cast<unsigned long long>(second));
            name = text;
        }
        const wchar_t* label = g_pluginShell.hasStrings() ? g_pluginShell.localise("STR_SETTING_AUTOASSIGNNOTIF")
                                                          : nullptr;
        wchar_t message[8192];
        std::swprintf(message, 8192, L"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*",
                      label ? label : L"STR_SETTING_AUTOASSIGNNOTIF", name.c_str());
        g_pluginShell.uiNotify(message);
    }
}

// The name must not be null. Setting the name the document already holds changes nothing and asks
// for no restart.
void App_SetPluginSetting(const char* key, const wchar_t* name) {
    const wchar_t* current = nullptr;
    if (CurrentDoc() != nullptr && Cfg_GetString(&current, CurrentDoc(), key, nullptr) && current != nullptr &&
        std::wcscmp(current, name) == 0)
        return;
    if (CurrentDoc() != nullptr) Cfg_SetString(CurrentDoc(), key, name);
    // Keeps the remembered main names in step, so a per-title configuration made current later
    // still sees this choice.
    if (!PerTitleCurrent()) s_mainNames[key] = name;
    Cfg_Shell()->RequestRestart(std::strcmp(key, "VideoPlugin") == 0 ? 3 : 1);
}
