/*
 * Carries 1-, 2- and 4-byte reads and writes over a 24-bit, big-endian address space. An access is
 * clamped into the space, tested against per-byte breakpoint flags, then routed by address: below
 * kBusIoBase it uses the memory image directly, from there up it calls the page handler installed
 * for the chosen view. The Masked and Main calls use view 0; the Main writes also nudge a RISC
 * processor polling that address. Bus_InstallDefaultPages must fill the tables before accesses
 * reach the handler range, because the 8- and 16-bit handlers are called without a null test.
 */
#include "machine/bus.h"

#include <cinttypes>
#include <cstdio>

#include "core/log.h"
#include "machine/debug_iface.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

enum : u32 { kBpRead = 2, kBpWrite = 4 };

// Stops in the debugger when an enabled breakpoint covers the access (address already masked).
template <u32 N>
inline void BreakpointTest(CJaguarSystem* sys, u32 a, u32 flag) {
    // Covers all N bytes, so a 4-byte read at 0x1000 also stops for a flag on 0x1003. The address
    // must already be clamped so that a + N stays within the space.
    const u8* bp = sys->breakpointFlags + a;
    u8 any = 0;
    for (u32 i = 0; i < N; i++) any |= bp[i];
    if (!(any & flag)) [[likely]]
        return;
    Dbg_StopOnMemBreakpoint(sys, a, N, flag != kBpRead);
}

void ReportStraddle(CJaguarSystem* sys, bool write, u32 a, u32 end) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s straddles regions: %08X -> %08X", write ? "Write" : "Read", a, end);
    sys->debugServer->Print(text);
}

template <u32 N>
inline u32 MaskedAddress(u32 a) {
    a &= 0xFFFFFF;
    // Clamps instead of wrapping: a 4-byte access at 0xFFFFFE moves down to 0xFFFFFC, so its last
    // byte is still inside the space.
    const u32 top = 0x1000000 - N;
    return a > top ? top : a;
}

template <u32 N>
inline u32 ReadBytes(const u8* img, u32 a, u32 mask) {
    // The first byte ends up highest: bytes 12 34 give 0x1234.
    u32 v = 0;
    for (u32 i = 0; i < N; i++) v = (v << 8) | img[(a + i) & mask];
    return v;
}
template <u32 N>
inline void WriteBytes(u8* img, u32 a, u32 mask, u32 v) {
    for (u32 i = 0; i < N; i++) img[(a + i) & mask] = static_cast<u8>(v >> (8 * (N - 1 - i)));
}

template <u32 N>
u32 ViewRead(CJaguarSystem* sys, u32 view, u32 a) {
    // The sum is 64-bit because a 32-bit one would wrap: 0xFFFFFFFF + 4 would give 3 and skip the
    // masking.
    if (static_cast<u64>(a) + N > 0x1000000) a = MaskedAddress<N>(a);
    BreakpointTest<N>(sys, a, kBpRead);
    const u32 end = a + N;
    // The end is exclusive, so a long at 0x7FFFFC still counts. The mask repeats DRAM through
    // these 8 MB and needs kDramSize to be a power of two.
    if (end <= 0x800000) return ReadBytes<N>(sys->image, a, kDramSize - 1);
    if (end <= kBusIoBase) return ReadBytes<N>(sys->image, a, 0xFFFFFF);
    if (a < kBusIoBase) {
        ReportStraddle(sys, false, a, end);
        return 0;
    }
    const SJaguarBusReadPage* pages = sys->readViews[view];
    if constexpr (N == 1) {
        return pages[Bus_PageOf(a)].read8(sys, a);
    } else if constexpr (N == 2) {
        return pages[Bus_PageOf(a)].read16(sys, a);
    } else {
        const SJaguarBusReadPage& p = pages[Bus_PageOf(a)];
        // A null read32 means longs are served by 16-bit reads; the second half looks up its own
        // page because a + 2 may lie in the next one.
        if (p.read32) return p.read32(sys, a);
        // Two halves, the low half first.
        const u32 lo = pages[Bus_PageOf(a + 2)].read16(sys, a + 2);
        const u32 hi = p.read16(sys, a);
        return hi << 16 | lo;
    }
}

template <u32 N>
void ViewWrite(CJaguarSystem* sys, u32 view, u32 a, u32 v) {
    if (static_cast<u64>(a) + N > 0x1000000) a = MaskedAddress<N>(a);
    // Tested before anything is stored, and before the ROM case, so a breakpoint on a ROM address
    // stops although the write is dropped.
    BreakpointTest<N>(sys, a, kBpWrite);
    const u32 end = a + N;
    if (end <= 0x800000) {
        WriteBytes<N>(sys->image, a, kDramSize - 1, v);
        return;
    }
    if (end <= kBusIoBase) return;  // cartridge ROM
    if (a < kBusIoBase) {
        ReportStraddle(sys, true, a, end);
        return;
    }
    const SJaguarBusWritePage* pages = sys->writeViews[view];
    if constexpr (N == 1) {
        pages[Bus_PageOf(a)].write8(sys, a, static_cast<u8>(v));
    } else if constexpr (N == 2) {
        pages[Bus_PageOf(a)].write16(sys, a, static_cast<u16>(v));
    } else {
        const SJaguarBusWritePage& p = pages[Bus_PageOf(a)];
        if (p.write32) {
            p.write32(sys, a, v);
        } else {
            // High half first, the reverse of the read: 0x12345678 sends 0x1234 to a, then 0x5678
            // to a + 2. Handlers with side effects can see this order.
            p.write16(sys, a, static_cast<u16>(v >> 16));
            pages[Bus_PageOf(a + 2)].write16(sys, a + 2, static_cast<u16>(v));
        }
    }
}

