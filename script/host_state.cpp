// Host functions on the state of the console: the 68000's and the RISC processors' registers and
// cycles, clocks and the video standard, Tom's and Jerry's interrupt words, the blitter's registers
// and costs, the CD unit's seek time, the controller ports, the visible area and pausing. Setters
// store plain values, without the side effects a console write to the same register has.
#include <algorithm>

#include "cd/butch.h"
#include "app/config/settings.h"
#include "cpu68k/m68k.h"
#include "machine/links.h"
#include "machine/system.h"
#include "risc/risc.h"
#include "blitter/blitter.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Bounds the word numbers a script may use. The static_assert below ties it to the structure:
// B_ZINC has to be word 29, 116 bytes after A1_BASE.
constexpr u32 kBlitterWords = 30;  // A1_BASE .. B_ZINC as 32-bit words

// ---- 68000 ----

u32 Api_SetM68KPc(SX86Cpu* c, void*, u32 a, u32)
{
    // Machine(c) may be null. The setter then does nothing, and the getter below answers 0, which
    // a script cannot tell from a real 0.
    if (CJaguarSystem* s = Machine(c)) Link68K_SetReg(s, kM68KReg_PC, a);
    return 0;
}

u32 Api_GetM68KPc(SX86Cpu* c, void*, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    return s ? Link68K_GetReg(s, kM68KReg_PC) : 0;
}

// Register numbers past the last one the core knows are refused here.
bool M68KRegOk(u32 index, u64 reg)
{
    // The number is taken as 64 bits so that callers can add an offset to a guest value without
    // wrapping.
    if (reg <= kM68KReg_CpuType) return true;
    RefuseOnce(index, "Script host function %u: no 68000 register %llu\n", index, (unsigned long long)reg);
    return false;
}

u32 Api_SetM68KReg(SX86Cpu* c, void*, u32 a, u32 b)
{
    CJaguarSystem* s = Machine(c);
    // The value comes in a and the register number in b. The RISC register setters use the same
    // order, but the blitter's setter has it the other way round.
    if (s && M68KRegOk(77, b)) Link68K_SetReg(s, b, a);
    return 0;
}

u32 Api_GetM68KReg(SX86Cpu* c, void*, u32, u32 b)
{
    CJaguarSystem* s = Machine(c);
    return s && M68KRegOk(78, b) ? Link68K_GetReg(s, b) : 0;
}

u32 Api_SetM68KAddrReg(SX86Cpu* c, void*, u32 a, u32 b)
{
    CJaguarSystem* s = Machine(c);
    // The address registers follow the eight data registers, so b = 7 is register 15. The sum is
    // checked in 64 bits: 0xFFFFFFFF + 8 is refused there, while a 32-bit sum would wrap to 7 and
    // pass.
    if (s && M68KRegOk(79, u64(b) + 8)) Link68K_SetReg(s, b + 8, a);
    return 0;
}

u32 Api_GetM68KAddrReg(SX86Cpu* c, void*, u32, u32 b)
{
    CJaguarSystem* s = Machine(c);
    return s && M68KRegOk(80, u64(b) + 8) ? Link68K_GetReg(s, b + 8) : 0;
}

u32 Api_ConsumeM68KCycles(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarSystem* s = Machine(c);
    // The cycles belong to the slice being run, so outside of one there is nothing to take them
    // from.
    if (!s || !Link68K_IsExecuting(s)) return 0;
    const s32 n = s32(a);
    // The sign selects the action: 100 takes 100 cycles off what is left, while a negative number,
    // such as 0xFFFFFFFF read as -1, asks for the slice to end, whatever its size.
    if (n >= 0) {
        Link68K_AddCyclesLeft(s, -n);
    } else if (Link68K_CyclesLeft(s) > 0) {
        // Ends the slice after the current instruction, keeping what is left of its own cost.
        Link68K_EndSlice(s);
    }
    return 0;
}

// ---- GPU and DSP ----

template <u32 Id>
CJaguarRisc* Risc(SX86Cpu* c)
{
    // Id 0 is the GPU and any other the DSP. Callers have to test for null, which stands for no
    // machine as well as for no processor.
    CJaguarSystem* s = Machine(c);
    return s ? (Id == 0 ? s->gpu : s->dsp) : nullptr;
}

// One template serves both processors, so the function number it reports is chosen here to match
// the slot it has in the table.
constexpr u32 Index(u32 id, u32 gpu, u32 dsp) { return id == 0 ? gpu : dsp; }

