// Loading and saving the configuration file, the main file's location and the version migrations.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings_keys.h"

// Moves settings between a JSON file and g_settings. Cfg_LoadMain picks the path and Cfg_LoadFile
// loads that file into a new CKorvaneConfig, makes it current, reads the settings without the
// bindings and migrates the display values; command overrides are then applied to the document.
// Save goes the other way: it compacts the document, writes the settings and screen effect options
// into it, and serialises it. Throughout, root points into the tree held by dom, so it has to be
// set again whenever that tree is replaced.
CKorvaneConfig* g_currentConfig = nullptr;

namespace {

// A configuration file is a few hundred kilobytes at most; anything far larger is not one.
constexpr u64 kMaxConfigBytes = 64ull << 20;

// SetObject leaves no members, so the group just added is the first one and MemberBegin finds it.
// A further top-level member could make the member array move and leave root dangling.
void MakeEmptyDocument(CKorvaneConfigDoc* doc) {
    doc->dom.SetObject();
    CfgJsonValue group(rapidjson::kObjectType);
    doc->dom.AddMember("KorvaneConfig", group, doc->dom.GetAllocator());
    doc->root = &doc->dom.MemberBegin()->value;
}

// The bytes of a file that cannot be used are kept beside it before the next save replaces the file.
void KeepUnreadableCopy(const std::wstring& path, const char* bytes, u64 size) {
    // The suffix goes after the full name, so main.korvcfg is kept as main.korvcfg.bad, and a
    // later failure replaces that copy.
    std::wstring copy = path + L".bad";
    if (File_WriteAll(bytes, size, copy.c_str()) == size)
        Log_PrintW(kLogLevel_Warning, L"Kept a copy of the unreadable configuration file as %ls\n", copy.c_str());
    else
        Log_PrintW(kLogLevel_Error, L"Could not keep a copy of the unreadable configuration file as %ls\n",
                   copy.c_str());
}

// Visible-area defaults moved by 8 columns in display version 1.
void MigrateDisplay() {
    SKorvVideoSettings& v = g_settings.Video;
    if (v.DispVer == 1) return;
    if (v.DispVer == 0) {
        // Only the exact old default moves, 184 to 176; a value the user chose, such as 180, stays
        // as it is.
        if (v.FirstColNTSC == 184) v.FirstColNTSC = 176;
        if (v.FirstColPAL == 204) v.FirstColPAL = 196;
    }
    // Any other version number also becomes 1, but without moving the columns.
    v.DispVer = 1;
}

// Binding slots were inserted at 44 (version 1) and at 40 (version 2).
void MigrateInput() {
    s32& version = g_settings.Input.InputVer;
    if (version == 2) return;
    // Version 0 takes both steps, and in this order, because the second step's slot numbers count
    // the slot that version 1 inserted. A version 1 file takes only the second step.
    if (version == 0) Cfg_MoveBindingSlots(43, 47, 44);
    if (version == 0 || version == 1) Cfg_MoveBindingSlots(39, 48, 40);
    version = 2;
}

// Saving rebuilds every group, and the document's pool allocator never frees what a replaced value
// used; copying the live values into a fresh document before each save keeps a long session's memory flat.
void CompactDocument(CKorvaneConfigDoc* doc) {
    if (doc->root == nullptr) return;
    rapidjson::Document fresh;
    fresh.CopyFrom(doc->dom, fresh.GetAllocator());  // constant strings here are all literals
    doc->dom.Swap(fresh);
    // After the swap the old tree belongs to the local document and dies on return, so the old
    // root pointer must not outlive this function. The lookup succeeds because a non-null root
    // implies that the member exists.
    doc->root = &doc->dom.FindMember("KorvaneConfig")->value;
}

// Folds only A to Z, so the locale has no influence. Both texts must end together: "yes" matches
// "YES" but not "yes!".
bool EqualsIgnoreCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// Anything outside the list counts as false, including an empty text, "2" or "true" with a space
// before it.
bool IsTrueText(const std::string& text) {
    for (const char* word : {"true", "yes", "1", "on", "enabled"})
        if (EqualsIgnoreCase(text, word)) return true;
    return false;
}

bool HasConfigExtension(const std::wstring& path) {
    // Separators are searched along with the dot so that a dot in a directory name is not taken
    // for an extension: "dir.v2/main" gives "/main", not ".v2/main".
    size_t mark = path.find_last_of(L"./\\");
    std::wstring ext = mark == std::wstring::npos ? path : path.substr(mark);
    const wchar_t* wanted = L".korvcfg";
    if (ext.size() != 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if (std::towlower((wint_t)ext[i]) != (wint_t)wanted[i]) return false;
    return true;
}

// Changes a property that is already in the document; the type of the stored value decides how the
// override text is parsed. An unknown property is logged and not added.
void ApplyOverride(CKorvaneConfigDoc* doc, const SCfgOverride& o) {
    const char* category = o.category.empty() ? nullptr : o.category.c_str();
    CfgJsonValue* target = doc->root;
    if (category != nullptr) {
        auto it = doc->root->FindMember(category);
        // A category that is missing or is not an object falls back to the root group, and the
        // setters below then get a null category to match.
        if (it != doc->root->MemberEnd() && it->value.IsObject()) target = &it->value;
        else category = nullptr;
    }
    auto member = target->FindMember(o.property.c_str());
    if (member == target->MemberEnd()) {
        Log_Print(kLogLevel_Error, "Invalid config property (or bad category) specified: %s\n", o.property.c_str());
        return;
    }
    const CfgJsonValue& current = member->value;
    if (current.IsBool()) {
        bool value = IsTrueText(o.value);
        Cfg_SetBool(doc, o.property.c_str(), &value, category);
    } else if (current.IsDouble()) {
        // Doubles are tested before IsNumber, which is true for them too. Text without a leading
        // number gives 0, and "1e50" overflows to infinity and is rejected below.
        float value = std::strtof(o.value.c_str(), nullptr);
        // NaN or an overflow would make the file unwritable as JSON.
        if (!std::isfinite(value)) {
            Log_Print(kLogLevel_Error, "Invalid config property (or bad category) specified: %s\n",
                      o.property.c_str());
            return;
        }
        Cfg_SetFloat(doc, o.property.c_str(), &value, category);
    } else if (current.IsNumber()) {
        // A value stored as a whole number stays one: "1.5" becomes 1, "abc" becomes 0, and a
        // number out of range is clamped to the s64 limits.
        s64 value = std::strtoll(o.value.c_str(), nullptr, 10);
        Cfg_SetInt64(doc, o.property.c_str(), &value, category);
    } else if (current.IsString()) {
        Cfg_SetStringUtf8(doc, o.property.c_str(), o.value.c_str(), category);
    } else {
        Log_Print(kLogLevel_Error, "Invalid config property (or bad category) specified: %s\n", o.property.c_str());
    }
}

}  // namespace

CKorvaneConfig::~CKorvaneConfig() { FreeDocument(); }

// Does nothing when a document exists, so Save can call it unconditionally; a caller that wants an
// empty one must call FreeDocument first.
void CKorvaneConfig::CreateDocument() {
    if (document != nullptr) return;
    document = new CKorvaneConfigDoc();
    MakeEmptyDocument(document);
}

void CKorvaneConfig::FreeDocument() {
    delete document;
    document = nullptr;
}

// Whatever happens to the file, the object ends up with a document whose root is set: each failure
// leaves the empty one. The path is kept too, so a later Save writes there.
void CKorvaneConfig::Load(const wchar_t* filePath, bool isPerTitle) {
    FreeDocument();
    perTitle = isPerTitle;
    CreateDocument();
    path = filePath != nullptr ? filePath : L"";
    // Leaves room for the terminator within kCfgMaxPathUnits.
    if (path.size() >= kCfgMaxPathUnits) path.resize(kCfgMaxPathUnits - 1);

    u64 size = File_GetSize(path.c_str());
    if (size == 0) return;
    if (size > kMaxConfigBytes) {
        Log_PrintW(kLogLevel_Error, L"Configuration file too large: %ls\n", path.c_str());
        return;
    }
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    u64 got = File_ReadAll(buffer.get(), size, path.c_str());
    // The read may return fewer bytes than the size reported, so the terminator goes after the
    // bytes received.
    buffer[got] = 0;
    if (got == 0) return;

    CKorvaneConfigDoc* doc = document;
    // Parsing replaces the tree root points into, so the pointer is cleared first and set again
    // only when the group has been found and checked.
    doc->root = nullptr;
    doc->dom.Parse(buffer.get(), (size_t)got);
    if (doc->dom.HasParseError()) {
        Log_Print(kLogLevel_Error, "Error parsing config: Error %i at offset %i\n", (int)doc->dom.GetParseError(),
                  (int)doc->dom.GetErrorOffset());
        KeepUnreadableCopy(path, buffer.get(), got);
        // This frees the object doc points at, so doc must not be used afterwards and the branch
        // has to return.
        FreeDocument();
        CreateDocument();
        return;
    }
    CfgJsonValue* found = nullptr;
    // Valid JSON need not be an object; a file holding just [1] parses without error, and
    // FindMember may only be called on an object.
    if (doc->dom.IsObject()) {
        auto it = doc->dom.FindMember("KorvaneConfig");
        if (it != doc->dom.MemberEnd()) found = &it->value;
    }
    // A "KorvaneConfig" that is not an object cannot hold the groups; it is as good as missing.
    if (found == nullptr || !found->IsObject()) {
        Log_Print(kLogLevel_Error, "Invalid configuration file.");
        KeepUnreadableCopy(path, buffer.get(), got);
        FreeDocument();
        CreateDocument();
        return;
    }
    doc->root = found;
}

void CKorvaneConfig::ReadSettings(bool withInput) {
    if (document == nullptr || document->root == nullptr) return;
    // Cleared before reading so that a version left from an earlier file cannot pass for this
    // file's and suppress its migration.
    g_settings.Video.DispVer = 0;
    if (withInput) g_settings.Input.InputVer = 0;
    Cfg_ReadSettings(document, withInput, perTitle);
    MigrateDisplay();
    if (withInput) MigrateInput();
}

// Compaction comes first because the writes that follow add new values to the pool. Returns false
// when serialising fails, when there is no path, or when the write is incomplete; the document has
// been updated even then.
bool CKorvaneConfig::Save() {
    CreateDocument();
    CompactDocument(document);
    if (document->root != nullptr) {
        Cfg_WriteSettings(document, true, perTitle);
        WriteScreenEffectOptions();
    }
    rapidjson::StringBuffer text;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
    writer.SetIndent(' ', 4);
    // The writer refuses NaN and infinity, so a single such value stops the whole save before the
    // file is touched.
    if (!document->dom.Accept(writer)) {
        Log_PrintW(kLogLevel_Error, L"Could not serialise the configuration for %ls\n", path.c_str());
        return false;
    }
    if (path.empty()) return false;
    // The file layer writes a temporary file and replaces the old one only once it is complete.
    u64 written = File_WriteAll(text.GetString(), text.GetSize(), path.c_str());
    if (written != text.GetSize() || written == 0) {
        Log_PrintW(kLogLevel_Error, L"Could not save the configuration file %ls\n", path.c_str());
        return false;
    }
    return true;
}

void CKorvaneConfig::RemoveScreenEffectOptions() {
    if (document == nullptr || document->root == nullptr) return;
    document->root->RemoveMember("ScreenEffectOptions");
}

// Rebuilds the array from the loaded effect, storing only options that differ from their default.
// An option set back to its default therefore disappears from the file, and with no options
// reported the array is empty.
void CKorvaneConfig::WriteScreenEffectOptions() {
    if (document == nullptr || document->root == nullptr) return;
    CfgJsonValue& root = *document->root;
    auto& alloc = document->dom.GetAllocator();
    root.RemoveMember("ScreenEffectOptions");
    CfgJsonValue array(rapidjson::kArrayType);
    u32 count = 0;
    SCfgScreenEffectOption* options = Cfg_ScreenEffects()->Options(&count);
    for (u32 i = 0; options != nullptr && i < count; ++i) {
        const SCfgScreenEffectOption& o = options[i];
        if (o.storage == nullptr || o.type > kFxOption_Float) continue;
        // Must match the storage layout, since comparing 4 bytes for a boolean would take in its
        // neighbours.
        u32 bytes = o.type == kFxOption_Bool ? 1 : 4;
        const u8* value = o.storage + o.valueOffset;
        if (std::memcmp(value, o.storage + o.defaultOffset, bytes) == 0) continue;
        CfgJsonValue entry(rapidjson::kObjectType);
        // The name is copied into the document's pool, so the entry does not depend on how long
        // the effect keeps its string.
        entry.AddMember("Name", CfgJsonValue(o.name != nullptr ? o.name : "", alloc), alloc);
        CfgJsonValue v;
        if (o.type == kFxOption_Uint) {
            u32 x;
            // Copied bytewise because the offset need not be aligned for the type.
            std::memcpy(&x, value, 4);
            v.SetUint(x);
        } else if (o.type == kFxOption_Int) {
            s32 x;
            std::memcpy(&x, value, 4);
            v.SetInt(x);
        } else if (o.type == kFxOption_Bool) {
            v.SetBool(*value != 0);
        } else {
            f32 x;
            std::memcpy(&x, value, 4);
            // Stored as a double even when whole, so 1 is written as 1.0 and comes back as a
            // double, which ApplyScreenEffectOptions insists on. A non-finite value becomes 0.0
            // because it would make Accept fail.
            v.SetDouble(std::isfinite(x) ? (double)x : 0.0);
        }
        entry.AddMember("Value", v, alloc);
        array.PushBack(entry, alloc);
    }
    root.AddMember("ScreenEffectOptions", array, alloc);
}

// Copies stored values into the options of the loaded effect, matched by exact name. Entries that
// are malformed, unknown or of the wrong type are skipped and leave the option's value alone.
void CKorvaneConfig::ApplyScreenEffectOptions() {
    if (document == nullptr || document->root == nullptr) return;
    auto it = document->root->FindMember("ScreenEffectOptions");
    if (it == document->root->MemberEnd() || !it->value.IsArray() || it->value.Empty()) return;
    u32 count = 0;
    SCfgScreenEffectOption* options = Cfg_ScreenEffects()->Options(&count);
    if (options == nullptr || count == 0) return;
    for (const CfgJsonValue& element : it->value.GetArray()) {
        if (!element.IsObject()) continue;
        auto name = element.FindMember("Name");
        auto value = element.FindMember("Value");
        if (name == element.MemberEnd() || value == element.MemberEnd() || !name->value.IsString()) continue;
        const CfgJsonValue& v = value->value;
        for (u32 i = 0; i < count; ++i) {
            SCfgScreenEffectOption& o = options[i];
            // The first option with the name takes the value and ends the search. If the array
            // repeats a name, the later entry overwrites the earlier.
            if (o.name == nullptr || o.name[0] == 0 || std::strcmp(o.name, name->value.GetString()) != 0) continue;
            if (o.storage == nullptr) break;
            u8* dst = o.storage + o.valueOffset;
            if (o.type == kFxOption_Uint && v.IsUint()) {
                u32 x = v.GetUint();
                std::memcpy(dst, &x, 4);
            } else if (o.type == kFxOption_Int && v.IsInt()) {
                s32 x = v.GetInt();
                std::memcpy(dst, &x, 4);
            } else if (o.type == kFxOption_Bool && v.IsBool()) {
                *dst = v.GetBool() ? 1 : 0;
            } else if (o.type == kFxOption_Float && v.IsDouble() && v.GetDouble() <= 3.4028234e38 &&
                       v.GetDouble() >= -3.4028234e38) {
                // The bounds tested above keep this conversion within the range of f32.
                f32 x = (f32)v.GetDouble();
                std::memcpy(dst, &x, 4);
            }
            break;
        }
    }
}

// The new object becomes current before the old one is deleted, so g_currentConfig does not point
// at freed memory in between. Nothing saves the old document here, and pointers into it are
// invalid afterwards. Bindings are not read; that takes ReadSettings with input.
void Cfg_LoadFile(const wchar_t* path, bool perTitle) {
    CKorvaneConfig* fresh = new CKorvaneConfig();
    fresh->Load(path, perTitle);
    CKorvaneConfig* old = g_currentConfig;
    g_currentConfig = fresh;
    delete old;
    if (fresh->document != nullptr && fresh->document->root != nullptr) {
        g_settings.Video.DispVer = 0;
        Cfg_ReadSettings(fresh->document, false, perTitle);
        MigrateDisplay();
    }
}

void Cfg_LoadMain() {
    std::wstring path = Cfg_Shell()->UserDataPath(L"KorvaneConfig.korvcfg");
    if (!g_cfgPathOption.path.empty()) {
        std::wstring given = g_cfgPathOption.absolute ? g_cfgPathOption.path
                                                      : Cfg_Shell()->UserDataPath(g_cfgPathOption.path.c_str());
        // "test" becomes "test.korvcfg", and "test.json" becomes "test.json.korvcfg".
        if (!HasConfigExtension(given)) given += L".korvcfg";
        // Copying only when the named file is absent keeps an existing one from being overwritten.
        if (File_Exists(path.c_str()) && !File_Exists(given.c_str())) {
            // Start the named configuration from the default one.
            u64 size = File_GetSize(path.c_str());
            if (size > 0 && size <= kMaxConfigBytes) {
                std::unique_ptr<char[]> bytes(new char[size]);
                u64 got = File_ReadAll(bytes.get(), size, path.c_str());
                if (got == 0 || File_WriteAll(bytes.get(), got, given.c_str()) != got)
                    Log_PrintW(kLogLevel_Error, L"Could not copy the configuration to %ls\n", given.c_str());
            }
        }
        // The named path is used even if the copy failed; the load then starts from whatever is
        // there, or from an empty document.
        path = given;
    }
    Cfg_LoadFile(path.c_str(), false);
    CKorvaneConfigDoc* doc = g_currentConfig->document;
    if (doc != nullptr && doc->root != nullptr) {
        // Applied in list order, so the last override of a property wins.
        for (const SCfgOverride& o : g_cfgOverrides) ApplyOverride(doc, o);
    }
    // Cleared even when none could be applied, so a later load of the main file does not repeat
    // them.
    g_cfgOverrides.clear();
}

std::vector<SCfgOverride> g_cfgOverrides;
// An empty path selects the default main file.
SCfgPathOption g_cfgPathOption;
