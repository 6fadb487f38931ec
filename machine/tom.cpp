// Tom's registers, reset and page installation.
#include <cstring>

#include "blitter/objproc.h"
#include "machine/bus.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Register block index by (address - F00000) / 2 for F00000-F0005B; -1 where the block has no register.
s32 IndexOfOffset(u32 off) {
    static const s8 kMap[0x5C / 2] = {
        kTom_MEMCON1, kTom_MEMCON2, kTom_HC, kTom_VC, -1, -1, -1, -1,                 // 00-0E
        -1, -1, -1, -1, -1, -1, -1, -1,                                               // 10-1E
        kTom_F00020, kTom_F00022, kTom_F00024, kTom_OBF, kTom_VMODE, kTom_BORD1,      // 20-2A
        kTom_BORD2, kTom_HP, kTom_HBB, kTom_HBE, kTom_HS, kTom_HVS, kTom_HDB1,        // 2C-38
        kTom_HDB2, kTom_HDE, kTom_VP, kTom_VBB, kTom_VBE, kTom_VS, kTom_VDB, kTom_VDE, // 3A-48
        kTom_VEB, kTom_VEE, kTom_VI, -1, -1, kTom_HEQ, kTom_F00056, kTom_BG,          // 4A-58
        kTom_F0005A,                                                                  // 5A
    };
    // Two addresses share each slot, so an odd address finds the register of its word: F00028 and
    // F00029 both give 0x28 / 2 = 20, the slot of VMODE. Offsets at or past 5C must stop here,
    // because the table ends there.
    if (off >= 0x5C) return -1;
    return kMap[off / 2];
}

// Only the registers with a case are answered from live state. The others, VMODE among them, are
// read from the image, while WriteRegWord keeps their written values in regs. An odd address reads
// the word that contains it.
u16 ReadRegWord(CJaguarSystem* sys, u32 a) {
    CJaguarTom& tom = sys->tom;
    const u32 even = a & ~1u;
    switch (even) {
        case 0xF00000: return tom.regs[kTom_MEMCON1];
        case 0xF00002: return tom.regs[kTom_MEMCON2];
        case 0xF00006: return tom.regs[kTom_VC];
        // The horizontal count isn't stored but worked out from the time since the half line
        // began, clamped to one half line and scaled to HP + 1 counts. Bit 0x400 comes from the
        // stored HC. With HP at 844, halfway through gives 845 * 0.5 = 422, or 1446 when that bit
        // is set.
        case 0xF00004: {
            const f64 h = sys->HalfLineUs();
            f64 t = sys->GetCurrentTime() - sys->lineStartTime;
            if (t < 0) t = 0;
            f64 x = t / h;
            if (x > 1) x = 1;
            const u32 hp = tom.regs[kTom_HP];
            const u32 span = hp != 0 ? hp + 1 : (sys->IsPal() ? 851u : 845u);
            return static_cast<u16>((tom.regs[kTom_HC] & 0x400) | static_cast<u32>(span * x));
        }
        case 0xF00050: return static_cast<u16>(sys->ReadTimerCount(sys->pit[0], sys->pit[1], tom.pitBaseTime) >> 16);
        case 0xF00052: return static_cast<u16>(sys->ReadTimerCount(sys->pit[0], sys->pit[1], tom.pitBaseTime));
        case 0xF000E0: return static_cast<u16>(sys->tomIntPending);
        default: return Be16(sys->image + (even & 0xFFFFFF));
    }
}

// A write to either half restarts the whole timer: the queued event is cancelled first, so that
// the old period can't still fire. A zero prescaler leaves the timer stopped, but a zero divider
// counts as 1. Prescaler 9 and divider 265 give 10 * 266 / 26.590906, about 100 microseconds on
// NTSC.
void WritePit(CJaguarSystem* sys, u32 which, u16 value) {
    sys->pit[which] = value;
    sys->events.Cancel(kJagEvent_TomPit);
    if (sys->pit[0] != 0)
        sys->events.Schedule(sys->now + (sys->pit[0] + 1.0) * (sys->pit[1] + 1.0) / sys->BaseClock(),
                             kJagEvent_TomPit, 0);
    sys->tom.pitBaseTime = sys->GetCurrentTime();
}

// Runs after the pending bits have been cleared. If source 0 is still pending and enabled,
// acknowledging another source raises the 68000's interrupt again, provided the compatibility flag
// is set. A write that clears nothing has no such effect.
void AfterInterruptClear(CJaguarSystem* sys, u32 cleared) {
    if (cleared && (sys->flags & kJagSysFlag_ReraiseVideoInt) && (sys->tomIntPending & 1) && (sys->tomIntEnable & 1))
        sys->Raise68KInterrupt();
}

