// The controller mapping database of the DirectInput plug-in.
#include "plugins/input_dinput/dinput_mapping.h"

#include <cstring>
#include <vector>

#include "plugins/common/plugin_api.h"

namespace {

// Turns the controller mapping text into entries that can be looked up by product key, and parses
// an entry's mapping separately, on demand. DInput_LoadControllerDb gets the text from a file next
// to the executable or from the packed resource, and DInput_ScanControllerDb splits it into lines
// and stores the ones whose GUID yields a key. DInput_ParseMapping later splits one mapping into
// name and value pairs and fills the numbered items that binding names and mapped bindings use.
// The database and the name tables are static and shared by all callers.
constexpr u32 kGuidKeep = 63;
constexpr u32 kFieldKeep = 4095;
constexpr u32 kHostPathChars = 4096;  // the host writes paths of up to this many wide characters

// Element names -> entry numbers; built on first use, dropped by the plug-in's close.
bool s_namesBuilt = false;
std::map<std::string, s32> s_buttonNames;
std::map<std::string, s32> s_axisNames;

void BuildElementNames() {
    if (s_namesBuilt) return;
    static const char* const kButtons[] = {"a",          "b",           "x",       "y",        "rightshoulder",
                                           "leftshoulder", "dpleft",    "dpright", "dpup",     "dpdown",
                                           "back",       "start",       "lefttrigger", "righttrigger",
                                           "rightstick", "leftstick"};
    static const char* const kAxes[] = {"leftx", "lefty", "rightx", "righty"};
    // The position in the list is the element number: "a" is 1 and "dpup" is 9.
    // DInput_MappedBinding indexes the entries with these same numbers, so the order must not
    // change.
    for (s32 i = 0; i < 16; ++i) s_buttonNames[kButtons[i]] = i + 1;
    for (s32 i = 0; i < 4; ++i) s_axisNames[kAxes[i]] = i;
    s_namesBuilt = true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool EndsLine(char c) { return c == 0 || c == '#' || c == '\n' || c == '\r'; }

s32 HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading decimal digits of `text` (at least one); false when there are none or they overflow 0..999999.
bool ReadDecimal(const char* text, s32* out) {
    s32 v = 0;
    u32 digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Tested before each multiplication, which keeps the value within six digits: "1234567"
        // fails at its seventh digit, when v is 123456. Characters after the digits are ignored.
        if (v > 99999) return false;
        v = v * 10 + (text[digits] - '0');
    }
    if (digits == 0) return false;
    *out = v;
    return true;
}

// Key of a GUID of the Windows form ("03000000" vvvv xxxx pppp "000000000000"), false for other forms.
bool GuidKey(const std::string& guid, u32* key) {
    if (guid.size() < 32 || guid.compare(0, 8, "03000000") != 0) return false;
    for (u32 i = 20; i < 32; ++i)
        if (guid[i] != '0') return false;
    // Vendor and product ids are stored low byte first, so the digit pairs are picked in reverse:
    // "3412" at 8 and "7856" at 16 give 0x56781234, equal to DInput_ProductKey of such a device.
    static const u32 kOrder[8] = {18, 19, 16, 17, 10, 11, 8, 9};
    u32 k = 0;
    for (u32 pos : kOrder) {
        const s32 d = HexDigit(guid[pos]);
        if (d < 0) return false;
        k = (k << 4) | static_cast<u32>(d);
    }
    *key = k;
    return true;
}

// Direction of a hat mask (bits up 1, right 2, down 4, left 8); false for the impossible masks.
bool HatMaskValue(s32 mask, f32* value) {
    // Directions are fractions of a turn clockwise from up, so right and down together (6) give
    // 0.375. Masks with opposite directions, such as 5 and 10, fall to the default.
    switch (mask) {
        case 0: *value = -1.0f; return true;
        case 1: *value = 0.0f; return true;
        case 2: *value = 0.25f; return true;
        case 3: *value = 0.125f; return true;
        case 4: *value = 0.5f; return true;
        case 6: *value = 0.375f; return true;
        case 8: *value = 0.75f; return true;
        case 9: *value = 0.875f; return true;
        case 12: *value = 0.625f; return true;
        default: return false;
    }
}

}  // namespace

