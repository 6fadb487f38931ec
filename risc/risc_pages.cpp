// The memory-mapped register pages of both processors: GPU F02000-F021FF, DSP F1A000-F1A1FF (the rest
// of F1A000-F1AFFF is Jerry's). Registers are 32 bits, big-endian on the bus: lane 0 (address & 3 == 0)
// holds bits 24-31. Byte and word writes replace their lanes and keep the other bytes.
#include "risc/risc_internal.h"

namespace {

inline u32 LaneShift(u32 lane) { return 24 - 8 * lane; }

// The register window shows both banks in their fixed order, whatever bank is current.
u32* WindowRegister(CJaguarRisc* r, u32 offset) {
    const u32 index = (offset >> 2) & 63;
    return index < 32 ? &r->bank0[index] : &r->bank1[index - 32];
}

// ---- GPU ----
u32 GpuRegister(CJaguarRisc* r, u32 address) {
    const u32 offset = (address - kRiscGpuPageBase) & 0x1FC;
    if (offset < 0x100) return *WindowRegister(r, offset);
    switch (offset) {
        case 0x100: return r->ReadFlags();
        case 0x110: return r->pc;
        case 0x114: return r->ReadControl();
        case 0x118: return r->highData;
        case 0x11C: return r->divideRemainder;
        default: return 0;  // the write-only registers and the unassigned rest read 0
    }
}

// bytes: the written bytes at their lanes; mask: 0xFF in every written lane.
void GpuRegisterWrite(CJaguarRisc* r, u32 address, u32 bytes, u32 mask) {
    const u32 offset = (address - kRiscGpuPageBase) & 0x1FC;
    auto merge = [bytes, mask](u32& reg) { reg = (reg & ~mask) | (bytes & mask); };
    if (offset < 0x100) {
        merge(*WindowRegister(r, offset));
        return;
    }
    switch (offset) {
        case 0x100: r->WriteFlags(((r->ReadFlags() & ~mask) | (bytes & mask)) & 0xFFFF); break;
        case 0x104: merge(r->matrixControl); break;
        case 0x108: merge(r->matrixAddress); break;
        case 0x10C: merge(r->endian); break;
        case 0x110: merge(r->pc); break;
        case 0x114: r->WriteControl(bytes & mask, mask); break;
        case 0x118: merge(r->highData); break;
        case 0x11C: merge(r->divideControl); break;
        default: break;
    }
}

bool InGpuPage(u32 address) { return address - kRiscGpuPageBase < 0x200; }

// ---- DSP ----
// Which addresses the DSP answers itself; everything else of F1A000-F1AFFF is Jerry's.
bool DspReads(u32 address) {
    const u32 offset = address - kRiscDspPageBase;
    if (offset < 0x100) return true;
    switch (offset & ~3u) {
        case 0x100: case 0x110: case 0x114: case 0x11C: case 0x120: return true;
        default: return false;
    }
}
bool DspWrites(u32 address) {
    const u32 offset = address - kRiscDspPageBase;
    if (offset < 0x100) return true;
    switch (offset & ~3u) {
        case 0x100: case 0x104: case 0x108: case 0x10C: case 0x110: case 0x114: case 0x118: case 0x11C: return true;
        default: return false;
    }
}

u32 DspRegister(CJaguarRisc* r, u32 address) {
    const u32 offset = (address - kRiscDspPageBase) & ~3u;
    if (offset < 0x100) return *WindowRegister(r, offset);
    switch (offset) {
        case 0x100: return r->ReadFlags();
        case 0x110: return r->pc;
        case 0x114: return r->ReadControl();
        case 0x11C: return r->divideRemainder;
        case 0x120: return static_cast<u32>(static_cast<u64>(r->accumulator) >> 32);
        default: return 0;
    }
}

void DspRegisterWrite(CJaguarRisc* r, u32 address, u32 bytes, u32 mask) {
    const u32 offset = (address - kRiscDspPageBase) & ~3u;
    auto merge = [bytes, mask](u32& reg) { reg = (reg & ~mask) | (bytes & mask); };
    if (offset < 0x100) {
        merge(*WindowRegister(r, offset));
        return;
    }
    switch (offset) {
        case 0x100: r->WriteFlags((r->ReadFlags() & ~mask) | (bytes & mask)); break;
        case 0x104: merge(r->matrixControl); break;
        case 0x108: merge(r->matrixAddress); break;
        case 0x10C: merge(r->endian); break;
        case 0x110: merge(r->pc); break;
        case 0x114: r->WriteControl(bytes & mask, mask); break;
        case 0x118: merge(r->moduloMask); break;
        case 0x11C: merge(r->divideControl); break;
        default: break;
    }
}

// The write of the flags' upper half merged with their current lower half, as the first half of a 32-bit
// write: it writes back Z, C, N, IMASK, the enables of sources 0-4, REGPAGE and bit 15 as they are, clears no
// latch of sources 0-4 and so executes nothing early. What remains of it is the enable of source 5, the latch
// clear of source 5 and the interrupt hold-off of an enable. (The Z, C and N it would normalise are written
// again by the lower half's write before anything reads them.)
void WriteFlagsUpperHalf(CJaguarRisc* r, u32 v) {
    r->flags = (r->flags & ~kRiscFlag_Enable5) | ((v >> 16) & 1) << 29;
    if (r->flags & kRiscFlag_EnableMask) risc::HoldInterrupts(r, 6);
    if (v & (1u << 17)) r->control &= ~kRiscCtrl_Latch5;
    r->SelectBank();  // the bank pointers follow the flags even where they were set without it
}

}  // namespace

