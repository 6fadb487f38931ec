// The blitter's register pages F02200-F02FFF: byte-lane merges into the register block, the split
// intensity and Z registers, and the status register with the status-poll skip.
#include <cstddef>
#include <cstring>

#include "blitter/blitter.h"
#include "blitter/blitter_host.h"

namespace {

constexpr u32 kBlitBase = 0xF02200;

// The sixteen 32-bit registers F02200-F0223C in address order, then the six phrase registers F02240-F0226F
// and the three registers F02270-F0227B, as offsets in the record (one table lookup per byte stored).
constexpr u16 kReg32Offsets[16] = {
    offsetof(SJaguarBlitter, A1_BASE),  offsetof(SJaguarBlitter, A1_FLAGS), offsetof(SJaguarBlitter, A1_CLIP),
    offsetof(SJaguarBlitter, A1_PIXEL), offsetof(SJaguarBlitter, A1_STEP),  offsetof(SJaguarBlitter, A1_FSTEP),
    offsetof(SJaguarBlitter, A1_FPIXEL), offsetof(SJaguarBlitter, A1_INC),  offsetof(SJaguarBlitter, A1_FINC),
    offsetof(SJaguarBlitter, A2_BASE),  offsetof(SJaguarBlitter, A2_FLAGS), offsetof(SJaguarBlitter, A2_MASK),
    offsetof(SJaguarBlitter, A2_PIXEL), offsetof(SJaguarBlitter, A2_STEP),  offsetof(SJaguarBlitter, B_CMD),
    offsetof(SJaguarBlitter, B_COUNT)};
constexpr u16 kReg64Offsets[6] = {offsetof(SJaguarBlitter, B_SRCD),  offsetof(SJaguarBlitter, B_DSTD),
                                  offsetof(SJaguarBlitter, B_DSTZ),  offsetof(SJaguarBlitter, B_SRCZ1),
                                  offsetof(SJaguarBlitter, B_SRCZ2), offsetof(SJaguarBlitter, B_PATD)};
constexpr u16 kRegTailOffsets[3] = {offsetof(SJaguarBlitter, B_IINC), offsetof(SJaguarBlitter, B_ZINC),
                                    offsetof(SJaguarBlitter, B_STOP)};

inline u32* Reg32(SJaguarBlitter* b, u32 index) {
    return reinterpret_cast<u32*>(reinterpret_cast<u8*>(b) + kReg32Offsets[index]);
}
inline u64* Reg64(SJaguarBlitter* b, u32 index) {
    return reinterpret_cast<u64*>(reinterpret_cast<u8*>(b) + kReg64Offsets[index]);
}
inline u32* RegTail(SJaguarBlitter* b, u32 index) {
    return reinterpret_cast<u32*>(reinterpret_cast<u8*>(b) + kRegTailOffsets[index]);
}

inline void MergeByte(u32* reg, u8 value, u32 lane) {
    const u32 shift = 24 - 8 * lane;
    *reg = (*reg & ~(0xFFu << shift)) | (u32)value << shift;
}

inline void SetBits8(u64* reg, u32 shift, u8 value) { *reg = (*reg & ~(0xFFull << shift)) | (u64)value << shift; }

// Stores one byte. Answers true when it was lane 2 of B_CMD, the byte that starts a blit.
inline bool StoreByte(SJaguarBlitter* b, u32 address, u8 value) {
    const u32 off = address - kBlitBase;
    const u32 lane = address & 3;
    if (off < 0x40) {
        const u32 index = off >> 2;
        u32* reg = Reg32(b, index);
        MergeByte(reg, value, lane);
        // A base whose top byte reads 0x80 is stored with the top byte cleared.
        if ((index == 0 || index == 9) && (*reg >> 24) == 0x80) *reg &= 0x00FFFFFF;
        return index == 14 && lane == 2;
    }
    if (off < 0x70) {
        const u32 k = off & 7;
        Blit_SetPhraseByte(Reg64(b, (off - 0x40) >> 3), value, k ^ 4);
        return false;
    }
    if (off < 0x7C) {
        MergeByte(RegTail(b, (off - 0x70) >> 2), value, lane);
        return false;
    }
    if (off < 0x8C) {
        Blit_SetIntensityByte(b, (off - 0x7C) >> 2, value, lane);
        return false;
    }
    if (off < 0x9C) {
        Blit_SetZByte(b, (off - 0x8C) >> 2, value, lane);
        return false;
    }
    return false;
}

}  // namespace

void Blit_SetPhraseByte(u64* reg, u8 value, u32 lane) { SetBits8(reg, (7 - (lane & 7)) * 8, value); }

void Blit_SetIntensityByte(SJaguarBlitter* regs, u32 n, u8 value, u32 lane) {
    const u32 s = 16 * (n & 3);
    switch (lane & 3) {
        case 1: SetBits8(&regs->B_PATD, s, value); break;
        case 2: SetBits8(&regs->B_SRCD, s + 8, value); break;
        case 3: SetBits8(&regs->B_SRCD, s, value); break;
        default: break;  // the top byte of an intensity register has no storage
    }
}

