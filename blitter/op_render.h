#pragma once
// The object processor's line renderers: one template for unscaled and one for scaled bitmaps, with
// depth, pitch and the TRANS, RMW and REFLECT flags fixed per instance, plus the contiguous block
// copies of 16-bpp pitch-1 data.
#include <bit>
#include <cstring>

#include "blitter/blitter_host.h"
#include "blitter/objproc.h"

namespace op {

constexpr u32 kClutAddress = 0xF00400;

// One big-endian phrase of object data; phrases that would pass the end of the image read as 0.
inline u64 ReadPhrase(const u8* img, u32 address) {
    if (address > kJagImageBytes - 8) return 0;
    u64 v;
    std::memcpy(&v, img + address, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline u32 GetUnit(const u16* lb, s32 unit) {
    const u8* p = reinterpret_cast<const u8*>(lb + unit);
    return (u32)p[0] << 8 | p[1];
}
inline void PutUnit(u16* lb, s32 unit, u32 v) {
    u8* p = reinterpret_cast<u8*>(lb + unit);
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

inline u32 ClampField(s32 v, s32 hi) { return v < 0 ? 0 : v > hi ? (u32)hi : (u32)v; }

// Read-modify-write: each field of the unit gains the signed field of the value, clamped.
inline u32 AddRmw(u32 u, u32 v) {
    const u32 hi = ClampField((s32)(u >> 12) + ((s32)(v << 16) >> 28), 15);
    const u32 mid = ClampField((s32)((u >> 8) & 0xF) + ((s32)(v << 20) >> 28), 15);
    const u32 lo = ClampField((s32)(u & 0xFF) + (s8)(v & 0xFF), 255);
    return hi << 12 | mid << 8 | lo;
}

// Fields of the object phrases.
inline u32 DataAddress(u64 p0) { return Op_MapAddress((u32)((p0 >> 43) & 0x1FFFFF) << 3); }
inline s32 XPos(u64 p1) { return (s32)((u32)p1 << 20) >> 20; }
inline u32 IWidth(u64 p1) { return (u32)(p1 >> 28) & 0x3FF; }
inline u32 Index(u64 p1) { return (u32)(p1 >> 38) & 0x7F; }
inline u32 FirstPix(u64 p1) { return (u32)(p1 >> 49) & 0x3F; }

template <u32 DEPTH, bool TRANS, bool RMW>
struct Plotter {
    u16* lb;
    s32 start;
    const u8* img;
    u32 indexBits;  // (INDEX << 1) masked for the depth

    inline void operator()(s32 pos, u32 raw) const {
        if constexpr (TRANS) {
            if (raw == 0) return;
        }
        if constexpr (DEPTH == 5) {
            // 24-bpp pixels fill two units but count as one position.
            const s32 unit = start + 2 * (pos - start);
            PutUnit(lb, unit, raw >> 16);
            PutUnit(lb, unit + 1, raw & 0xFFFF);
            return;
        } else {
            u32 v;
            if constexpr (DEPTH <= 3) {
                const u32 i = DEPTH == 3 ? raw : (indexBits | raw);
                const u8* c = img + kClutAddress + 2 * i;
                v = (u32)c[0] << 8 | c[1];
            } else {
                v = raw;
            }
            if constexpr (RMW) v = AddRmw(GetUnit(lb, pos), v);
            PutUnit(lb, pos, v);
        }
    }
};

template <u32 DEPTH>
inline u32 PixelOf(u64 phrase, u32 i) {
    constexpr u32 bpp = DEPTH == 5 ? 32 : 1u << DEPTH;
    return (u32)(phrase >> (64 - (i + 1) * bpp)) & (u32)((1ull << bpp) - 1);
}

// Horizontal clipping shared by both templates. Answers false when nothing is drawn; otherwise the
// first output position, the step (+1, or -1 when reflected), the count and the adjusted first pixel.
template <bool REFLECT>
inline bool Clip(s32 start, s32 limit, s32 x, s32* width, s32* first, s32* posOut) {
    if constexpr (!REFLECT) {
        if (x < 0) {
            *width += x;
            if (*width <= 0) return false;
            *first -= x;
            x = 0;
        }
        const s32 pos = start + x;
        if (pos + *width > limit) {
            *width = limit - pos;
            if (*width <= 0) return false;
        }
        *posOut = pos;
    } else {
        s32 d = x - *width;
        if (d < 0) {
            if (x <= 0) return false;
            *width = x;
            d = 0;
        }
        s32 right = start + d + *width;
        if (right > limit) {
            *first += right - limit;
            *width = limit - d - start;
            if (*width <= 0) return false;
            right = limit;
        }
        *posOut = right;
    }
    return true;
}

template <u32 SLOT>
struct Slot {
    static constexpr u32 kDepth = SLOT & 7;
    static constexpr u32 kPitch = (SLOT >> 3) & 7;
    static constexpr bool kReflect = (SLOT >> 6) & 1;
    static constexpr bool kRmw = ((SLOT >> 7) & 1) && kDepth < 5;
    static constexpr bool kTrans = (SLOT >> 8) & 1;
    static constexpr bool kScaled = (SLOT >> 9) & 1;
    static constexpr u32 kPpp = 64u >> kDepth;
};

// Four 16-bit units (eight bytes in either byte order) over dst, the zero units of v left out.
inline void PutNonZeroUnits(u8* dst, u64 v) {
    u64 d;
    std::memcpy(&d, dst, 8);
    constexpr u64 kLow15 = 0x7FFF7FFF7FFF7FFFull, kTop = 0x8000800080008000ull;
    const u64 zero = ~(((v & kLow15) + kLow15) | v) & kTop;  // top bit of each zero unit
    d = (d & ((zero >> 15) * 0xFFFF)) | v;
    std::memcpy(dst, &d, 8);
}

// 16-bpp pitch-1 data copied as one block into the line buffer (TRANS: word by word, zero words
// skipped). Bytes past the end of the image read as 0.
template <bool TRANS>
inline void CopyContiguous(u16* lb, s32 pos, const u8* img, u32 src, u32 bytes) {
    const u32 avail = src < kJagImageBytes ? kJagImageBytes - src : 0;
    const u32 take = bytes < avail ? bytes : avail;
    u8* dst = reinterpret_cast<u8*>(lb + pos);
    if constexpr (!TRANS) {
        if (take) std::memcpy(dst, img + src, take);
        if (bytes > take) std::memset(dst + take, 0, bytes - take);
    } else {
        u32 i = 0;
        for (; i + 8 <= take; i += 8) {
            u64 v;
            std::memcpy(&v, img + src + i, 8);
            PutNonZeroUnits(dst + i, v);
        }
        for (; i + 1 < take; i += 2) {
            if (img[src + i] | img[src + i + 1]) {
                dst[i] = img[src + i];
                dst[i + 1] = img[src + i + 1];
            }
        }
    }
}

// 16-bpp data of any pitch: each phrase's units go to the line buffer as they are (TRANS: zero units
// left out), whole phrases at a time between the partial first and last ones. Each phrase is read before
// any of its units is written, as the pixel loop does.
template <bool TRANS>
inline void CopyPhrases(u16* lb, s32 pos, const u8* img, u32 src, u32 advance, u32 i, s32 phrases, s32 width) {
    u8* out = reinterpret_cast<u8*>(lb + pos);
    // Units from.. of the phrase at src, at most n of them; then on to the next phrase.
    auto partial = [&](u32 from, s32 n) {
        u8 raw[8] = {};  // the phrase in memory order; past the end of the image it reads as 0
        if (src <= kJagImageBytes - 8) std::memcpy(raw, img + src, 8);
        if (n > (s32)(4 - from)) n = (s32)(4 - from);
        for (s32 k = 0; k < n; ++k) {
            const u8* unit = raw + 2 * (from + (u32)k);
            if (TRANS && (unit[0] | unit[1]) == 0) continue;
            out[2 * k] = unit[0];
            out[2 * k + 1] = unit[1];
        }
        out += 2 * n;
        width -= n;
        src += advance;
        --phrases;
    };
    if (i != 0 && phrases > 0 && width > 0) partial(i, width);
    // The whole phrases, without the test against the image's end when the last of them lies inside it.
    // Each phrase is still loaded right before it is stored, in order: the line buffer lies in the image.
    const s32 whole = phrases < width / 4 ? phrases : width / 4;
    if (whole > 0 && (u64)src + (u64)(whole - 1) * advance <= kJagImageBytes - 8) {
        auto copy = [&](u32 at, u8* to) {
            u64 v;
            std::memcpy(&v, img + at, 8);
            if constexpr (TRANS) PutNonZeroUnits(to, v);
            else std::memcpy(to, &v, 8);
        };
        s32 n = 0;
        for (; n + 4 <= whole; n += 4, src += 4 * advance, out += 32) {
            copy(src, out);
            copy(src + advance, out + 8);
            copy(src + 2 * advance, out + 16);
            copy(src + 3 * advance, out + 24);
        }
        for (; n < whole; ++n, src += advance, out += 8) copy(src, out);
        phrases -= whole;
        width -= 4 * whole;
    }
    for (; phrases > 0 && width >= 4; --phrases, width -= 4, src += advance, out += 8) {
        u64 v = 0;
        if (src <= kJagImageBytes - 8) std::memcpy(&v, img + src, 8);
        if constexpr (TRANS) PutNonZeroUnits(out, v);
        else std::memcpy(out, &v, 8);
    }
    if (phrases > 0 && width > 0) partial(0, width);
}

template <u32 SLOT>
constexpr bool ShortcutSlot() {
    return (SLOT & 0xFF) == 12;  // 16 bpp, pitch 1, no REFLECT, no RMW (TRANS and scaled allowed)
}

// 16 bpp, no REFLECT, no RMW, unscaled, any pitch and TRANS: copied a phrase at a time.
template <u32 SLOT>
constexpr bool PhraseCopySlot() {
    return (SLOT & 0x2C7) == 4;
}

template <u32 SLOT, bool SHORTCUT>
void RenderBody(u16* lb, s32 start, s32 limit, const u8* img, u64 p0, u64 p1, u64 p2) {
    using S = Slot<SLOT>;
    constexpr u32 ppp = S::kPpp;
    const u32 iwidth = IWidth(p1);
    if (iwidth == 0) return;
    const u32 h = (u32)p2 & 0xFF;
    s32 width;
    if constexpr (S::kScaled) width = (s32)((iwidth * ppp * h + 31) / 32);
    else width = (s32)(iwidth * ppp);
    s32 first = (s32)(FirstPix(p1) >> S::kDepth);
    s32 pos;
    if (!Clip<S::kReflect>(start, limit, XPos(p1), &width, &first, &pos)) return;
    const u32 data = DataAddress(p0);
    constexpr u32 advance = 8 * S::kPitch;

    if constexpr (SHORTCUT && ShortcutSlot<SLOT>()) {
        if (!S::kScaled || h == 32) {
            const s32 phrasesLeft = (s32)iwidth - first / 4;
            if (phrasesLeft <= 0) return;
            const u32 bytes = (u32)(2 * width) < (u32)phrasesLeft * 8 ? (u32)(2 * width) : (u32)phrasesLeft * 8;
            CopyContiguous<S::kTrans>(lb, pos, img, data + (u32)first * 2, bytes);
            return;
        }
    }

    if constexpr (SHORTCUT && PhraseCopySlot<SLOT>()) {
        CopyPhrases<S::kTrans>(lb, pos, img, data + (u32)(first / 4) * advance, advance, (u32)first % 4,
                               (s32)iwidth - first / 4, width);
        return;
    }

    const Plotter<S::kDepth, S::kTrans, S::kRmw> plot{
        lb, start, img, S::kDepth == 0 ? ((Index(p1) << 1) & 0xFE) : S::kDepth == 1 ? ((Index(p1) << 1) & 0xFC)
                                                                                   : ((Index(p1) << 1) & 0xF0)};
    constexpr s32 dir = S::kReflect ? -1 : 1;

    if constexpr (!S::kScaled) {
        s32 phrases = (s32)iwidth - first / (s32)ppp;
        u32 src = data + (u32)(first / (s32)ppp) * advance;
        u32 i = (u32)first % ppp;
        s32 written = 0;
        for (; phrases > 0 && written < width; --phrases, src += advance, i = 0) {
            const u64 ph = ReadPhrase(img, src);
            for (; i < ppp && written < width; ++i, ++written) plot(pos + dir * written, PixelOf<S::kDepth>(ph, i));
        }
    } else {
        const u32 s = (u32)first * 32 / h;
        s32 acc = ((s32)((h * s + 31) / 32) - first) * 32;
        s32 phrases = (s32)iwidth - (s32)(s / ppp);
        u32 src = data + (s / ppp) * advance;
        u32 i = s % ppp;
        const s32 end = pos + dir * width;
        s32 p = pos;
        bool skip = false;
        for (; phrases > 0 && p != end; --phrases, src += advance, i = 0) {
            const u64 ph = ReadPhrase(img, src);
            for (; i < ppp && p != end; ++i) {
                const u32 raw = PixelOf<S::kDepth>(ph, i);
                if (!skip) plot(p, raw);
                acc += (s32)h;
                if (acc >= 32) {
                    acc -= 32;
                    p += dir;
                    while (acc >= 32 && p != end) {
                        plot(p, raw);
                        acc -= 32;
                        p += dir;
                    }
                    skip = false;
                } else {
                    skip = true;
                }
            }
        }
    }
}

// The entry of kOpLineRenderers for a slot; depth codes 6 and 7 draw nothing and the RMW slots of
// 24 bpp share the instance without RMW, so neither gets a body of its own.
template <u32 SLOT, bool SHORTCUT>
void Render(u16* lb, s32 start, s32 limit, const u8* img, u64 p0, u64 p1, u64 p2) {
    if constexpr ((SLOT & 7) <= 5 && !((SLOT & 7) == 5 && (SLOT & 0x80)))
        RenderBody<SLOT, SHORTCUT>(lb, start, limit, img, p0, p1, p2);
}

}  // namespace op