// ---- GPU handlers ----
u8 Risc_GpuPageRead8(CJaguarRisc* r, u32 a) {
    if (!InGpuPage(a)) return 0;
    return static_cast<u8>(GpuRegister(r, a) >> LaneShift(a & 3));
}

u16 Risc_GpuPageRead16(CJaguarRisc* r, u32 a) {
    const u32 lane = a & 3;
    // a word in lane 3 takes its second byte from the next register
    if (lane == 3) return static_cast<u16>(Risc_GpuPageRead8(r, a) << 8 | Risc_GpuPageRead8(r, a + 1));
    if (!InGpuPage(a)) return 0;
    return static_cast<u16>(GpuRegister(r, a) >> (16 - 8 * lane));
}

void Risc_GpuPageWrite8(CJaguarRisc* r, u32 a, u8 v) {
    if (!InGpuPage(a)) return;
    const u32 shift = LaneShift(a & 3);
    GpuRegisterWrite(r, a, static_cast<u32>(v) << shift, 0xFFu << shift);
}

void Risc_GpuPageWrite16(CJaguarRisc* r, u32 a, u16 v) {
    const u32 lane = a & 3;
    if (lane == 3) {
        // the word covers lane 3 of this register and lane 0 of the next: two byte writes
        Risc_GpuPageWrite8(r, a, static_cast<u8>(v >> 8));
        Risc_GpuPageWrite8(r, a + 1, static_cast<u8>(v));
        return;
    }
    if (!InGpuPage(a)) return;
    const u32 shift = 16 - 8 * lane;
    GpuRegisterWrite(r, a, static_cast<u32>(v) << shift, 0xFFFFu << shift);
}

// ---- DSP handlers ----
u8 Risc_DspPageRead8(CJaguarRisc* r, u32 a) {
    if (!DspReads(a)) return r->host.jerryRead8(r->machine, a);
    return static_cast<u8>(DspRegister(r, a) >> LaneShift(a & 3));
}

u16 Risc_DspPageRead16(CJaguarRisc* r, u32 a) {
    if (!DspReads(a)) return r->host.jerryRead16(r->machine, a);
    const u32 lane = a & 3;
    if (lane == 3) return static_cast<u16>(Risc_DspPageRead8(r, a) << 8 | Risc_DspPageRead8(r, a + 1));
    return static_cast<u16>(DspRegister(r, a) >> (16 - 8 * lane));
}

