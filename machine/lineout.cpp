// Line output: one picture line per drawn half-line, converted from the line buffer into host pixels.
#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cry.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/unit_profile.h"

namespace {

// The line buffers at F00800-F01FFF, 6 KB.
constexpr s32 kLineBufferBytes = 0x1800;


inline u32 Expand5(u32 x) { return (x << 3) | (x >> 2); }
inline u32 Rgb16ToRgba(u32 w) {
    return Expand5(w >> 11) | Expand5((w >> 1) & 0x1F) << 8 | Expand5((w >> 6) & 0x1F) << 16;
}

const FnTomConvert kTomLineConverters[4] = {Tom_ConvertCry16, Tom_ConvertRgb24, Tom_ConvertRgb16, Tom_ConvertRgb16};
const u32 kBytesPerPixel[4] = {2, 4, 2, 2};

}  // namespace

const u32* const kTomCryToRgba = kCryToRgbTable.data();

#if defined(__SSE2__)
namespace {

// base * y / 255 in each 16-bit lane: base * y stays below 65,536 and (x * 0x8081) >> 23 is x / 255 for
// every 16-bit x.
inline __m128i CryScale(__m128i bases, __m128i y) {
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(bases, y), _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline __m128i CryBases(const u8* src, u32 a, u32 b) {
    return _mm_set_epi64x(static_cast<long long>(kCryBaseLanes[src[2 * b]]),
                          static_cast<long long>(kCryBaseLanes[src[2 * a]]));
}

}  // namespace
#endif

// Eight pixels at a time from the base colours and the intensity (the same bytes as the table, which
// is too large to stay in the first-level cache); the rest through the table.
void Tom_ConvertCry16(u32* dst, const u8* src, u32 count) {
    u32 i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 8 <= count; i += 8) {
        const u8* s = src + 2 * i;
        const __m128i y = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 8);
        const __m128i y03 = _mm_unpacklo_epi16(y, y);  // y0 y0 y1 y1 y2 y2 y3 y3
        const __m128i y47 = _mm_unpackhi_epi16(y, y);
        const __m128i p01 = CryScale(CryBases(s, 0, 1), _mm_unpacklo_epi32(y03, y03));
        const __m128i p23 = CryScale(CryBases(s, 2, 3), _mm_unpackhi_epi32(y03, y03));
        const __m128i p45 = CryScale(CryBases(s, 4, 5), _mm_unpacklo_epi32(y47, y47));
        const __m128i p67 = CryScale(CryBases(s, 6, 7), _mm_unpackhi_epi32(y47, y47));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(p01, p23), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_or_si128(_mm_packus_epi16(p45, p67), alpha));
    }
#endif
    for (; i < count; i++) dst[i] = kCryToRgbTable[Be16(src + 2 * i)];
}
void Tom_ConvertRgb16(u32* dst, const u8* src, u32 count) {
    for (u32 i = 0; i < count; i++) dst[i] = Rgb16ToRgba(Be16(src + 2 * i));
}
void Tom_ConvertRgb24(u32* dst, const u8* src, u32 count) {
    for (u32 i = 0; i < count; i++) {
        const u8* p = src + 4 * i;
        dst[i] = p[1] | static_cast<u32>(p[0]) << 8 | static_cast<u32>(p[3]) << 16;
    }
}
void Tom_ConvertVariable(u32* dst, const u8* src, u32 count) {
    for (u32 i = 0; i < count; i++) {
        const u32 w = Be16(src + 2 * i);
        dst[i] = (w & 1) ? Rgb16ToRgba(w) : kCryToRgbTable[w];
    }
}

namespace {

// How a line is converted: the mode (bits 0-1, bit 2 for variable mode), alpha forced (bit 3), the
// script host's key colour cleared (bit 4, with the key).
struct SConversion {
    u32 how;
    u32 key;
};

SConversion ConversionOf(CJaguarSystem* sys, u32 vmode) {
    const u32 mode = (vmode >> 1) & 3;
    SConversion c{mode | (((vmode & 0x100) && mode == 0) ? 4u : 0u), 0};
    const u32 opFlags = *LinkOp_Flags(sys);
    if (opFlags & 2) c.how |= 8;
    if ((opFlags & 4) && LinkOp_HookKeyColour(sys, &c.key))
        c.how |= 16;
    else
        c.key = 0;
    return c;
}

void Convert(const SConversion& c, u32* dst, const u8* src, u32 n) {
    const FnTomConvert conv = (c.how & 4) ? Tom_ConvertVariable : kTomLineConverters[c.how & 3];
    conv(dst, src, n);
    if (c.how & 8)
        for (u32 i = 0; i < n; i++) dst[i] |= 0xFF000000u;
    if (c.how & 16) {
        for (u32 i = 0; i < n; i++)
            if (((dst[i] ^ c.key) & 0xFFFFFF) == 0) dst[i] = 0;
    }
}

}  // namespace

void Tom_ConvertLine(CJaguarSystem* sys, u32* dst, const u16* lineBuffer, u32 vmode, s32 count) {
    if (count <= 0) return;
    Convert(ConversionOf(sys, vmode), dst, reinterpret_cast<const u8*>(lineBuffer), static_cast<u32>(count));
}