bool RegOk(u32 index, u32 reg, u32 count)
{
    // Has to come before the register arrays are indexed: count is 64 for the two banks together
    // and 32 for a single one.
    if (reg < count) return true;
    RefuseOnce(index, "Script host function %u: register index %u is not below %u\n", index, reg, count);
    return false;
}

template <u32 Id>
u32 Api_SetRiscPc(SX86Cpu* c, void*, u32 a, u32)
{
    if (CJaguarRisc* r = Risc<Id>(c)) r->pc = a;
    return 0;
}
template <u32 Id>
u32 Api_GetRiscPc(SX86Cpu* c, void*, u32, u32)
{
    CJaguarRisc* r = Risc<Id>(c);
    return r ? r->pc : 0;
}

// Register i of the two banks as one array of 64 (bank 0 first).
u32& BankReg(CJaguarRisc* r, u32 i) { return i < 32 ? r->bank0[i] : r->bank1[i - 32]; }

template <u32 Id>
u32 Api_SetRiscReg(SX86Cpu* c, void*, u32 a, u32 b)
{
    CJaguarRisc* r = Risc<Id>(c);
    // b counts through both banks regardless of which is in use: 8 is bank0[8] and 40 is bank1[8].
    if (r && RegOk(Index(Id, 83, 91), b, 64)) BankReg(r, b) = a;
    return 0;
}
template <u32 Id>
u32 Api_GetRiscReg(SX86Cpu* c, void*, u32, u32 b)
{
    CJaguarRisc* r = Risc<Id>(c);
    return r && RegOk(Index(Id, 84, 92), b, 64) ? BankReg(r, b) : 0;
}
template <u32 Id, bool Active>
u32 Api_SetRiscBankReg(SX86Cpu* c, void*, u32 a, u32 b)
{
    CJaguarRisc* r = Risc<Id>(c);
    // These go by currentBank and otherBank instead of by fixed bank numbers, so the same b can
    // mean another register after the processor changes banks.
    if (r && RegOk(Index(Id, Active ? 85 : 87, Active ? 93 : 95), b, 32)) (Active ? r->currentBank : r->otherBank)[b] = a;
    return 0;
}
template <u32 Id, bool Active>
u32 Api_GetRiscBankReg(SX86Cpu* c, void*, u32, u32 b)
{
    CJaguarRisc* r = Risc<Id>(c);
    if (!r || !RegOk(Index(Id, Active ? 86 : 88, Active ? 94 : 96), b, 32)) return 0;
    return (Active ? r->currentBank : r->otherBank)[b];
}

template <u32 Id>
u32 Api_ConsumeRiscCycles(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarRisc* r = Risc<Id>(c);
    // A runTarget of 0 marks a processor that is not running.
    if (!r || r->runTarget == 0) return 0;  // outside its run
    // The count rises towards runTarget, whereas the 68000's count of cycles left falls. With
    // cycle at 500 and the target at 800, a = 100 gives 600 and a negative a gives 800; a cycle
    // already at 810 stays there, as max does not turn it back.
    if (s32(a) >= 0) r->cycle += a;
    else r->cycle = std::max(r->cycle, r->runTarget);  // stops after the current instruction
    return 0;
}

template <u32 Id>
u32 Api_SetRiscTimed(SX86Cpu* c, void*, u32 a, u32)
{
    // The argument is inverted: zero switches plain mode on and any other value switches it off.
    if (CJaguarRisc* r = Risc<Id>(c)) r->SetPlainMode(a == 0);
    return 0;
}

// ---- clocks and timing ----

template <typename T>
bool ReadF64(SX86Cpu* c, u32 index, void* p, T* out)
{
    // A double does not fit in the 32-bit arguments, so scripts pass it in memory at p.
    return ReadPtr(c, index, p, out);
}

u32 Api_SetTimingFlags(SX86Cpu* c, void*, u32 a, u32)
{
    if (CJaguarSystem* s = Machine(c)) s->SetFlags(a);
    return 0;
}

u32 Api_GetTimingFlags(SX86Cpu* c, void*, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    return s ? s->flags : 0;
}

template <bool Risc>
u32 Api_SetClockFactor(SX86Cpu* c, void* p, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    f64 v;
    // Nothing is stored unless the whole value could be read, so a bad address keeps the old
    // factor.
    if (!s || !ReadF64(c, Risc ? 100 : 99, p, &v)) return 0;
    (Risc ? s->riscClockFactor : s->m68kClockFactor) = v;
    // Has to follow the store, since the clocks are to be worked out from the new factor.
    s->RecomputeClocks();
    return 0;
}

