// The line engine. The blits that fill and copy rectangles step both windows one pixel to the right
// and use none of the per-pixel tests (clip, comparators, Z comparison); their Z stage, if any, only
// writes Z from the data registers. For them a line is a run of pixels whose
// addresses follow from the first one: the engine walks the run with running addresses and, where the
// run lies inside writable memory and the debugger marks none of its bytes, reads and writes the image
// directly. Pixels are still done one at a time, in the pixel engine's order, so a copy whose source
// and destination overlap reads what the pixel engine would read. A line that does not meet these
// conditions is done pixel by pixel with the pixel engine's own address and access rules.
//
// At 16 and 32 bpp a Z value is as wide as a pixel, so the Z of a run's pixels is a run of its own, the
// data run moved by the Z offset. With an offset of 0 each pixel's Z write covers exactly the bytes its
// data write covers next and leaves nothing behind. With an offset that is no multiple of the pitch the
// Z phrases lie between the data phrases (a screen and its Z buffer interleaved, cleared by one blit):
// the Z run is filled after the data run, as its own pattern fill, when it touches none of the bytes
// the line reads. Any other Z write makes each line go pixel by pixel.
#include "blitter/blit_lines.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blitter/blit_cmd.h"
#include "blitter/blit_engine.h"

namespace blit {
namespace {

// True when any shadow byte of the phrases a run over [first, end) touches carries one of the flag bits.
// The run's phrases start at first's phrase and follow every pitch bytes.
bool AnyFlag(const u8* shadow, u32 first, u32 end, u32 pitch, u8 bits) {
    auto load = [shadow](u32 x) {
        u64 v;
        std::memcpy(&v, shadow + x, 8);
        return v;
    };
    u64 any = 0;
    u32 a = first & ~7u;
    for (; a + 3 * pitch < end; a += 4 * pitch)
        any |= load(a) | load(a + pitch) | load(a + 2 * pitch) | load(a + 3 * pitch);
    for (; a < end; a += pitch) any |= load(a);
    return (any & (0x0101010101010101ull * bits)) != 0;
}

template <u32 DEPTH>
inline u32 LoadPixel(const u8* p) {
    if constexpr (DEPTH == 3) return p[0];
    else if constexpr (DEPTH == 4) return (u32)p[0] << 8 | p[1];
    else return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

template <u32 DEPTH>
inline void StorePixel(u8* p, u32 v) {
    if constexpr (DEPTH == 3) {
        p[0] = (u8)v;
    } else if constexpr (DEPTH == 4) {
        p[0] = (u8)(v >> 8);
        p[1] = (u8)v;
    } else {
        p[0] = (u8)(v >> 24);
        p[1] = (u8)(v >> 16);
        p[2] = (u8)(v >> 8);
        p[3] = (u8)v;
    }
}

// A window's running position along a line of contiguous pixel indexes: the phrase address and the
// pixel within the phrase.
template <u32 DEPTH>
struct Run {
    static constexpr u32 kPpp = 64u >> DEPTH, kBytes = (1u << DEPTH) / 8;
    u64 phrase;
    u32 sub;
    u32 pitch;

    Run(const Window& w, u32 x, u32 y) : pitch(w.pitch) {
        const u32 index = w.width * (y & 0xFFF) + x;
        phrase = (u64)w.base + (u64)w.pitch * (index / kPpp);
        sub = index % kPpp;
    }
    u32 Address() const { return (u32)phrase + sub * kBytes; }
    void Next() {
        if (++sub == kPpp) {
            sub = 0;
            phrase += pitch;
        }
    }
};

// First byte and end of the bytes a run of n pixels touches, in the 32-bit address arithmetic of the
// pixel engine; false when they leave the 24-bit space (the pixel engine wraps such accesses).
template <u32 DEPTH>
bool RunSpan(const Window& w, u32 x, u32 y, u32 n, u32* first, u32* end) {
    Run<DEPTH> a(w, x, y), b(w, x + n - 1, y);
    const u64 f = (u32)a.phrase + a.sub * Run<DEPTH>::kBytes;
    const u64 e = (u64)(u32)b.phrase + b.sub * Run<DEPTH>::kBytes + Run<DEPTH>::kBytes;
    if (a.phrase > 0xFFFFFFFFull || b.phrase > 0xFFFFFFFFull || e > kJagImageBytes || f >= e) return false;
    *first = (u32)f;
    *end = (u32)e;
    return true;
}

inline bool SpanWritable(u32 first, u32 end) { return end <= kJagDramEnd || first >= kJagIoStart; }

// The command bits the data path reads for a pixel that nothing inhibits, with the Z stage off.
constexpr u32 kDataBits = kBlitCmd_SRCSHADE | kBlitCmd_DSTEN | kBlitCmd_PATDSEL | kBlitCmd_ADDDSEL |
                          kBlitCmd_TOPBEN | kBlitCmd_TOPNEN | kBlitCmd_LFU_NAN | kBlitCmd_LFU_NA | kBlitCmd_LFU_AN |
                          kBlitCmd_LFU_A;
// Data selections with a line routine of their own: the copy and the shaded copy. Any other selection
// runs the routine that reads the command at run time.
constexpr u32 kDataCopy = kBlitCmd_LFU_AN | kBlitCmd_LFU_A;
constexpr u32 kDataShadedCopy = kDataCopy | kBlitCmd_SRCSHADE;
constexpr u32 kDataAny = 0xFFFFFFFF;

// Moves len bytes as the pixel-by-pixel copy would: the caller makes sure no byte is read after the
// copy has written it (the destination starts at or below the source, or the two do not overlap).
inline void MoveBytes(u8* d, const u8* s, u32 len) {
    if (len == 8) {
        u64 v;
        std::memcpy(&v, s, 8);
        std::memcpy(d, &v, 8);
    } else {
        std::memmove(d, s, len);
    }
}

// For a data selection that changes each byte of a pixel on its own (the shaded copy of equal depth:
// intensity bytes and colour bytes each by their own rule), the data path's answer for every value of
// the byte at each place in the pixel, taken once for a blit of many pixels.
//
// Where the map is, for the bytes at even and at odd places in the pixel, one of two simple rules (the
// colour byte of CRY: each nibble moved on and wrapped; the intensity byte: moved on and held at 0 and
// 255), as the shading of 16 and 32 bpp and the late shading of 8 bpp make it, the bytes are translated
// sixteen at a time by the rule (Apply). The rules are taken from the map and checked against all of it.
template <u32 DEPTH>
struct ByteMap {
    static constexpr u32 kBytes = Run<DEPTH>::kBytes;
    u8 to[kBytes][256];
    bool byRule = false;
    // By parity of the place: true for the nibble rule; its nibble steps; the saturating rule's step up
    // or down.
    bool nibbles[2] = {};
    u8 lo[2] = {}, hi[2] = {}, up[2] = {}, down[2] = {};

    u8 Rule(u32 parity, u32 v) const {
        if (nibbles[parity]) return (u8)((((v & 0xF0) + (hi[parity] << 4u)) & 0xF0) | ((v + lo[parity]) & 0x0F));
        const s32 x = (s32)v + up[parity] - down[parity];
        return (u8)(x < 0 ? 0 : x > 255 ? 255 : x);
    }

    void FindRules() {
        for (u32 parity = 0; parity < 2; ++parity) {
            const u8* t = to[parity % kBytes];
            nibbles[parity] = true;
            lo[parity] = t[0] & 0x0F;
            hi[parity] = t[0] >> 4;
            if (!Follows(parity)) {
                nibbles[parity] = false;
                const s32 step = (s32)t[128] - 128;
                up[parity] = (u8)(step > 0 ? step : 0);
                down[parity] = (u8)(step < 0 ? -step : 0);
                if (!Follows(parity)) return;
            }
        }
        byRule = true;
    }

    // The map at every place of this parity is the rule.
    bool Follows(u32 parity) const {
        for (u32 b = parity % kBytes; b < kBytes; b += 2)
            for (u32 v = 0; v < 256; ++v)
                if (to[b][v] != Rule(parity, v)) return false;
        return true;
    }

    // Translates len bytes from s to d, the byte at d[k] by the place k of a pixel: whole blocks of sixteen
    // by the rules when there are, each block read before it is written (d at or below s, or apart).
    void Apply(u8* d, const u8* s, u32 len) const {
        u32 k = 0;
#if defined(__SSE2__)
        if (byRule) {
            auto pair = [](u8 even, u8 odd) { return _mm_set1_epi16((short)(u16)(odd << 8 | even)); };
            const __m128i vlo = pair(lo[0], lo[1]), vhi = pair((u8)(hi[0] << 4), (u8)(hi[1] << 4));
            const __m128i vup = pair(up[0], up[1]), vdown = pair(down[0], down[1]);
            const __m128i nib = pair(nibbles[0] ? 0xFF : 0, nibbles[1] ? 0xFF : 0);
            const __m128i f0 = _mm_set1_epi8((char)0xF0), x0f = _mm_set1_epi8(0x0F);
            for (; k + 16 <= len; k += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
                const __m128i n = _mm_or_si128(_mm_and_si128(_mm_add_epi8(_mm_and_si128(v, f0), vhi), f0),
                                               _mm_and_si128(_mm_add_epi8(v, vlo), x0f));
                const __m128i t = _mm_subs_epu8(_mm_adds_epu8(v, vup), vdown);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k),
                                 _mm_or_si128(_mm_and_si128(nib, n), _mm_andnot_si128(nib, t)));
            }
        }
#endif
        for (; k < len; ++k) d[k] = to[k % kBytes][s[k]];
    }
};

// One line that computes each pixel from S and D, straight on the image. Flattened, so that the data
// path's choices sit inside the loop instead of behind a call per pixel; with a fixed data selection
// (the command's data bits equal DATA) they fold away. The line is walked in stretches inside one
// phrase of each window, with plain pointers; a window whose phrases follow each other (a pitch of one
// phrase) or that is not read is one stretch. When no pixel of a stretch reads a byte an earlier pixel
// of it wrote, a copy of equal depth moves the stretch at once and a byte map translates it byte by byte.
template <u32 kSD, u32 kDD, bool kSPh, bool kDPh, u32 DATA>
[[gnu::flatten]] void DirectLine(const SJaguarBlitter* r, u32 cmd, const Mem& m, const Run<kSD>& s,
                                 const Run<kDD>& d, u32 srcStart, u32 dstStart, u32 ppl, bool readSrc,
                                 bool readDst, const ByteMap<kDD>* map = nullptr) {
    constexpr u32 kSBytes = Run<kSD>::kBytes, kDBytes = Run<kDD>::kBytes;
    constexpr bool kMove = DATA == kDataCopy && kSD == kDD;
    const DataPath<kSD, kDD, kSPh, kDPh, false, false, false> dp(r, DATA == kDataAny ? cmd : DATA);
    u32 sLeft = readSrc && s.pitch != 8 ? Run<kSD>::kPpp - s.sub : ppl;
    u32 dLeft = d.pitch != 8 ? Run<kDD>::kPpp - d.sub : ppl;
    const u8* sp = readSrc ? m.img + s.Address() : nullptr;
    u8* dp8 = m.img + d.Address();
    for (u32 j = 0;;) {
        u32 n = ppl - j;
        if (sLeft < n) n = sLeft;
        if (dLeft < n) n = dLeft;
        const bool apart = readSrc && (dp8 <= sp || dp8 >= sp + n * kSBytes);
        if (kMove && apart) {
            MoveBytes(dp8, sp, n * kDBytes);
        } else if (kSD == kDD && map && apart) {
            map->Apply(dp8, sp, n * kDBytes);
        } else {
            for (u32 k = 0; k < n; ++k) {
                const u32 sxv = srcStart + j + k, dxv = dstStart + j + k;
                const u32 S = readSrc ? LoadPixel<kSD>(sp + k * kSBytes) : dp.SrcRegister(sxv);
                const u32 D = readDst ? LoadPixel<kDD>(dp8 + k * kDBytes) : dp.DstRegister(dxv);
                u32 out = 0;
                dp.Pixel(m, S, D, dxv, sxv, 0, false, 0, 0, &out);
                StorePixel<kDD>(dp8 + k * kDBytes, out);
            }
        }
        j += n;
        if (j == ppl) break;
        dp8 += n * kDBytes;
        if ((dLeft -= n) == 0) {
            dp8 += d.pitch - 8;
            dLeft = Run<kDD>::kPpp;
        }
        if (readSrc) {
            sp += n * kSBytes;
            if ((sLeft -= n) == 0) {
                sp += s.pitch - 8;
                sLeft = Run<kSD>::kPpp;
            }
        }
    }
}

// A fill of one line whose pixels read nothing: the value of a pixel follows from the data registers and
// its X, only through the lanes X chooses in a phrase, and X and the pixel's place in its phrase move on
// together, so every phrase of the line receives the same bytes at the same offsets: the phrase's image
// is built once (PhraseImage, pixelOf(j) giving the value of the line's pixel j; j may be below 0: the
// same lanes as j + pixels per phrase) and stored phrase by phrase (FillPhrases).
template <u32 kDD, typename PixelOf>
[[gnu::always_inline]] inline u64 PhraseImage(const Run<kDD>& d, PixelOf pixelOf) {
    constexpr u32 kBytes = Run<kDD>::kBytes, kPpp = Run<kDD>::kPpp;
    u8 bytes[8];
    for (u32 k = 0; k < kPpp; ++k) StorePixel<kDD>(bytes + k * kBytes, pixelOf(k - d.sub));
    u64 v;
    std::memcpy(&v, bytes, 8);
    return v;
}

template <u32 kDD>
[[gnu::always_inline]] inline void FillPhrases(u8* img, const Run<kDD>& d, u32 ppl, u64 phrase) {
    constexpr u32 kBytes = Run<kDD>::kBytes;
    u8 phraseImage[8];
    std::memcpy(phraseImage, &phrase, 8);
    u32 at = d.Address(), left = ppl * kBytes;
    if (d.sub != 0) {
        const u32 off = d.sub * kBytes, len = left < 8 - off ? left : 8 - off;
        std::memcpy(img + at, phraseImage + off, len);
        left -= len;
        at += d.pitch - off;
    }
    const u32 pitch = d.pitch;
    for (; left >= 32; left -= 32, at += 4 * pitch) {
        std::memcpy(img + at, phraseImage, 8);
        std::memcpy(img + at + pitch, phraseImage, 8);
        std::memcpy(img + at + 2 * pitch, phraseImage, 8);
        std::memcpy(img + at + 3 * pitch, phraseImage, 8);
    }
    for (; left >= 8; left -= 8, at += pitch) std::memcpy(img + at, phraseImage, 8);
    if (left != 0) std::memcpy(img + at, phraseImage, left);
}

// A pattern fill of one line: the pattern lane of a pixel follows its X.
template <u32 kDD, bool kDPh>
void FillLine(u8* img, const Run<kDD>& d, u64 patd, u32 dstStart, u32 ppl) {
    constexpr u32 kDB = 1u << kDD;
    const u64 phrase = PhraseImage<kDD>(d, [&](u32 j) {
        return kDPh ? RegisterLane<kDB, true>(patd, dstStart + j) : RegisterLane<kDB, false>(patd, 0);
    });
    FillPhrases<kDD>(img, d, ppl, phrase);
}

template <bool kDstA2, u32 kA1D, u32 kA2D, bool kA1Ph, bool kA2Ph>
void LineEngine(SJaguarBlitter* r) {
    constexpr u32 kSD = kDstA2 ? kA1D : kA2D, kDD = kDstA2 ? kA2D : kA1D;
    constexpr bool kSPh = kDstA2 ? kA1Ph : kA2Ph, kDPh = kDstA2 ? kA2Ph : kA1Ph;
    constexpr u32 kSB = 1u << kSD;
    constexpr u32 kSPpp = 64u >> kSD, kDPpp = 64u >> kDD;

    const SBlitHost* host = r->host;
    const Mem m{host, host->image(host->machine), host->breakpointShadow(host->machine)};
    const u32 cmd = r->B_CMD;
    const bool srcRead = cmd & (kBlitCmd_SRCEN | kBlitCmd_SRCENX);
    const bool dstRead = cmd & kBlitCmd_DSTEN;
    // With PATDSEL (and no Gouraud lanes) the pattern is written whatever was read; the reads then
    // matter only to the debugger, whose marks send a line to the pixel-by-pixel path.
    const bool pattern = cmd & kBlitCmd_PATDSEL;
    // The Z stage writes each pixel's Z before its data, at the destination's Z address.
    const bool zWrite = cmd & kBlitCmd_DSTWRZ;

    const u32 a1f = r->A1_FLAGS, a2f = r->A2_FLAGS;
    const Window w1{Blit_MapBaseAddress(r->A1_BASE), Blit_WindowWidth(a1f), kBlitPhrasePitch[Blit_FlagPitch(a1f)],
                    zWrite ? Blit_FlagZofs(a1f) * 8 : 0};
    const Window w2{Blit_MapBaseAddress(r->A2_BASE), Blit_WindowWidth(a2f), kBlitPhrasePitch[Blit_FlagPitch(a2f)],
                    zWrite ? Blit_FlagZofs(a2f) * 8 : 0};

    // Window 1: 16.16 pointer moving +1.0 in X per pixel; window 2: 16-bit pointer moving +1.
    u32 x1 = (r->A1_PIXEL << 16) | (r->A1_FPIXEL & 0xFFFF);
    u32 y1 = (r->A1_PIXEL & 0xFFFF0000) | (r->A1_FPIXEL >> 16);
    u32 sx1, sy1;
    Blit_LineStep1(r, cmd, sx1, sy1);
    u16 x2 = (u16)r->A2_PIXEL, y2 = (u16)(r->A2_PIXEL >> 16);
    const u16 sx2 = (cmd & kBlitCmd_UPDA2) ? (u16)r->A2_STEP : 0;
    const u16 sy2 = (cmd & kBlitCmd_UPDA2) ? (u16)(r->A2_STEP >> 16) : 0;

    auto srcX = [&]() -> u32 { return kDstA2 ? (x1 >> 16) : x2; };
    auto dstX = [&]() -> u32 { return kDstA2 ? x2 : (x1 >> 16); };
    auto setSrcX = [&](u32 v) {
        if constexpr (kDstA2) x1 = (v << 16) | (x1 & 0xFFFF); else x2 = (u16)v;
    };
    auto setDstX = [&](u32 v) {
        if constexpr (kDstA2) x2 = (u16)v; else x1 = (v << 16) | (x1 & 0xFFFF);
    };

    const u32 ppl = (r->B_COUNT & 0xFFFF) ? (r->B_COUNT & 0xFFFF) : 1;
    const u32 lines = r->B_COUNT >> 16;

    DataPath<kSD, kDD, kSPh, kDPh, false, false, false> dp(r, cmd);
    const Window& ws = kDstA2 ? w1 : w2;
    const Window& wd = kDstA2 ? w2 : w1;
    // The Z write of the direct path (see the top of the file); the direct path leaves the Z stage out of
    // the data path (dataCmd).
    constexpr bool kZ32 = kDD == 5;
    constexpr bool kZRun = kDD == 4 || kDD == 5;
    const bool zHidden = zWrite && kZRun && wd.zofs == 0;
    const bool zApart = zWrite && kZRun && wd.zofs % wd.pitch != 0;
    const Window wz{wd.base + wd.zofs, wd.width, wd.pitch, 0};
    const u32 dataCmd = cmd & ~kBlitCmd_DSTWRZ;
    // The extra source read at a line start tests fewer X bits when a 16 bpp destination writes Z.
    const u32 srcMaskPh = (kDD == 4 && zWrite) ? ((kSPpp - 1) >> 2) : (kSPpp - 1);
    const DataPath<kSD, kDD, kSPh, kDPh, false, false, false> dpData(r, dataCmd);
    const u8 srcFlags = 2, dstFlags = dstRead ? 6 : 4;

    // A shaded copy of equal depth over many pixels translates bytes through a map taken from the data
    // path (the pixel's other bytes do not change a byte's answer, so they are left 0).
    ByteMap<kDD> shadeBytes;
    const ByteMap<kDD>* shadeMap = nullptr;
    if constexpr (kSD == kDD) {
        constexpr u32 kBytes = Run<kDD>::kBytes;
        if ((cmd & kDataBits) == kDataShadedCopy && (u64)lines * ppl >= 2048) {
            for (u32 b = 0; b < kBytes; ++b) {
                const u32 shift = 8 * (kBytes - 1 - b);
                for (u32 v = 0; v < 256; ++v) {
                    u32 out = 0;
                    dpData.Pixel(m, v << shift, 0, 0, 0, 0, false, 0, 0, &out);
                    shadeBytes.to[b][v] = (u8)(out >> shift);
                }
            }
            shadeBytes.FindRules();
            shadeMap = &shadeBytes;
        }
    }

    // The phrase of a line that reads nothing (below), and the places in a phrase it was built for.
    u64 dataPhrase = 0;
    u32 dataLanes = ~0u;

    for (u32 line = 0; line < lines; ++line) {
        if constexpr (kSPh) {
            if ((cmd & kBlitCmd_SRCENX) && (srcX() & srcMaskPh) == 0) setSrcX((srcX() + kSPpp) & 0xFFFF);
        }
        const u32 srcStart = srcX(), dstStart = dstX();
        const u32 sy = kDstA2 ? (y1 >> 16) : y2, dy = kDstA2 ? y2 : (y1 >> 16);
        // Y is fixed along the line; a negative Y brings in the DRAM fold of low phrase addresses.
        const bool sneg = kDstA2 ? (s32)y1 < 0 : (y2 & 0x8000) != 0;
        const bool dneg = kDstA2 ? (y2 & 0x8000) != 0 : (s32)y1 < 0;

        bool direct = (!zWrite || zHidden || zApart) && !dneg && dstStart + ppl <= 0x10000;
        u32 dFirst = 0, dEnd = 0, sFirst = 0, sEnd = 0;
        if (direct) direct = RunSpan<kDD>(wd, dstStart, dy, ppl, &dFirst, &dEnd) && SpanWritable(dFirst, dEnd);
        const bool readSrc = srcRead && !pattern, readDst = dstRead && !pattern;
        if (direct && srcRead) {
            direct = !sneg && srcStart + ppl <= 0x10000 && RunSpan<kSD>(ws, srcStart, sy, ppl, &sFirst, &sEnd);
        }
        u32 zFirst = 0, zEnd = 0;
        if (direct && zApart) {
            direct = RunSpan<kDD>(wz, dstStart, dy, ppl, &zFirst, &zEnd) && SpanWritable(zFirst, zEnd) &&
                     !(readSrc && zFirst < sEnd && sFirst < zEnd);
        }
        if (direct && m.shadow) {
            direct = !AnyFlag(m.shadow, dFirst, dEnd, wd.pitch, dstFlags) &&
                     !(srcRead && AnyFlag(m.shadow, sFirst, sEnd, ws.pitch, srcFlags)) &&
                     !(zApart && AnyFlag(m.shadow, zFirst, zEnd, wz.pitch, 4));
        }

        if (direct) {
            const Run<kDD> d(wd, dstStart, dy);
            if (pattern) {
                FillLine<kDD, kDPh>(m.img, d, r->B_PATD, dstStart, ppl);
            } else if (!srcRead && !dstRead) {
                // S and D from the data registers by the lanes of X: a fill with the data path's answers,
                // the same phrase again while both windows' X sit at the same places in a phrase.
                const u32 lanes = ((dstStart - d.sub) & (kDPpp - 1)) | ((srcStart - d.sub) & (kDPpp - 1)) << 8;
                if (lanes != dataLanes) {
                    dataLanes = lanes;
                    dataPhrase = PhraseImage<kDD>(d, [&](u32 j) {
                        const u32 sxv = srcStart + j, dxv = dstStart + j;
                        u32 out = 0;
                        dpData.Pixel(m, dpData.SrcRegister(sxv), dpData.DstRegister(dxv), dxv, sxv, 0, false, 0, 0,
                                     &out);
                        return out;
                    });
                }
                FillPhrases<kDD>(m.img, d, ppl, dataPhrase);
            } else {
                const Run<kSD> s(ws, srcRead ? srcStart : 0, srcRead ? sy : 0);
                const u32 data = cmd & kDataBits;
                if (data == kDataCopy) {
                    DirectLine<kSD, kDD, kSPh, kDPh, kDataCopy>(r, dataCmd, m, s, d, srcStart, dstStart, ppl,
                                                                readSrc, false);
                } else if (data == kDataShadedCopy) {
                    DirectLine<kSD, kDD, kSPh, kDPh, kDataShadedCopy>(r, dataCmd, m, s, d, srcStart, dstStart, ppl,
                                                                      readSrc, false, shadeMap);
                } else {
                    DirectLine<kSD, kDD, kSPh, kDPh, kDataAny>(r, dataCmd, m, s, d, srcStart, dstStart, ppl, readSrc,
                                                               readDst);
                }
            }
            // Each pixel's Z comes from the source Z register, in phrase mode from the lane of the
            // source X.
            if constexpr (kZRun) {
                if (zApart) FillLine<kDD, kSPh>(m.img, Run<kDD>(wz, dstStart, dy), r->B_SRCZ1, srcStart, ppl);
            }
        } else {
            // The pixel engine's way: each pixel's address on its own, accesses through the debugger's test.
            for (u32 j = 0; j < ppl; ++j) {
                const u32 sxv = (srcStart + j) & 0xFFFF, dxv = (dstStart + j) & 0xFFFF;
                u32 sShift = 0, dShift = 0;
                const u32 sAddr = PixelAddress<kSD>(ws, sxv, sy, sneg, &sShift);
                const u32 dAddr = PixelAddress<kDD>(wd, dxv, dy, dneg, &dShift);
                const u32 S = srcRead ? ReadPixel<kSD>(m, sAddr, 0) : dp.SrcRegister(sxv);
                const u32 D = dstRead ? ReadPixel<kDD>(m, dAddr, 0) : dp.DstRegister(dxv);
                u32 zSrcAddr = 0, zDstAddr = 0;
                if (zWrite) {
                    zSrcAddr = ZAddress<kZ32>(ws, sxv, sy, sneg);
                    zDstAddr = ZAddress<kZ32>(wd, dxv, dy, dneg);
                }
                u32 out = 0;
                dp.Pixel(m, S, D, dxv, sxv, 0, false, zSrcAddr, zDstAddr, &out);
                WritePixel<kDD>(m, dAddr, 0, out);
            }
        }
        x1 += ppl << 16;
        x2 = (u16)(x2 + ppl);

        // Line end: phrase alignment, then the line steps (as the pixel engine).
        if constexpr (kDPh) setDstX(AlignUp16(dstX(), kDPpp));
        if constexpr (kSPh) {
            u32 sx = srcX();
            if constexpr (kDPh && kSB >= 8) sx += ((dstStart & (kDPpp - 1)) - srcStart) & (kSPpp - 1);
            setSrcX(AlignUp16(sx & 0xFFFF, kSPpp));
        }
        x1 += sx1;
        y1 += sy1;
        x2 = (u16)(x2 + sx2);
        y2 = (u16)(y2 + sy2);
    }

    WriteBackPointers(r, kDstA2, srcRead, x1, y1, x2, y2);
}

// Text (Blit_RunGlyphLines): destination window 1 of 2^kDD bits, source window 2 of 2^kSD bits, both
// moving one pixel to the right per pixel; each source pixel gives its bits to kSB destination pixels,
// most significant first, a line shorter than that starting at bit kSB - ppl (as the pixel engine).
template <u32 kDD, u32 kSD>
void GlyphLines(SJaguarBlitter* r) {
    constexpr u32 kSB = 1u << kSD, kDB = 1u << kDD;
    const SBlitHost* host = r->host;
    const Mem m{host, host->image(host->machine), host->breakpointShadow(host->machine)};
    const Window w1{Blit_MapBaseAddress(r->A1_BASE), Blit_WindowWidth(r->A1_FLAGS),
                    kBlitPhrasePitch[Blit_FlagPitch(r->A1_FLAGS)], 0};
    const Window w2{Blit_MapBaseAddress(r->A2_BASE), Blit_WindowWidth(r->A2_FLAGS),
                    kBlitPhrasePitch[Blit_FlagPitch(r->A2_FLAGS)], 0};
    u32 x1 = (r->A1_PIXEL << 16) | (r->A1_FPIXEL & 0xFFFF);
    u32 y1 = (r->A1_PIXEL & 0xFFFF0000) | (r->A1_FPIXEL >> 16);
    u32 sx1, sy1;
    Blit_LineStep1(r, kCmdGlyphs, sx1, sy1);
    u16 x2 = (u16)r->A2_PIXEL, y2 = (u16)(r->A2_PIXEL >> 16);
    const u16 sx2 = (u16)r->A2_STEP, sy2 = (u16)(r->A2_STEP >> 16);
    const u32 ppl = (r->B_COUNT & 0xFFFF) ? (r->B_COUNT & 0xFFFF) : 1;
    const u32 lines = r->B_COUNT >> 16;
    const u32 skip = kSB > ppl ? kSB - ppl : 0;
    // The source pixels a line reads, and how many of them it finishes (the pointer moves on after each).
    const u32 sources = (skip + ppl - 1) / kSB + 1, finished = (skip + ppl) / kSB;
    const u32 pattern = RegisterLane<kDB, false>(r->B_PATD, 0);
    constexpr u32 kMaxSources = 64;  // a longer line goes pixel by pixel
    u32 bits[kMaxSources];           // the line's source pixels

    for (u32 line = 0; line < lines; ++line) {
        const u32 dx = x1 >> 16, dy = y1 >> 16;
        const bool dneg = (s32)y1 < 0, sneg = (y2 & 0x8000) != 0;
        u32 dFirst = 0, dEnd = 0;
        bool direct = !dneg && !sneg && dx + ppl <= 0x10000 && (u32)x2 + sources <= 0x10000 && sources <= kMaxSources &&
                      RunSpan<kDD>(w1, dx, dy, ppl, &dFirst, &dEnd) && SpanWritable(dFirst, dEnd) &&
                      !(m.shadow && AnyFlag(m.shadow, dFirst, dEnd, w1.pitch, 6));
        for (u32 k = 0; direct && k < sources; ++k) {
            u32 shift = 0;
            const u32 index = w2.width * ((u32)y2 & 0xFFF) + x2 + k;
            const u64 phrase = (u64)w2.base + (u64)w2.pitch * (index / (64u >> kSD));
            if (phrase + 8 > kJagImageBytes) {
                direct = false;
                break;
            }
            const u32 at = PixelAddress<kSD>(w2, x2 + k, y2, false, &shift);
            if ((at >= dFirst && at < dEnd) || (m.shadow && (m.shadow[at] & 2))) direct = false;
            else bits[k] = (m.img[at] >> (kSB < 8 ? shift : 0)) & LowMask(kSB);
        }
        if (direct) {
            Run<kDD> d(w1, dx, dy);
            u32 k = 0;
            for (u32 j = 0; j < ppl; ++j) {
                const u32 bit = (j + skip) & (kSB - 1);
                if ((bits[k] >> (kSB - 1 - bit)) & 1) StorePixel<kDD>(m.img + d.Address(), pattern);
                d.Next();
                if (bit == kSB - 1) ++k;
            }
            x1 += ppl << 16;
            x2 = (u16)(x2 + finished);
        } else {
            for (u32 j = 0; j < ppl; ++j) {
                const u32 bit = (j + skip) & (kSB - 1);
                u32 sShift = 0, dShift = 0;
                const u32 sAddr = PixelAddress<kSD>(w2, x2, y2, (y2 & 0x8000) != 0, &sShift);
                const u32 dAddr = PixelAddress<kDD>(w1, x1 >> 16, y1 >> 16, (s32)y1 < 0, &dShift);
                const u32 S = (ReadPixel<kSD>(m, sAddr, sShift) >> (kSB - 1 - bit)) & 1;
                const u32 D = ReadPixel<kDD>(m, dAddr, dShift);
                WritePixel<kDD>(m, dAddr, dShift, S ? pattern : D);
                x1 += 0x10000;
                if (bit == kSB - 1) x2 = (u16)(x2 + 1);
            }
        }
        x1 += sx1;
        y1 += sy1;
        x2 = (u16)(x2 + sx2);
        y2 = (u16)(y2 + sy2);
    }
    WriteBackPointers(r, false, true, x1, y1, x2, y2);
}

// Index: DSTA2, A1 depth - 3, A2 depth - 3, A1 phrase, A2 phrase.
constexpr u32 LineKey(bool dstA2, u32 d1, u32 d2, bool ph1, bool ph2) {
    return (dstA2 ? 1u : 0u) | (d1 - 3) << 1 | (d2 - 3) << 3 | (ph1 ? 1u : 0u) << 5 | (ph2 ? 1u : 0u) << 6;
}

template <u32 K>
constexpr FnBlitPixelEngine LineEntry() {
    constexpr u32 d1 = 3 + ((K >> 1) & 3), d2 = 3 + ((K >> 3) & 3);
    if constexpr (d1 > 5 || d2 > 5) return nullptr;
    else return &LineEngine<(K & 1) != 0, d1, d2, ((K >> 5) & 1) != 0, ((K >> 6) & 1) != 0>;
}

template <size_t... K>
constexpr std::array<FnBlitPixelEngine, 128> MakeLineTable(std::index_sequence<K...>) {
    return {{LineEntry<(u32)K>()...}};
}

const std::array<FnBlitPixelEngine, 128> kLineEngines = MakeLineTable(std::make_index_sequence<128>());

}  // namespace
}  // namespace blit

