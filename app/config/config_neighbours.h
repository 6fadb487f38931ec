#pragma once
#include "core/host_only.h"
// What the configuration needs of the layers around it, each behind a small interface the layer that does
// it implements: the shell (paths, restart requests, the display mode, a title's run state), the screen
// effect manager, the binding rules of the input layer and the overlay UI. The program installs each once at
// start-up; an interface not installed answers "absent" or does nothing, so the configuration also works
// alone. The layers above also take part in a switch of software without being named here: they register
// what they do then, and the groups of the file they own.
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"  // SInputBinding: one host control, as the input plug-ins describe it

// --- Binding tables (the configuration's: it reads and writes their bindings; the input layer fills and reads
// them) ---

// Order of control descriptions for sorted sets and maps: device id (low then high u64, unsigned), control
// code, keyboard flag, pseudo flag, analog value.
struct SInputBindingLess {
    bool operator()(const SInputBinding& a, const SInputBinding& b) const;
};
// Two descriptions name the same control: every field but the padding is equal (analog compared as float).
bool Input_BindingEqual(const SInputBinding& a, const SInputBinding& b);

// One binding of a slot: the primary control and an optional hold control that must be held with it.
struct SInputSlotBinding {
    SInputBinding primary;
    std::vector<u32> owned;  // modifier indices: the table's modifiers whose primary set holds `primary`; never stored
    SInputBinding modifier;  // the hold control; code negative: none
};

struct SInputSlot {
    u32 padMask;       // bits of the emulated pad's button word
    u32 auxMask;       // bits of the pad record's auxiliary word
    u32 functionMask;  // emulator-function bits (menu, fast forward, ...)
    std::vector<SInputSlotBinding> bindings;  // at most 4
};

// One hold control of a table and the primaries bound together with it.
struct SInputModifier {
    bool held = false;  // refreshed at the start of every read
    SInputBinding control;
    std::set<SInputBinding, SInputBindingLess> primaries;
};

// The binding table of one emulated player: a fixed number of slots in a fixed order and its hold controls.
struct SInputPlayerTable {
    std::vector<SInputSlot> slots;
    std::vector<SInputModifier> modifiers;
};
using SInputPortTable = SInputPlayerTable;

// The binding table of a port, 0 to 7.
SInputPortTable* Cfg_GetPortBindings(u32 port);
// Rebuilds the table's hold controls and each binding's modifier indices from its bindings.
void Input_RebuildLookup(SInputPlayerTable* table);

enum : u32 {
    kCfgInputPorts = 8,
    kCfgPseudoControlFirst = 138,
};

// --- Screen effects ---

enum : u32 {
    kFxOption_Uint = 0,
    kFxOption_Int = 1,
    kFxOption_Bool = 2,
    kFxOption_Float = 3,
};

// One user option of the loaded screen effect: its value storage holds the current value and the default
// value at their offsets (4 bytes each for the number types, 1 byte for the boolean type).
struct SCfgScreenEffectOption {
    const char* name;  // UTF-8; empty names are not addressable from the file
    u32 type;          // kFxOption_*
    u8* storage;       // null when the option has no value storage
    u32 valueOffset;
    u32 defaultOffset;
};

// --- The shell ---

// What the program around the configuration does for it. Without a shell, names are used as given, no
// restart is pending and the requests go nowhere.
class ICfgShell {
public:
    virtual ~ICfgShell() = default;
    // The user-data directory joined with a file name.
    virtual std::wstring UserDataPath(const wchar_t* name) {
        return name != nullptr ? std::wstring(name) : std::wstring();
    }
    // The restart level asked for and not yet acted on; 0: none.
    virtual s32 PendingRestart() { return 0; }
    // Asks for a restart of the program's subsystems: 1 reopens the plug-ins, 3 also rebuilds the display and
    // the rest; 0 cancels the one pending.
    virtual void RequestRestart(s32 level) {}
    // A new title starts with nothing pending from the last one: picture-size override, queued open or hold,
    // fast-forward and rewind.
    virtual void ResetTitleRunState() {}
    // The display mode follows the video settings.
    virtual void ApplyDisplayMode() {}
};
// The shell in use; never null.
ICfgShell* Cfg_Shell();
// Installs a shell (null: none); the caller keeps it alive while it is installed.
void Cfg_SetShell(ICfgShell* shell);