namespace {

struct SLineGeometry {
    u32 pw;      // video clocks per pixel
    u32 v;       // clocks per line
    s32 d, e;    // display begin and end in pixels
    u32 top, bottom;
};

SLineGeometry Geometry(CJaguarSystem* sys, u32 n) {
    const u16* r = sys->tom.regs;
    SLineGeometry g;
    const u32 vmode = r[kTom_VMODE];
    g.pw = ((vmode >> 9) & 7) + 1;
    g.top = r[kTom_VDB] & 0x7FF;
    g.bottom = r[kTom_VDE] & 0x7FF;
    if (g.bottom == 0x7FF) {
        if (sys->flags & kJagSysFlag_OpenWindowFromTop) g.top = 0;
        if ((sys->flags & kJagSysFlag_OpenWindowEndsAtVs) && r[kTom_VS] + 2u <= 0x7FF) g.bottom = r[kTom_VS] + 2u;
    }
    const u32 hp = r[kTom_HP];
    g.v = hp != 0 ? hp + 1 : (sys->IsPal() ? 851u : 845u);
    const u32 hdb = (n & 1) ? r[kTom_HDB2] : r[kTom_HDB1];
    const u32 hde = r[kTom_HDE];
    const s32 a = static_cast<s32>(((hdb & 0x400) ? g.v : 0) + (hdb & 0x3FF));
    const s32 b = static_cast<s32>(((hde & 0x400) ? g.v : 0) + (hde & 0x3FF));
    const s32 pw = static_cast<s32>(g.pw);
    g.d = a / pw;
    g.e = b > a ? g.d + (b - a) / pw : b / pw;
    return g;
}

// Answers whether any pixel changed.
inline bool Fill(u32* px, s32 from, s32 to, u32 colour) {
    from = std::clamp<s32>(from, 0, kOutputLinePixels);
    to = std::clamp<s32>(to, 0, kOutputLinePixels);
    s32 i = from;
    while (i < to && px[i] == colour) i++;
    if (i == to) return false;
    for (; i < to; i++) px[i] = colour;
    return true;
}

}  // namespace

s32 Tom_GetLinePixelCount(CJaguarSystem* sys, u32 halfLine) {
    const SLineGeometry g = Geometry(sys, halfLine);
    if (g.d >= g.e || halfLine < g.top || halfLine >= g.bottom) return 0;
    const u32 hp = sys->tom.regs[kTom_HP];
    if (hp != 0) return static_cast<s32>(((2 * hp + 2) / g.pw) >> 1);
    return static_cast<s32>(((sys->IsPal() ? 1702u : 1690u) / g.pw) >> 1);
}