bool Blit_RunLineEngine(SJaguarBlitter* regs) {
    const u32 cmd = regs->B_CMD;
    // ZBUFF alone only builds Z lanes, which nothing reads while the Z stage is off.
    constexpr u32 kPerPixelTests = kBlitCmd_GOURD | kBlitCmd_BCOMPEN | kBlitCmd_CLIP_A1 | kBlitCmd_DCOMPEN |
                                   kBlitCmd_ZMODELT | kBlitCmd_ZMODEEQ | kBlitCmd_ZMODEGT;
    if (cmd & kPerPixelTests) return false;
    // A Z write takes its value from the source Z register, not from the Z lanes or memory, and reads no
    // destination Z.
    if ((cmd & kBlitCmd_DSTWRZ) && ((cmd & (kBlitCmd_ZBUFF | kBlitCmd_DSTENZ)) ||
                                    (cmd & (kBlitCmd_SRCEN | kBlitCmd_SRCENZ)) == (kBlitCmd_SRCEN | kBlitCmd_SRCENZ)))
        return false;
    const u32 a1f = regs->A1_FLAGS, a2f = regs->A2_FLAGS;
    u32 d1 = Blit_FlagPsize(a1f), d2 = Blit_FlagPsize(a2f);
    if (d1 > 5) d1 = 5;
    if (d2 > 5) d2 = 5;
    if (d1 < 3 || d2 < 3) return false;
    // A base with top byte 0xFF folds both windows onto DRAM; any other non-zero top byte of the
    // destination clips every pixel.
    const bool dstA2 = cmd & kBlitCmd_DSTA2;
    if ((regs->A1_BASE >> 24) == 0xFF || (regs->A2_BASE >> 24) == 0xFF) return false;
    if (((dstA2 ? regs->A2_BASE : regs->A1_BASE) >> 24) != 0) return false;
    // Window 1 +1.0 in X and 0 in Y per pixel, by its flags or by an increment of exactly that (YADD of
    // A1_FLAGS also moves window 2's Y); window 2 +1 in X without a mask.
    const u32 xadd1 = Blit_FlagXadd(a1f), xadd2 = Blit_FlagXadd(a2f);
    if (xadd1 == 2 || (xadd1 == 1 && (a1f & kBlitFlag_XS)) || (a1f & kBlitFlag_YADD)) return false;
    if (xadd1 == 3 && (((regs->A1_INC << 16) | (regs->A1_FINC & 0xFFFF)) != 0x10000u ||
                       ((regs->A1_INC & 0xFFFF0000) | (regs->A1_FINC >> 16)) != 0))
        return false;
    if (xadd2 == 2 || (xadd2 == 1 && (a2f & kBlitFlag_XS)) || (a2f & kBlitFlag_MASK)) return false;
    const FnBlitPixelEngine run = blit::kLineEngines[blit::LineKey(dstA2, d1, d2, xadd1 == 0, xadd2 == 0)];
    if (!run) return false;
    run(regs);
    return true;
}

