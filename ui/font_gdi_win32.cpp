// The system's fonts through GDI: the font the strings file names, its space extent and glyph outlines.
#include <windows.h>

#include "ui/font_cache.h"

namespace {

// GetGlyphOutlineW's buffer: an outline larger than this has none.
constexpr DWORD kOutlineBytes = 65536;

// Owns one memory DC with one font selected into it. Open ends with both handles set or neither,
// and MeasureSpace and Outline report failure while there is no DC.
class CGdiGlyphSource final : public IGlyphSource {
public:
    ~CGdiGlyphSource() override { Close(); }
    bool Open(const wchar_t* face, s32 pixelHeight, s32 charset) override {
        // Releases the handles of an earlier Open, which would otherwise leak when they are
        // overwritten below.
        Close();
        m_font = CreateFontW(pixelHeight, 0, 0, 0, 400, FALSE, FALSE, FALSE, static_cast<DWORD>(charset),
                             OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_MODERN | DEFAULT_PITCH, face);
        if (!m_font) return false;
        m_dc = CreateCompatibleDC(nullptr);
        if (!m_dc) {
            Close();
            return false;
        }
        m_old = SelectObject(m_dc, m_font);
        return true;
    }
    bool MeasureSpace(s32* cx, s32* cy) override {
        SIZE size = {};
        const bool ok = m_dc && GetTextExtentPoint32W(m_dc, L" ", 1, &size);
        *cx = size.cx;
        *cy = size.cy;
        return ok;
    }
    bool Outline(u16 character, SGlyphMetrics* metrics, std::vector<u8>* outline) override {
        outline->clear();
        *metrics = SGlyphMetrics{};
        if (!m_dc) return false;
        // FIXED stores the fraction before the whole part, so {0, 1} is 1.0.
        static const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        GLYPHMETRICS gm = {};
        outline->resize(kOutlineBytes);
        const DWORD n = GetGlyphOutlineW(m_dc, character, GGO_NATIVE | GGO_UNHINTED, &gm, kOutlineBytes,
                                         outline->data(), &kIdentity);
        if (n == GDI_ERROR) {
            // No outline and no trustworthy metrics: the glyph lays out as nothing.
            outline->clear();
            return false;
        }
        metrics->blackBoxX = gm.gmBlackBoxX;
        metrics->blackBoxY = gm.gmBlackBoxY;
        metrics->originX = gm.gmptGlyphOrigin.x;
        metrics->originY = gm.gmptGlyphOrigin.y;
        metrics->cellIncX = gm.gmCellIncX;
        outline->resize(n);
        // Zero bytes is not an error: a space has no contours, so the caller gets false and an
        // empty outline, but metrics with a valid advance.
        return n != 0;
    }
    void Close() override {
        // A font must not be deleted while a DC has it selected, so the old object goes back and
        // the DC goes first. Clearing the handles lets Open and the destructor call this
        // repeatedly.
        if (m_dc) {
            if (m_old) SelectObject(m_dc, m_old);
            DeleteDC(m_dc);
        }
        if (m_font) DeleteObject(m_font);
        m_dc = nullptr;
        m_font = nullptr;
        m_old = nullptr;
    }

private:
    HDC m_dc = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_old = nullptr;
};

}  // namespace

std::unique_ptr<IGlyphSource> Font_SystemGlyphSource() { return std::make_unique<CGdiGlyphSource>(); }
