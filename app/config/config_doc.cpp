// The configuration document: string members, typed setters, string arrays and the script settings.
#include <cstring>

#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "core/text.h"

namespace {

// The object a category names when it is an object member of the root, else the root.
CfgJsonValue* TargetObject(CKorvaneConfigDoc* doc, const char* category) {
    // A category that is missing or not an object falls back to the root, so the value is stored
    // at the top level instead of being lost. Callers check HasRoot first, because root is used
    // here without a test.
    if (category != nullptr) {
        auto it = doc->root->FindMember(category);
        if (it != doc->root->MemberEnd() && it->value.IsObject()) return &it->value;
    }
    return doc->root;
}

bool HasRoot(const CKorvaneConfigDoc* doc) { return doc != nullptr && doc->root != nullptr; }

// A script setting's key: its name without blanks and quotes, at most 4,095 bytes.
std::string NamedIntKey(const char* name) {
    // Reading and writing both build the key here, so they agree: "Menu Speed" becomes
    // "MenuSpeed". Names that differ only in the removed characters share one member. The limit
    // counts the bytes kept, not those read.
    std::string key;
    for (const char* p = name; p != nullptr && *p != 0 && key.size() < kCfgMaxArrayStringBytes; ++p) {
        char c = *p;
        if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == '\'' || c == '"') continue;
        key.push_back(c);
    }
    return key;
}

}  // namespace

bool Cfg_Utf8ToWide(const char* text, size_t bytes, std::wstring& out) {
    out.clear();
    // JSON strings carry their length; the text converter works on terminated text.
    const std::string utf8(text, bytes);
    // An embedded zero would end the converter's input early and silently shorten the text, so it
    // counts as malformed.
    if (utf8.find('\0') != std::string::npos) return false;
    // UTF-16 needs no more units than UTF-8 has bytes (one to three bytes give one unit, four give
    // two), so bytes + 1 leaves room for the terminator.
    std::vector<wchar_t> wide(bytes + 1);
    if (!Str_Utf8ToUtf16N(wide.data(), wide.size(), utf8.c_str())) return false;
    out.assign(wide.data());
    return true;
}

bool Cfg_WideToUtf8(const wchar_t* text, std::string& out) {
    out.clear();
    if (text == nullptr) return true;
    return Str_WStringToUtf8(out, text);
}

// RapidJSON members can be added only to an object, and a new document starts as null. root stays
// null until it is set elsewhere.
CKorvaneConfigDoc::CKorvaneConfigDoc() { dom.SetObject(); }

// The answered reference points into the object's member storage. Adding another member to the
// same object may move that storage, so use the reference before doing so.
CfgJsonValue& CKorvaneConfigDoc::SetMember(CfgJsonValue& object, const char* key, CfgJsonValue& value) {
    auto it = object.FindMember(key);
    if (it != object.MemberEnd()) {
        // The old value's pool memory is not reused; it goes when the document is freed.
        it->value = value;  // RapidJSON assignment moves
        return it->value;
    }
    // Passing the allocator copies the key, which lets callers hand in a temporary such as
    // key.c_str().
    CfgJsonValue name(key, dom.GetAllocator());
    object.AddMember(name, value, dom.GetAllocator());
    // AddMember appends, so the new member is the last one.
    return object.MemberEnd()[-1].value;
}

CfgJsonValue& Cfg_SetEmptyObject(CKorvaneConfigDoc* doc, const char* key, CfgJsonValue& object) {
    CfgJsonValue value(rapidjson::kObjectType);
    return doc->SetMember(object, key, value);
}

CfgJsonValue& Cfg_SetEmptyArray(CKorvaneConfigDoc* doc, const char* key, CfgJsonValue& object) {
    CfgJsonValue value(rapidjson::kArrayType);
    return doc->SetMember(object, key, value);
}

void Cfg_SetWideStringMember(CKorvaneConfigDoc* doc, const wchar_t* text, const char* key, CfgJsonValue& object) {
    std::string utf8;
    // A failed conversion stores an empty string, which also replaces an earlier value of that
    // key.
    if (!Cfg_WideToUtf8(text, utf8)) {
        Log_Print(kLogLevel_Error, "UTF-16 to UTF-8 encoding error.");
        utf8.clear();
    }
    // The allocator makes this a copy; without it the document would point into the local string
    // after it is gone.
    CfgJsonValue value(utf8.data(), (rapidjson::SizeType)utf8.size(), doc->dom.GetAllocator());
    doc->SetMember(object, key, value);
}