// --- The screen effect manager ---

// The video plug-ins' screen effect as the configuration names it. Without a manager nothing is loaded.
class ICfgScreenEffects {
public:
    virtual ~ICfgScreenEffects() = default;
    // A screen effect manager exists.
    virtual bool Exists() { return false; }
    // Loads the named effect; null unloads the one loaded. False when that failed.
    virtual bool Load(const wchar_t* nameOrNull) { return false; }
    // An effect is loaded.
    virtual bool Loaded() { return false; }
    // The user options of the loaded effect, or null with *count 0 when none is loaded.
    virtual SCfgScreenEffectOption* Options(u32* count) {
        *count = 0;
        return nullptr;
    }
};
ICfgScreenEffects* Cfg_ScreenEffects();
void Cfg_SetScreenEffects(ICfgScreenEffects* effects);

// --- The binding rules ---

// What the input layer does for the binding tables: their defaults and repairs come from the open input
// plug-in and the controller database. Without it there is no plug-in and the tables stay as they are.
class ICfgBindingRules {
public:
    virtual ~ICfgBindingRules() = default;
    // The open input plug-in's record, or null.
    virtual const SPluginInterface* InputPlugin() { return nullptr; }
    // The plug-in maps the standard controller elements to its controls (so its defaults bind joysticks).
    virtual bool MapsControls(const SPluginInterface* plugin) { return false; }
    // Rebuilds a port's table with its defaults; a null plug-in gives the built-in keyboard defaults only.
    virtual void BuildDefaults(const SPluginInterface* pluginOrNull, u32 port) {}
    // Resets a port's conflicting and missing required bindings to their defaults.
    virtual void ResolveConflicts(u32 port) {}
};
ICfgBindingRules* Cfg_BindingRules();
void Cfg_SetBindingRules(ICfgBindingRules* rules);

// --- The overlay UI ---

// What the configuration, the per-title switch and the script host need of the overlay UI. The program
// installs its UI; without one the answers are "absent" and the notices go nowhere.
class ICfgUi {
public:
    virtual ~ICfgUi() = default;
    // A UI manager exists.
    virtual bool Exists() { return false; }
    virtual void LoadGameImages(const wchar_t* softwarePathOrNull) {}
    // The whole notification text, markup included.
    virtual void Notify(const wchar_t* text) {}
    // The localised text of a key, or null when the table lacks it.
    virtual const wchar_t* Localise(const char* key) { return nullptr; }
};
// The UI in use; never null.
ICfgUi* Cfg_Ui();
// Installs a UI (null: none); the caller keeps it alive while it is installed.
void Cfg_SetUi(ICfgUi* ui);

// --- What the layers above do when the software changes ---

// One switch of software (Cfg_SwitchSoftware), as the reactions see it.
struct SCfgTitleSwitch {
    const wchar_t* softwarePath = nullptr;  // null: back to no software
    std::wstring stem;                      // the software path without its extension; empty without software
    bool configLoaded = false;              // a configuration file was loaded by this switch (so far)
};

// A layer's reactions at the four points of a switch; a null slot does nothing there. Reactions of one
// point run in the order they were registered.
struct SCfgSwitchReactions {
    // Before anything changes: the per-title file of the title left is still current and unsaved.
    void (*leaving)(const SCfgTitleSwitch& sw) = nullptr;
    // The software's own configuration file, when it has one, is loaded; the main file has not come back.
    void (*titleFileLoaded)(const SCfgTitleSwitch& sw) = nullptr;
    // The files are switched; the settings are not read yet.
    void (*filesSwitched)(const SCfgTitleSwitch& sw) = nullptr;
    // The settings are read and the display mode and screen effect follow them.
    void (*entered)(const SCfgTitleSwitch& sw) = nullptr;
};
void Cfg_AddSwitchReactions(const SCfgSwitchReactions& reactions);
void Cfg_ClearSwitchReactions();

