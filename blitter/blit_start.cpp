// The start of a blit: the duration estimate, the debugger's blit capture, the two fast paths (one-line
// copies of equal depth and solid fills) and the hand-over to the per-title hook, the line engine or the
// pixel engine.
#include <cstring>

#include "blitter/blit_access.h"
#include "blitter/blit_lines.h"
#include "blitter/blitter.h"
#include "blitter/blitter_host.h"

namespace {

constexpr f64 kHalfLinePal = 32.0;
constexpr f64 kHalfLineNtsc = 31.7777777777;
constexpr u32 kCartStart = 0x800000, kCartEnd = 0xDFFF00;

bool IsPhrase(u32 flags) { return Blit_FlagXadd(flags) == 0; }

// Window 1 moves exactly +1 pixel in X and 0 in Y per pixel.
bool A1StepsOnePixel(const SJaguarBlitter* b) {
    const u32 f = b->A1_FLAGS;
    switch (Blit_FlagXadd(f)) {
        case 0: return !(f & kBlitFlag_YADD);
        case 1: return !(f & kBlitFlag_XS) && !(f & kBlitFlag_YADD);
        case 2: return false;
        default:
            return (((b->A1_INC & 0xFFFF) << 16) | (b->A1_FINC & 0xFFFF)) == 0x10000 &&
                   ((b->A1_INC & 0xFFFF0000) | (b->A1_FINC >> 16)) == 0;
    }
}

// The GPU's and the DSP's local RAM: the only targets at or above 0xDFFF00 the fast paths take.
bool InLocalRam(u32 a) { return (a >= 0xF03000 && a < 0xF04000) || (a >= 0xF1B000 && a < 0xF1D000); }

u32 FastMapBase(u32 reg) {
    u32 base = reg & ~7u;
    if (base < 0x800000) base &= 0x1FFFF8;
    else if ((base >= 0xF0B000 && base < 0xF0C000) || (base >= 0xF23000 && base < 0xF25000)) base ^= 0x8000;
    return base;
}

// Address of pixel (X, Y) in the flat layout of the fast paths (pitch of one phrase).
u64 FastAddress(u32 base, u32 flags, u32 pixelReg, u32 bytesPerPixel) {
    const u64 y = (pixelReg >> 16) & 0xFFF, x = pixelReg & 0xFFFF;
    return base + (y * Blit_WindowWidth(flags) + x) * bytesPerPixel;
}

void CheckBytes(const blit::Mem& m, u32 address, u32 bytes, bool write) {
    if (!m.shadow) return;
    const u8 bit = write ? 4 : 2;
    for (u32 i = 0; i < bytes; ++i)
        if (m.shadow[address + i] & bit) m.host->checkMemBreakpoint(m.host->machine, address + i, 1, write);
}

// One-line copy of equal depth: a block move. Answers false when the general engine must run.
bool FastCopy(const SBlitHost* host, SJaguarBlitter* b) {
    if ((b->B_CMD & ~kBlitCmd_SRCENX) != 0x01800001) return false;
    const u32 inner = b->B_COUNT & 0xFFFF;
    if ((b->B_COUNT >> 16) != 1 || inner < 2) return false;
    const u32 psize = Blit_FlagPsize(b->A1_FLAGS);
    // Depth codes 6 and 7 draw as 32 bpp in the engine, so only 8-32 bpp take the block move.
    if (psize < 3 || psize > 5 || Blit_FlagPsize(b->A2_FLAGS) != psize) return false;
    if (!A1StepsOnePixel(b)) return false;
    const u32 f2 = b->A2_FLAGS;
    if (Blit_FlagXadd(f2) == 2 || (Blit_FlagXadd(f2) == 1 && (f2 & kBlitFlag_XS))) return false;
    if (b->A1_FLAGS & kBlitFlag_YADD) return false;  // window 2's Y per pixel
    const bool ph1 = IsPhrase(b->A1_FLAGS), ph2 = IsPhrase(f2);
    if (ph1 != ph2) return false;
    if (ph1 && (Blit_FlagPitch(b->A1_FLAGS) != 0 || Blit_FlagPitch(f2) != 0)) return false;
    if (f2 & kBlitFlag_MASK) return false;
    // Cases whose per-pixel addressing is not one contiguous run: a phrase-mode source that SRCENX
    // advances at the line start, negative Y (DRAM wrap) and X passing 0xFFFF.
    if (ph1 && (b->B_CMD & kBlitCmd_SRCENX)) return false;
    if ((b->A1_PIXEL & 0x80000000) || (b->A2_PIXEL & 0x80000000)) return false;
    if ((b->A1_PIXEL & 0xFFFF) + inner > 0x10000 || (b->A2_PIXEL & 0xFFFF) + inner > 0x10000) return false;

    const u32 bpp = (1u << psize) / 8;
    const u64 dst = FastAddress(FastMapBase(b->A1_BASE), b->A1_FLAGS, b->A1_PIXEL, bpp);
    const u64 src = FastAddress(FastMapBase(b->A2_BASE), f2, b->A2_PIXEL, bpp);
    if ((dst >= kCartEnd && !InLocalRam((u32)dst)) || (src >= kCartEnd && !InLocalRam((u32)src))) return false;
    const u32 bytes = inner * bpp;
    if (dst + bytes > kJagImageBytes || src + bytes > kJagImageBytes) return false;

    // A run that reaches past DRAM into the window above it goes to the engine, which drops those bytes.
    if (dst < kCartStart && dst + bytes > kJagDramEnd) return false;
    if (dst < kCartStart || dst >= kCartEnd) {
        const blit::Mem m{host, host->image(host->machine), host->breakpointShadow(host->machine)};
        if (m.shadow) {
            for (u32 i = 0; i < bytes; ++i) {
                if (m.shadow[src + i] & 2) host->checkMemBreakpoint(host->machine, (u32)src + i, 1, false);
                if (m.shadow[dst + i] & 4) host->checkMemBreakpoint(host->machine, (u32)dst + i, 1, true);
            }
        }
        std::memmove(m.img + dst, m.img + src, bytes);
    }

    // Both pointers advance by the count, Y and the fractions unchanged (also in phrase mode: the block
    // move does not align them to the next phrase as the engine's line end does).
    const u32 x1 = (b->A1_PIXEL & 0xFFFF) + inner, x2 = (b->A2_PIXEL & 0xFFFF) + inner;
    b->A1_PIXEL = (b->A1_PIXEL & 0xFFFF0000) | (x1 & 0xFFFF);
    b->A2_PIXEL = (b->A2_PIXEL & 0xFFFF0000) | (x2 & 0xFFFF);
    return true;
}

// Solid fill of one repeated byte: block fills line by line. Answers false when the general engine
// must run.
bool FastFill(const SBlitHost* host, SJaguarBlitter* b) {
    if (b->B_CMD != 0x00010200) return false;
    const u32 base = b->A1_BASE;
    if (base >= kCartEnd && !InLocalRam(base)) return false;
    // A2's base can set the engine's DRAM wrap for window 1 too.
    if ((b->A2_BASE >> 24) == 0xFF) return false;
    const u32 f = b->A1_FLAGS;
    const u32 psize = Blit_FlagPsize(f);
    if (psize < 3 || psize > 5 || Blit_FlagPitch(f) != 0) return false;
    if (!A1StepsOnePixel(b)) return false;
    const bool phrase = IsPhrase(f);
    const u32 bpp = (1u << psize) / 8;
    const u32 patBytes = phrase ? 8 : bpp;
    const u8 fill = (u8)b->B_PATD;
    for (u32 i = 1; i < patBytes; ++i)
        if ((u8)(b->B_PATD >> (8 * i)) != fill) return false;
    const u32 inner = b->B_COUNT & 0xFFFF, lines = b->B_COUNT >> 16;
    if (inner == 0) return false;  // the engine draws one pixel per line then

    const u32 mapped = FastMapBase(base);
    const u32 width = Blit_WindowWidth(f);
    const u32 ppp = 64 >> psize;
    const s32 stepX = (s16)(b->A1_STEP & 0xFFFF), stepY = (s16)(b->A1_STEP >> 16);

    // First pass: every line must be one contiguous run inside the image, with no DRAM wrap.
    u32 x = b->A1_PIXEL & 0xFFFF, y = b->A1_PIXEL >> 16;
    for (u32 line = 0; line < lines; ++line) {
        const u64 at = mapped + ((u64)(y & 0xFFF) * width + x) * bpp;
        if ((y & 0x8000) || x + inner > 0x10000 || at + (u64)inner * bpp > kJagImageBytes) return false;
        if (at < kCartStart && at + (u64)inner * bpp > kJagDramEnd) return false;
        x = (x + inner) & 0xFFFF;
        if (phrase) x = (x + ppp - 1) & ~(ppp - 1) & 0xFFFF;
        x = (x + stepX) & 0xFFFF;
        y = (y + stepY) & 0xFFFF;
    }

    const blit::Mem m{host, host->image(host->machine), host->breakpointShadow(host->machine)};
    x = b->A1_PIXEL & 0xFFFF;
    y = b->A1_PIXEL >> 16;
    for (u32 line = 0; line < lines; ++line) {
        const u32 at = (u32)(mapped + ((u64)(y & 0xFFF) * width + x) * bpp);
        if (at < kCartStart || at >= kCartEnd) {
            CheckBytes(m, at, inner * bpp, true);
            std::memset(m.img + at, fill, (size_t)inner * bpp);
        }
        x = (x + inner) & 0xFFFF;
        if (phrase) x = (x + ppp - 1) & ~(ppp - 1) & 0xFFFF;
        x = (x + stepX) & 0xFFFF;
        y = (y + stepY) & 0xFFFF;
    }
    b->A1_PIXEL = y << 16 | x;
    return true;
}

f64 HalfLineLength(const SBlitHost* host) {
    return (host->machineFlags(host->machine) & kBlitHostFlag_Pal) ? kHalfLinePal : kHalfLineNtsc;
}

// Cycles the object processor takes from the blit on the half-lines it spans. Bounded by one
// field's worth of half-lines beyond the current one.
u64 OpBusCycles(const SBlitHost* host, const SJaguarBlitter* b, f64 riscClock, u64 cost) {
    const f64 lineLen = HalfLineLength(host);
    const s64 c = (s64)(lineLen * riscClock + 0.5);
    if (c <= 0 || cost <= 16 * (u64)c) return 0;
    s64 line = (s64)(host->halfLineStartTime(host->machine) / lineLen + 0.5);
    u64 total = 0, extra = 0;
    for (u32 guard = 0; total < cost && guard < 2048; ++guard) {
        const s64 w = (s64)host->linePixelCount(host->machine, (u32)line) * b->opBusFactor;
        ++line;
        if (w == 0) break;
        const s64 freeCycles = c - w < c ? c - w : c;
        total += (u64)(freeCycles > 1 ? freeCycles : 1);
        extra += (u64)w;
    }
    return extra;
}

// Pixels per phrase for the estimate; the invalid 128-bit size code 7 counts as one per phrase rather
// than dividing by zero.
u64 PixelsPerPhrase(u32 flags) {
    const u32 bits = 1u << Blit_FlagPsize(flags);
    return bits >= 64 ? 1 : 64 / bits;
}

// How long the real chip would be busy. All counts are 64-bit: a full 65535 x 65535 blit must not
// wrap to a short one.
f64 EstimateDuration(const SBlitHost* host, const SJaguarBlitter* b) {
    const u32 cmd = b->B_CMD;
    const u64 n = (u64)(b->B_COUNT >> 16) * (b->B_COUNT & 0xFFFF);
    u64 dataReads = ((cmd & kBlitCmd_SRCEN) ? n : 0) + ((cmd & kBlitCmd_DSTEN) ? n : 0);
    u64 zReads = ((cmd & kBlitCmd_SRCENZ) ? n : 0) + ((cmd & kBlitCmd_DSTENZ) ? n : 0);
    u64 zWrites = (cmd & kBlitCmd_DSTWRZ) ? n : 0;
    u64 dataWrites = dataReads ? 2 * n : n;
    const bool dstA2 = cmd & kBlitCmd_DSTA2;
    const u32 srcFlags = dstA2 ? b->A1_FLAGS : b->A2_FLAGS, dstFlags = dstA2 ? b->A2_FLAGS : b->A1_FLAGS;
    if (IsPhrase(srcFlags)) {
        dataReads /= PixelsPerPhrase(srcFlags);
        zReads >>= 2;
    }
    if (IsPhrase(dstFlags)) {
        dataWrites /= PixelsPerPhrase(dstFlags);
        zWrites >>= 2;
    }
    const u64 cost = (zReads + dataReads) * (u64)(s64)b->readCost + (zWrites + dataWrites) * (u64)(s64)b->writeCost;
    const f64 riscClock = host->riscClock(host->machine);
    u64 extra = 0;
    if (!(cmd & kBlitCmd_BUSHI) && b->opBusFactor != 0) extra = OpBusCycles(host, b, riscClock, cost);
    return (1.0 / riscClock) * (f64)(cost + extra);
}

}  // namespace

