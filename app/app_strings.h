#pragma once
// The localised string table the program starts with: "Strings/<file>" beside the program, UTF-8 lines
// "STR_KEY=text" ('#' starts a comment line). The overlay UI's own table replaces it when it exists.
#include <map>
#include <string>

class CKorvaneStrings {
public:
    explicit CKorvaneStrings(const wchar_t* path);
    size_t Count() const { return m_entries.size(); }
    // The text of a key; the key itself when missing and keyWhenMissing is set, else null.
    const wchar_t* GetString(const wchar_t* key, bool keyWhenMissing) const;

private:
    std::map<std::wstring, std::wstring> m_entries;
};

extern CKorvaneStrings* g_strings;
