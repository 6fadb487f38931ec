#pragma once
// Tom's blitter: the register block, the register handlers of F02200-F02FFF and the start of a blit.
// A blit runs to completion inside the write of B_CMD's lane 2; only its visible duration (the
// end time that status reads compare against) is spread over emulated time.
#include <array>
#include <cstddef>

#include "core/types.h"

class CJaguarSystem;
struct SJaguarBlitter;
struct SBlitHost;

// The debugger's blit capture. These fields sit in Tom directly before the blitter record.
typedef void (*FnBlitCaptureBegin)(CJaguarSystem* machine);
typedef void (*FnBlitCaptureEnd)(CJaguarSystem* machine, u8 final);
struct SJaguarBlitCapture {
    FnBlitCaptureBegin begin = nullptr;
    FnBlitCaptureEnd end = nullptr;
    f64 deadline = 0.0;  // absolute microseconds, as Blit_GetSystemTime answers
};

// The register block. Integers are host order; A1_BASE .. the write cost (144 bytes) and the OP bus
// factor .. reserved (16 bytes) are saved raw by the machine's save state.
struct SJaguarBlitter {
    const SBlitHost* host;  // the machine around the blitter
    u32 A1_BASE;    // F02200
    u32 A1_FLAGS;   // F02204
    u32 A1_CLIP;    // F02208
    u32 A1_PIXEL;   // F0220C  Y integer 31-16, X integer 15-0
    u32 A1_STEP;    // F02210
    u32 A1_FSTEP;   // F02214
    u32 A1_FPIXEL;  // F02218  Y fraction 31-16, X fraction 15-0
    u32 A1_INC;     // F0221C
    u32 A1_FINC;    // F02220
    u32 A2_BASE;    // F02224
    u32 A2_FLAGS;   // F02228
    u32 A2_MASK;    // F0222C
    u32 A2_PIXEL;   // F02230
    u32 A2_STEP;    // F02234
    u32 B_CMD;      // F02238 (status on read)
    u32 B_COUNT;    // F0223C  lines 31-16, pixels per line 15-0
    u64 B_SRCD;     // F02240: word at F02240 is bits 0-31, word at F02244 bits 32-63
    u64 B_DSTD;     // F02248
    u64 B_DSTZ;     // F02250
    u64 B_SRCZ1;    // F02258
    u64 B_SRCZ2;    // F02260
    u64 B_PATD;     // F02268
    u32 B_IINC;     // F02270
    u32 B_ZINC;     // F02274
    u32 B_STOP;     // F02278
    u32 stopped;    // bit 0 is reported as status bit 1
    f64 endTime;    // microseconds from the field start at which the last blit is over; 0 = idle
    s32 readCost;   // cycles per data or Z read in the duration estimate
    s32 writeCost;  // cycles per data or Z write
    s32 opBusFactor;  // cycles per displayed pixel the object processor takes per half-line
    s32 endTimeMode;  // 0 max, 1 replace, 2 queue, other values leave the end time alone
    u64 reserved;
};

// Byte counts of the two raw save-state blocks, starting at A1_BASE and at opBusFactor.
constexpr u32 kBlitStateBytes = 144;
constexpr u32 kBlitStateExtraBytes = 16;
static_assert(offsetof(SJaguarBlitter, opBusFactor) - offsetof(SJaguarBlitter, A1_BASE) == kBlitStateBytes,
              "raw save-state block layout");
static_assert(sizeof(SJaguarBlitter) - offsetof(SJaguarBlitter, opBusFactor) == kBlitStateExtraBytes,
              "raw save-state block layout");

// B_CMD bits.
enum : u32 {
    kBlitCmd_SRCEN = 1u << 0,
    kBlitCmd_SRCENZ = 1u << 1,
    kBlitCmd_SRCENX = 1u << 2,
    kBlitCmd_DSTEN = 1u << 3,
    kBlitCmd_DSTENZ = 1u << 4,
    kBlitCmd_DSTWRZ = 1u << 5,
    kBlitCmd_CLIP_A1 = 1u << 6,
    kBlitCmd_UPDA1F = 1u << 8,
    kBlitCmd_UPDA1 = 1u << 9,
    kBlitCmd_UPDA2 = 1u << 10,
    kBlitCmd_DSTA2 = 1u << 11,
    kBlitCmd_GOURD = 1u << 12,
    kBlitCmd_ZBUFF = 1u << 13,
    kBlitCmd_TOPBEN = 1u << 14,
    kBlitCmd_TOPNEN = 1u << 15,
    kBlitCmd_PATDSEL = 1u << 16,
    kBlitCmd_ADDDSEL = 1u << 17,
    kBlitCmd_ZMODELT = 1u << 18,
    kBlitCmd_ZMODEEQ = 1u << 19,
    kBlitCmd_ZMODEGT = 1u << 20,
    kBlitCmd_LFU_NAN = 1u << 21,
    kBlitCmd_LFU_NA = 1u << 22,
    kBlitCmd_LFU_AN = 1u << 23,
    kBlitCmd_LFU_A = 1u << 24,
    kBlitCmd_CMPDST = 1u << 25,
    kBlitCmd_BCOMPEN = 1u << 26,
    kBlitCmd_DCOMPEN = 1u << 27,
    kBlitCmd_BKGWREN = 1u << 28,
    kBlitCmd_BUSHI = 1u << 29,
    kBlitCmd_SRCSHADE = 1u << 30,
};

