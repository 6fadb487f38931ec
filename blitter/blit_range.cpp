// The address span of a blit for the debugger's blit capture: the engine's pointer stepping run over
// the whole blit without touching memory.
#include "blitter/blitter.h"

namespace {

// What one window keeps fixed for the whole blit: bits per pixel, pixels per 64-bit phrase, the
// mapped base, and whether its pointer is rounded to phrases after each line.
struct RangeSide {
    u32 size, ppp, pitch, width;
    u32 base;
    bool phrase;
};

// Sets the flag but never clears it, so one flag passed for both windows tells whether either base
// wrapped. 0xFFFFF000 plus 0x200000 overflows 32 bits to 0x1FF000, near the top of the 2 MB range.
u32 MapRangeBase(u32 reg, bool* wrapping) {
    u32 base = reg;
    if ((base >> 24) == 0xFF) {
        base += 0x200000;
        *wrapping = true;
    }
    base &= 0xFFFFF8;
    if (base < 0x800000) base &= 0x1FFFF8;
    else if ((base >= 0xF0B000 && base < 0xF0C000) || (base >= 0xF23000 && base < 0xF25000)) base ^= 0x8000;
    return base;
}

RangeSide MakeSide(u32 baseReg, u32 flags, bool* wrapping) {
    RangeSide s;
    u32 code = Blit_FlagPsize(flags);
    if (code > 5) code = 5;  // drawn as 32 bpp
    s.size = 1u << code;
    s.ppp = 64 / s.size;
    s.pitch = kBlitPhrasePitch[Blit_FlagPitch(flags)];
    s.width = Blit_WindowWidth(flags);
    s.base = MapRangeBase(baseReg, wrapping);
    s.phrase = Blit_FlagXadd(flags) == 0;
    return s;
}

// Splits the pixel index into a phrase and a place within it, because the pitch separates phrases,
// not pixels. With 16-bit pixels, width 320 and pitch 8, x=5, y=1 is index 325: phrase 81, pixel
// 1, so base + 650. Pixels below 8 bits round down to their byte.
u32 FinalAddress(const RangeSide& s, u32 x, u32 y, bool negative, bool wrapping) {
    const u32 index = (y & 0xFFF) * s.width + (x & 0xFFFF);
    u64 address = (u64)(index / s.ppp) * s.pitch + s.base;
    if ((wrapping || negative) && address < 0x400000) address &= 0x1FFFFF;
    return (u32)address + ((index % s.ppp) * s.size) / 8;
}

// Works only when ppp is a power of two: with 4, 5 becomes 8 and 8 stays 8.
u32 AlignUp(u32 x, u32 ppp) { return (x + ppp - 1) & ~(ppp - 1); }

}  // namespace

