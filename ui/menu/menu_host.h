#pragma once
// The live state of the program that the menu's enable rules read and the few things the menu asks of the
// program's input. The shell supplies an implementation; the defaults describe a program with nothing
// loaded, no recording, no screen effect, no scripts, no network session and developer mode off. Settings
// (recent files, device count, net device, touch UI, undo count) are read from the settings record itself.
#include <string>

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
    // Leaving the program: asked once, the main window then closes.
    virtual bool ExitRequested() { return false; }
    virtual void RequestExit() {}
    virtual std::wstring VersionText() { return std::wstring(); }
    virtual f64 NowMs() { return 0.0; }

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
