#pragma once
// The live state of the program that the menu's enable rules read and the few things the menu asks of the
// program's input. The shell supplies an implementation; the defaults describe a program with nothing
// loaded, no recording, no screen effect, no scripts, no network session and developer mode off. Settings
// (recent files, device count, net device, touch UI, undo count) are read from the settings record itself.
#include <string>
#include <vector>

#include "core/types.h"

// One value of a dynamic directory page, read afresh at every use: a screen-effect option or a script
// setting. The pointers are valid only until the provider changes (see DynDirGeneration).
enum : s32 {
    kMenuDynValue_None = 0,  // shown empty, never stepped (still reset when it has storage)
    kMenuDynValue_UInt32,
    kMenuDynValue_Int32,
    kMenuDynValue_Bool8,     // one byte: 0 false, anything else true
    kMenuDynValue_Bool32,    // a 32-bit word: 0 false, anything else true
    kMenuDynValue_Float,
};
enum : s32 { kMenuProvider_None = -1, kMenuProvider_ScreenFXOpts = 0, kMenuProvider_ScriptSettings = 1 };
struct SMenuDynEntry {
    std::string label;  // UTF-8
    s32 kind = kMenuDynValue_None;
    u8* value = nullptr;  // null: the entry has no storage
    const u8* defaultValue = nullptr;
    const u8* minValue = nullptr;
    const u8* maxValue = nullptr;
    const u8* step = nullptr;
    u32 bytes = 0;  // size of each value (what a reset copies)
};

class IMenuHost {
public:
    virtual ~IMenuHost() = default;
    // Software is loaded and running in the machine.
    virtual bool SoftwareLoaded() { return false; }
    // An input movie is being recorded.
    virtual bool Recording() { return false; }
    // A screen effect is loaded and has user options.
    virtual bool ScreenEffectHasOptions() { return false; }
    virtual bool DevMode() { return false; }
    // The loaded scripts registered at least one setting.
    virtual bool ScriptSettingsExist() { return false; }
    // Requested and active net modes are equal and not 0.
    virtual bool NetSessionActive() { return false; }
    // Requested and active net modes are both 1 (listening).
    virtual bool NetHosting() { return false; }
    // Clears the touch input's vertical scroll momentum (the selection cannot move further).
    virtual void StopTouchMomentum() {}

    // ---- What the menu's actions do in the program (the defaults do nothing and answer failure) ----
    // Save states of the current slot, through the undo stack when "StateUndoCount" keeps one.
    virtual bool SlotHoldsOtherSoftware() { return false; }
    virtual bool SaveState() { return false; }
    virtual bool LoadState() { return false; }
    // Applies the newest undo entry when it belongs to the running software; answers the kind applied
    // (0 a save undone, 1 a load undone) or -1 when there is none or it could not be applied.
    virtual s32 UndoStateOp() { return -1; }
    // The fast-forward and rewind switches; each answers the switch's new state.
    virtual bool ToggleFastForward() { return false; }
    virtual bool ToggleRewind() { return false; }
    // Input movies of the current slot.
    virtual bool MovieSlotFileExists() { return false; }
    virtual bool ToggleRecording() { return false; }
    virtual bool PlayMovie() { return false; }
    // The console's reset button (under the machine lock); loading the software again; switching off.
    virtual void ResetMachine() {}
    virtual bool ReloadSoftware() { return false; }
    virtual void PowerOff() {}
    // Mounts and boots: a cartridge, a disc or both (null for none).
    virtual bool LoadSoftware(const wchar_t* cart, const wchar_t* disc) { return false; }
    virtual void RebuildScripts() {}
    // After the input settings went back to their defaults: every player's default bindings and the input
    // plug-in's binding format.
    virtual void InputDefaultsApplied() {}
    virtual void ApplyDisplayMode() {}
    // Asks the input plug-in to recalibrate; false without one.
    virtual bool InputRecalibrate() { return false; }
    // The net mode the netplay turn works towards: 0 none, 1 listen, 2 connect.
    virtual void RequestNetMode(s32 mode) {}
    // The maker's page in the default browser; true when it opened (the main window is then minimised).
    virtual bool OpenWebPage() { return false; }
    // A debugger is attached to the program's process.
    virtual bool DebuggerAttached() { return false; }
    // Leaving the program: asked once, the main window then closes.
    virtual bool ExitRequested() { return false; }
    virtual void RequestExit() {}
    virtual std::wstring VersionText() { return std::wstring(); }
    virtual f64 NowMs() { return 0.0; }

