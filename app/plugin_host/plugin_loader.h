#pragma once
// The plug-in loader: finds plug-in DLLs by name in "Plugins" under the program directory, checks
// and initialises them through their two exports, and keeps one plug-in each for video, audio,
// input, network and VR plus a list of extension plug-ins. The set-up functions choose the plug-in
// of each kind from the configuration and open or close it. All of it runs on the main thread.
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

struct SScreenEffect;

// One loaded plug-in. Always held in shared ownership (deleter Plugin_Unload).
struct SLoadedPlugin {
    void* module = nullptr;  // the DLL; null until loaded
    std::wstring name;       // file name without folder and ".dll"
    SPluginInterface record;  // zeroed before KorvanePlugin_Init
};

typedef std::shared_ptr<SLoadedPlugin> PluginRef;

// The deleter: Shutdown when set, then the module is freed, then the record.
void Plugin_Unload(SLoadedPlugin* plugin);

class CKorvanePluginLoader {
public:
    struct SKindSlot {
        SLoadedPlugin* plugin = nullptr;
        PluginRef ref;
    };

    CKorvanePluginLoader();
    ~CKorvanePluginLoader();
    CKorvanePluginLoader(const CKorvanePluginLoader&) = delete;
    CKorvanePluginLoader& operator=(const CKorvanePluginLoader&) = delete;

    // Loads and installs a plug-in for one kind; null on any failure.
    SLoadedPlugin* Load(const wchar_t* name, u32 kind);

    SKindSlot video;
    SKindSlot audio;
    SKindSlot input;
    SKindSlot network;
    SKindSlot vr;
    std::vector<PluginRef> others;
    SPluginHostServices services;
    // The folder under the program directory that plug-in files are loaded from ("Plugins"); the loader's
    // own tests point it at the folder that holds their fixture plug-ins.
    std::wstring folder = L"Plugins";

    // The kind slot of kind 1, 2, 4, 8 or 32; null for any other value.
    SKindSlot* SlotOf(u32 kind);
};

// The one loader of the program (null before start-up creates it and after shutdown).
extern CKorvanePluginLoader* g_pluginLoader;

// Plug-in names are file names inside "Plugins": only letters, digits, '_' and '-' (at most 255).
bool Plugin_IsValidName(const wchar_t* name);

SLoadedPlugin* Plugin_GetByKind(u32 kind);
SPluginInterface* Plugin_GetVideo();
SPluginInterface* Plugin_GetAudio();

void Plugin_LoadConfigured(const wchar_t* configured, const char* key, const wchar_t* defaultName, u32 kind);
void Plugin_LoadCompanionKinds(u32 kind, SPluginInterface* record);
void Plugin_LoadCorePlugins();

void Plugin_InitVideo(bool open);
void Plugin_InitAudio(bool open);
void Plugin_InitInput(bool open);
void Plugin_InitNetwork(bool open, bool force);
void Plugin_EnableVr();
void Plugin_DisableVr();
// The headset's pitch and yaw in degrees from the VR plug-in while VR runs; false (out untouched) otherwise.
bool Plugin_GetVrHeadAngles(f32 pitchYaw[2]);
void Plugin_AutoAssignJoysticks(SPluginInterface* input);
const void* Plugin_GetMMDevApi(bool cachedOnly);
void App_SetPluginSetting(const char* key, const wchar_t* name);

// Reads a plug-in key with its default. While a per-title configuration is current the name comes
// from the main configuration (last read from it) or the default: a file beside downloaded software
// never chooses which DLL the program loads.
std::wstring Plugin_ReadConfiguredName(const char* key, const wchar_t* defaultName);

// The plug-in host's screen effect object (null when none exists).
extern SScreenEffect* g_screenEffect;

// Set-up state of the shell's plug-in kinds.
struct SPluginSetupState {
    bool videoUp = false;
    bool audioOpen = false;
    bool inputOpen = false;
    bool networkUp = false;
    bool vrActive = false;
    bool vrRequested = false;
    bool inputXboxFlag = false;  // first argument of the last InputOpen
    u32 multisample = 0;         // last count given to SetMultisample; 0 none
    const void* mmdevTable = nullptr;
    bool mmdevFromAudio = false;
    SLoadedPlugin* mmdevPlugin = nullptr;  // kept in the loader's extension list
    void* deviceNotification = nullptr;
};
extern SPluginSetupState g_pluginSetup;

// Names the configuration uses by default.
extern const wchar_t* const kPluginDefault_Video;
extern const wchar_t* const kPluginDefault_Audio;
extern const wchar_t* const kPluginDefault_Input;
extern const wchar_t* const kPluginDefault_Network;
extern const wchar_t* const kPluginDefault_VR;
extern const wchar_t* const kPluginDefault_MMDev;

// Audio stream buffer and period in milliseconds for an AudioBuffer setting 0..4 (clamped).
void Plugin_AudioBufferMs(s32 setting, s32* bufferMs, s32* periodMs);
