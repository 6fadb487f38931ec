// Line output: one picture line per drawn half-line, converted from the line buffer into host pixels.
#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blitter/objproc.h"
#include "core/cry.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/unit_profile.h"

namespace {

// The line buffers at F00800-F01FFF, 6 KB.
constexpr u32 kLineBufferAddress = 0xF00800;
constexpr s32 kLineBufferBytes = 0x1800;
constexpr u64 kBusAddressMask = 0xFFFFFF;  // 24-bit addresses

// VMODE: the pixel mode in bits 1-2, background fill of the line buffer, CRY or RGB chosen per pixel, and
// the video clocks per pixel less one in bits 9-11.
constexpr u32 kVmodeModeShift = 1;
constexpr u32 kVmodeBgen = 0x80;
constexpr u32 kVmodeVarmod = 0x100;
constexpr u32 kVmodePwidthShift = 9;
enum : u32 { kVmodeCry16 = 0 };

// Line counters and the display window's lines are 11 bits; VC's bit 11 tells the field.
constexpr u32 kLineMask = 0x7FF;
constexpr u32 kVcOddField = 0x800;
// HDB and HDE: a clock count within the half line (bits 0-9) and, in bit 10, the second half line.
constexpr u32 kHalfLineClockMask = 0x3FF;
constexpr u32 kSecondHalfLine = 0x400;
// Video clocks per line when HP is 0.
constexpr u32 kDefaultLineClocksPal = 851, kDefaultLineClocksNtsc = 845;

constexpr u32 kOpaqueAlpha = 0xFF000000u;
constexpr u32 kRgbMask = 0xFFFFFF;

inline u32 Expand5(u32 x) { return (x << 3) | (x >> 2); }
// RGB16: red in bits 11-15, blue in bits 6-10, green in bits 0-5 (its top five bits kept).
inline u32 Rgb16ToRgba(u32 pixel) {
    const u32 red = pixel >> 11, green = (pixel >> 1) & 0x1F, blue = (pixel >> 6) & 0x1F;
    return Expand5(red) | Expand5(green) << 8 | Expand5(blue) << 16;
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
// Eight pixels at a time: the fields shifted out of the byte-swapped words and widened to eight bits in
// each 16-bit lane, then red and green paired in the low half of each pixel and blue in the high half.
void Tom_ConvertRgb16(u32* dst, const u8* src, u32 count) {
    u32 i = 0;
#if defined(__SSE2__)
    const __m128i five = _mm_set1_epi16(0x1F);
    auto expand = [](__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 3), _mm_srli_epi16(x, 2)); };
    for (; i + 8 <= count; i += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i w = _mm_or_si128(_mm_slli_epi16(raw, 8), _mm_srli_epi16(raw, 8));
        const __m128i red = expand(_mm_srli_epi16(w, 11));
        const __m128i green = expand(_mm_and_si128(_mm_srli_epi16(w, 1), five));
        const __m128i blue = expand(_mm_and_si128(_mm_srli_epi16(w, 6), five));
        const __m128i low = _mm_or_si128(red, _mm_slli_epi16(green, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(low, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_unpackhi_epi16(low, blue));
    }
#endif
    for (; i < count; i++) dst[i] = Rgb16ToRgba(Be16(src + 2 * i));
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
        dst[i] = (w & 1) ? Rgb16ToRgba(w) : kCryToRgbTable[w];  // bit 0 set: an RGB16 pixel
    }
}

namespace {

// How a line is converted (SConversion::how, kept in the line memos): the pixel mode, CRY16 with RGB16
// pixels mixed in, alpha forced, and the script host's key colour cleared (with the key).
enum : u32 {
    kConvert_ModeMask = 3,
    kConvert_Variable = 1u << 2,
    kConvert_ForceAlpha = 1u << 3,
    kConvert_ClearKey = 1u << 4,
};

struct SConversion {
    u32 how;
    u32 key;
};

u32 PixelMode(u32 vmode) { return (vmode >> kVmodeModeShift) & kConvert_ModeMask; }

SConversion ConversionOf(CJaguarSystem* sys, u32 vmode) {
    const u32 mode = PixelMode(vmode);
    SConversion c{mode | (((vmode & kVmodeVarmod) && mode == kVmodeCry16) ? kConvert_Variable : 0u), 0};
    const u32 opFlags = *LinkOp_Flags(sys);
    if (opFlags & kOpFlag_ForceAlpha) c.how |= kConvert_ForceAlpha;
    if ((opFlags & kOpFlag_HookSeen) && LinkOp_HookKeyColour(sys, &c.key))
        c.how |= kConvert_ClearKey;
    else
        c.key = 0;
    return c;
}

void Convert(const SConversion& c, u32* dst, const u8* src, u32 count) {
    const FnTomConvert conv =
        (c.how & kConvert_Variable) ? Tom_ConvertVariable : kTomLineConverters[c.how & kConvert_ModeMask];
    conv(dst, src, count);
    if (c.how & kConvert_ForceAlpha)
        for (u32 i = 0; i < count; i++) dst[i] |= kOpaqueAlpha;
    if (c.how & kConvert_ClearKey) {
        for (u32 i = 0; i < count; i++)
            if (((dst[i] ^ c.key) & kRgbMask) == 0) dst[i] = 0;
    }
}

}  // namespace

void Tom_ConvertLine(CJaguarSystem* sys, u32* dst, const u16* lineBuffer, u32 vmode, s32 count) {
    if (count <= 0) return;
    Convert(ConversionOf(sys, vmode), dst, reinterpret_cast<const u8*>(lineBuffer), static_cast<u32>(count));
}

namespace {

struct SLineGeometry {
    u32 clocksPerPixel;
    u32 clocksPerLine;
    s32 displayBegin, displayEnd;  // in pixels from the line's start
    u32 top, bottom;               // the display window's half-lines
};

SLineGeometry Geometry(CJaguarSystem* sys, u32 halfLine) {
    const u16* regs = sys->tom.regs;
    SLineGeometry g;
    const u32 vmode = regs[kTom_VMODE];
    g.clocksPerPixel = ((vmode >> kVmodePwidthShift) & 7) + 1;
    g.top = regs[kTom_VDB] & kLineMask;
    g.bottom = regs[kTom_VDE] & kLineMask;
    if (g.bottom == kLineMask) {
        if (sys->flags & kJagSysFlag_OpenWindowFromTop) g.top = 0;
        if ((sys->flags & kJagSysFlag_OpenWindowEndsAtVs) && regs[kTom_VS] + 2u <= kLineMask)
            g.bottom = regs[kTom_VS] + 2u;
    }
    const u32 hp = regs[kTom_HP];
    g.clocksPerLine = hp != 0 ? hp + 1 : (sys->IsPal() ? kDefaultLineClocksPal : kDefaultLineClocksNtsc);
    const u32 hdb = (halfLine & 1) ? regs[kTom_HDB2] : regs[kTom_HDB1];
    const u32 hde = regs[kTom_HDE];
    const s32 beginClock =
        static_cast<s32>(((hdb & kSecondHalfLine) ? g.clocksPerLine : 0) + (hdb & kHalfLineClockMask));
    const s32 endClock =
        static_cast<s32>(((hde & kSecondHalfLine) ? g.clocksPerLine : 0) + (hde & kHalfLineClockMask));
    const s32 clocksPerPixel = static_cast<s32>(g.clocksPerPixel);
    g.displayBegin = beginClock / clocksPerPixel;
    g.displayEnd = endClock > beginClock ? g.displayBegin + (endClock - beginClock) / clocksPerPixel
                                         : endClock / clocksPerPixel;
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

// The first `bytes` bytes of the line buffer set to the big-endian word bg (bytes is even): one byte
// repeated, as a black background is, by memset; any other word 64 bytes a store run.
void FillBackground(u8* lineBuf, u32 bytes, u16 bg) {
    if ((bg >> 8) == (bg & 0xFF)) {
        std::memset(lineBuf, bg & 0xFF, bytes);
        return;
    }
    u8 pattern[64];
    for (u32 i = 0; i < sizeof(pattern); i += 2) PutBe16(pattern + i, bg);
    u32 i = 0;
    for (; i + 64 <= bytes; i += 64) std::memcpy(lineBuf + i, pattern, 64);
    if (i < bytes) std::memcpy(lineBuf + i, pattern, bytes - i);
}

}  // namespace

s32 Tom_GetLinePixelCount(CJaguarSystem* sys, u32 halfLine) {
    const SLineGeometry g = Geometry(sys, halfLine);
    if (g.displayBegin >= g.displayEnd || halfLine < g.top || halfLine >= g.bottom) return 0;
    return static_cast<s32>(((2 * g.clocksPerLine) / g.clocksPerPixel) >> 1);
}

void CJaguarTom::OutputLine() {
    CJagProfScope prof(kJagProf_LineOut);
    u32* opFlags = LinkOp_Flags(sys);
    if (*opFlags & kOpFlag_WaitingGpu) return;
    const f64 halfLineUs = sys->HalfLineUs();
    const u32 halfLine = static_cast<u32>(sys->lineStartTime / halfLineUs + 0.5);
    // Interlaced, the odd field draws the odd half-lines; the object processor may resume on the others.
    const u32 fieldParity = ((regs[kTom_VP] & 1) == 0 && (regs[kTom_VC] & kVcOddField)) ? 1 : 0;
    if ((halfLine & 1) != fieldParity && LinkOp_Resume(sys) == 0) {
        sys->BeginHalfLineOutput();
        return;
    }
    const SLineGeometry g = Geometry(sys, halfLine);
    const u32 vmode = regs[kTom_VMODE];
    const s32 bytesPerPixel = static_cast<s32>(kBytesPerPixel[PixelMode(vmode)]);
    const s32 clocksPerPixel = static_cast<s32>(g.clocksPerPixel);
    const s32 linePixels = static_cast<s32>(2 * g.clocksPerLine) / clocksPerPixel;
    // The display window in line-buffer halfwords; the object processor fills the buffer up to its end.
    const s32 startHalfwords = (bytesPerPixel * g.displayBegin) >> 1;
    const s32 endHalfwords = (bytesPerPixel * g.displayEnd) >> 1;
    const s32 widthHalfwords = std::max(endHalfwords - startHalfwords, 0);
    const s32 budget = ((widthHalfwords + startHalfwords) * bytesPerPixel) >> 1;

    // With a visible area of its own, or the overscan border forced without one, the record shows the
    // border around the display window; otherwise it starts at the window.
    const bool visibleAreaSet = (sys->flags & kJagSysFlag_VisibleAreaSet) != 0;
    const bool forcedBorder = (sys->flags & kJagSysFlag_BorderMode) && !visibleAreaSet;
    const bool border = visibleAreaSet || forcedBorder;
    if (!border)
        lineWindowBase = static_cast<u64>(kLineBufferAddress + 2 * static_cast<s64>(startHalfwords)) & kBusAddressMask;

    u8* lineBuf = sys->image + kLineBufferAddress;
    bool drawn = false;
    if (widthHalfwords > 0 && g.top <= halfLine && halfLine < g.bottom) {
        LinkOp_ProcessLine(sys, lineBuf, bytesPerPixel, border ? 0 : static_cast<u32>(startHalfwords),
                           regs[kTom_VC] & kLineMask, vmode, budget, (regs[kTom_VP] & 1) == 0);
        if (sys->firstContentLine < 0) sys->firstContentLine = static_cast<s32>(sys->outLineCount);
        drawn = true;
    }
    sys->BeginHalfLineOutput();
    if (*opFlags & kOpFlag_WaitingGpu) return;
    if (sys->outLineCount == 0) return;

    // Where the picture goes: from line-buffer pixel bufferFrom into record pixels recordFrom onwards, over
    // recordPixels pixels of the record; the right border starts at borderFrom.
    const s32 visibleLeft = static_cast<s32>(sys->visibleLeft);
    const s32 visibleWidth = static_cast<s32>(sys->visibleWidth);
    s32 bufferFrom, recordFrom, recordPixels, borderFrom;
    if (!border) {
        bufferFrom = visibleLeft / clocksPerPixel;
        recordFrom = 0;
        recordPixels = std::min(visibleWidth / clocksPerPixel, linePixels);
        borderFrom = g.displayEnd - g.displayBegin;
    } else if (forcedBorder) {
        const s32 leftPixel = visibleLeft / clocksPerPixel;
        bufferFrom = 0;
        recordFrom = std::max(g.displayBegin - leftPixel, 0);
        borderFrom = g.displayBegin > leftPixel ? g.displayEnd - leftPixel : g.displayEnd - g.displayBegin;
        recordPixels = std::max(borderFrom, visibleWidth / clocksPerPixel);
    } else {
        const s32 maxPixels = static_cast<s32>(kOutputLinePixels);
        const s32 leftClock = std::clamp(visibleLeft, 0, maxPixels - 1);
        const s32 rightClock = std::max(std::min(visibleLeft + visibleWidth, maxPixels), leftClock + 1);
        const s32 leftPixel = leftClock / clocksPerPixel;
        const s32 displayOffset = g.displayBegin - leftPixel;
        const s32 recordLimit = maxPixels / clocksPerPixel;
        recordFrom = std::max(0, std::min(displayOffset, recordLimit));
        bufferFrom = std::max(0, std::min(-displayOffset, recordLimit));
        borderFrom = std::max(0, std::min(g.displayEnd - leftPixel, maxPixels - bufferFrom));
        recordPixels = std::clamp(rightClock / clocksPerPixel - leftPixel, 0, maxPixels - recordFrom);
    }
    // Every mode stays inside the 1,702-pixel record and the 6 KB of the line buffer.
    recordFrom = std::clamp<s32>(recordFrom, 0, kOutputLinePixels);
    recordPixels = std::clamp<s32>(recordPixels, 0, kOutputLinePixels - recordFrom);
    bufferFrom = std::max(bufferFrom, 0);
    const s32 bufferPixels = kLineBufferBytes / bytesPerPixel;
    if (bufferFrom >= bufferPixels) bufferFrom = bufferPixels;
    const s32 convertible = std::min(recordPixels, bufferPixels - bufferFrom);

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
        if (border) fill(0, recordFrom, borderColour);
    }
    if (drawn || !border) {
        if (convertible > 0) {
            const u8* src = lineBuf + bufferFrom * bytesPerPixel;
            const size_t srcBytes = static_cast<size_t>(convertible) * static_cast<size_t>(bytesPerPixel);
            const SConversion conv = ConversionOf(sys, vmode);
            if (memo.offset != recordFrom || memo.count != convertible || memo.how != conv.how ||
                memo.key != conv.key) {
                Convert(conv, rec.pixels + recordFrom, src, static_cast<u32>(convertible));
                memo.lastWrite = ++lineWriteSerial;
                memo.offset = recordFrom;
                memo.count = convertible;
                memo.how = conv.how;
                memo.key = conv.key;
                memo.source.assign(src, src + srcBytes);
            } else if (std::memcmp(memo.source.data(), src, srcBytes) != 0) {
                // Same place and conversion: only the runs of pixels whose bytes changed (every conversion
                // works pixel by pixel).
                constexpr s32 kRun = 32;
                for (s32 run = 0; run < convertible; run += kRun) {
                    const size_t at = static_cast<size_t>(run) * static_cast<size_t>(bytesPerPixel);
                    const s32 runPixels = std::min(kRun, convertible - run);
                    const size_t bytes = static_cast<size_t>(runPixels) * static_cast<size_t>(bytesPerPixel);
                    if (std::memcmp(memo.source.data() + at, src + at, bytes) == 0) continue;
                    Convert(conv, rec.pixels + recordFrom + run, src + at, static_cast<u32>(runPixels));
                    std::memcpy(memo.source.data() + at, src + at, bytes);
                }
                memo.lastWrite = ++lineWriteSerial;
            }
        }
        if (convertible < recordPixels) fill(recordFrom + convertible, recordFrom + recordPixels, 0);
    } else if (borderColour != 0) {
        fill(recordFrom, recordFrom + recordPixels, borderColour);
    }
    if (border && borderFrom >= 0 && borderFrom < recordPixels) fill(borderFrom, recordPixels, borderColour);
    rec.byteCount = std::max<u32>(rec.byteCount, 4u * static_cast<u32>(recordPixels));
    sys->outPitch = std::max(sys->outPitch, rec.byteCount);

    if (vmode & kVmodeBgen) {
        // Background enable: refill line buffer A with BG for the next line.
        const s32 halfwords = std::min(budget, kLineBufferBytes / 2);
        FillBackground(lineBuf, static_cast<u32>(2 * std::max(halfwords, 0)), regs[kTom_BG]);
    }
}
