#pragma once
// The blitter's pixel engine, one instance per mode key. The key fixes the roles of the two windows,
// both depths, both phrase modes and the GOURD, ZBUFF and BCOMPEN switches; the other command bits
// are decoded into flags before the first line.
#include "blitter/blit_access.h"
#include "blitter/blit_datapath.h"
#include "blitter/blitter.h"

namespace blit {

// One window's address arithmetic, fixed once before the first line.
struct Window {
    u32 base;   // mapped base
    u32 width;  // pixels per row
    u32 pitch;  // bytes from phrase to phrase
    u32 zofs;   // Z offset in bytes (0 when the Z stage is off)
};

// Byte address and sub-byte shift of the pixel at (x, y) of a window of 2^DEPTH bits per pixel.
template <u32 DEPTH>
inline u32 PixelAddress(const Window& w, u32 x, u32 y, bool wrapOrNeg, u32* shift) {
    constexpr u32 b = 1u << DEPTH, ppp = 64u >> DEPTH;
    const u32 index = w.width * (y & 0xFFF) + x;
    u64 phrase = (u64)w.base + (u64)w.pitch * (index / ppp);
    if (wrapOrNeg && phrase < 0x400000) phrase &= 0x1FFFFF;
    const u32 bitInPhrase = (index % ppp) * b;
    if constexpr (b < 8) *shift = 8 - b - (bitInPhrase & 7);
    return (u32)phrase + bitInPhrase / 8;
}

// Z values are 16-bit, four per phrase, or 32-bit, two per phrase when the destination is 32 bpp.
template <bool Z32>
inline u32 ZAddress(const Window& w, u32 x, u32 y, bool wrapOrNeg) {
    constexpr u32 zpp = Z32 ? 2 : 4, zsize = Z32 ? 4 : 2;
    const u32 index = w.width * (y & 0xFFF) + x;
    u64 phrase = (u64)w.base + w.zofs + (u64)w.pitch * (index / zpp);
    if (wrapOrNeg && phrase < 0x400000) phrase &= 0x1FFFFF;
    return (u32)phrase + (index % zpp) * zsize;
}

inline u32 AlignUp16(u32 x, u32 ppp) { return (x + ppp - 1) & ~(ppp - 1) & 0xFFFF; }

// Write-back at the end of a blit: the destination pointer always, the source pointer when it was read.
inline void WriteBackPointers(SJaguarBlitter* r, bool dstA2, bool srcRead, u32 x1, u32 y1, u16 x2, u16 y2) {
    if (!dstA2 || srcRead) {
        r->A1_PIXEL = (y1 & 0xFFFF0000) | (x1 >> 16);
        r->A1_FPIXEL = (y1 << 16) | (x1 & 0xFFFF);
    }
    if (dstA2 || srcRead) r->A2_PIXEL = ((u32)y2 << 16) | x2;
}

// CMD: kCmdAtRunTime, or the command (B_CMD) the instance is built for (blit_cmd.h).
template <u32 KEY, u32 CMD = kCmdAtRunTime>
void PixelEngineBody(SJaguarBlitter* r) {
    constexpr bool kDstA2 = KEY & 1;
    constexpr u32 kA1D = (KEY >> 1) & 7, kA2D = (KEY >> 4) & 7;
    constexpr bool kA1Ph = (KEY >> 7) & 1, kA2Ph = (KEY >> 8) & 1;
    constexpr bool kGourd = (KEY >> 9) & 1, kZbuff = (KEY >> 10) & 1, kBcompen = (KEY >> 11) & 1;
    constexpr u32 kSD = kDstA2 ? kA1D : kA2D, kDD = kDstA2 ? kA2D : kA1D;
    constexpr bool kSPh = kDstA2 ? kA1Ph : kA2Ph, kDPh = kDstA2 ? kA2Ph : kA1Ph;
    constexpr u32 kSB = 1u << kSD, kDB = 1u << kDD;
    constexpr u32 kSPpp = 64u >> kSD, kDPpp = 64u >> kDD;

    const SBlitHost* host = r->host;
    const Mem m{host, host->image(host->machine), host->breakpointShadow(host->machine)};
    const u32 cmd = CMD == kCmdAtRunTime ? r->B_CMD : CMD;
    const bool srcRead = cmd & (kBlitCmd_SRCEN | kBlitCmd_SRCENX);
    const bool zStage = cmd & (kBlitCmd_DSTWRZ | kBlitCmd_ZMODELT | kBlitCmd_ZMODEEQ | kBlitCmd_ZMODEGT);

    // Window set-up.
    const u32 a1f = r->A1_FLAGS, a2f = r->A2_FLAGS;
    const bool wrap = (r->A1_BASE >> 24) == 0xFF || (r->A2_BASE >> 24) == 0xFF;
    Window w1{Blit_MapBaseAddress(r->A1_BASE), Blit_WindowWidth(a1f), kBlitPhrasePitch[Blit_FlagPitch(a1f)],
              zStage ? Blit_FlagZofs(a1f) * 8 : 0};
    Window w2{Blit_MapBaseAddress(r->A2_BASE), Blit_WindowWidth(a2f), kBlitPhrasePitch[Blit_FlagPitch(a2f)],
              zStage ? Blit_FlagZofs(a2f) * 8 : 0};

    // Window 1: 16.16 pointer, per-pixel increment and line step.
    u32 x1 = (r->A1_PIXEL << 16) | (r->A1_FPIXEL & 0xFFFF);
    u32 y1 = (r->A1_PIXEL & 0xFFFF0000) | (r->A1_FPIXEL >> 16);
    u32 dx1, dy1;
    switch (Blit_FlagXadd(a1f)) {
        case 3:
            dx1 = (r->A1_INC << 16) | (r->A1_FINC & 0xFFFF);
            dy1 = (r->A1_INC & 0xFFFF0000) | (r->A1_FINC >> 16);
            break;
        default: {
            const u32 xadd = Blit_FlagXadd(a1f);
            dx1 = xadd == 2 ? 0 : (xadd == 1 && (a1f & kBlitFlag_XS)) ? 0xFFFF0000u : 0x10000u;
            dy1 = (a1f & kBlitFlag_YADD) ? 0x10000u : 0;
            if (a1f & kBlitFlag_YS) dy1 = 0u - dy1;
            break;
        }
    }
    u32 sx1, sy1;
    Blit_LineStep1(r, cmd, sx1, sy1);

    // Window 2: 16-bit pointer; its Y per pixel follows YADD of A1_FLAGS.
    u16 x2 = (u16)r->A2_PIXEL, y2 = (u16)(r->A2_PIXEL >> 16);
    const u32 xadd2 = Blit_FlagXadd(a2f);
    const u16 dx2 = xadd2 == 2 ? 0 : (xadd2 == 1 && (a2f & kBlitFlag_XS)) ? 0xFFFF : 1;
    u16 dy2 = (a1f & kBlitFlag_YADD) ? 1 : 0;
    if (a2f & kBlitFlag_YS) dy2 = (u16)(0 - dy2);
    const u16 mx2 = (a2f & kBlitFlag_MASK) ? (u16)r->A2_MASK : 0xFFFF;
    const u16 my2 = (a2f & kBlitFlag_MASK) ? (u16)(r->A2_MASK >> 16) : 0xFFFF;
    const u16 sx2 = (cmd & kBlitCmd_UPDA2) ? (u16)r->A2_STEP : 0;
    const u16 sy2 = (cmd & kBlitCmd_UPDA2) ? (u16)(r->A2_STEP >> 16) : 0;

    // Source/destination views of the two pointers.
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

    // Bit-to-pixel expansion: with BCOMPEN and a source of 2 to 8 bits, each source pixel supplies
    // one bit per destination pixel, most significant first, and the source pointer moves on only
    // after its last bit. A line shorter than the source pixel starts at bit (size - ppl), so narrow
    // glyphs sit in the low bits. (1-bit sources already give one bit per pixel.)
    constexpr bool kExpand = kBcompen && kSB > 1 && kSB < 16;
    const u32 skip = kExpand && kSB > ppl ? kSB - ppl : 0;

    // A 1-bit source in pixel mode with a short line starts 8 - ppl pixels further on.
    if constexpr (kSD == 0 && !kSPh) {
        if (srcRead && ppl < 8) setSrcX((srcX() + 8 - ppl) & 0xFFFF);
    }

    // Clipping on window 1's pointer; a destination base outside the mapped spaces clips everything.
    const u32 dstBase = kDstA2 ? r->A2_BASE : r->A1_BASE;
    const u32 dstAdjusted = (dstBase >> 24) == 0xFF ? dstBase + 0x200000 : dstBase;
    bool clipOn = cmd & kBlitCmd_CLIP_A1;
    s32 clipW = r->A1_CLIP & 0x7FFF, clipH = (r->A1_CLIP >> 16) & 0x7FFF;
    if (dstAdjusted >> 24) {
        clipOn = true;
        clipW = clipH = 0;
    }

    DataPath<kSD, kDD, kSPh, kDPh, kGourd, kZbuff, kBcompen, CMD> dp(r, cmd);
    if constexpr (kGourd || kZbuff) dp.SetUpLanes(dstX());

    const Window& ws = kDstA2 ? w1 : w2;
    const Window& wd = kDstA2 ? w2 : w1;
    const u32 srcMaskPh = (kDB == 16 && (cmd & kBlitCmd_DSTWRZ)) ? ((kSPpp - 1) >> 2) : (kSPpp - 1);

    for (u32 line = 0; line < lines; ++line) {
        if constexpr (kSPh) {
            if ((cmd & kBlitCmd_SRCENX) && (srcX() & srcMaskPh) == 0) setSrcX((srcX() + kSPpp) & 0xFFFF);
        }
        const u32 srcStart = srcX(), dstStart = dstX();

        for (u32 j = 0; j < ppl; ++j) {
            const bool neg1 = (s32)y1 < 0 || wrap, neg2 = (y2 & 0x8000) || wrap;
            const u32 sxv = srcX(), dxv = dstX();
            const u32 syv = kDstA2 ? (y1 >> 16) : y2, dyv = kDstA2 ? y2 : (y1 >> 16);
            const bool sneg = kDstA2 ? neg1 : neg2, dneg = kDstA2 ? neg2 : neg1;

            bool inhibit = false;
            if (clipOn) {
                inhibit = (s32)x1 < 0 || (s16)(x1 >> 16) >= clipW || (s32)y1 < 0 || (s16)(y1 >> 16) >= clipH;
            }

            u32 sShift = 0, dShift = 0;
            const u32 sAddr = PixelAddress<kSD>(ws, sxv, syv, sneg, &sShift);
            const u32 dAddr = PixelAddress<kDD>(wd, dxv, dyv, dneg, &dShift);
            u32 S = srcRead ? ReadPixel<kSD>(m, sAddr, sShift) : dp.SrcRegister(sxv);
            const u32 bit = kExpand ? (j + skip) & (kSB - 1) : 0;
            if constexpr (kExpand) {
                if (srcRead) S = (S >> (kSB - 1 - bit)) & 1;
            }
            const u32 D = (cmd & kBlitCmd_DSTEN) ? ReadPixel<kDD>(m, dAddr, dShift) : dp.DstRegister(dxv);

            u32 zSrcAddr = 0, zDstAddr = 0;
            if (zStage && !inhibit) {
                zSrcAddr = ZAddress<kDB == 32>(ws, sxv, syv, sneg);
                zDstAddr = ZAddress<kDB == 32>(wd, dxv, dyv, dneg);
            }
            u32 out;
            const u32 lane = kDPh ? (j & 3) : 0;
            if (dp.Pixel(m, S, D, dxv, sxv, lane, inhibit, zSrcAddr, zDstAddr, &out)) {
                WritePixel<kDD>(m, dAddr, dShift, out);
            }
            dp.Advance(lane);

            // In expansion mode the source window stays on its pixel until its last bit is used;
            // window 1's Y still moves every pixel.
            const bool srcStep = !kExpand || bit == kSB - 1;
            if (kDstA2 ? srcStep : true) x1 += dx1;
            y1 += dy1;
            if (kDstA2 || srcStep) {
                x2 = (u16)((x2 + dx2) & mx2);
                y2 = (u16)((y2 + dy2) & my2);
            }
        }

        // Line end: phrase alignment, then the line steps (window 2 without its masks).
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

// The entry of kBlitPixelLoops for a key; keys with a depth code of 6 or 7 are never selected and
// stay empty.
template <u32 KEY>
void PixelEngine(SJaguarBlitter* r) {
    if constexpr (((KEY >> 1) & 7) <= 5 && ((KEY >> 4) & 7) <= 5) PixelEngineBody<KEY>(r);
}

}  // namespace blit