u32 Api_SetCdSeekFactor(SX86Cpu* c, void* p, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    f64 v;
    if (!s || !ReadF64(c, 101, p, &v)) return 0;
    // If the machine has no such unit the value is dropped, and the script gets the same 0 as on
    // success.
    if (CJaguarButch* butch = Butch_Of(s)) butch->Regs().seekFactor = v;
    return 0;
}

u32 Api_SetSyncSlice(SX86Cpu* c, void*, u32 a, u32)
{
    if (CJaguarSystem* s = Machine(c)) s->syncSliceCycles = a;
    return 0;
}

u32 Api_IsNtsc(SX86Cpu* c, void*, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    // 0 stands for PAL but also for no machine.
    return s && !s->IsPal() ? 1 : 0;
}

u32 Api_GetFrameCount(SX86Cpu* c, void* p, u32, u32)
{
    // The count is stored as 64 bits through p because the return value holds only 32. Without a
    // machine p is left unwritten.
    if (CJaguarSystem* s = Machine(c)) WritePtr<u64>(c, 120, p, s->frameCount);
    return 0;
}

u32 Api_GetHalfLinesPerField(SX86Cpu* c, void*, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    return s ? s->HalfLinesPerField() : 0;
}

// The machine keeps its timing in half-lines, and a full line is two of them.
f64 LineTimeUs(const CJaguarSystem* s) { return s->HalfLineUs() * 2.0; }

// Entries that store one f64 worked out from the machine.
template <u32 N, f64 (*F)(const CJaguarSystem*)>
u32 Api_StoreF64(SX86Cpu* c, void* p, u32, u32)
{
    // F is a template argument, so one body serves several table entries; N is the function number
    // given to WritePtr. Without a machine the guest's value stays as it was.
    if (CJaguarSystem* s = Machine(c)) WritePtr<f64>(c, N, p, F(s));
    return 0;
}
f64 FieldTime(const CJaguarSystem* s) { return s->GetCurrentTime(); }
// The number of half-lines times the length of one: 500 of them at 32 microseconds would give
// 16000.
f64 FieldTimeUs(const CJaguarSystem* s) { return s->HalfLinesPerField() * s->HalfLineUs(); }
f64 ClockMHz(const CJaguarSystem* s) { return s->BaseClock(); }

template <bool Risc>
u32 Api_UsToCycles(SX86Cpu* c, void* p, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    f64 us;
    if (!s || !ReadF64(c, Risc ? 126 : 127, p, &us)) return 0;
    // Microseconds times MHz is cycles, and adding 0.5 before the cut rounds to the nearest: 2.5
    // microseconds at 13 MHz is 32.5 and gives 33.
    return u32((Risc ? s->riscClockMHz : s->m68kClockMHz) * us + 0.5);
}

template <bool Risc>
u32 Api_CyclesToUs(SX86Cpu* c, void* p, u32 a, u32)
{
    if (CJaguarSystem* s = Machine(c))
        WritePtr<f64>(c, Risc ? 128 : 129, p, (1.0 / (Risc ? s->riscClockMHz : s->m68kClockMHz)) * a);
    return 0;
}

u32 Api_SetFieldOutputBits(SX86Cpu* c, void*, u32 a, u32)
{
    // Bit 0 of a goes to bit 0 and bit 1 of a to bit 2, so a = 3 sets 5. The mask clears just
    // those two and leaves bit 1, which Api_SetFieldOutputBit1 sets.
    if (CJaguarSystem* s = Machine(c)) s->outputFlags = (s->outputFlags & ~5u) | (a & 1) | ((a & 2) << 1);
    return 0;
}

u32 Api_SetFieldOutputBit1(SX86Cpu* c, void*, u32 a, u32)
{
    if (CJaguarSystem* s = Machine(c)) s->outputFlags = (s->outputFlags & ~2u) | (a ? 2u : 0u);
    return 0;
}

// ---- interrupts, blitter ----