void Cfg_SetHexMember(CKorvaneConfigDoc* doc, const u8* bytes16, const char* key, CfgJsonValue& object) {
    static const char kDigits[] = "0123456789ABCDEF";
    char text[33];
    for (u32 i = 0; i < 16; ++i) {
        // High half first: 0xA5 gives "A5" and 0x0F gives "0F". bytes16 must hold 16 bytes.
        text[i * 2] = kDigits[bytes16[i] >> 4];
        text[i * 2 + 1] = kDigits[bytes16[i] & 15];
    }
    text[32] = 0;
    CfgJsonValue value(text, 32, doc->dom.GetAllocator());
    doc->SetMember(object, key, value);
}

void Cfg_SetString(CKorvaneConfigDoc* doc, const char* key, const wchar_t* text) {
    if (!HasRoot(doc)) return;
    Cfg_SetWideStringMember(doc, text, key, *doc->root);
}

void Cfg_SetStringUtf8(CKorvaneConfigDoc* doc, const char* key, const char* text, const char* category) {
    if (!HasRoot(doc)) return;
    CfgJsonValue value(text != nullptr ? text : "", doc->dom.GetAllocator());
    doc->SetMember(*TargetObject(doc, category), key, value);
}

void Cfg_SetInt64(CKorvaneConfigDoc* doc, const char* key, const s64* value, const char* category) {
    if (!HasRoot(doc)) return;
    CfgJsonValue v((int64_t)*value);
    doc->SetMember(*TargetObject(doc, category), key, v);
}

void Cfg_SetFloat(CKorvaneConfigDoc* doc, const char* key, const float* value, const char* category) {
    if (!HasRoot(doc)) return;
    CfgJsonValue v((double)*value);
    doc->SetMember(*TargetObject(doc, category), key, v);
}

void Cfg_SetBool(CKorvaneConfigDoc* doc, const char* key, const bool* value, const char* category) {
    if (!HasRoot(doc)) return;
    CfgJsonValue v(*value);
    doc->SetMember(*TargetObject(doc, category), key, v);
}

bool Cfg_GetString(const wchar_t** text, CKorvaneConfigDoc* doc, const char* key, const wchar_t* defaultText) {
    if (!HasRoot(doc)) return false;
    // The first pass looks the key up and, on a miss, stores the default; the second finds it. The
    // default thus becomes part of the document, and the caller gets a ring buffer, not its own
    // pointer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = doc->root->FindMember(key);
        if (it != doc->root->MemberEnd()) {
            // A member of another type is treated as unreadable; the caller falls back.
            if (!it->value.IsString()) return false;
            std::wstring& buffer = doc->buffers[doc->nextBuffer];
            // The u8 index wraps from 255 to 0, matching the 256 buffers. An answered pointer is
            // overwritten once the ring comes round again, so copy text that must last longer.
            doc->nextBuffer = (u8)(doc->nextBuffer + 1);
            if (!Cfg_Utf8ToWide(it->value.GetString(), it->value.GetStringLength(), buffer)) {
                buffer.clear();
                Log_Print(kLogLevel_Error, "UTF-8 to UTF-16 encoding error.");
                return false;
            }
            *text = buffer.c_str();
            return true;
        }
        if (defaultText == nullptr) return false;
        Cfg_SetString(doc, key, defaultText);
    }
    return false;
}

void Cfg_WriteStringArray(CKorvaneConfigDoc* doc, const std::vector<std::wstring>& list, CfgJsonValue& array) {
    // Appends to the array without clearing it. An entry that fails to convert is written as an
    // empty string, so the later ones keep their positions.
    for (const std::wstring& entry : list) {
        std::string utf8;
        if (!Cfg_WideToUtf8(entry.c_str(), utf8)) {
            Log_Print(kLogLevel_Error, "UTF-16 to UTF-8 encoding error.");
            utf8.clear();
        }
        // Cut at a character boundary within 4,095 bytes.
        if (utf8.size() > kCfgMaxArrayStringBytes) {
            // utf8[cut] is the first byte dropped. While it is a continuation byte the cut moves
            // back to the character's lead byte: a three-byte character at 4094 to 4096 goes
            // whole, leaving 4,094 bytes.
            size_t cut = kCfgMaxArrayStringBytes;
            while (cut > 0 && ((u8)utf8[cut] & 0xC0) == 0x80) --cut;
            utf8.resize(cut);
        }
        CfgJsonValue value(utf8.data(), (rapidjson::SizeType)utf8.size(), doc->dom.GetAllocator());
        array.PushBack(value, doc->dom.GetAllocator());
    }
}