void Blit_SetZByte(SJaguarBlitter* regs, u32 n, u8 value, u32 lane) {
    const u32 s = 16 * (n & 3);
    switch (lane & 3) {
        case 0: SetBits8(&regs->B_SRCZ1, s + 8, value); break;
        case 1: SetBits8(&regs->B_SRCZ1, s, value); break;
        case 2: SetBits8(&regs->B_SRCZ2, s + 8, value); break;
        default: SetBits8(&regs->B_SRCZ2, s, value); break;
    }
}

u32 Blit_ReadStatus(SJaguarBlitter* b) {
    const SBlitHost* host = b->host;
    const u32 stoppedBit = (b->stopped & 1) << 1;
    const u32 idle = kBlitStatusIdle | stoppedBit;
    const f64 now = host->currentTime(host->machine);
    if (b->endTime <= now) return idle;

    u32 pc = 0, cycle = 0, target = 0;
    if (host->gpuRunSlice(host->machine, &pc, &cycle, &target)) {
        // A recognised GPU polling loop jumps to the blit's end, or to the end of its slice.
        if (host->matchGpuStatusPoll(host->machine, pc - 2)) {
            bool reached;
            const f64 clock = host->riscClock(host->machine);
            host->gpuSetCycle(host->machine, cycle + Blit_PollSkip(b, now, clock, target - cycle, &reached));
            if (reached) return idle;
        }
        return stoppedBit;
    }
    if (host->m68kExecuting(host->machine) && host->matchM68KStatusPoll(host->machine, host->m68kPc(host->machine))) {
        const s32 remaining = host->m68kRemainingCycles(host->machine);
        if (remaining < 0) {
            host->m68kSetRemainingCycles(host->machine, 0);
            return stoppedBit;
        }
        bool reached;
        const f64 clock = host->m68kClock(host->machine);
        const u32 skipped = Blit_PollSkip(b, now, clock, static_cast<u32>(remaining), &reached);
        host->m68kSetRemainingCycles(host->machine, remaining - static_cast<s32>(skipped));
        if (reached) return idle;
    }
    return stoppedBit;
}

u8 Blit_ReadReg8(SJaguarBlitter* b, u32 address) {
    address &= 0xFFFFFF;
    const u32 lane = address & 3;
    const u32 word = address & ~3u;
    u32 value;
    switch (word) {
        case 0xF02204:
        case 0xF0220C: value = b->A1_PIXEL; break;
        case 0xF02218: value = b->A1_FPIXEL; break;
        case 0xF0222C:
        case 0xF02230: value = b->A2_PIXEL; break;
        case 0xF02238: value = Blit_ReadStatus(b); break;
        default: return b->host->image(b->host->machine)[address];
    }
    return (u8)(value >> (24 - 8 * lane));
}

u16 Blit_ReadReg16(SJaguarBlitter* b, u32 address) {
    address &= 0xFFFFFE;
    const u32 word = address & ~3u;
    if (word == 0xF02238) {
        // One status evaluation for both bytes: the poll skip must not run twice.
        const u32 status = Blit_ReadStatus(b);
        return (u16)(address & 2 ? status : status >> 16);
    }
    return (u16)(Blit_ReadReg8(b, address) << 8 | Blit_ReadReg8(b, address + 1));
}

void Blit_WriteReg8(SJaguarBlitter* b, u32 address, u8 value) {
    address &= 0xFFFFFF;
    if (address < kBlitBase || address >= kBlitBase + 0x9C) return;
    if (StoreByte(b, address, value)) Blit_Start(b);
}

void Blit_WriteReg16(SJaguarBlitter* b, u32 address, u16 value) {
    address &= 0xFFFFFE;
    if (address < kBlitBase || address >= kBlitBase + 0x9C) return;
    const u32 off = address - kBlitBase;
    if (off < 0x40) {
        // A half of one of the 32-bit registers, merged at once: the base rule after the second byte gives
        // what it gives after each of the two, and only the half at F0223A starts a blit.
        const u32 index = off >> 2;
        u32* reg = Reg32(b, index);
        const u32 shift = (address & 2) ? 0 : 16;
        *reg = (*reg & ~(0xFFFFu << shift)) | (u32)value << shift;
        if ((index == 0 || index == 9) && (*reg >> 24) == 0x80) *reg &= 0x00FFFFFF;
        if (index == 14 && (address & 2)) Blit_Start(b);
        return;
    }
    // Both bytes are stored before a blit starts, so a 16-bit write of F0223A runs with its own low byte.
    const bool hi = StoreByte(b, address, (u8)(value >> 8));
    const bool lo = StoreByte(b, address + 1, (u8)value);
    if (hi || lo) Blit_Start(b);
}

void Blit_Reset(SJaguarBlitter* regs) {
    const SBlitHost* const host = regs->host;
    std::memset(&regs->A1_BASE, 0, offsetof(SJaguarBlitter, readCost) - offsetof(SJaguarBlitter, A1_BASE));
    regs->host = host;
    regs->readCost = 5;
    regs->writeCost = 5;
    regs->opBusFactor = 0;
    regs->endTimeMode = 0;
    regs->reserved = 0;
}
