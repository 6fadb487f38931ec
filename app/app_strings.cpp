// The start-up string table.
#include "app/app_strings.h"

#include <memory>

#include "core/config.h"
#include "core/file.h"

CKorvaneStrings* g_strings = nullptr;

CKorvaneStrings::CKorvaneStrings(const wchar_t* path) {
    const u64 size = File_GetSize(path);
    if (size == 0 || size > (16u << 20)) return;
    std::unique_ptr<char[]> bytes(new char[size]);
    if (File_ReadAll(bytes.get(), size, path) != size) return;
    std::wstring text;
    if (!Cfg_Utf8ToWide(bytes.get(), size, text)) return;
    size_t pos = 0;
    if (!text.empty() && text[0] == 0xFEFF) pos = 1;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty() || line[0] == L'#') continue;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || eq == 0) continue;
        m_entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

const wchar_t* CKorvaneStrings::GetString(const wchar_t* key, bool keyWhenMissing) const {
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) return it->second.c_str();
    return keyWhenMissing ? key : nullptr;
}