// The first addresses are the mapped bases, not the starting pixels; the last ones are where the
// pointers stand after the final line step. Both source results stay 0xFFFFFFFF when the command
// reads no source.
void Blit_GetAddressRange(u32* srcFirst, u32* srcLast, u32* dstFirst, u32* dstLast, const SJaguarBlitter* r) {
    *srcFirst = *srcLast = 0xFFFFFFFF;
    const u32 cmd = r->B_CMD;
    const bool dstA2 = cmd & kBlitCmd_DSTA2;
    const bool srcRead = cmd & (kBlitCmd_SRCEN | kBlitCmd_SRCENX);
    bool wrapping = false;
    const RangeSide a1 = MakeSide(r->A1_BASE, r->A1_FLAGS, &wrapping);
    const RangeSide a2 = MakeSide(r->A2_BASE, r->A2_FLAGS, &wrapping);
    const RangeSide& src = dstA2 ? a1 : a2;
    const RangeSide& dst = dstA2 ? a2 : a1;

    // Window 1 in 16.16, window 2 in 16 bits with its masks.
    const u32 f1 = r->A1_FLAGS, f2 = r->A2_FLAGS;
    u32 x1 = (r->A1_PIXEL << 16) | (r->A1_FPIXEL & 0xFFFF), y1 = (r->A1_PIXEL & 0xFFFF0000) | (r->A1_FPIXEL >> 16);
    u32 dx1, dy1;
    if (Blit_FlagXadd(f1) == 3) {
        dx1 = (r->A1_INC << 16) | (r->A1_FINC & 0xFFFF);
        dy1 = (r->A1_INC & 0xFFFF0000) | (r->A1_FINC >> 16);
    } else {
        const u32 xadd = Blit_FlagXadd(f1);
        // Phrase mode (0) also counts single pixels here; the rounding at the end of the line
        // supplies the rest. 0xFFFF0000 is -1.0 in 16.16.
        dx1 = xadd == 2 ? 0 : (xadd == 1 && (f1 & kBlitFlag_XS)) ? 0xFFFF0000u : 0x10000u;
        dy1 = (f1 & kBlitFlag_YADD) ? ((f1 & kBlitFlag_YS) ? 0xFFFF0000u : 0x10000u) : 0;
    }
    u32 x2 = r->A2_PIXEL & 0xFFFF, y2 = r->A2_PIXEL >> 16;
    const u32 xadd2 = Blit_FlagXadd(f2);
    const u32 dx2 = xadd2 == 2 ? 0 : (xadd2 == 1 && (f2 & kBlitFlag_XS)) ? 0xFFFF : 1;
    const u32 dy2 = (f1 & kBlitFlag_YADD) ? ((f2 & kBlitFlag_YS) ? 0xFFFF : 1) : 0;
    const u32 mx2 = (f2 & kBlitFlag_MASK) ? (r->A2_MASK & 0xFFFF) : 0xFFFF;
    const u32 my2 = (f2 & kBlitFlag_MASK) ? (r->A2_MASK >> 16) : 0xFFFF;
    u32 sx1, sy1, sx2 = 0, sy2 = 0;
    Blit_LineStep1(r, cmd, sx1, sy1);
    if (cmd & kBlitCmd_UPDA2) {
        sx2 = r->A2_STEP & 0xFFFF;
        sy2 = r->A2_STEP >> 16;
    }

    auto getX = [&](bool w1) -> u32 { return w1 ? (x1 >> 16) : x2; };
    auto setX = [&](bool w1, u32 v) {
        if (w1) x1 = (v << 16) | (x1 & 0xFFFF); else x2 = v & 0xFFFF;
    };
    const bool srcIs1 = dstA2, dstIs1 = !dstA2;

    const u32 inner = (r->B_COUNT & 0xFFFF) ? (r->B_COUNT & 0xFFFF) : 1;
    const u32 lines = r->B_COUNT >> 16;
    const bool expand = (cmd & kBlitCmd_BCOMPEN) && src.size < 16;
    // A line shorter than a source pixel's bits starts late enough to end on its last bit: size 8
    // and 5 pixels skip 3 bits, giving one source step.
    const u32 skip = expand && src.size > inner ? src.size - inner : 0;

    u32 srcMask = src.ppp - 1;
    if (src.phrase) {
        // For a 16-bit source the mask 3 becomes 0, so the extra phrase in the loop is added on
        // every line.
        if (dst.size == 16 && (cmd & kBlitCmd_SRCENX) && (cmd & kBlitCmd_DSTWRZ)) srcMask >>= 2;
    } else if (src.size == 1 && srcRead && inner < 8) {
        setX(srcIs1, getX(srcIs1) + 8 - inner);
    }

    // Pixels one pointer advances in a line: every pixel, or in bit-expansion mode the source only at
    // the last bit of each source pixel.
    u32 srcSteps = inner;
    if (expand) srcSteps = (skip + inner) / src.size - skip / src.size;
    const u32 steps1 = srcIs1 ? srcSteps : inner, steps2 = srcIs1 ? inner : srcSteps;

    for (u32 line = 0; line < lines; ++line) {
        if (src.phrase && (cmd & kBlitCmd_SRCENX) && (getX(srcIs1) & srcMask) == 0)
            setX(srcIs1, getX(srcIs1) + src.ppp);
        u32 mis = 0;
        // Taken before the pointers move. With 8-bit pixels, destination x 3 and source x 6 give
        // 5; after 10 pixels the source goes 16 + 5 = 21, rounded to 24, and the destination 13 to
        // 16.
        if (src.phrase && dst.phrase && src.size >= 8)
            mis = ((getX(dstIs1) & (dst.ppp - 1)) - (getX(srcIs1) & (src.ppp - 1))) & (src.ppp - 1);

        x1 += dx1 * steps1;
        y1 += dy1 * inner;
        // Masks of low bits only wrap like a modulus, so the line's steps add up at once.
        if ((mx2 & (mx2 + 1)) == 0 && (my2 & (my2 + 1)) == 0) {
            x2 = (x2 + dx2 * steps2) & mx2;
            y2 = (y2 + dy2 * steps2) & my2;
        } else {
            // Other masks must be applied at each step: from 0 with mask 0xFFF0, steps of 1 stay
            // at 0, while 20 steps added at once would give 16.
            for (u32 j = 0; j < steps2; ++j) {
                x2 = (x2 + dx2) & mx2;
                y2 = (y2 + dy2) & my2;
            }
        }

        if (src.phrase) setX(srcIs1, AlignUp(getX(srcIs1) + mis, src.ppp));
        if (dst.phrase) setX(dstIs1, AlignUp(getX(dstIs1), dst.ppp));
        // The line steps count from the rounded positions, so they must follow the alignment.
        // Window 2's step wraps at 16 bits without its mask.
        x1 += sx1;
        y1 += sy1;
        x2 = (x2 + sx2) & 0xFFFF;
        y2 = (y2 + sy2) & 0xFFFF;
    }

    // The signs are read here because FinalAddress keeps only 12 bits of y.
    const bool neg1 = (s32)y1 < 0, neg2 = (y2 & 0x8000) != 0;
    const u32 last1 = FinalAddress(a1, x1 >> 16, y1 >> 16, neg1, wrapping);
    const u32 last2 = FinalAddress(a2, x2, y2, neg2, wrapping);
    *dstFirst = dst.base;
    *dstLast = dstA2 ? last2 : last1;
    if (srcRead) {
        *srcFirst = src.base;
        *srcLast = dstA2 ? last1 : last2;
    }
}