u32 Risc_DspPageRead32(CJaguarRisc* r, u32 a) {
    if (!DspReads(a)) return r->host.jerryRead32(r->machine, a);
    // both halves of one of the DSP's own registers, which a read leaves alone: the register once
    if ((a & 3) == 0) [[likely]] return DspRegister(r, a);
    return static_cast<u32>(Risc_DspPageRead16(r, a)) << 16 | Risc_DspPageRead16(r, a + 2);
}

void Risc_DspPageWrite8(CJaguarRisc* r, u32 a, u8 v) {
    if (!DspWrites(a)) {
        r->host.jerryWrite8(r->machine, a, v);
        return;
    }
    const u32 shift = LaneShift(a & 3);
    DspRegisterWrite(r, a, static_cast<u32>(v) << shift, 0xFFu << shift);
}

void Risc_DspPageWrite16(CJaguarRisc* r, u32 a, u16 v) {
    if (!DspWrites(a)) {
        r->host.jerryWrite16(r->machine, a, v);
        return;
    }
    const u32 lane = a & 3;
    if (lane == 3) {
        Risc_DspPageWrite8(r, a, static_cast<u8>(v >> 8));
        Risc_DspPageWrite8(r, a + 1, static_cast<u8>(v));
        return;
    }
    const u32 shift = 16 - 8 * lane;
    DspRegisterWrite(r, a, static_cast<u32>(v) << shift, 0xFFFFu << shift);
}

// A 16-bit write to the upper half of a DAC sample register (F1A148, F1A14C) writes the whole register
// with the sample in its lower half.
void Risc_DspPageWrite16Dac(CJaguarRisc* r, u32 a, u16 v) {
    const u32 even = a & ~1u;
    if (even == 0xF1A148 || even == 0xF1A14C) {
        Risc_DspPageWrite32(r, even, v);
        return;
    }
    Risc_DspPageWrite16(r, a, v);
}

void Risc_DspPageWrite32(CJaguarRisc* r, u32 a, u32 v) {
    if (!DspWrites(a)) {
        r->host.jerryWrite32(r->machine, a, v);
        return;
    }
    DspRegisterWrite(r, a & ~3u, v, 0xFFFFFFFF);
}

// 32-bit writes on the F1A100 page arrive as two word writes, high half first. At a register's base the
// two halves go straight where the word writes would take them: the flags and control registers see each
// half as its own write (the first may change the interrupt state the second meets), every other DSP
// register takes the merged value once, and Jerry gets the two word writes of its register, the high half
// of a DAC register by the DAC path.
void Risc_DspPageWrite32Split(CJaguarRisc* r, u32 a, u32 v) {
    const u32 offset = a - kRiscDspPageBase;
    if ((offset & 3) == 0 && offset - 0x100 < 0x100) [[likely]] {
        switch (offset) {
            case 0x100:
                WriteFlagsUpperHalf(r, v);
                // the lower half merged with the flags as they read now: the upper half's bit 16, nothing above
                r->WriteFlags(v & 0x1FFFF);
                return;
            case 0x114:
                DspRegisterWrite(r, a, v, 0xFFFF0000);
                DspRegisterWrite(r, a, v, 0x0000FFFF);
                return;
            case 0x104: case 0x108: case 0x10C: case 0x110: case 0x118: case 0x11C:
                DspRegisterWrite(r, a, v, 0xFFFFFFFF);
                return;
            default:
                if (r->host.jerryWriteHalves) {
                    r->host.jerryWriteHalves(r->machine, a, v);
                } else if (offset == 0x148 || offset == 0x14C) {
                    r->host.jerryWrite32(r->machine, a, v >> 16);
                    r->host.jerryWrite16(r->machine, a + 2, static_cast<u16>(v));
                } else {
                    r->host.jerryWrite16(r->machine, a, static_cast<u16>(v >> 16));
                    r->host.jerryWrite16(r->machine, a + 2, static_cast<u16>(v));
                }
                return;
        }
    }
    Risc_DspPageWrite16Dac(r, a, static_cast<u16>(v >> 16));
    Risc_DspPageWrite16Dac(r, a + 2, static_cast<u16>(v));
}