void CJaguarTom::OutputLine() {
    CJagProfScope prof(kJagProf_LineOut);
    u32* opFlags = LinkOp_Flags(sys);
    if (*opFlags & 1) return;
    const f64 h = sys->HalfLineUs();
    const u32 n = static_cast<u32>(sys->lineStartTime / h + 0.5);
    const u32 p = ((regs[kTom_VP] & 1) == 0 && (regs[kTom_VC] & 0x800)) ? 1 : 0;
    if ((n & 1) != p && LinkOp_Resume(sys) == 0) {
        sys->BeginHalfLineOutput();
        return;
    }
    const SLineGeometry g = Geometry(sys, n);
    const u32 vmode = regs[kTom_VMODE];
    const u32 mode = (vmode >> 1) & 3;
    const s32 bpp = static_cast<s32>(kBytesPerPixel[mode]);
    const s32 pw = static_cast<s32>(g.pw);
    const s32 t = static_cast<s32>(2 * g.v) / pw;
    const s32 f = (bpp * g.d) >> 1;
    const s32 gEnd = (bpp * g.e) >> 1;
    const s32 w = std::max(gEnd - f, 0);
    const s32 c = ((w + f) * bpp) >> 1;

    const bool visSet = (sys->flags & kJagSysFlag_VisibleAreaSet) != 0;
    const bool f2 = (sys->flags & kJagSysFlag_BorderMode) && !visSet;
    const bool border = visSet || f2;
    if (!border) lineWindowBase = static_cast<u64>(0xF00800 + 2 * static_cast<s64>(f)) & 0xFFFFFF;

    u8* lineBuf = sys->image + 0xF00800;
    bool drawn = false;
    if (w > 0 && g.top <= n && n < g.bottom) {
        LinkOp_ProcessLine(sys, lineBuf, bpp, border ? 0 : static_cast<u32>(f), regs[kTom_VC] & 0x7FF, vmode, c,
                           (regs[kTom_VP] & 1) == 0);
        if (sys->firstContentLine < 0) sys->firstContentLine = static_cast<s32>(sys->outLineCount);
        drawn = true;
    }
    sys->BeginHalfLineOutput();
    if (*opFlags & 1) return;
    if (sys->outLineCount == 0) return;

    const s32 s = static_cast<s32>(sys->visibleLeft);
    const s32 wv = static_cast<s32>(sys->visibleWidth);
    s32 k, l, nPix, j;
    if (!border) {
        k = s / pw;
        l = 0;
        nPix = std::min(wv / pw, t);
        j = g.e - g.d;
    } else if (f2) {
        k = 0;
        l = std::max(g.d - s / pw, 0);
        j = g.d > s / pw ? g.e - s / pw : g.e - g.d;
        nPix = std::max(j, wv / pw);
    } else {
        const s32 s0 = std::clamp(s, 0, static_cast<s32>(kOutputLinePixels) - 1);
        const s32 e0 = std::max(std::min(s + wv, static_cast<s32>(kOutputLinePixels)), s0 + 1);
        const s32 p0 = s0 / pw;
        const s32 dp = g.d - p0;
        const s32 m = static_cast<s32>(kOutputLinePixels) / pw;
        l = std::max(0, std::min(dp, m));
        k = std::max(0, std::min(-dp, m));
        j = std::max(0, std::min(g.e - p0, static_cast<s32>(kOutputLinePixels) - k));
        nPix = std::clamp(e0 / pw - p0, 0, static_cast<s32>(kOutputLinePixels) - l);
    }
    // Every mode stays inside the 1,702-pixel record and the 6 KB of the line buffer.
    l = std::clamp<s32>(l, 0, kOutputLinePixels);
    nPix = std::clamp<s32>(nPix, 0, kOutputLinePixels - l);
    k = std::max(k, 0);
    const s32 bufPixels = kLineBufferBytes / bpp;
    if (k >= bufPixels) k = bufPixels;
    const s32 convertable = std::min(nPix, bufPixels - k);

    SJaguarOutputLine& rec = sys->lines[sys->outLineCount - 1];
    if (lineMemos.size() != kOutputLineCount) lineMemos.assign(kOutputLineCount, SJaguarLineMemo());
    SJaguarLineMemo& memo = lineMemos[sys->outLineCount - 1];
    // Every other write that changes the record forgets what its converted pixels came from where it
    // overlaps them.
    auto fill = [&](s32 from, s32 to, u32 colour) {
        if (!Fill(rec.pixels, from, to, colour)) return;
        memo.lastWrite = ++lineWriteSerial;
        if (std::max(from, memo.offset) < std::min(to, memo.offset + memo.count)) memo.offset = -1;
    };
    const u32 borderColour = static_cast<u32>(regs[kTom_BORD2]) << 16 | regs[kTom_BORD1];
    if (rec.byteCount == 0) {
        rec.vmode = vmode;
        if (border) fill(0, l, borderColour);
    }
    if (drawn || !border) {
        if (convertable > 0) {
            const u8* src = lineBuf + k * bpp;
            const size_t srcBytes = static_cast<size_t>(convertable) * static_cast<size_t>(bpp);
            const SConversion conv = ConversionOf(sys, vmode);
            if (memo.offset != l || memo.count != convertable || memo.how != conv.how || memo.key != conv.key) {
                Convert(conv, rec.pixels + l, src, static_cast<u32>(convertable));
                memo.lastWrite = ++lineWriteSerial;
                memo.offset = l;
                memo.count = convertable;
                memo.how = conv.how;
                memo.key = conv.key;
                memo.source.assign(src, src + srcBytes);
            } else if (std::memcmp(memo.source.data(), src, srcBytes) != 0) {
                // Same place and conversion: only the runs of pixels whose bytes changed (every conversion
                // works pixel by pixel).
                constexpr s32 kRun = 32;
                for (s32 p0 = 0; p0 < convertable; p0 += kRun) {
                    const size_t at = static_cast<size_t>(p0) * static_cast<size_t>(bpp);
                    const s32 np = std::min(kRun, convertable - p0);
                    const size_t bytes = static_cast<size_t>(np) * static_cast<size_t>(bpp);
                    if (std::memcmp(memo.source.data() + at, src + at, bytes) == 0) continue;
                    Convert(conv, rec.pixels + l + p0, src + at, static_cast<u32>(np));
                    std::memcpy(memo.source.data() + at, src + at, bytes);
                }
                memo.lastWrite = ++lineWriteSerial;
            }
        }
        if (convertable < nPix) fill(l + convertable, l + nPix, 0);
    } else if (borderColour != 0) {
        fill(l, l + nPix, borderColour);
    }
    if (border && j >= 0 && j < nPix) fill(j, nPix, borderColour);
    rec.byteCount = std::max<u32>(rec.byteCount, 4u * static_cast<u32>(nPix));
    sys->outPitch = std::max(sys->outPitch, rec.byteCount);

    if (vmode & 0x80) {
        // Background enable: refill line buffer A with BG for the next line.
        const s32 halfwords = std::min(c, kLineBufferBytes / 2);
        u8 pattern[16];
        for (u32 i = 0; i < 16; i += 2) PutBe16(pattern + i, regs[kTom_BG]);
        const s32 bytes = 2 * std::max(halfwords, 0);
        s32 i = 0;
        for (; i + 16 <= bytes; i += 16) std::memcpy(lineBuf + i, pattern, 16);
        if (i < bytes) std::memcpy(lineBuf + i, pattern, static_cast<size_t>(bytes - i));
    }
}