void WriteRegWord(CJaguarSystem* sys, u32 a, u16 value) {
    CJaguarTom& tom = sys->tom;
    if (a == 0xF00050 || a == 0xF00052) {
        WritePit(sys, (a - 0xF00050) / 2, value);
        return;
    }
    // One word does two jobs: bits 0-4 replace the enable mask and bits 8-12 acknowledge pending
    // sources. So 0x0101 leaves only source 0 enabled and clears its pending bit.
    if (a == 0xF000E0) {
        sys->tomIntEnable = value & 0x1F;
        const u32 clear = (value >> 8) & 0x1F;
        sys->tomIntPending &= ~clear;
        AfterInterruptClear(sys, clear);
        return;
    }
    if (a == 0xF000E1 || a == 0xF000E2 || a == 0xF000E3) return;
    // An odd address is never matched to a register here; its word goes to the image bytes
    // instead. Tom_WriteReg8 therefore passes the even address after merging its byte.
    const s32 idx = (a & 1) ? -1 : IndexOfOffset(a - 0xF00000);
    if (idx >= 0) {
        tom.regs[idx] = value;
        if (idx == kTom_OBF) *LinkOp_Flags(sys) &= ~kOpFlag_WaitingGpu;  // the object processor stops waiting
        return;
    }
    PutBe16(sys->image + (a & 0xFFFFFF), value);
}

// CLUT: 256 big-endian entries at F00400 with a mirror at F00600 that every write keeps equal.
u8 ReadClut8(CJaguarSystem* s, u32 a) { return s->image[a & ~0x200u]; }
u16 ReadClut16(CJaguarSystem* s, u32 a) { return Bus_ReadImage16(s, a & ~0x200u); }
u32 ReadClut32(CJaguarSystem* s, u32 a) { return Bus_ReadImage32(s, a & ~0x200u); }
// Both copies are written whichever one is addressed: a byte for F00612 lands at F00412 and
// F00612. The wider writes are built from this one, so they keep the mirror equal too, and reads
// need only the lower copy.
void WriteClut8(CJaguarSystem* s, u32 a, u8 v) {
    s->image[a & ~0x200u] = v;
    s->image[a | 0x200u] = v;
}
void WriteClut16(CJaguarSystem* s, u32 a, u16 v) {
    WriteClut8(s, a, static_cast<u8>(v >> 8));
    WriteClut8(s, a + 1, static_cast<u8>(v));
}
void WriteClut32(CJaguarSystem* s, u32 a, u32 v) {
    WriteClut16(s, a, static_cast<u16>(v >> 16));
    WriteClut16(s, a + 2, static_cast<u16>(v));
}
u8 ReadClutAlias8(CJaguarSystem* s, u32 a) { return ReadClut8(s, a ^ 0x8000); }
u16 ReadClutAlias16(CJaguarSystem* s, u32 a) { return ReadClut16(s, a ^ 0x8000); }
u32 ReadClutAlias32(CJaguarSystem* s, u32 a) { return ReadClut32(s, a ^ 0x8000); }
void WriteClutAlias8(CJaguarSystem* s, u32 a, u8 v) { WriteClut8(s, a ^ 0x8000, v); }
void WriteClutAlias16(CJaguarSystem* s, u32 a, u16 v) { WriteClut16(s, a ^ 0x8000, v); }
void WriteClutAlias32(CJaguarSystem* s, u32 a, u32 v) { WriteClut32(s, a ^ 0x8000, v); }

// Line buffers: F00800-F017FF are image bytes; from F01800 up the window base decides.
inline u32 LineBufAddr(CJaguarSystem* s, u32 a) {
    // Dropping bit 0x8000 first lets the same handlers serve F08800-F09FFF. Then F01810 with the
    // window base at F00800 becomes F00810, and the mask keeps any base inside the 16 MB image.
    a &= ~0x8000u;
    if (a >= 0xF01800) a = static_cast<u32>((a - 0xF01800 + s->tom.lineWindowBase) & 0xFFFFFF);
    return a;
}
u8 ReadLineBuf8(CJaguarSystem* s, u32 a) { return Bus_ReadImage8(s, LineBufAddr(s, a)); }
u16 ReadLineBuf16(CJaguarSystem* s, u32 a) { return Bus_ReadImage16(s, LineBufAddr(s, a)); }
u32 ReadLineBuf32(CJaguarSystem* s, u32 a) { return Bus_ReadImage32(s, LineBufAddr(s, a)); }
void WriteLineBuf8(CJaguarSystem* s, u32 a, u8 v) { Bus_WriteImage8(s, LineBufAddr(s, a), v); }
void WriteLineBuf16(CJaguarSystem* s, u32 a, u16 v) { Bus_WriteImage16(s, LineBufAddr(s, a), v); }
void WriteLineBuf32(CJaguarSystem* s, u32 a, u32 v) { Bus_WriteImage32(s, LineBufAddr(s, a), v); }

