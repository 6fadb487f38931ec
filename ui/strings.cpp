// The localised string table and its strings file parser.
#include "ui/strings.h"

#include <cwchar>
#include <cwctype>

#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/text.h"
#include "ui/font_cache.h"

CKorvaneStrings* g_strings = nullptr;

namespace {

constexpr wchar_t kQuote = L'"';
constexpr wchar_t kByteOrderMark = 0xFEFF;

bool IsSpace(wchar_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Windows GDI's character-set codes by name.
struct SCharsetName {
    const wchar_t* name;
    s32 code;
};
const SCharsetName kCharsets[] = {
    {L"ANSI", 0},          {L"DEFAULT", 1},      {L"SYMBOL", 2},      {L"SHIFTJIS", 128},   {L"HANGEUL", 129},
    {L"HANGUL", 129},      {L"GB2312", 134},     {L"CHINESEBIG5", 136}, {L"OEM", 255},      {L"JOHAB", 130},
    {L"HEBREW", 177},      {L"ARABIC", 178},     {L"GREEK", 161},     {L"TURKISH", 162},    {L"VIETNAMESE", 163},
    {L"THAI", 222},        {L"EASTEUROPE", 238}, {L"RUSSIAN", 204},   {L"MAC", 77},         {L"BALTIC", 186},
};

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b))) return false;
    }
    return *a == *b;
}

// A header key sets its font setting; false when the key is not one of them.
bool ApplyHeaderSetting(CKorvaneStrings* table, const wchar_t* key, const wchar_t* value) {
    if (std::wcscmp(key, L"LOC_SETTING_FONT") == 0) {
        // GDI takes face names of at most 31 characters; a longer one is cut there.
        std::wcsncpy(table->fontFace, value, kStrings_GdiFaceMax);
        table->fontFace[kStrings_GdiFaceMax] = 0;
        return true;
    }
    if (std::wcscmp(key, L"LOC_SETTING_FONTSIZE") == 0) {
        const long v = std::wcstol(value, nullptr, 10);
        table->fontSize = static_cast<u32>(v);
        if (v <= 0) {
            Log_PrintW(kLog_Error, L"Font size %ls is not above 0; 14 is used.\n", value);
            table->fontSize = 14;
        } else if (v > 256) {
            Log_PrintW(kLog_Error, L"Font size %ls is above 256; 256 is used.\n", value);
            table->fontSize = 256;
        }
        return true;
    }
    if (std::wcscmp(key, L"LOC_SETTING_FONTCHARSET") == 0) {
        for (const SCharsetName& c : kCharsets) {
            if (SameIgnoringCase(value, c.name)) {
                table->fontCharset = c.code;
                return true;
            }
        }
        Log_PrintW(kLog_Error, L"Unknown charset: %ls\n", value);
        return true;
    }
    const bool gen = std::wcscmp(key, L"LOC_SETTING_FONTGENSCALE") == 0;
    if (gen || std::wcscmp(key, L"LOC_SETTING_FONTGLYPHSCALE") == 0) {
        // The atlas builder divides by both scales and sizes its bitmaps from them: a scale of 0 or less, or
        // one that is not a number, keeps the default; a huge one is held to 8.
        const f64 v = std::wcstod(value, nullptr);
        f64& field = gen ? table->fontGenScale : table->fontGlyphScale;
        if (!(v > 0.0)) {
            Log_PrintW(kLog_Error, L"Font scale %ls is not above 0; the default is used.\n", value);
        } else {
            field = v > 8.0 ? 8.0 : v;
        }
        return true;
    }
    return false;
}

}  // namespace

void Loc_ParseStrings(CKorvaneStrings* table, wchar_t* t, u32 n) {
    bool header = true;
    // One unit more than the longest key, for its terminator.
    std::wstring key;
    key.reserve(kStrings_MaxKey + 1);
    u32 i = 0;
    while (i < n) {
        const wchar_t c = t[i];
        if (IsSpace(c) || c == kByteOrderMark) {
            ++i;
            continue;
        }
        if (c == L'#') {
            while (i < n && t[i] != L'\n') ++i;
            if (i >= n) return;
            continue;
        }
        key.clear();
        while (i < n && !IsSpace(t[i]) && key.size() < kStrings_MaxKey) key.push_back(t[i++]);
        while (i < n && IsSpace(t[i])) ++i;
        if (i >= n) return;  // the text ends before the value: the entry is not stored
        if (t[i] != kQuote) {
            Log_PrintW(kLog_Error, L"Expected quote at start of loc string, found: %lc (%ls)\n",
                       static_cast<wint_t>(t[i]), key.c_str());
            continue;  // the unit found starts the next token
        }
        const u32 start = i + 1;
        u32 close = start;
        while (close < n && !(t[close] == kQuote && t[close - 1] != L'\\')) ++close;
        if (close >= n) {
            Log_PrintW(kLog_Error, L"Loc string never terminated (%ls)\n", key.c_str());
            return;
        }
        t[close] = 0;
        // Compacts \" into ".
        u32 out = start;
        for (u32 k = start; k < close; ++k) {
            if (t[k] == L'\\' && t[k + 1] == kQuote) continue;
            t[out++] = t[k];
        }
        t[out] = 0;
        const wchar_t* value = t + start;
        i = close + 1;
        if (header && ApplyHeaderSetting(table, key.c_str(), value)) continue;
        header = false;
        table->entries[key] = value;
        table->values.push_back(value);
    }
}

CKorvaneStrings::CKorvaneStrings(const wchar_t* path, IGlyphSource* glyphs) {
    std::wcscpy(fontFace, L"Arial");
    wchar_t full[kKorvPathMax];
    if (!path || !File_MakeExePath(full, path)) full[0] = 0;
    const u64 size = full[0] ? File_GetSize(full) : 0;
    // A strings file is text: anything past 64 MiB is not one.
    if (size != 0 && size <= (64u << 20)) {
        const u32 units = static_cast<u32>(size / 2);
        std::vector<u8> bytes(units * 2);
        if (units && File_ReadAll(bytes.data(), bytes.size(), full) == bytes.size()) {
            // The extra unit is the terminator of a value that closes on the last unit.
            text.reset(new wchar_t[units + 1]);
            for (u32 k = 0; k < units; ++k) text[k] = static_cast<wchar_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            text[units] = 0;
            textBytes = units * 2;
            Loc_ParseStrings(this, text.get(), units);
        }
    } else if (size != 0) {
        Log_PrintW(kLog_Error, L"Strings file too large (%llu bytes): %ls\n", static_cast<unsigned long long>(size),
                   full);
    }
    Font_BuildCache(this, Font_CachePath(full).c_str(), glyphs);
}

CKorvaneStrings::~CKorvaneStrings() { ReleaseFontTextures(); }

const wchar_t* CKorvaneStrings::GetString(const wchar_t* key, bool fallbackToKey) const {
    if (!key || !*key) return fallbackToKey ? key : nullptr;
    const auto it = entries.find(key);
    if (it != entries.end()) return it->second;
    return fallbackToKey ? key : nullptr;
}

const wchar_t* CKorvaneStrings::FindUtf8(const char* key) const {
    wchar_t wide[kStrings_MaxKey];
    if (!key || !Str_Utf8ToUtf16N(wide, kStrings_MaxKey, key) || !wide[0]) return nullptr;
    const auto it = entries.find(wide);
    return it != entries.end() ? it->second : nullptr;
}