// Tom's and Jerry's interrupt words as plain values.
template <u32 CJaguarSystem::*Tom, u32 CJaguarJerry::*Jerry>
u32* IntWord(CJaguarSystem* s)
{
    // Each use names one member and passes nullptr for the other. The choice is made at compile
    // time, so the null member pointer is not applied.
    if (!s) return nullptr;
    if constexpr (Tom != nullptr) return &(s->*Tom);
    else return &(s->jerry.*Jerry);
}
template <u32 CJaguarSystem::*Tom, u32 CJaguarJerry::*Jerry>
u32 Api_SetIntWord(SX86Cpu* c, void*, u32 a, u32)
{
    if (u32* w = IntWord<Tom, Jerry>(Machine(c))) *w = a;
    return 0;
}
template <u32 CJaguarSystem::*Tom, u32 CJaguarJerry::*Jerry>
u32 Api_GetIntWord(SX86Cpu* c, void*, u32, u32)
{
    const u32* w = IntWord<Tom, Jerry>(Machine(c));
    return w ? *w : 0;
}

u32 Api_SetBlitterCost(SX86Cpu* c, void*, u32 a, u32)
{
    CJaguarSystem* s = Machine(c);
    if (!s || !s->blitter) return 0;
    // Zero selects instant blits and leaves the stored costs alone. Another value clears that flag
    // and becomes the cost of both reads and writes; without clearing it the instant mode would
    // stay on.
    if (a == 0) {
        s->flags |= kJagSysFlag_InstantBlits;
    } else {
        s->flags &= ~kJagSysFlag_InstantBlits;
        s->blitter->readCost = s->blitter->writeCost = s32(a);
    }
    return 0;
}

u8* BlitterWord(SX86Cpu* c, u32 index, u32 word)
{
    CJaguarSystem* s = Machine(c);
    if (!s || !s->blitter) return nullptr;
    // Has to come before the address is formed, as the word number is the guest's own. The result
    // points into the live registers, and null tells the callers to do nothing.
    if (word >= kBlitterWords) {
        RefuseOnce(index, "Script host function %u: no blitter word %u\n", index, word);
        return nullptr;
    }
    // The registers lie in register order from A1_BASE; each 64-bit one is its two words, low word first.
    return reinterpret_cast<u8*>(&s->blitter->A1_BASE) + 4 * word;
}

u32 Api_SetBlitterWord(SX86Cpu* c, void*, u32 a, u32 b)
{
    // Here a is the word number and b the value. A 64-bit register takes two calls, one for each
    // of its words.
    if (u8* w = BlitterWord(c, 112, a)) std::memcpy(w, &b, 4);
    return 0;
}

u32 Api_GetBlitterWord(SX86Cpu* c, void*, u32 a, u32)
{
    u32 v = 0;
    if (const u8* w = BlitterWord(c, 113, a)) std::memcpy(&v, w, 4);
    return v;
}

static_assert(offsetof(SJaguarBlitter, B_ZINC) - offsetof(SJaguarBlitter, A1_BASE) == 4 * (kBlitterWords - 1),
              "the blitter words are contiguous");

// ---- controller ports, display, pause ----

u32 Api_GetInputDeviceType(SX86Cpu*, void*, u32 a, u32)
{
    const SKorvInputSettings& in = g_settings.Input;
    // The clamp is done on the signed value: a count of -1 becomes 0 instead of a huge unsigned
    // number, and a count that is too large stops at the end of the devices array.
    const u32 count = u32(std::clamp<s32>(in.DeviceCount, 0, kCfgInputDevices));
    // An index past the configured devices is answered with 6, without a report.
    return a < count ? u32(in.devices[a].DeviceType) : 6;
}

template <u32 Pair>
u32 Api_SetPadAnalog(SX86Cpu* c, void*, u32 a, u32 b)
{
    if (CJaguarSystem* s = Machine(c)) {
        // Each pair owns two neighbouring entries: pair 0 has 0 and 1, pair 1 has 2 and 3.
        s->jerry.pads.calib[2 * Pair] = s32(a);
        s->jerry.pads.calib[2 * Pair + 1] = s32(b);
    }
    return 0;
}

const SJaguarPadInput* PadSlot(SX86Cpu* c, u32 index, u32 slot)
{
    CJaguarSystem* s = Machine(c);
    if (!s) return nullptr;
    // The slot number comes from the script and is checked before it indexes the array. Null
    // covers both a bad slot and no machine, and the callers answer 0 for it.
    if (slot >= kPadMaxDevices) {
        RefuseOnce(index, "Script host function %u: no controller slot %u\n", index, slot);
        return nullptr;
    }
    return &s->jerry.pads.slots[slot].input;
}

