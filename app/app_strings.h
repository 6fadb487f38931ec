#pragma once
// The localised string table the program starts with: "Strings/<file>" beside the program, UTF-8 lines
// "STR_KEY=text" ('#' starts a comment line). The overlay UI's own table replaces it when it exists.
#include <map>
#include <string>

#include "app/ui_text.h"

class CKorvaneStrings {
public:
    explicit CKorvaneStrings(const wchar_t* path);
    size_t Count() const { return m_entries.size(); }
    // The text of a key; the key itself when missing and keyWhenMissing is set, else null.
    const wchar_t* GetString(const wchar_t* key, bool keyWhenMissing) const;

    // The overlay's font: its glyph atlas (given by the program) and the atlas page on the video plug-in,
    // which lives from CreateFontTextures until ReleaseFontTextures (before that device goes).
    void SetFont(SFontAtlas atlas) { m_font = std::move(atlas); }
    const SFontAtlas& Font() const { return m_font; }
    bool CreateFontTextures(SPluginInterface* video);
    void ReleaseFontTextures(SPluginInterface* video);
    // The page array for SPluginInterface::BeginOverlay (null-terminated); null without a page.
    SGfxTexture** FontPages() { return m_pages[0] ? m_pages : nullptr; }
    // The bounding box of a text at a scale, laid out from (0, 0); false for an empty text or no font.
    bool MeasureText(f32* minX, f32* minY, f32* maxX, f32* maxY, const wchar_t* text, f32 scale) const;

private:
    std::map<std::wstring, std::wstring> m_entries;
    SFontAtlas m_font;
    SGfxTexture* m_pages[2] = {nullptr, nullptr};
};

extern CKorvaneStrings* g_strings;