// A main-bus write to the address a running RISC processor polls wakes it a little early.
void PollNudge(CJaguarSystem* sys, u32 a) {
    for (u32 id = 0; id < 2; id++) {
        const u32 flag = id == 0 ? kJagSysFlag_GpuPollNudge : kJagSysFlag_DspPollNudge;
        // Only the exact start address counts; bytes further into a wider write do not match.
        if (!(sys->flags & flag) || !LinkRisc_Running(sys, id) || LinkRisc_PolledAddress(sys, id) != a) continue;
        LinkRisc_GrantCycles(sys, id, 16);
        if (Link68K_IsExecuting(sys) && Link68K_CyclesLeft(sys) > 0) Link68K_EndSlice(sys);
        // At most one processor is nudged per write, and the GPU is asked first.
        return;
    }
}

}  // namespace

u8 Bus_Read8Masked(CJaguarSystem* sys, u32 a) { return static_cast<u8>(ViewRead<1>(sys, 0, a)); }
u16 Bus_Read16Masked(CJaguarSystem* sys, u32 a) { return static_cast<u16>(ViewRead<2>(sys, 0, a)); }
u32 Bus_Read32Masked(CJaguarSystem* sys, u32 a) { return ViewRead<4>(sys, 0, a); }
void Bus_Write8Masked(CJaguarSystem* sys, u32 a, u8 v) { ViewWrite<1>(sys, 0, a, v); }
void Bus_Write16Masked(CJaguarSystem* sys, u32 a, u16 v) { ViewWrite<2>(sys, 0, a, v); }
void Bus_Write32Masked(CJaguarSystem* sys, u32 a, u32 v) { ViewWrite<4>(sys, 0, a, v); }

u8 Bus_ViewRead8(CJaguarSystem* sys, u32 view, u32 a) { return static_cast<u8>(ViewRead<1>(sys, view, a)); }
u16 Bus_ViewRead16(CJaguarSystem* sys, u32 view, u32 a) { return static_cast<u16>(ViewRead<2>(sys, view, a)); }
u32 Bus_ViewRead32(CJaguarSystem* sys, u32 view, u32 a) { return ViewRead<4>(sys, view, a); }
void Bus_ViewWrite8(CJaguarSystem* sys, u32 view, u32 a, u8 v) { ViewWrite<1>(sys, view, a, v); }
void Bus_ViewWrite16(CJaguarSystem* sys, u32 view, u32 a, u16 v) { ViewWrite<2>(sys, view, a, v); }
void Bus_ViewWrite32(CJaguarSystem* sys, u32 view, u32 a, u32 v) { ViewWrite<4>(sys, view, a, v); }

u8 Bus_MainRead8(CJaguarSystem* sys, u32 a) { return static_cast<u8>(ViewRead<1>(sys, 0, a)); }
u16 Bus_MainRead16(CJaguarSystem* sys, u32 a) { return static_cast<u16>(ViewRead<2>(sys, 0, a)); }
u32 Bus_MainRead32(CJaguarSystem* sys, u32 a) { return ViewRead<4>(sys, 0, a); }

void Bus_MainWrite8(CJaguarSystem* sys, u32 a, u8 v) {
    // The store comes first so that the woken processor finds the new value.
    ViewWrite<1>(sys, 0, a, v);
    PollNudge(sys, a);
}
void Bus_MainWrite16(CJaguarSystem* sys, u32 a, u16 v) {
    ViewWrite<2>(sys, 0, a, v);
    PollNudge(sys, a);
}
void Bus_MainWrite32(CJaguarSystem* sys, u32 a, u32 v) {
    // Without prefetch emulation a long write over the instruction being run would corrupt it.
    if (a == sys->m68kCpu.Pc()) {
        // The write is dropped before ViewWrite, so neither the breakpoint test nor the nudge
        // happens.
        Log_Print(kLogLevel_Info, "Error: Writing to PC address (%08X) without prefetch emulation enabled.\n", a);
        return;
    }
    ViewWrite<4>(sys, 0, a, v);
    PollNudge(sys, a);
}


// ---- Page handlers ----

