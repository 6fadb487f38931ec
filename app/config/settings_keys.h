#pragma once
#include "core/host_only.h"
// The settings part of the configuration file: the groups "System", "Video", "Audio", "Input", "Network"
// and "DevMode", one member per setting, plus the lists and the script settings. Values are clamped to
// their ranges when written and again when read, so a hand-edited file cannot put a setting out of
// range; a missing key leaves the setting as it was. Flags are stored as the integers 0 and 1.
#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "app/config/settings.h"
#include "app/config/settings_desc.h"

// Rebuilds each group object of the document from g_settings (keys of a group that the program does not
// know are dropped), then the lists and the script settings. The input part is always written;
// "RecentFiles" only for the main file.
void Cfg_WriteSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle);
// Copies every present key into g_settings, clamped. Bindings, the input versions and the script settings
// only with input; "RecentFiles" only for the main file.
void Cfg_ReadSettings(CKorvaneConfigDoc* doc, bool withInput, bool perTitle);

// Member writers of one group object.
void Cfg_WriteInt(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object);
void Cfg_WriteFloat(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object);
void Cfg_WriteFlag(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object);
void Cfg_WriteIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, s32 low,
                         s32 high);
// Compared unsigned: a negative value is above any range and becomes high.
void Cfg_WriteUIntClamped(CKorvaneConfigDoc* doc, const s32* value, const char* key, CfgJsonValue& object, u32 low,
                          u32 high);
void Cfg_WriteFloatClamped(CKorvaneConfigDoc* doc, const f32* value, const char* key, CfgJsonValue& object, f32 low,
                           f32 high);

// Member readers of one group object; false (value unchanged) when the key is missing or its value is not
// of the expected JSON type. Integers outside 32 bits saturate; numbers outside the float range become the
// largest float of that sign.
bool Cfg_ReadInt(const CfgJsonValue& object, const char* key, s32* value);
bool Cfg_ReadFlag(const CfgJsonValue& object, const char* key, s32* value);
bool Cfg_ReadFloat(const CfgJsonValue& object, const char* key, f32* value);
bool Cfg_ReadBool(const CfgJsonValue& object, const char* key, bool* value);

// The netplay password in its stored form: the UTF-16 text protected with the platform's per-user data
// protection, as base64. False when the platform cannot protect it (nothing is then to be stored).
bool Cfg_ProtectPassword(const wchar_t* text, std::string& stored);
// The text of a stored password; a value that is not a protected form is taken as the plain text (files
// written without protection). Cut to `units` including the terminator.
void Cfg_UnprotectPassword(const char* stored, u32 bytes, wchar_t* text, u32 units);

// --- Input part ---

// One device's own settings (the rows of the device group) as members of its "Device%i" object.
void Cfg_WriteDeviceSettings(CKorvaneConfigDoc* doc, CfgJsonValue& object, u32 device);
void Cfg_ReadDeviceSettings(const CfgJsonValue& object, u32 device);

// One "Device%i" object: the device's settings and its port's bindings.
void Cfg_WriteDevice(CKorvaneConfigDoc* doc, CfgJsonValue& input, u32 device);
void Cfg_ReadDevice(const CfgJsonValue& input, u32 device, bool withInput);

void Cfg_WriteBindings(CKorvaneConfigDoc* doc, const SInputPortTable* table, CfgJsonValue& deviceObject);
void Cfg_ReadBindings(SInputPortTable* table, const CfgJsonValue& deviceObject, u32 port);
// Moves the binding lists of slots first..last to destination.. in every port and repairs each port.
void Cfg_MoveBindingSlots(u32 first, u32 last, u32 destination);
// Releases the binding's own list.
void Cfg_FreeBindingEntry(SInputSlotBinding* binding);

// Keys prefixed "TouchPort_" (portrait) and "TouchLand_" (landscape), members of "Input".
void Cfg_WriteTouchLayout(CKorvaneConfigDoc* doc, CfgJsonValue& input, const SKorvTouchLayout* layout,
                          const char* prefix);
void Cfg_ReadTouchLayout(const CfgJsonValue& input, SKorvTouchLayout* layout, const char* prefix);