// A1_FLAGS / A2_FLAGS fields.
inline u32 Blit_FlagPitch(u32 f) { return f & 3; }
inline u32 Blit_FlagPsize(u32 f) { return (f >> 3) & 7; }
inline u32 Blit_FlagZofs(u32 f) { return (f >> 6) & 7; }
inline u32 Blit_FlagXadd(u32 f) { return (f >> 16) & 3; }
enum : u32 {
    kBlitFlag_MASK = 1u << 15,
    kBlitFlag_YADD = 1u << 18,
    kBlitFlag_XS = 1u << 19,
    kBlitFlag_YS = 1u << 20,
};
// Width of a window in pixels from its 6-bit float WIDTH field (bits 9-14).
inline u32 Blit_WindowWidth(u32 flags) {
    const u32 m = (flags >> 9) & 3, e = (flags >> 11) & 15;
    return ((4 + m) << e) >> 2;
}
// Window 1's line step, 16.16 in both axes: the integer step with UPDA1, the fraction too with UPDA1F.
inline void Blit_LineStep1(const SJaguarBlitter* r, u32 cmd, u32& sx1, u32& sy1) {
    sx1 = sy1 = 0;
    if (cmd & (kBlitCmd_UPDA1 | kBlitCmd_UPDA1F)) {
        sx1 = r->A1_STEP << 16;
        sy1 = r->A1_STEP & 0xFFFF0000;
        if (cmd & kBlitCmd_UPDA1F) {
            sx1 |= r->A1_FSTEP & 0xFFFF;
            sy1 |= r->A1_FSTEP >> 16;
        }
    }
}
// Bytes from one phrase of a window to the next, by PITCH.
constexpr u32 kBlitPhrasePitch[4] = {8, 16, 32, 24};

// One mode-specialised pixel engine: runs the whole blit that regs describes.
typedef void (*FnBlitPixelEngine)(SJaguarBlitter* regs);
extern const std::array<FnBlitPixelEngine, 4096> kBlitPixelLoops;
// 12-bit mode key: DSTA2, both depths clamped to 5, both phrase modes, GOURD, ZBUFF, BCOMPEN.
u32 Blit_LoopKey(const SJaguarBlitter* regs);
// The general engine for regs without any fast path or blit hook (the entry of kBlitPixelLoops).
void Blit_RunPixelEngine(SJaguarBlitter* regs);
u32 Blit_MapBaseAddress(u32 base);

// Register handlers for the pages F02200-F02FFF (no 32-bit handlers: a 32-bit access is two
// 16-bit accesses, high half first).
u8 Blit_ReadReg8(SJaguarBlitter* regs, u32 address);
u16 Blit_ReadReg16(SJaguarBlitter* regs, u32 address);
void Blit_WriteReg8(SJaguarBlitter* regs, u32 address, u8 value);
void Blit_WriteReg16(SJaguarBlitter* regs, u32 address, u16 value);

// Lane 0 is bits 56-63, lane 7 bits 0-7.
void Blit_SetPhraseByte(u64* reg, u8 value, u32 lane);
// The split intensity (B_I3..B_I0) and Z (B_Z3..B_Z0) registers; n = 0 for B_I3/B_Z3 .. 3 for B_I0/B_Z0.
void Blit_SetIntensityByte(SJaguarBlitter* regs, u32 n, u8 value, u32 lane);
void Blit_SetZByte(SJaguarBlitter* regs, u32 n, u8 value, u32 lane);

// The start sequence: duration estimate, blit capture, fast copy, fast fill, blit hook or engine.
void Blit_Start(SJaguarBlitter* regs);
// The status register value (big-endian 32-bit) as a read at this moment sees it, with the
// status-poll skip applied.
u32 Blit_ReadStatus(SJaguarBlitter* regs);
// The status bits of an idle blitter (bit 1 is added while it is stopped).
constexpr u32 kBlitStatusIdle = 0x805;
// The status at `now` of a read in which no poll is skipped: idle once the blit has ended, the stopped
// bit either way.
inline u32 Blit_PlainStatus(const SJaguarBlitter* b, f64 now) {
    const u32 stoppedBit = (b->stopped & 1) << 1;
    return b->endTime <= now ? kBlitStatusIdle | stoppedBit : stoppedBit;
}
// The cycles at `clockMHz` from `now` to the blit's end, as the status-poll skip counts them.
inline u32 Blit_PollCycles(const SJaguarBlitter* b, f64 now, f64 clockMHz) {
    return static_cast<u32>(static_cast<s64>((b->endTime - now) * clockMHz + 0.5));
}
// The cycles a recognised status-polling loop skips at `clockMHz`, with `remaining` cycles of its slice
// left at time `now`: to the blit's end, which then counts as reached (*reached true, endTime cleared), or
// else the whole rest of the slice.
inline u32 Blit_PollSkip(SJaguarBlitter* b, f64 now, f64 clockMHz, u32 remaining, bool* reached) {
    const u32 needed = Blit_PollCycles(b, now, clockMHz);
    *reached = needed <= remaining;
    if (!*reached) return remaining;
    b->endTime = 0.0;
    return needed;
}
// Absolute emulated time in microseconds (fields x field length + time in the field).
f64 Blit_GetSystemTime(const SJaguarBlitter* regs);
// Address span of the blit the registers describe, for the debugger's blit capture. The source
// values stay 0xFFFFFFFF unless SRCEN or SRCENX is set.
void Blit_GetAddressRange(u32* srcFirst, u32* srcLast, u32* dstFirst, u32* dstLast, const SJaguarBlitter* regs);

// Tom's reset of the blitter: registers through the end time cleared, costs 5/5, OP bus factor 0,
// end-time mode 0, reserved 0. The host pointer is kept.
void Blit_Reset(SJaguarBlitter* regs);