// The RISC views of F00000-F000FF: a long write over VMODE/BORD1 is dropped.
u8 RiscReadReg8(CJaguarSystem* s, u32 a) { return Tom_ReadReg8(s, a); }
u16 RiscReadReg16(CJaguarSystem* s, u32 a) { return Tom_ReadReg16(s, a); }
u32 RiscReadReg32(CJaguarSystem* s, u32 a) {
    return static_cast<u32>(Tom_ReadReg16(s, a)) << 16 | Tom_ReadReg16(s, a + 2);
}
void RiscWriteReg8(CJaguarSystem* s, u32 a, u8 v) { Tom_WriteReg8(s, a, v); }
void RiscWriteReg16(CJaguarSystem* s, u32 a, u16 v) { Tom_WriteReg16(s, a, v); }
void RiscWriteReg32(CJaguarSystem* s, u32 a, u32 v) {
    // Only the long form is dropped; word and byte writes to these two registers still go through.
    if ((a & ~1u) == 0xF00028) return;
    // The halves go out as separate writes, high word first. A long write to the timer at F00050
    // therefore restarts it twice, and the second restart uses both new values.
    Tom_WriteReg16(s, a, static_cast<u16>(v >> 16));
    Tom_WriteReg16(s, a + 2, static_cast<u16>(v));
}

}  // namespace

s32 CJaguarTom::RegIndex(u32 address) {
    if (address < 0xF00000) return -1;
    return IndexOfOffset(address - 0xF00000);
}

u16 Tom_ReadReg16(CJaguarSystem* sys, u32 a) { return ReadRegWord(sys, a); }

u8 Tom_ReadReg8(CJaguarSystem* sys, u32 a) {
    // Both byte addresses give the low byte of the pending mask, unlike other registers, where the
    // even address gives the high byte.
    if ((a & ~1u) == 0xF000E0) return static_cast<u8>(sys->tomIntPending);
    const u16 w = ReadRegWord(sys, a);
    return static_cast<u8>((a & 1) ? w : w >> 8);
}

void Tom_WriteReg16(CJaguarSystem* sys, u32 a, u16 value) { WriteRegWord(sys, a, value); }

void Tom_WriteReg8(CJaguarSystem* sys, u32 a, u8 value) {
    if (a == 0xF000E1) {
        sys->tomIntEnable = value & 0x1F;
        return;
    }
    if (a == 0xF000E0) {
        const u32 clear = value & 0x1Fu;
        sys->tomIntPending &= ~clear;
        AfterInterruptClear(sys, clear);
        return;
    }
    if (a == 0xF000E2 || a == 0xF000E3) return;
    const u32 even = a & ~1u;
    u16 old;
    // The untouched half must come from the last written value, not from a read, since reading the
    // timer gives its running count and most registers read from the image. With 0x1234 stored,
    // writing 0x56 to the even address gives 0x5634, to the odd one 0x1256.
    if (even == 0xF00050 || even == 0xF00052) {
        old = sys->pit[(even - 0xF00050) / 2];
    } else {
        const s32 idx = IndexOfOffset(even - 0xF00000);
        if (idx < 0) {
            sys->image[a & 0xFFFFFF] = value;
            return;
        }
        old = sys->tom.regs[idx];
    }
    const u16 w = (a & 1) ? static_cast<u16>((old & 0xFF00) | value) : static_cast<u16>((old & 0x00FF) | value << 8);
    // Going through the word write gives a byte write the same side effects, such as restarting
    // the timer or releasing the object processor on OBF.
    WriteRegWord(sys, even, w);
}

void CJaguarTom::Construct(CJaguarSystem* s) {
    // Reset and InstallPages reach the machine through this pointer, so Construct has to come
    // before them.
    sys = s;
    std::memset(regs, 0, sizeof(regs));
    lineWindowBase = 0xF00800;
    pitBaseTime = 0;
    spare = 0;
}