    // ---- What the menu's lists reach in the program (browser_types.cpp) ----
    // The path of the loaded software; empty when none.
    virtual std::wstring LoadedSoftwarePath() { return std::wstring(); }
    // Opens software (a file or a virtual disc name); answers the load error: 0 opened, 3 a disc that needs
    // the CD BIOS, anything else failed.
    virtual s32 OpenSoftware(const wchar_t* path) { return 1; }
    // Puts the configured disc into the running machine.
    virtual void RemountDisc() {}
    virtual void ReloadScripts() {}
    // Stores a plug-in choice under its configuration key; a change asks the program to restart (video 3,
    // the other kinds 1).
    virtual void SetPluginSetting(const char* key, const wchar_t* name) {}
    // Asks the program to restart at the next turn (1 plug-ins, 2 also strings and menu, 3 also the window).
    virtual void RequestRestart(s32 level) {}
    // Loads the screen effect of that name (empty: none) and forgets the stored effect options.
    virtual void ScreenEffectChosen(const wchar_t* name) {}
    // Displays and their modes: the display list, the configured display's index (-1 none), and a mode's
    // width, height, bit depth and frequency.
    virtual u32 DisplayCount() { return 0; }
    virtual std::wstring DisplayName(u32 display) { return std::wstring(); }
    virtual s32 ConfiguredDisplay() { return -1; }
    virtual u32 DisplayModeCount(u32 display) { return 0; }
    virtual bool DisplayModeAt(u32 display, u32 mode, s32 out[4]) { return false; }
    // Audio capture devices (through the audio-capture extension): count (0 without one), names, default.
    virtual u32 CaptureDeviceCount() { return 0; }
    virtual std::wstring CaptureDeviceName(u32 index) { return std::wstring(); }
    virtual s32 DefaultCaptureDevice() { return -1; }
    // CD-ROM drives: their labels ("D:"), in list order.
    virtual std::vector<std::wstring> PhysicalDriveLabels() { return {}; }
    // The capture device of system-audio discs and the drive of physical discs; the drive's setter answers
    // the index it replaced.
    virtual void SetSysAudioDevice(s32 index) {}
    virtual s32 SetPhysicalDrive(s32 index) { return -1; }
    // Disc conversion: a cue sheet or ".cdi" file beside itself; a physical drive into the user-data folder.
    virtual bool ConvertDiscImage(const wchar_t* path) { return false; }
    virtual bool RipPhysicalDrive(s32 index) { return false; }
    // The hosted netplay session's peers: their labels in the session's order (empty when not hosting).
    virtual std::vector<std::wstring> NetPeerLabels() { return {}; }
    // Kicks (or bans) the peer with that label from the hosted session; false when there is none.
    virtual bool NetKickPeer(const std::wstring& label, bool ban) { return false; }

    // ---- The dynamic directories' providers (kMenuProvider_*) ----
    // Changes whenever the provider's list is replaced or freed: entries read under another generation
    // are stale.
    virtual u64 DynDirGeneration(s32 provider) { return 0; }
    // The screen effect has passes; script settings are always available.
    virtual bool DynDirAvailable(s32 provider) { return provider == kMenuProvider_ScriptSettings; }
    virtual u32 DynDirCount(s32 provider) { return 0; }
    virtual bool DynDirEntry(s32 provider, u32 index, SMenuDynEntry* out) { return false; }
};

// The program's answers; the shell installs its own at start-up (the default answers "none").
extern IMenuHost* g_menuHost;
