// Text layout of the program's overlay.
#include "app/ui_text.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/app_strings.h"

namespace {

const wchar_t kMarkupOpen[] = L"***(";
const wchar_t kMarkupClose[] = L")*";

// Reads the colour of a "color=[r,g,b]" or "color=[r,g,b,a]" markup body; false when it is not one.
bool ParseColour(const wchar_t* body, size_t length, const f32 fallback[4], f32 colour[4]) {
    const std::wstring s(body, length);
    if (s == L"color=default") {
        std::copy(fallback, fallback + 4, colour);
        return true;
    }
    if (s.rfind(L"color=[", 0) != 0 || s.back() != L']') return false;
    // Alpha starts as the fallback's, so "color=[1.0,1.0,0.0]" gives yellow at the caller's
    // opacity.
    f32 c[4] = {0.0f, 0.0f, 0.0f, fallback[3]};
    const wchar_t* p = s.c_str() + 7;
    for (int i = 0; i < 4; ++i) {
        wchar_t* end = nullptr;
        const double v = std::wcstod(p, &end);
        if (end == p) return i >= 3;  // three or four components
        c[i] = static_cast<f32>(std::clamp(v, 0.0, 1.0));
        p = end;
        if (*p == L',') {
            ++p;
        } else if (*p == L']') {
            // A bracket after the first or second number means too few components.
            if (i < 2) return false;
            break;
        } else {
            return false;
        }
    }
    // Parsed values reach the output only here, so a malformed body leaves the colour in force
    // untouched.
    std::copy(c, c + 4, colour);
    return true;
}

}  // namespace

// A single pass moves a pen through the text: markup changes the current colour without moving it,
// a newline returns it to x one line lower, and other characters advance it whether or not they
// yield a quad.
bool Text_Layout(const SFontAtlas& font, const wchar_t* text, f32 x, f32 y, f32 scale, const f32 colour[4],
                 std::vector<SDrawChar>* out, f32 bounds[4], f32 maxWidth) {
    // Cleared before the checks so that every false return leaves zero bounds.
    if (bounds) std::fill(bounds, bounds + 4, 0.0f);
    if (!text || !*text || font.lineHeight <= 0.0f) return false;
    f32 current[4];
    std::copy(colour, colour + 4, current);
    const f32 line = font.lineHeight * scale;
    f32 penX = x, penY = y, maxX = x;
    bool any = false;
    for (const wchar_t* p = text; *p;) {
        if (std::wcsncmp(p, kMarkupOpen, 4) == 0) {
            // An opening without its closing mark falls through and is laid out as ordinary text.
            const wchar_t* close = std::wcsstr(p + 4, kMarkupClose);
            if (close) {
                // The result is ignored because unknown markup is skipped all the same. Passing
                // the caller's colour, not the current one, makes "default" undo any number of
                // earlier switches.
                ParseColour(p + 4, static_cast<size_t>(close - (p + 4)), colour, current);
                p = close + 2;
                continue;
            }
        }
        const wchar_t ch = *p++;
        // Newlines and spaces count too, so a text of spaces succeeds without quads, while one of
        // markup alone returns false.
        any = true;
        if (ch == L'\n') {
            penX = x;
            penY += line;
            continue;
        }
        // Keeps the glyph index in range: character 233 becomes '?' (63), index 31.
        const u32 code = static_cast<u32>(ch) >= kFontFirstChar && static_cast<u32>(ch) <= kFontLastChar
                             ? static_cast<u32>(ch)
                             : static_cast<u32>(L'?');
        const SFontGlyph& g = font.glyphs[code - kFontFirstChar];
        // Tests the quad's width, not its advance: at pen offset 95 a glyph 8 wide ends at 103 and
        // is dropped for maxWidth 100.
        const bool inside = maxWidth <= 0.0f || penX - x + g.width * scale <= maxWidth;
        if (out && inside && ch != L' ' && g.width > 0.0f && g.height > 0.0f) {
            SDrawChar c = {};
            c.x = penX;
            c.y = penY;
            c.width = g.width * scale;
            c.height = g.height * scale;
            c.texLeft = g.u0;
            c.texTop = g.v0;
            c.texRight = g.u1;
            c.texBottom = g.v1;
            std::copy(current, current + 4, c.colour);
            c.page = 0;
            c.lineX = x;
            c.lineY = penY;
            c.advance = g.advance * scale;
            c.isFontGlyph = 1;
            out->push_back(c);
        }
        penX += g.advance * scale;
        maxX = std::max(maxX, penX);
    }
    if (!any) return false;
    if (bounds) {
        bounds[0] = x;
        bounds[1] = y;
        bounds[2] = maxX;
        // The pen's y is the top of the last line, so one more line height reaches its bottom.
        bounds[3] = penY + line;
    }
    return true;
}

bool Ui_DrawText(const CKorvaneStrings* strings, SPluginInterface* video, f32 x, f32 y, const wchar_t* text,
                 f32 scale, const f32 colour[4], f32 maxWidth) {
    if (!strings || !video || !video->DrawChars || !strings->Font().Valid()) return false;
    std::vector<SDrawChar> chars;
    // Text of spaces alone lays out successfully but leaves no quads, so the plug-in is not called
    // with an empty array.
    if (!Text_Layout(strings->Font(), text, x, y, scale, colour, &chars, nullptr, maxWidth) || chars.empty())
        return false;
    video->DrawChars(chars.data(), static_cast<u32>(chars.size()));
    return true;
}