u8 Bus_ReadImage8(CJaguarSystem* sys, u32 a) { return sys->image[a & 0xFFFFFF]; }
u16 Bus_ReadImage16(CJaguarSystem* sys, u32 a) { return static_cast<u16>(ReadBytes<2>(sys->image, a, 0xFFFFFF)); }
u32 Bus_ReadImage32(CJaguarSystem* sys, u32 a) { return ReadBytes<4>(sys->image, a, 0xFFFFFF); }
void Bus_WriteImage8(CJaguarSystem* sys, u32 a, u8 v) { sys->image[a & 0xFFFFFF] = v; }
void Bus_WriteImage16(CJaguarSystem* sys, u32 a, u16 v) { WriteBytes<2>(sys->image, a, 0xFFFFFF, v); }
void Bus_WriteImage32(CJaguarSystem* sys, u32 a, u32 v) { WriteBytes<4>(sys->image, a, 0xFFFFFF, v); }
// Flipping bit 15 swaps the two 32 KB halves of a 64 KB block: 0xF03000 reads 0xF0B000, and the
// other way round.
u8 Bus_ReadImageAlias8(CJaguarSystem* sys, u32 a) { return Bus_ReadImage8(sys, a ^ 0x8000); }
u16 Bus_ReadImageAlias16(CJaguarSystem* sys, u32 a) { return Bus_ReadImage16(sys, a ^ 0x8000); }
u32 Bus_ReadImageAlias32(CJaguarSystem* sys, u32 a) { return Bus_ReadImage32(sys, a ^ 0x8000); }
void Bus_WriteImageAlias8(CJaguarSystem* sys, u32 a, u8 v) { Bus_WriteImage8(sys, a ^ 0x8000, v); }
void Bus_WriteImageAlias16(CJaguarSystem* sys, u32 a, u16 v) { Bus_WriteImage16(sys, a ^ 0x8000, v); }
void Bus_WriteImageAlias32(CJaguarSystem* sys, u32 a, u32 v) { Bus_WriteImage32(sys, a ^ 0x8000, v); }
// All bits set stands for a bus nobody drives; a long, read as two halves, gives 0xFFFFFFFF.
u8 Bus_ReadOpen8(CJaguarSystem*, u32) { return 0xFF; }
u16 Bus_ReadOpen16(CJaguarSystem*, u32) { return 0xFFFF; }
u8 Bus_ReadZero8(CJaguarSystem*, u32) { return 0; }
u16 Bus_ReadZero16(CJaguarSystem*, u32) { return 0; }
void Bus_IgnoreWrite8(CJaguarSystem*, u32, u8) {}
void Bus_IgnoreWrite16(CJaguarSystem*, u32, u16) {}
void Bus_IgnoreWrite32(CJaguarSystem*, u32, u32) {}

namespace {
// The end is inclusive. Addresses below kBusIoBase have no page of their own and give page 0, so
// even a range wholly below it touches page 0.
void PageRange(u32 start, u32 end, u32* first, u32* last) {
    *first = start < kBusIoBase ? 0 : Bus_PageOf(start);
    *last = end < kBusIoBase ? 0 : Bus_PageOf(end);
    if (*last >= kBusPageCount) *last = kBusPageCount - 1;
}
}  // namespace

void Bus_InstallReadView(CJaguarSystem* sys, u32 view, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16,
                         FnBusRead32 r32) {
    u32 first, last;
    PageRange(start, end, &first, &last);
    // Replaces whole pages, even where the range covers only part of one. r32 may be null; r8 and
    // r16 may not.
    for (u32 p = first; p <= last; p++) sys->readViews[view][p] = SJaguarBusReadPage{r8, r16, r32};
}
void Bus_InstallWriteView(CJaguarSystem* sys, u32 view, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16,
                          FnBusWrite32 w32) {
    u32 first, last;
    PageRange(start, end, &first, &last);
    for (u32 p = first; p <= last; p++) sys->writeViews[view][p] = SJaguarBusWritePage{w8, w16, w32};
}
void Bus_InstallRead(CJaguarSystem* sys, u32 start, u32 end, FnBusRead8 r8, FnBusRead16 r16, FnBusRead32 r32) {
    for (u32 v = 0; v < kBusViewCount; v++) Bus_InstallReadView(sys, v, start, end, r8, r16, r32);
}
void Bus_InstallWrite(CJaguarSystem* sys, u32 start, u32 end, FnBusWrite8 w8, FnBusWrite16 w16, FnBusWrite32 w32) {
    for (u32 v = 0; v < kBusViewCount; v++) Bus_InstallWriteView(sys, v, start, end, w8, w16, w32);
}

// Later installs overwrite earlier ones, so the order here runs from general to special, and
// device handlers must be installed after this call.
void Bus_InstallDefaultPages(CJaguarSystem* sys) {
    Bus_InstallRead(sys, kBusIoBase, 0xFFFFFF, Bus_ReadZero8, Bus_ReadZero16, nullptr);
    Bus_InstallWrite(sys, kBusIoBase, 0xFFFFFF, Bus_IgnoreWrite8, Bus_IgnoreWrite16, nullptr);
    // The boot ROM window reads the image in every view.
    Bus_InstallRead(sys, 0xE00000, 0xEFFFFF, Bus_ReadImage8, Bus_ReadImage16, nullptr);
    // The 68000 sees open bus where no device answers at the top of the space.
    Bus_InstallReadView(sys, kBusView_M68K, 0xFC0000, 0xFFFFFF, Bus_ReadOpen8, Bus_ReadOpen16, nullptr);
}