u32 Api_GetPadButtons(SX86Cpu* c, void*, u32 a, u32)
{
    const SJaguarPadInput* in = PadSlot(c, 203, a);
    return in ? in->buttons : 0;
}

u32 Api_GetPadExtra(SX86Cpu* c, void*, u32 a, u32)
{
    const SJaguarPadInput* in = PadSlot(c, 204, a);
    // A standard pad answers 0 even if its extra field holds something.
    return in && in->type != kPadType_Standard ? in->extraButtons : 0;
}

u32 Api_GetPadAnalog(SX86Cpu* c, void* p, u32 a, u32)
{
    const SJaguarPadInput* in = PadSlot(c, 205, a);
    // Analog values need a pad that is not of the standard type and has flag bit 0 set. Otherwise
    // 0 is returned and the guest's buffer is not written.
    if (!in || in->type == kPadType_Standard || !(in->flags & 1)) return 0;
    u8* out = PtrSpan(c, 205, p, 8 * sizeof(f32));
    if (!out) return 0;
    const f32 k = 1.0f / 32767.0f;
    // Only the first four entries are filled and the language zeroes the rest, yet all eight
    // floats are written, so the script has to provide 32 bytes. A raw value of 32767 becomes 1.0,
    // and the return value counts the four filled entries.
    const f32 values[8] = {f32(in->x) * k, f32(in->y) * k, f32(s32(in->unused0)) * k, f32(s32(in->unused1)) * k};
    std::memcpy(out, values, sizeof(values));
    return 4;
}

u32 Api_GetVisibleArea(SX86Cpu* c, void* p, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    const SKorvVideoSettings& v = g_settings.Video;
    // Without a machine the NTSC settings are used.
    const bool pal = s && s->IsPal();
    const s32 firstCol = pal ? v.FirstColPAL : v.FirstColNTSC, width = pal ? v.WidthPAL : v.WidthNTSC;
    const s32 firstLine = pal ? v.FirstLinePAL : v.FirstLineNTSC, height = pal ? v.HeightPAL : v.HeightNTSC;
    // The order is first column, end column, first line, end line. The ends are the start plus the
    // size, one past the last.
    s32 area[4] = {firstCol, firstCol + width, firstLine, firstLine + height};
    if (s && g_settings.Video.ForceHorizontalOverscan == 1) {
        // The horizontal pair from Tom's display registers (bit 10 of HDB1 and HDE: the second half-line).
        const u16* regs = s->tom.regs;
        const s32 hp = regs[kTom_HP];
        // HP holds the period less one, hence the + 1. While the register is zero a fixed period
        // for the video standard stands in.
        const s32 period = hp ? hp + 1 : (pal ? 851 : 845);
        // The low ten bits count within a half-line, and bit 10 adds one period: 0x410 with a
        // period of 845 is 16 + 845 = 861.
        const s32 start = (regs[kTom_HDB1] & 0x3FF) + ((regs[kTom_HDB1] & 0x400) ? period : 0);
        const s32 end = (regs[kTom_HDE] & 0x3FF) + ((regs[kTom_HDE] & 0x400) ? period : 0);
        area[0] = start;
        // Repeats the left margin on the right but never goes below the configured width. With
        // firstCol 100, width 1200, start 130 and end 1400 the margin is 30, so the area runs from
        // 130 to 1430. A start left of firstCol gives no margin.
        area[1] = start + std::max(width, end + std::max(start - firstCol, 0) - start);
    }
    if (u8* out = PtrSpan(c, 250, p, sizeof(area))) std::memcpy(out, area, sizeof(area));
    return 0;
}

u32 Api_GetPixelWidth(SX86Cpu* c, void*, u32, u32)
{
    CJaguarSystem* s = Machine(c);
    // Bits 9 to 11 hold the width less one: a VMODE of 0x0600 gives 3 + 1 = 4. Without a machine
    // the answer is 1, so a script can divide by it.
    return s ? ((s->tom.regs[kTom_VMODE] >> 9) & 7) + 1 : 1;
}

u32 Api_SetVisibleArea(SX86Cpu* c, void* p, u32, u32)
{
    s32 rect[4];
    // The request is made only with a machine present and all four values read, so a bad address
    // asks for nothing.
    if (Machine(c) && ReadPtr(c, 259, p, &rect)) Vm_RequestVisibleArea(rect);
    return 0;
}