SControllerDB& DInput_ControllerDb() {
    static SControllerDB db;
    return db;
}

// Expects zero-terminated text with one GUID, name and mapping per line, separated by commas.
// Lines that lack either of the first two commas are skipped, and earlier contents of the database
// are dropped.
void DInput_ScanControllerDb(SControllerDB* db, const char* text) {
    db->entries.clear();
    db->byKey.clear();
    size_t pos = 0;
    auto skipLine = [&] {
        while (text[pos] != 0 && text[pos] != '\n') ++pos;
    };
    while (text[pos] != 0) {
        const char c = text[pos];
        if (c == '#') {
            skipLine();
            continue;
        }
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        std::string guid;
        while (text[pos] != ',' && !EndsLine(text[pos])) {
            // Characters beyond the limit are dropped but still stepped over, so that the scan
            // stays in step with the commas.
            if (guid.size() < kGuidKeep) guid.push_back(text[pos]);
            ++pos;
        }
        if (text[pos] != ',') {
            skipLine();
            continue;
        }
        ++pos;
        while (text[pos] != ',' && !EndsLine(text[pos])) ++pos;
        if (text[pos] != ',') {
            skipLine();
            continue;
        }
        ++pos;
        // The mapping is everything up to the line feed, including a carriage return or a trailing
        // # comment; DInput_ParseMapping stops at either.
        const size_t mappingStart = pos;
        skipLine();
        u32 key = 0;
        // The first line for a key wins and later duplicates are ignored. Lines whose GUID has
        // another form are passed over here.
        if (!GuidKey(guid, &key) || db->byKey.count(key) != 0 || pos == mappingStart) continue;
        SControllerDBEntry entry;
        entry.mapping.assign(text + mappingStart, pos - mappingStart);
        // The index is taken before the push, so it is the position the new entry is about to get.
        db->byKey[key] = static_cast<u32>(db->entries.size());
        db->entries.push_back(std::move(entry));
    }
}

bool DInput_LoadControllerDb(const SPluginHostServices* host) {
    SControllerDB& db = DInput_ControllerDb();
    // Emptied before anything can fail, so a failed load leaves an empty database, not the old
    // one.
    db.entries.clear();
    db.byKey.clear();
    if (host == nullptr) return false;

    std::vector<char> text;
    if (host->File_MakeExePath && host->File_GetSize && host->File_ReadAll) {
        std::vector<wchar_t> path(kHostPathChars, 0);
        host->File_MakeExePath(path.data(), L"gamecontrollerdb.txt");
        const u64 size = host->File_GetSize(path.data());
        if (size != 0 && size < (1ull << 31)) {
            // One byte more than the file, so that the text ends in a zero for the scanner. A
            // short read empties the buffer, which sends the load on to the packed resource.
            text.assign(static_cast<size_t>(size) + 1, 0);
            if (host->File_ReadAll(text.data(), size, path.data()) != size) text.clear();
        }
    }
    if (text.empty()) {
        if (!host->Res_GetControllerDb || !host->Util_HostInflate) return false;
        s32 unpacked = 0, packed = 0;
        const u8* z = host->Res_GetControllerDb(&unpacked, &packed);
        if (z == nullptr || unpacked <= 0 || packed <= 0) return false;
        text.assign(static_cast<size_t>(unpacked) + 1, 0);
        // The capacity passed includes the terminator byte, and a result shorter than the
        // announced size fails the whole load.
        const s32 got = host->Util_HostInflate(text.data(), z, unpacked + 1, packed, false);
        if (got < unpacked) return false;
    }
    text.back() = 0;
    DInput_ScanControllerDb(&db, text.data());
    return true;
}

SControllerDBEntry* DInput_FindControllerDbEntry(SControllerDB* db, u32 key) {
    auto it = db->byKey.find(key);
    if (it == db->byKey.end() || it->second >= db->entries.size()) return nullptr;
    // Points into the entry vector, so it holds only until the database is scanned or loaded
    // again.
    return &db->entries[it->second];
}