void Cfg_ReadStringArray(std::vector<std::wstring>& list, const CfgJsonValue& array) {
    // A member that is not an array leaves the list as it is.
    if (!array.IsArray()) return;
    list.clear();
    for (const CfgJsonValue& element : array.GetArray()) {
        if (!element.IsString()) continue;
        std::wstring text;
        if (!Cfg_Utf8ToWide(element.GetString(), element.GetStringLength(), text)) {
            Log_Print(kLogLevel_Error, "UTF-8 to UTF-16 encoding error.");
            // Unreadable entries are left out, so later ones move up in the list.
            continue;
        }
        if (text.size() > kCfgMaxArrayStringUnits) {
            size_t cut = kCfgMaxArrayStringUnits;
            // If the last unit kept is the first half of a surrogate pair, it goes too: a pair at
            // 4094 and 4095 leaves 4,094 units.
            if (((u32)text[cut - 1] & 0xFC00u) == 0xD800u) --cut;
            text.resize(cut);
        }
        list.push_back(std::move(text));
    }
}

namespace {
void NoValuesToWrite(CKorvaneConfigDoc*, CfgJsonValue&) {}
void NoValuesToRead(const CfgJsonValue&) {}

std::vector<SCfgOwnedGroup> UnownedGroups() { return {{"ScriptSettings", NoValuesToWrite, NoValuesToRead}}; }

std::vector<SCfgOwnedGroup>& OwnedGroups() {
    // Built on first use, so groups can be registered during static initialisation, whatever order
    // the files are initialised in.
    static std::vector<SCfgOwnedGroup> groups = UnownedGroups();
    return groups;
}
}  // namespace

void Cfg_SetOwnedGroup(const SCfgOwnedGroup& group) {
    for (SCfgOwnedGroup& known : OwnedGroups()) {
        if (std::strcmp(known.name, group.name) == 0) {
            // Replacing in place keeps the group's position in the order. The record stores the
            // name pointer, not a copy, so the name must outlive the registration.
            known = group;
            return;
        }
    }
    OwnedGroups().push_back(group);
}

void Cfg_ResetOwnedGroups() { OwnedGroups() = UnownedGroups(); }

void Cfg_WriteOwnedGroup(CKorvaneConfigDoc* doc, const SCfgOwnedGroup& group) {
    if (!HasRoot(doc)) return;
    // Starting from an empty object drops values the owner no longer writes. The reference lies
    // inside the root's storage, so the owner's write must not add members to the root.
    CfgJsonValue& object = Cfg_SetEmptyObject(doc, group.name, *doc->root);
    group.write(doc, object);
}

void Cfg_ReadOwnedGroup(CKorvaneConfigDoc* doc, const SCfgOwnedGroup& group) {
    if (!HasRoot(doc)) return;
    auto member = doc->root->FindMember(group.name);
    // Without a usable member the owner's read is not called, so its values stay as they are.
    if (member == doc->root->MemberEnd() || !member->value.IsObject()) return;
    group.read(member->value);
}

void Cfg_WriteOwnedGroups(CKorvaneConfigDoc* doc) {
    // The owners' callbacks must not register groups during this walk, since adding one can move
    // the list.
    for (const SCfgOwnedGroup& group : OwnedGroups()) Cfg_WriteOwnedGroup(doc, group);
}

void Cfg_ReadOwnedGroups(CKorvaneConfigDoc* doc) {
    for (const SCfgOwnedGroup& group : OwnedGroups()) Cfg_ReadOwnedGroup(doc, group);
}

void Cfg_WriteNamedInts(CKorvaneConfigDoc* doc, CfgJsonValue& group, const std::vector<SCfgNamedInt>& values) {
    for (const SCfgNamedInt& entry : values) {
        if (entry.value == nullptr) continue;
        std::string key = NamedIntKey(entry.name);
        CfgJsonValue v(*entry.value);
        doc->SetMember(group, key.c_str(), v);
    }
}

void Cfg_ReadNamedInts(const CfgJsonValue& group, const std::vector<SCfgNamedInt>& values) {
    for (const SCfgNamedInt& entry : values) {
        if (entry.value == nullptr) continue;
        std::string key = NamedIntKey(entry.name);
        auto it = group.FindMember(key.c_str());
        // IsInt holds for whole numbers in the 32-bit range; 3.0 or 3000000000 leaves the value
        // unchanged.
        if (it != group.MemberEnd() && it->value.IsInt()) *entry.value = it->value.GetInt();
    }
}