bool Blit_RunGlyphLines(SJaguarBlitter* regs) {
    if (regs->B_CMD != blit::kCmdGlyphs) return false;
    const u32 a1f = regs->A1_FLAGS, a2f = regs->A2_FLAGS;
    if ((regs->A1_BASE >> 24) != 0 || (regs->A2_BASE >> 24) == 0xFF) return false;
    if (Blit_FlagXadd(a1f) != 1 || (a1f & (kBlitFlag_XS | kBlitFlag_YADD))) return false;
    if (Blit_FlagXadd(a2f) != 1 || (a2f & (kBlitFlag_XS | kBlitFlag_MASK))) return false;
    u32 d1 = Blit_FlagPsize(a1f);
    if (d1 > 5) d1 = 5;
    const u32 d2 = Blit_FlagPsize(a2f);
    if (d1 < 3 || d2 < 1 || d2 > 3) return false;
    using Fn = void (*)(SJaguarBlitter*);
    static constexpr Fn kRun[3][3] = {
        {&blit::GlyphLines<3, 1>, &blit::GlyphLines<3, 2>, &blit::GlyphLines<3, 3>},
        {&blit::GlyphLines<4, 1>, &blit::GlyphLines<4, 2>, &blit::GlyphLines<4, 3>},
        {&blit::GlyphLines<5, 1>, &blit::GlyphLines<5, 2>, &blit::GlyphLines<5, 3>},
    };
    kRun[d1 - 3][d2 - 1](regs);
    return true;
}