// Understands "b3" for a button, "h0.4" for a hat direction and "a2", "+a2" or "-a2" for a whole
// or half axis. The item is written only after every check, so a rejected value leaves it
// unchanged.
bool DInput_ParseMappingValue(SControllerDBItem* item, const char* value, bool sharedTriggerAxis) {
    if (value == nullptr || value[0] == 0) return false;
    if (value[0] == 'b') {
        s32 n = 0;
        if (!ReadDecimal(value + 1, &n) || n > 127) return false;
        item->code = n;
        item->value = 0.0f;
        return true;
    }
    if (value[0] == 'h') {
        // "h0.4" is hat 0 with mask 4, which stores the first hat code and the direction 0.5.
        const char* dot = std::strchr(value + 1, '.');
        s32 hat = 0, mask = 0;
        f32 direction = 0.0f;
        if (dot == nullptr || !ReadDecimal(value + 1, &hat) || !ReadDecimal(dot + 1, &mask)) return false;
        if (hat > 3 || mask > 12 || !HatMaskValue(mask, &direction)) return false;
        item->code = kInputCode_HatFirst + hat;
        item->value = direction;
        return true;
    }
    const char* number = nullptr;
    f32 half = 0.0f;
    if (value[0] == 'a') {
        number = value + 1;
    } else if (value[1] == 'a') {
        half = value[0] == '-' ? -1.0f : value[0] == '+' ? 1.0f : 0.0f;
        number = value + 2;
    } else {
        return false;
    }
    s32 axis = 0;
    if (!ReadDecimal(number, &axis)) return false;
    // Has to come before the plain axis case, which would give axis 5 a code of its own. A value
    // that names a half with + or - is not redirected.
    if (sharedTriggerAxis && half == 0.0f && (axis == 2 || axis == 5)) {
        // Both triggers as the two halves of the one Z axis that older drivers report.
        item->code = kInputCode_AxisFirst + 2;
        item->value = axis == 2 ? 1.0f : -1.0f;
        return true;
    }
    if (axis > 5) return false;
    item->code = kInputCode_AxisFirst + axis;
    item->value = half;
    return true;
}

s32 DInput_ElementEntryOfName(const std::string& name) {
    BuildElementNames();
    auto b = s_buttonNames.find(name);
    if (b != s_buttonNames.end()) return b->second;
    auto a = s_axisNames.find(name);
    // Axis names are numbered from 0 and moved behind the single elements here, so "lefty" is
    // kControllerDbAxisEntry + 1.
    if (a != s_axisNames.end()) return static_cast<s32>(kControllerDbAxisEntry) + a->second;
    return -1;
}

bool DInput_ParseMapping(SControllerDBEntry* entry, bool sharedTriggerAxis) {
    // Fresh data replaces the old on every call, so items from an earlier parse do not linger.
    entry->data = std::make_shared<SControllerDBData>();
    SControllerDBData& data = *entry->data;
    const char* text = entry->mapping.c_str();
    size_t pos = 0;
    bool last = false;
    while (!last) {
        while (IsBlank(text[pos])) ++pos;
        std::string field;
        while (text[pos] != ',' && !EndsLine(text[pos])) {
            if (field.size() < kFieldKeep) field.push_back(text[pos]);
            ++pos;
        }
        if (text[pos] == ',') {
            ++pos;
        } else {
            // The loop still handles the current field after this, so a mapping without a closing
            // comma keeps its last element.
            last = true;
        }
        for (char& c : field)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        const s32 index = DInput_ElementEntryOfName(field.substr(0, colon));
        if (index < 0) continue;
        // Works on a copy and stores it only on success: a bad value leaves an earlier one for the
        // same element in place, while a later valid one replaces it.
        SControllerDBItem parsed = data.entries[index];
        if (DInput_ParseMappingValue(&parsed, field.c_str() + colon + 1, sharedTriggerAxis)) {
            parsed.set = 1;
            data.entries[index] = parsed;
        }
    }
    // Set even when no field was recognised, so DataOf does not parse the entry again.
    entry->parsed = 1;
    return true;
}

void DInput_ForgetElementNames() {
    s_buttonNames.clear();
    s_axisNames.clear();
    // Must be reset together with the maps; otherwise the next lookup would skip the rebuild and
    // find no names.
    s_namesBuilt = false;
}