u32 Api_SetPaused(SX86Cpu*, void*, u32 a, u32)
{
    // Needs no machine, and any non-zero value asks for a pause.
    Vm_RequestPause(a != 0);
    return 0;
}

}  // namespace

void VmHost_FillMachineState(SVmHostFn* t)
{
    // Slots and reported numbers have to agree. For the RISC entries Index() works the number out
    // from Id and Active, so moving one of slots 83 to 88 or 91 to 96 also means changing the
    // numbers in its template.
    t[75] = Api_SetM68KPc;
    t[76] = Api_GetM68KPc;
    t[77] = Api_SetM68KReg;
    t[78] = Api_GetM68KReg;
    t[79] = Api_SetM68KAddrReg;
    t[80] = Api_GetM68KAddrReg;
    t[81] = Api_SetRiscPc<0>;
    t[82] = Api_GetRiscPc<0>;
    t[83] = Api_SetRiscReg<0>;
    t[84] = Api_GetRiscReg<0>;
    t[85] = Api_SetRiscBankReg<0, true>;
    t[86] = Api_GetRiscBankReg<0, true>;
    t[87] = Api_SetRiscBankReg<0, false>;
    t[88] = Api_GetRiscBankReg<0, false>;
    t[89] = Api_SetRiscPc<1>;
    t[90] = Api_GetRiscPc<1>;
    t[91] = Api_SetRiscReg<1>;
    t[92] = Api_GetRiscReg<1>;
    t[93] = Api_SetRiscBankReg<1, true>;
    t[94] = Api_GetRiscBankReg<1, true>;
    t[95] = Api_SetRiscBankReg<1, false>;
    t[96] = Api_GetRiscBankReg<1, false>;
    t[97] = Api_SetTimingFlags;
    t[98] = Api_GetTimingFlags;
    t[99] = Api_SetClockFactor<false>;
    t[100] = Api_SetClockFactor<true>;
    t[101] = Api_SetCdSeekFactor;
    t[102] = Api_SetSyncSlice;
    t[103] = Api_SetIntWord<nullptr, &CJaguarJerry::intEnable>;
    t[104] = Api_GetIntWord<nullptr, &CJaguarJerry::intEnable>;
    t[105] = Api_SetIntWord<nullptr, &CJaguarJerry::intPending>;
    t[106] = Api_GetIntWord<nullptr, &CJaguarJerry::intPending>;
    t[107] = Api_SetIntWord<&CJaguarSystem::tomIntEnable, nullptr>;
    t[108] = Api_GetIntWord<&CJaguarSystem::tomIntEnable, nullptr>;
    t[109] = Api_SetIntWord<&CJaguarSystem::tomIntPending, nullptr>;
    t[110] = Api_GetIntWord<&CJaguarSystem::tomIntPending, nullptr>;
    t[111] = Api_SetBlitterCost;
    t[112] = Api_SetBlitterWord;
    t[113] = Api_GetBlitterWord;
    t[119] = Api_IsNtsc;
    t[120] = Api_GetFrameCount;
    t[121] = Api_GetHalfLinesPerField;
    t[122] = Api_StoreF64<122, FieldTime>;
    t[123] = Api_StoreF64<123, LineTimeUs>;
    t[124] = Api_StoreF64<124, FieldTimeUs>;
    t[125] = Api_StoreF64<125, ClockMHz>;
    t[126] = Api_UsToCycles<true>;
    t[127] = Api_UsToCycles<false>;
    t[128] = Api_CyclesToUs<true>;
    t[129] = Api_CyclesToUs<false>;
    t[130] = Api_ConsumeM68KCycles;
    t[131] = Api_ConsumeRiscCycles<0>;
    t[132] = Api_ConsumeRiscCycles<1>;
    t[133] = Api_SetRiscTimed<0>;
    t[134] = Api_SetRiscTimed<1>;
    t[136] = Api_GetInputDeviceType;
    t[137] = Api_SetPadAnalog<0>;
    t[138] = Api_SetPadAnalog<1>;
    t[139] = Api_SetFieldOutputBits;
    t[140] = Api_SetFieldOutputBit1;
    t[143] = Api_SetPaused;
    t[203] = Api_GetPadButtons;
    t[204] = Api_GetPadExtra;
    t[205] = Api_GetPadAnalog;
    t[250] = Api_GetVisibleArea;
    t[251] = Api_GetPixelWidth;
    t[259] = Api_SetVisibleArea;
}