void CJaguarTom::Reset() {
    // The video standard is read from the system's flags, so the PAL bit must be settled before
    // the reset. The HP values here are one less than the fallback spans ReadRegWord uses when HP
    // is zero.
    const bool pal = sys->IsPal();
    std::memset(regs, 0, sizeof(regs));
    regs[kTom_MEMCON1] = 0x1865;
    regs[kTom_MEMCON2] = 0x35CC;
    regs[kTom_VMODE] = 0x06C1;
    regs[kTom_HP] = pal ? 850 : 844;
    regs[kTom_HBB] = pal ? 1711 : 1713;
    regs[kTom_HBE] = pal ? 158 : 125;
    regs[kTom_HS] = pal ? 1749 : 1741;
    regs[kTom_HVS] = pal ? 601 : 651;
    regs[kTom_HDB1] = regs[kTom_HDB2] = 203;
    regs[kTom_HDE] = 1665;
    regs[kTom_VP] = pal ? 623 : 523;
    regs[kTom_VBB] = pal ? 600 : 500;
    regs[kTom_VBE] = pal ? 34 : 24;
    regs[kTom_VS] = pal ? 618 : 517;
    regs[kTom_VDB] = 38;
    regs[kTom_VDE] = 518;
    regs[kTom_VEB] = 613;
    regs[kTom_VEE] = 6;
    regs[kTom_VI] = 519;
    regs[kTom_HEQ] = 782;
    lineWindowBase = 0xF00800;
    pitBaseTime = 0;
    spare = 0;
    LinkRisc_Reset(sys, 0);
    LinkBlit_Reset(sys);
}

void CJaguarTom::InstallPages() {
    CJaguarSystem* s = sys;
    // Order matters in this method: the register handlers first cover the whole 64 KB, then the
    // narrower ranges replace them. Moving this pair further down would hide the CLUT, line
    // buffers and other blocks behind the register handlers.
    Bus_InstallRead(s, 0xF00000, 0xF0FFFF, Tom_ReadReg8, Tom_ReadReg16, nullptr);
    Bus_InstallWrite(s, 0xF00000, 0xF0FFFF, Tom_WriteReg8, Tom_WriteReg16, nullptr);
    Bus_InstallRead(s, 0xF00400, 0xF007FF, ReadClut8, ReadClut16, ReadClut32);
    Bus_InstallWrite(s, 0xF00400, 0xF007FF, WriteClut8, WriteClut16, WriteClut32);
    Bus_InstallRead(s, 0xF00800, 0xF01FFF, ReadLineBuf8, ReadLineBuf16, ReadLineBuf32);
    Bus_InstallWrite(s, 0xF00800, 0xF01FFF, WriteLineBuf8, WriteLineBuf16, WriteLineBuf32);
    LinkRisc_InstallPages(s, 0);
    LinkBlit_InstallPages(s);
    Bus_InstallRead(s, 0xF03000, 0xF03FFF, Bus_ReadImage8, Bus_ReadImage16, Bus_ReadImage32);
    Bus_InstallWrite(s, 0xF03000, 0xF03FFF, Bus_WriteImage8, Bus_WriteImage16, Bus_WriteImage32);
    Bus_InstallRead(s, 0xF08400, 0xF087FF, ReadClutAlias8, ReadClutAlias16, ReadClutAlias32);
    Bus_InstallWrite(s, 0xF08400, 0xF087FF, WriteClutAlias8, WriteClutAlias16, WriteClutAlias32);
    Bus_InstallRead(s, 0xF08800, 0xF09FFF, ReadLineBuf8, ReadLineBuf16, ReadLineBuf32);
    Bus_InstallWrite(s, 0xF08800, 0xF09FFF, WriteLineBuf8, WriteLineBuf16, WriteLineBuf32);
    Bus_InstallRead(s, 0xF0B000, 0xF0BFFF, Bus_ReadImageAlias8, Bus_ReadImageAlias16, Bus_ReadImageAlias32);
    Bus_InstallWrite(s, 0xF0B000, 0xF0BFFF, Bus_WriteImageAlias8, Bus_WriteImageAlias16, Bus_WriteImageAlias32);
    // Installed last so that the RISC processors get their own long-write rule in the register
    // page, while the other views keep the general handlers.
    for (u32 view : {kBusView_Gpu, kBusView_Dsp}) {
        Bus_InstallReadView(s, view, 0xF00000, 0xF000FF, RiscReadReg8, RiscReadReg16, RiscReadReg32);
        Bus_InstallWriteView(s, view, 0xF00000, 0xF000FF, RiscWriteReg8, RiscWriteReg16, RiscWriteReg32);
    }
}

void CJaguarTom::StateBlock(CStateIo& io) {
    // The order of these calls is the layout of the block: 64 bytes of registers and three 8-byte
    // values make up the 88 of kTomStateSize. The window base is limited to 24 bits, as the image
    // addresses are.
    io.Bytes(regs, sizeof(regs), "Tom registers");
    io.Masked<u64>(lineWindowBase, 0xFFFFFF, "Tom line window");
    io.Range(pitBaseTime, -kStateTimeLimitUs, kStateTimeLimitUs, "Tom timer start time");
    io.Value(spare, "Tom block");
}
