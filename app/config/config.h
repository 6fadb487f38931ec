#pragma once
#include "core/host_only.h"
// The configuration file: one JSON document whose top-level object holds the single member
// "KorvaneConfig". The current configuration is the main file, or, while software with a configuration
// file of its own is loaded, that per-title file. Numeric settings live in the settings record
// (app/config/settings.h) and are copied in and out around loads and saves; string settings live only here.
//
// The configuration and its document belong to the main thread; nothing here takes a lock.
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/types.h"

typedef rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>> CfgJsonValue;

enum : u32 {
    kCfgStringBuffers = 256,
    kCfgMaxPathUnits = 4096,
    kCfgMaxArrayStringBytes = 4095,
    kCfgMaxArrayStringUnits = 4095,
};

class CKorvaneConfigDoc {
public:
    CKorvaneConfigDoc();

    // Sets object[key] to value (moved in), replacing a member of that name or adding one (the key is
    // copied). Answers the member's value.
    CfgJsonValue& SetMember(CfgJsonValue& object, const char* key, CfgJsonValue& value);

    rapidjson::Document dom;
    CfgJsonValue* root = nullptr;  // the value of "KorvaneConfig"; null until a load found it
    std::wstring buffers[kCfgStringBuffers];  // the ring Cfg_GetString answers in
    u8 nextBuffer = 0;
};

class CKorvaneConfig {
public:
    ~CKorvaneConfig();

    // Reads and parses the file into a new document. Never fails: a missing, empty or broken file leaves
    // an empty document {"KorvaneConfig": {}} (a broken one is kept beside as "<path>.bad").
    void Load(const wchar_t* path, bool perTitle);
    // Copies the document into the settings record and runs the version migrations.
    void ReadSettings(bool withInput);
    // Copies the record into the document and replaces the file with it. True only when the whole file
    // was written.
    bool Save();
    void CreateDocument();
    void FreeDocument();
    void ApplyScreenEffectOptions();
    void WriteScreenEffectOptions();
    void RemoveScreenEffectOptions();

    CKorvaneConfigDoc* document = nullptr;
    std::wstring path;
    bool perTitle = false;
};

// The current configuration, or null before the first load.
extern CKorvaneConfig* g_currentConfig;

// One command-line override: "-setcfgprop" (property, value) or "-setcfgpropcat" (category, property,
// value). All texts are UTF-8; category is empty for none.
struct SCfgOverride {
    std::string category;
    std::string property;
    std::string value;
};

// Filled by the shell while it parses the command line; applied and emptied by Cfg_LoadMain.
extern std::vector<SCfgOverride> g_cfgOverrides;

// "-cfgpath" (relative to the user-data directory) or "-cfgpathabs" (absolute), as the shell stored it.
struct SCfgPathOption {
    std::wstring path;  // empty: neither option was given
    bool absolute = false;
};
extern SCfgPathOption g_cfgPathOption;

// Locates and loads the main file, reads the non-input settings and applies the overrides.
void Cfg_LoadMain();
// Loads a file as the new current configuration (the old one is freed) and reads the non-input settings.
void Cfg_LoadFile(const wchar_t* path, bool perTitle);

// Switches to the configuration file and script module beside the software (".korvcfg", ".korvcvm"), or
// back to the main ones when there are none or the path is null, and brings the running program in line.
void Cfg_SwitchSoftware(const wchar_t* softwarePath);

// Top-level string of "KorvaneConfig" as UTF-16, in one of the document's 256 rotating buffers. A missing
// member with a default is created with the default first.
bool Cfg_GetString(const wchar_t** text, CKorvaneConfigDoc* doc, const char* key, const wchar_t* defaultText);
void Cfg_SetString(CKorvaneConfigDoc* doc, const char* key, const wchar_t* text);
// Setters of a member inside the object named by category (when it is an object member of
// "KorvaneConfig"), else at the top of "KorvaneConfig". They do nothing without a document or root.
void Cfg_SetStringUtf8(CKorvaneConfigDoc* doc, const char* key, const char* text, const char* category);
void Cfg_SetInt64(CKorvaneConfigDoc* doc, const char* key, const s64* value, const char* category);
void Cfg_SetFloat(CKorvaneConfigDoc* doc, const char* key, const float* value, const char* category);
void Cfg_SetBool(CKorvaneConfigDoc* doc, const char* key, const bool* value, const char* category);

CfgJsonValue& Cfg_SetEmptyObject(CKorvaneConfigDoc* doc, const char* key, CfgJsonValue& object);
CfgJsonValue& Cfg_SetEmptyArray(CKorvaneConfigDoc* doc, const char* key, CfgJsonValue& object);
void Cfg_SetWideStringMember(CKorvaneConfigDoc* doc, const wchar_t* text, const char* key, CfgJsonValue& object);
// 32 upper-case hexadecimal digits, two per byte, first byte first.
void Cfg_SetHexMember(CKorvaneConfigDoc* doc, const u8* bytes16, const char* key, CfgJsonValue& object);
void Cfg_WriteStringArray(CKorvaneConfigDoc* doc, const std::vector<std::wstring>& list, CfgJsonValue& array);
// Non-string elements are skipped.
void Cfg_ReadStringArray(std::vector<std::wstring>& list, const CfgJsonValue& array);

// A group of the file that a layer above the configuration owns: an object member of "KorvaneConfig" that
// every save empties and has the owner fill again (so a group without values is still written), and that
// reading the settings with the input part hands back to the owner when the member is an object.
struct SCfgOwnedGroup {
    const char* name;
    void (*write)(CKorvaneConfigDoc* doc, CfgJsonValue& group);
    void (*read)(const CfgJsonValue& group);
};
// The file always has its owned groups, in this order: "ScriptSettings" (the script modules' settings),
// written empty until the script host takes it. A group of a name already known replaces that one's owner;
// another name is added at the end. Resetting gives every group back to no owner.
void Cfg_SetOwnedGroup(const SCfgOwnedGroup& group);
void Cfg_ResetOwnedGroups();
// One group alone (its owner saving or reading it outside a load or save), then every registered group.
// They do nothing without a document or root.
void Cfg_WriteOwnedGroup(CKorvaneConfigDoc* doc, const SCfgOwnedGroup& group);
void Cfg_ReadOwnedGroup(CKorvaneConfigDoc* doc, const SCfgOwnedGroup& group);
void Cfg_WriteOwnedGroups(CKorvaneConfigDoc* doc);
void Cfg_ReadOwnedGroups(CKorvaneConfigDoc* doc);

// Named integers of a group: the key is the name without blanks, line breaks and quote marks (cut to 4,095
// bytes). Entries without value storage are skipped; reading takes only integer members and leaves the
// others' values as they are.
struct SCfgNamedInt {
    const char* name;
    s32* value;
};
void Cfg_WriteNamedInts(CKorvaneConfigDoc* doc, CfgJsonValue& group, const std::vector<SCfgNamedInt>& values);
void Cfg_ReadNamedInts(const CfgJsonValue& group, const std::vector<SCfgNamedInt>& values);

// UTF-8 <-> UTF-16 (one code unit per wchar_t on every platform). False on malformed input.
bool Cfg_Utf8ToWide(const char* text, size_t bytes, std::wstring& out);
bool Cfg_WideToUtf8(const wchar_t* text, std::string& out);
