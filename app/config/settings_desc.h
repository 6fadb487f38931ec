#pragma once
#include "core/host_only.h"
// One description for each setting of the settings record: its key in the configuration file, its group,
// its type, its range and step, the label keys of its values and the name of the menu preference that edits
// it. The configuration's writer and reader and the menu's preferences are all built from these rows, so a
// range or a step cannot differ between them. The defaults are the ones Cfg_InitDefaults gives.
#include "core/types.h"

enum ECfgSettingKind : u8 {
    kCfgSetting_Int,           // integer, stored unchanged
    kCfgSetting_IntRange,      // integer clamped to lo..hi
    kCfgSetting_UIntRange,     // integer clamped to lo..hi, compared unsigned
    kCfgSetting_Flag,          // 0 or 1
    kCfgSetting_Float,         // number, stored unchanged
    kCfgSetting_FloatRange,    // number clamped to flo..fhi
    kCfgSetting_Text,          // UTF-8 string of a fixed UTF-16 buffer of `units`
    kCfgSetting_Password,      // a text stored protected
    kCfgSetting_InputVersion,  // integer read only together with the bindings
    kCfgSetting_TouchLayouts,  // the two touch layouts, only while TouchOverlay is 1
    kCfgSetting_Devices,       // the objects "Device0" .. "Device7"
    kCfgSetting_NotStored,     // an on/off value with no key in the file (the menu edits it)
};

struct SCfgSettingDesc {
    const char* key;  // the member's key in the group object; empty for the special rows
    u8 kind;
    u32 offset;  // of the field in the group's record
    s32 lo, hi;  // integer range (0..1 for flags)
    f32 flo, fhi;
    u32 units;             // text buffer size in UTF-16 units
    const char* menuName;  // the menu preference that edits it; null when none does
    s32 step;              // menu step of an integer
    f32 fstep;             // menu step of a number
    const wchar_t* const* labels;  // string-table keys of the values 0.. (null: shown as a number)
    u32 labelCount;
};

enum : u32 {
    kCfgGroup_System,
    kCfgGroup_Video,
    kCfgGroup_Audio,
    kCfgGroup_Input,
    kCfgGroup_Network,
    kCfgGroup_DevMode,
    kCfgGroup_Device,  // one record per input device, inside each "Device%i" object of "Input"
    kCfgGroupCount
};

struct SCfgSettingGroup {
    const char* name;  // the group object's key (the device group has none of its own)
    const SCfgSettingDesc* rows;
    u32 count;
};

const SCfgSettingGroup& Cfg_SettingGroup(u32 group);
// The record a group's offsets count from: the group in g_settings, or device `device`'s record.
u8* Cfg_SettingGroupBase(u32 group, u32 device = 0);
// True for a setting stored as a float.
inline bool Cfg_SettingIsFloat(const SCfgSettingDesc& d) {
    return d.kind == kCfgSetting_Float || d.kind == kCfgSetting_FloatRange;
}
