#pragma once
#include "core/host_only.h"
// What the configuration needs of the shell around it (paths, display mode, restart requests, screen
// effects, binding tables, the input plug-in, the UI manager's notices), and how the layers above it take
// part in it without being named here: they register what they do when the software changes and the
// groups of the file they own. The shell fills g_cfgHooks at start-up; every slot has a default that does
// nothing (or answers "absent"), so the configuration also works alone.
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"  // SInputBinding: one host control, as the input plug-ins describe it

// --- Binding tables (owned by the shell; the configuration reads and writes their bindings) ---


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

// --- The hooks ---

struct SCfgHooks {
    // Shell: paths.
    // The user-data directory joined with a file name.
    std::wstring (*getUserDataPath)(const wchar_t* name);
    // Shell: run state.
    s32 (*getPendingRestart)();               // g_pendingRestart
    void (*setPendingRestart)(s32 level);     // 0 cancels; 3 rebuilds plug-ins, display and the rest
    void (*resetTitleRunState)();             // picture-size override, pending open, runner hold, FF, rewind
    void (*applyDisplayMode)();               // App_ApplyDisplayMode
    // Shell: screen effects.
    bool (*hasScreenEffectManager)();
    bool (*loadScreenEffect)(const wchar_t* nameOrNull);  // Fx_LoadScreenEffect; null unloads
    bool (*isScreenEffectLoaded)();
    // The user options of the loaded effect, or null with *count 0 when none is loaded.
    SCfgScreenEffectOption* (*getScreenEffectOptions)(u32* count);
    // Shell: binding tables and the input plug-in.
    void (*resolveConflicts)(u32 port);       // Input_ResolveConflicts(null, port)
    void (*rebuildLookup)(u32 port);          // Input_RebuildLookup of that port's table
    void* (*getInputPlugin)();                // the loaded input plug-in's record, or null
    bool (*inputPluginMapsControls)(void* plugin);   // fills the three mapping slots
    bool (*inputPluginBindingFormat)(void* plugin, s32* format);  // false when the slot is empty
    void (*buildDefaultBindings)(void* pluginOrNull, u32 port);    // Input_BuildDefaultBindings
};

// The hooks in use; the defaults do nothing. The shell replaces the slots it serves.
extern SCfgHooks g_cfgHooks;

// The hooks as they are at program start (every slot a default).
SCfgHooks Cfg_DefaultHooks();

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

// The binding table of a port, 0 to 7 (the shell's global array of 8).
SInputPortTable* Cfg_GetPortBindings(u32 port);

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

