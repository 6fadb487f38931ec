// The start-up string table.
#include "app/app_strings.h"

#include <memory>

#include "core/config.h"
#include "core/file.h"

CKorvaneStrings* g_strings = nullptr;

CKorvaneStrings::CKorvaneStrings(const wchar_t* path) {
    const u64 size = File_GetSize(path);
    // A size of 0 or above 16 MiB leaves the table empty, and each lookup then takes the
    // missing-key path.
    if (size == 0 || size > (16u << 20)) return;
    std::unique_ptr<char[]> bytes(new char[size]);
    if (File_ReadAll(bytes.get(), size, path) != size) return;
    std::wstring text;
    if (!Cfg_Utf8ToWide(bytes.get(), size, text)) return;
    size_t pos = 0;
    // A leading byte order mark is skipped; otherwise it would become part of the first key, or
    // hide a '#' there.
    if (!text.empty() && text[0] == 0xFEFF) pos = 1;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        // A last line without a line break runs to the end of the text; pos then passes the size
        // and ends the loop.
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty() || line[0] == L'#') continue;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || eq == 0) continue;
        // The first '=' splits, so "A=b=c" stores "b=c" under "A". Blanks are kept on both sides,
        // and a repeated key takes the later text.
        m_entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

const wchar_t* CKorvaneStrings::GetString(const wchar_t* key, bool keyWhenMissing) const {
    const auto it = m_entries.find(key);
    // The pointer refers to the table's own string, so it must not outlive the table.
    if (it != m_entries.end()) return it->second.c_str();
    return keyWhenMissing ? key : nullptr;
}

bool CKorvaneStrings::CreateFontTextures(SPluginInterface* video) {
    if (m_pages[0]) return true;
    // The video plug-ins' RGBA8 texture format: four bytes a texel.
    constexpr s32 kTextureRgba8 = 1;
    if (!video || !video->CreateTexture || !m_font.Valid()) return false;
    SGfxTexture* page = nullptr;
    if (!video->CreateTexture(&page, m_font.rgba.data(), kTextureRgba8, m_font.width, m_font.height, 1, 0) || !page)
        return false;
    m_pages[0] = page;
    return true;
}

void CKorvaneStrings::ReleaseFontTextures(SPluginInterface* video) {
    if (m_pages[0] && video && video->ReleaseTexture) video->ReleaseTexture(m_pages[0]);
    // Cleared even without a plug-in, so FontPages answers null and the next create uploads again.
    m_pages[0] = nullptr;
}

bool CKorvaneStrings::MeasureText(f32* minX, f32* minY, f32* maxX, f32* maxY, const wchar_t* text, f32 scale) const {
    static const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 bounds[4];
    const bool ok = Text_Layout(m_font, text, 0.0f, 0.0f, scale, kWhite, nullptr, bounds);
    if (minX) *minX = bounds[0];
    if (minY) *minY = bounds[1];
    if (maxX) *maxX = bounds[2];
    if (maxY) *maxY = bounds[3];
    return ok;
}