f64 Blit_GetSystemTime(const SJaguarBlitter* b) {
    const SBlitHost* host = b->host;
    const bool pal = host->machineFlags(host->machine) & kBlitHostFlag_Pal;
    const f64 field = pal ? 625 * kHalfLinePal : 525 * kHalfLineNtsc;
    return (f64)host->fieldCounter(host->machine) * field + host->currentTime(host->machine);
}

void Blit_Start(SJaguarBlitter* b) {
    const SBlitHost* host = b->host;

    if (!(host->machineFlags(host->machine) & kBlitHostFlag_NoBlitTiming)) {
        const f64 duration = EstimateDuration(host, b);
        const f64 now = host->currentTime(host->machine);
        switch (b->endTimeMode) {
            case 0: b->endTime = b->endTime > now + duration ? b->endTime : now + duration; break;
            case 1: b->endTime = now + duration; break;
            case 2: b->endTime = b->endTime >= now ? b->endTime + duration : now + duration; break;
            default: break;
        }
    }

    SJaguarBlitCapture* cap = host->blitCapture(host->machine);
    if (cap && cap->begin) {
        if (Blit_GetSystemTime(b) > cap->deadline) {
            if (cap->end) cap->end(host->machine, 1);
            cap->begin = nullptr;
            cap->end = nullptr;
            cap->deadline = 0.0;
        } else {
            cap->begin(host->machine);
        }
    }

    if (!FastCopy(host, b) && !FastFill(host, b)) {
        if (!host->runBlitHook(host->machine, b) && !Blit_RunLineEngine(b) && !Blit_RunGlyphLines(b))
            Blit_RunPixelEngine(b);
    }

    if (cap && cap->end) cap->end(host->machine, 0);
}
