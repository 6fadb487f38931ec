// Text layout with inline markup on the distance-field font atlas.
#include "ui/text_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "ui/font_cache.h"
#include "ui/strings.h"

namespace {

// The callers pass either a 16-bit unit or a byte already cut to 0-255, so a negative char must be
// widened through u8 first.
bool IsSpace(u32 c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// The marker that starts at p ("***(" and at least one more unit): the end of its text (the ")*"), or null
// when no ")*" follows before the end of the string, which leaves the units as ordinary text.
const wchar_t* MarkerEnd(const wchar_t* p) {
    // The tests run left to right and stop at the first mismatch, so a terminator inside the first
    // four units ends the check before a later unit is read.
    if (p[0] != L'*' || p[1] != L'*' || p[2] != L'*' || p[3] != L'(' || p[4] == 0) return nullptr;
    // The search starts right after the "(", so "***()*" is a valid marker with an empty text: it
    // is swallowed and changes nothing. Reading q[1] is in bounds because q[0] is not the
    // terminator.
    for (const wchar_t* q = p + 4; q[0]; ++q) {
        if (q[0] == L')' && q[1] == L'*') return q;
    }
    return nullptr;
}

}  // namespace

const f32 kUiFontStyle[4] = {0.4f, 0.75f, 0.8f, 0.9f};

// Raises a linear colour component to the power 1/2.2 for display, so 0.5 becomes about 0.73.
// Values at or beyond 0 and 1 pass unchanged, which keeps pow away from negative input and lets
// brighter-than-1 colours through.
f32 Text_DisplayValue(f32 linear) {
    return linear > 0.0f && linear < 1.0f ? std::pow(linear, 0.45454544f) : linear;
}

// Applies one name and value pair to the layout's state. Colour settings stay in force until
// another color marker changes them; cglyph, setx and scale raise a flag that Layout clears before
// it parses the next marker.
void Text_ApplyMarker(STextMarkerState* state, const char* name, const char* value, bool bracketed) {
    if (std::strcmp(name, "color") == 0) {
        // A color value without brackets, as in "color=", ends the marker colour, and later quads
        // take the base colour again.
        if (!bracketed) {
            state->colourSet = 0;
            state->alphaSet = 0;
            return;
        }
        // Components not given stay 1, so "[1,0.5]" yields 1, 0.5, 1, 1. Reading stops at the
        // first piece that is no number or is not followed by a comma.
        f32 c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        int count = 0;
        const char* p = value;
        while (count < 4) {
            char* end = nullptr;
            const f64 v = std::strtod(p, &end);
            if (end == p) break;
            c[count++] = static_cast<f32>(v);
            p = end;
            if (*p != ',') break;
            ++p;
        }
        state->colourSet = 1;
        // With fewer than four components the alpha is left to the base colour, see
        // Text_MarkerColour.
        state->alphaSet = count == 4;
        // The tint multiplies linear values, so it has to come before the conversion to display
        // values below. Alpha is tinted too but is not converted.
        if ((state->flags & kTextFlag_TintMarkers) && state->baseColour) {
            for (int i = 0; i < 4; ++i) c[i] *= state->baseColour[i];
        }
        for (int i = 0; i < 3; ++i) state->colour[i] = Text_DisplayValue(c[i]);
        state->colour[3] = c[3];
        return;
    }
    if (std::strcmp(name, "cglyph") == 0) {
        // The number is not checked against the icon list here; Layout does that before it uses it
        // as an index.
        state->icon = static_cast<s32>(std::strtol(value, nullptr, 10));
        state->iconSet = 1;
        return;
    }
    const bool setx = std::strcmp(name, "setx") == 0;
    if (setx || std::strcmp(name, "scale") == 0) {
        const f32 v = static_cast<f32>(std::strtod(value, nullptr));
        // A value that is not a finite number would carry into every later position: it is dropped.
        if (!std::isfinite(v)) {
            Log_Print(kLog_Error, "Marker %s has no usable value: %s\n", name, value);
            return;
        }
        if (setx) {
            state->setX = v;
            state->setXSet = 1;
        } else {
            state->scale = v;
            state->scaleSet = 1;
        }
        return;
    }
    Log_Print(kLog_Error, "Unknown marker value: %s\n", name);
}

// Splits a marker into pairs and applies them in order. In "color=[1,0,0] setx=40" the bracketed
// value is applied at its "]", and "setx" with "40" after the loop. Because spaces are dropped and
// an unbracketed value runs to the end, such a value has to be the last one in its marker.
void Text_ParseMarker(STextMarkerState* state, const wchar_t* marker, size_t length) {
    // '=' ends a name; a value in brackets ends at ']', any other runs to the marker's end. Names and values
    // keep at most 255 characters, the rest is dropped.
    std::string name, buffer;
    bool haveName = false;
    size_t i = 0;
    auto take = [&](std::string& s, char c) {
        if (s.size() < kMarker_MaxField) s.push_back(c);
    };
    while (i < length) {
        // Names and values are compared and parsed as plain char strings, so just the low byte of
        // a unit is kept.
        const char c = static_cast<char>(marker[i++] & 0xFF);
        if (IsSpace(static_cast<u8>(c))) continue;
        if (c != '=') {
            take(buffer, c);
            continue;
        }
        // The swap leaves the previous name in buffer, so buffer must be cleared before the value
        // is collected.
        name.swap(buffer);
        buffer.clear();
        haveName = true;
        while (i < length && IsSpace(marker[i] & 0xFF)) ++i;
        if (i < length && (marker[i] & 0xFF) == '[') {
            ++i;
            // Without a closing "]" the value runs to the end of the marker and still counts as
            // bracketed.
            while (i < length && (marker[i] & 0xFF) != ']') {
                const char v = static_cast<char>(marker[i++] & 0xFF);
                if (!IsSpace(static_cast<u8>(v))) take(buffer, v);
            }
            if (i < length) ++i;  // the ']'
            if (!name.empty()) Text_ApplyMarker(state, name.c_str(), buffer.c_str(), true);
            name.clear();
            buffer.clear();
            haveName = false;
        }
    }
    // A name with no "=" leaves haveName false and is ignored, so "***(color)*" does nothing,
    // while "***(color=)*" resets the colour.
    if (haveName && !name.empty()) Text_ApplyMarker(state, name.c_str(), buffer.c_str(), false);
}

// A marker colour was already converted to display values when it was parsed, so it is copied as
// it is; the base colour is linear and is converted here. With neither, the quad is opaque white.
void Text_MarkerColour(const STextMarkerState* state, SDrawChar* quad, const f32* baseColour) {
    if (state->colourSet) {
        std::memcpy(quad->colour, state->colour, 3 * sizeof(f32));
        quad->colour[3] = state->alphaSet ? state->colour[3] : baseColour ? baseColour[3] : 1.0f;
    } else if (baseColour) {
        for (int i = 0; i < 3; ++i) quad->colour[i] = Text_DisplayValue(baseColour[i]);
        quad->colour[3] = baseColour[3];
    } else {
        for (f32& c : quad->colour) c = 1.0f;
    }
}

// Grows by doubling, from 32 records up, so adding quads one at a time stays cheap. Growing moves
// the array: pointers and references to earlier quads become invalid.
void CKorvaneStrings::ReserveDrawChars(u32 count) {
    if (count <= drawCharCapacity) return;
    const u32 capacity = std::max({drawCharCapacity * 2, count, 32u});
    std::unique_ptr<SDrawChar[]> grown(new SDrawChar[capacity]);
    // The number of quads in use is not known here, so the whole old array is copied.
    if (drawChars) std::memcpy(grown.get(), drawChars.get(), sizeof(SDrawChar) * drawCharCapacity);
    drawChars = std::move(grown);
    drawCharCapacity = capacity;
}

// Walks the text once. Markers change the state or place an icon, white space ends words and
// lines, and other units become glyph quads. startQuad opens a record, the caller fills it, and
// finishQuad counts it and moves the pen or wraps the word. Alignment is a second pass, since it
// needs the finished line widths.
template <bool kRotated>
const SDrawChar* CKorvaneStrings::Layout(u32* count, f32 x, f32 y, const wchar_t* str, f32 scale, f32 advanceScale,
                                         f32 extraAdvance, const f32* baseColour, u32 flags, u32 alignment,
                                         f32 wrapWidth, const f32* rotation, const f32* pivot) {
    const SFontCacheHeader* h = FontHeader();
    if (!str || !*str || !h || !glyphIndex) return nullptr;
    const SFontGlyph* glyphs = FontGlyphs();
    const s16* index = glyphIndex.get();
    const f32 W = static_cast<f32>(h->pageWidth), H = static_cast<f32>(h->pageHeight);
    const f32 g = h->invGenScale, L = h->lineHeight;
    // The atlas padding in two units: mx and my in unscaled layout units for the quad, tx and ty
    // as fractions of the page for its texture box. Both must grow together or the glyph would be
    // stretched.
    const f32 mx = static_cast<f32>(h->padX) * g, my = static_cast<f32>(h->padY) * g;
    const f32 tx = static_cast<f32>(h->padX) / W, ty = static_cast<f32>(h->padY) / H;

    const f32 x0 = x;
    f32 pen = x0;
    f32 baseline = y + ((flags & kTextFlag_TopOrigin) ? scale * L : 0.0f);
    f32 s = scale;
    f32 lineStep = scale * L;
    // No real baseline equals this, so the first quad opens the first line.
    f32 lastBaseline = -FLT_MAX;
    s32 wordStart = -1;
    s32 previous = -1;
    bool breakAllowed = false;
    // The wrap width is unscaled and counts from the line start: x 100, scale 2 and width 50 give
    // 200, less 0.01. A quad that ends exactly at 200 therefore already wraps. A width of 0 turns
    // wrapping off.
    f32 limit = x0 + scale * wrapWidth;
    if (wrapWidth != 0.0f) limit = std::max(limit - 0.01f, 0.01f);
    lineStarts.clear();
    lineWidths.clear();

    STextMarkerState state = {};
    state.icon = -1;
    state.flags = flags;
    state.baseColour = baseColour;
    u32 n = 0;

    // A baseline that differs from the last quad's marks a new line, so blank lines get no entry
    // in lineStarts. A wordStart of -1 means white space came before, and this quad becomes the
    // first of the word.
    auto startQuad = [&]() -> SDrawChar& {
        if (baseline != lastBaseline) {
            lineStarts.push_back(n);
            wordStart = static_cast<s32>(n);
            lastBaseline = baseline;
        } else if (wordStart == -1) {
            wordStart = static_cast<s32>(n);
        }
        // The array may move here, so the reference is taken afterwards. n still excludes this
        // quad until finishQuad counts it.
        ReserveDrawChars(n + 1);
        return drawChars[n];
    };
    // Turns the quad's corner about the pivot, then wraps the word when it crosses the limit.
    auto finishQuad = [&](SDrawChar& q) {
        if (kRotated) {
            const f32 dx = q.x - pivot[0], dy = q.y - pivot[1];
            q.x = dx * rotation[0] - dy * rotation[1] + pivot[0];
            q.y = dx * rotation[1] + dy * rotation[0] + pivot[1];
        }
        // White space must have occurred since the last wrap; a word wider than the limit is thus
        // moved down once and then runs on past it.
        const bool wraps =
            breakAllowed && wrapWidth != 0.0f && q.x + q.width > limit && wordStart != -1;
        // Counted before the wrap so that the loop below moves this quad along with the rest of
        // its word.
        ++n;
        if (!wraps) {
            pen += q.advance;
            return;
        }
        baseline += lineStep;
        pen = x0;
        // The new line begins at the word's first quad, which also ends the previous line there.
        // Recording the baseline keeps the next quad from opening the same line again.
        lineStarts.push_back(static_cast<u32>(wordStart));
        lastBaseline = baseline;
        for (u32 k = static_cast<u32>(wordStart); k < n; ++k) {
            SDrawChar& m = drawChars[k];
            // Moving by the change in pen keeps the quad's own offset: with lineX 100 and x 98, a
            // new pen of 0 gives x -2, still 2 left of the pen.
            m.x += pen - m.lineX;
            m.y += baseline - m.lineY;
            m.lineX = pen;
            m.lineY = baseline;
            pen += m.advance;
        }
        breakAllowed = false;
    };
    // An icon takes the current marker scale and colour and advances by its own width. It has no
    // padding, which MeasureText learns from isFontGlyph, and clearing previous keeps the next
    // glyph from being adjusted against one before the icon.
    auto placeIcon = [&](const SCustomGlyph& icon) {
        SDrawChar& q = startQuad();
        q.x = pen + icon.offsetX * s;
        q.y = baseline + icon.offsetY * s;
        q.width = icon.width * s;
        q.height = icon.height * s;
        q.texLeft = icon.texLeft;
        q.texTop = icon.texTop;
        q.texRight = icon.texRight;
        q.texBottom = icon.texBottom;
        q.page = static_cast<s32>(icon.textureIndex);
        q.lineX = pen;
        q.lineY = baseline;
        q.advance = q.width;
        q.isFontGlyph = 0;
        q.padding[0] = q.padding[1] = q.padding[2] = 0;
        Text_MarkerColour(&state, &q, baseColour);
        finishQuad(q);
        previous = -1;
    };

    for (const wchar_t* p = str; *p;) {
        if (const wchar_t* end = MarkerEnd(p)) {
            // Clears the one-time settings and leaves the colour of earlier markers in force.
            state.iconSet = state.setXSet = state.scaleSet = 0;
            Text_ParseMarker(&state, p + 4, static_cast<size_t>(end - (p + 4)));
            if (state.iconSet && state.icon >= 0 && static_cast<size_t>(state.icon) < customGlyphs.size())
                placeIcon(customGlyphs[static_cast<size_t>(state.icon)]);
            // The order is fixed whatever the marker's own order: icon, setx, then scale. An icon
            // or setx beside a scale therefore still uses the old scale. At x 100 and scale 2,
            // setx 10 puts the pen at 120.
            if (state.setXSet) pen = x0 + state.setX * s;
            if (state.scaleSet) {
                // Relative to the call's scale, not the current one, so "scale=[2]" twice is still
                // double size. The new line step counts from the next line break; the current
                // baseline stays.
                s = state.scale * scale;
                lineStep = s * L;
            }
            p = end + 2;
            continue;
        }
        const u32 c = static_cast<u32>(*p++) & 0xFFFF;
        // A line feed is finished here. Other white space goes on to the glyph lookup, as a space
        // needs its advance.
        if (IsSpace(c)) {
            breakAllowed = true;
            wordStart = -1;
            if (c == 10) {
                pen = x0;
                baseline += lineStep;
                previous = -1;
                continue;
            }
        }
        s32 gi = index[c];
        if (gi < 0) {
            if (c == 9 || c == 13) {
                // Tab stops lie three line heights apart, counted from the line start: with stops
                // of 60, a pen 75 along goes to 120. The test for a positive stop keeps a zero
                // scale out of fmod.
                const f32 stop = 3.0f * L * s;
                if (c == 9 && stop > 0.0f) {
                    const f32 r = std::fmod(pen - x0, stop);
                    if (r != 0.0f) pen += stop - r;
                }
                previous = -1;
                continue;
            }
            // A unit the font lacks is shown as "?", or skipped when the font lacks that as well.
            gi = index[static_cast<u32>(L'?')];
            if (gi < 0) continue;
        }
        const SFontGlyph& gl = glyphs[gi];
        const f32 advance = (advanceScale * gl.advance + extraAdvance) * s;
        // A glyph with no atlas page makes no quad and just moves the pen. It still becomes
        // previous, so the next glyph is adjusted against it.
        if (gl.page < 0) {
            pen += advance;
            previous = gi;
            continue;
        }
        // Must be read before startQuad, which sets lastBaseline to the current baseline.
        const bool newLine = baseline != lastBaseline;
        SDrawChar& q = startQuad();
        // The difference in originX moves the pen itself, so it carries on to the following
        // glyphs. The first glyph of a line is left out and starts exactly at the pen.
        if (!newLine && previous != -1) pen += (gl.originX - glyphs[previous].originX) * advanceScale * s;
        // The quad covers the glyph box plus the padding on both sides: with padding 2, box width
        // 10, scale 1 and pen 50, it starts at 48 and is 14 wide.
        q.x = pen - mx * s;
        q.y = baseline + (gl.top - my) * s;
        q.width = (2.0f * mx + gl.boxWidth) * s;
        q.height = (2.0f * my + gl.boxHeight) * s;
        q.texLeft = static_cast<f32>(gl.atlasX) / W - tx;
        q.texTop = static_cast<f32>(gl.atlasY) / H - ty;
        // texLeft already lies one padding to the left, so two are added to end one padding beyond
        // the glyph's right edge.
        q.texRight = q.texLeft + static_cast<f32>(gl.atlasWidth) / W + 2.0f * tx;
        q.texBottom = q.texTop + static_cast<f32>(gl.atlasHeight) / H + 2.0f * ty;
        q.page = gl.page;
        q.lineX = pen;
        q.lineY = baseline;
        q.advance = advance;
        q.isFontGlyph = 1;
        q.padding[0] = q.padding[1] = q.padding[2] = 0;
        Text_MarkerColour(&state, &q, baseColour);
        finishQuad(q);
        previous = gi;
    }

    if (!kRotated && alignment != kTextAlign_Left && !lineStarts.empty()) {
        f32 widest = wrapWidth;
        for (size_t l = 0; l < lineStarts.size(); ++l) {
            // A line ends where the next begins, the last one at n. When a line's first word
            // wraps, two entries share one start and the earlier line is empty; its width is 0 and
            // nothing is moved for it.
            const u32 end = l + 1 < lineStarts.size() ? lineStarts[l + 1] : n;
            f32 right = 0.0f;
            for (u32 k = lineStarts[l]; k < end; ++k) right = std::max(right, drawChars[k].x + drawChars[k].width);
            lineWidths.push_back(right);
            widest = std::max(widest, right);
        }
        if (widest != 0.0f) {
            for (size_t l = 0; l < lineStarts.size(); ++l) {
                const u32 end = l + 1 < lineStarts.size() ? lineStarts[l + 1] : n;
                f32 shift = widest - lineWidths[l];
                if (alignment == kTextAlign_Centre) shift *= 0.5f;
                for (u32 k = lineStarts[l]; k < end; ++k) drawChars[k].x += shift;
            }
        }
    }
    *count = n;
    return n ? drawChars.get() : nullptr;
}

const SDrawChar* CKorvaneStrings::LayoutText(u32* count, f32 x, f32 y, const wchar_t* str, f32 scale,
                                             f32 advanceScale, f32 extraAdvance, const f32* baseColour, u32 flags,
                                             u32 alignment, f32 wrapWidth) {
    return Layout<false>(count, x, y, str, scale, advanceScale, extraAdvance, baseColour, flags, alignment,
                         wrapWidth, nullptr, nullptr);
}

const SDrawChar* CKorvaneStrings::LayoutTextRotated(f32 matrix[4], u32* count, f32 x, f32 y, const wchar_t* str,
                                                    f32 scale, f32 advanceScale, f32 extraAdvance,
                                                    const f32* baseColour, f32 wrapWidth, f32 angle,
                                                    const f32 pivot[2]) {
    // Degrees to radians. The matrix is filled before the layout, so it is valid even when the
    // text yields no quads; 90 degrees gives about {0, 1, -1, 0}.
    const f32 a = angle * 0.017453292f;
    matrix[0] = std::cos(a);
    matrix[1] = std::sin(a);
    matrix[2] = -matrix[1];
    matrix[3] = matrix[0];
    return Layout<true>(count, x, y, str, scale, advanceScale, extraAdvance, baseColour, 0, kTextAlign_Left,
                        wrapWidth, matrix, pivot);
}

// Runs a real layout at the origin and takes the padding off each glyph quad. This overwrites the
// shared quad array, so quads from an earlier layout call must be used before measuring.
bool CKorvaneStrings::MeasureText(f32* minX, f32* minY, f32* maxX, f32* maxY, const wchar_t* str, f32 scale,
                                  f32 advanceScale, f32 extraAdvance, f32 wrapWidth, bool fontOnlyHeight) {
    const SFontCacheHeader* h = FontHeader();
    if (!str || !*str || !h || !glyphIndex) return false;
    // Starts inverted so that the first quad sets every edge it touches. The early return above
    // leaves the outputs unwritten.
    f32 box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    u32 n = 0;
    const SDrawChar* quads =
        LayoutText(&n, 0.0f, 0.0f, str, scale, advanceScale, extraAdvance, nullptr, 0, kTextAlign_Left, wrapWidth);
    const f32 insetX = static_cast<f32>(h->padX) * h->invGenScale * scale;
    const f32 insetY = static_cast<f32>(h->padY) * h->invGenScale * scale;
    for (u32 k = 0; quads && k < n; ++k) {
        const SDrawChar& q = quads[k];
        const f32 ix = q.isFontGlyph ? insetX : 0.0f, iy = q.isFontGlyph ? insetY : 0.0f;
        box[0] = std::min(box[0], q.x + ix);
        box[2] = std::max(box[2], q.x + q.width - ix);
        if (fontOnlyHeight && !q.isFontGlyph) continue;
        box[1] = std::min(box[1], q.y + iy);
        box[3] = std::max(box[3], q.y + q.height - iy);
    }
    if (minX) *minX = box[0];
    if (minY) *minY = box[1];
    if (maxX) *maxX = box[2];
    if (maxY) *maxY = box[3];
    return quads && n;
}

void Ui_DrawText(CKorvaneStrings* strings, SPluginInterface* video, f32 x, f32 y, const wchar_t* text, f32 scale,
                 const f32* baseColour, u32 alignment, f32 wrapWidth) {
    if (!strings || !video || !video->DrawChars) return;
    // Must start at 0, because LayoutText leaves the count alone for an empty text or when there
    // is no font.
    u32 n = 0;
    const SDrawChar* quads = strings->LayoutText(&n, x, y, text, scale, 1.0f, 0.0f, baseColour, 0, alignment, wrapWidth);
    if (quads && n) video->DrawChars(quads, n);
}

void Ui_DrawFramedBox(SPluginInterface* video, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 outline[4],
                      f32 outlineWidth, const f32* bottom) {
    if (!video) return;
    if (video->DrawQuad) video->DrawQuad(nullptr, x, y, w, h, top, bottom);
    if (!video->DrawPolyline) return;
    // The first corner is repeated as the fifth point to close the frame, which is drawn after the
    // fill and so lies over its edge.
    const f32 points[5][3] = {{x, y, 0.0f}, {x + w, y, 0.0f}, {x + w, y + h, 0.0f}, {x, y + h, 0.0f}, {x, y, 0.0f}};
    video->DrawPolyline(points, 5, outlineWidth, outlineWidth, 1.0f, outline, nullptr, 0.0f);
}

void Ui_DrawFramedBoxSolid(SPluginInterface* video, f32 x, f32 y, f32 w, f32 h, const f32 fill[4],
                           const f32 outline[4], f32 outlineWidth) {
    Ui_DrawFramedBox(video, x, y, w, h, fill, outline, outlineWidth, nullptr);
}

void Ui_SetFontStyle(SPluginInterface* video, const f32* primary) {
    static const f32 kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (video && video->SetFontStyle)
        video->SetFontStyle(kUiFontStyle[0], kUiFontStyle[1], kUiFontStyle[2], kUiFontStyle[3], primary, kBlack);
}

// Turns the "(" of each marker start into "[", so MarkerEnd no longer recognises it and the text
// is drawn as written. The length does not change, which keeps the search positions valid.
void Ui_DefuseMarkup(std::wstring& text) {
    for (size_t at = text.find(L"***("); at != std::wstring::npos; at = text.find(L"***(", at + 4)) text[at + 3] = L'[';
}

// Works like Ui_DefuseMarkup but spares plain icon markers: "***(cglyph=12)*" stays, while
// "***(cglyph=1234)*" becomes "***[cglyph=1234)*". Since nothing may follow the digits, a marker
// that also sets a colour or position is disabled too.
void Ui_DefuseMarkupKeepGlyphs(std::wstring& text) {
    static constexpr wchar_t kGlyph[] = L"***(cglyph=";
    constexpr size_t kGlyphChars = sizeof(kGlyph) / sizeof(kGlyph[0]) - 1;
    for (size_t at = text.find(L"***("); at != std::wstring::npos; at = text.find(L"***(", at + 4)) {
        // Only an icon number of one to three digits closed at once by ")*" is an icon.
        size_t end = at + kGlyphChars;
        if (text.compare(at, kGlyphChars, kGlyph) == 0) {
            while (end < text.size() && end - (at + kGlyphChars) < 3 && text[end] >= L'0' && text[end] <= L'9') ++end;
            // At least one digit is required. end is at most the text's length here, which compare
            // accepts as a position, so a text that stops after the digits simply does not match.
            if (end > at + kGlyphChars && text.compare(end, 2, L")*") == 0) continue;
        }
        text[at + 3] = L'[';
    }
}
