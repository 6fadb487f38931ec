// Jerry's registers, timers, interrupt control, DSP RAM window and page installation.
#include <cstring>

#include "machine/bus.h"
#include "cd/cd_unit.h"
#include "machine/links.h"
#include "machine/system.h"

namespace {

// Registers 0 to 3 form two pairs, prescaler then divider, so reg / 2 picks the timer: a write to
// 0xF10006 arrives as reg 3, the divider of timer 1. Writing either half restarts that timer,
// dropping its pending event and moving the base time that TimerCount works from.
void WriteTimer(CJaguarSystem* sys, u32 reg, u16 value) {
    sys->jpit[reg] = value;
    const u32 timer = reg / 2;
    const s32 id = timer == 0 ? kJagEvent_JerryTimer1 : kJagEvent_JerryTimer2;
    sys->events.Cancel(id);
    const u16 prescaler = sys->jpit[timer * 2], divider = sys->jpit[timer * 2 + 1];
    // A zero prescaler leaves the timer without an event. Otherwise the period is (prescaler + 1)
    // * (divider + 1) base clocks, so 3 and 99 give 400. The 1.0 keeps the product in floating
    // point, as 65536 * 65536 would not fit in 32 bits.
    if (prescaler != 0)
        sys->events.Schedule(sys->now + (prescaler + 1.0) * (divider + 1.0) / sys->BaseClock(), id, 0);
    (timer == 0 ? sys->jerry.timer1Base : sys->jerry.timer2Base) = sys->GetCurrentTime();
}

// No running counter is stored: the count is worked out at each call from the register pair and
// the base time WriteTimer last set.
u32 TimerCount(CJaguarSystem* sys, u32 timer) {
    return sys->ReadTimerCount(sys->jpit[timer * 2], sys->jpit[timer * 2 + 1],
                               timer == 0 ? sys->jerry.timer1Base : sys->jerry.timer2Base);
}

// Builds the status word from the control bits kept by mask 0x403F and from uartStatus. Bit 7
// copies status bit 0, bit 8 is set while status bit 1 is clear, and bit 13 needs status bit 3
// without bit 0. With asictrl zero, a status of 0 reads 0x0100, 8 reads 0x2100 and 9 reads 0x0180.
u16 AsiStat(const CJaguarJerry& j) {
    const u32 st = j.uartStatus;
    return static_cast<u16>((j.asictrl & 0x403F) | (st & 1) << 7 | ((st & 2) ? 0 : 1) << 8 |
                            (((st & 8) && !(st & 1)) ? 1 : 0) << 13);
}

// Serial receive words come from the CD unit's FIFO, once per access.
u32 ReadSerial(CJaguarSystem* sys, u32 a) {
    return a < 0xF1A14C ? sys->cd->ReadFifo16(true) : sys->cd->ReadFifo32(true);
}

u32* TxRegister(CJaguarJerry& j, u32 a) { return a < 0xF1A14C ? &j.ltxd : &j.rtxd; }

// Takes the low n bytes of value, most significant first, for an address from 0xF1A148 to
// 0xF1A157; callers check that range.
void WriteSerialBytes(CJaguarSystem* sys, u32 a, u32 value, u32 n) {
    CJaguarJerry& j = sys->jerry;
    if (a >= 0xF1A148 && a <= 0xF1A14F) {
        u32* reg = TxRegister(j, a);
        if (n == 2 && (a & 3) == 0) {
            *reg = value;  // a word at the register's base replaces it whole
        } else if (n == 2 && (a & 3) == 2) {
            *reg = (*reg & 0xFFFF0000) | (value & 0xFFFF);  // the sample's half
        } else {
            // The register is chosen once from a, and the byte lanes wrap inside it. A long
            // 0x11223344 written at offset 2 puts 0x11 in lane 2, 0x22 in lane 3, 0x33 in lane 0
            // and 0x44 in lane 1.
            for (u32 i = 0; i < n; i++)
                Bus_SetRegByte(reg, static_cast<u8>(value >> (8 * (n - 1 - i))), (a + i) & 3);
        }
        return;
    }
    u32* reg = a < 0xF1A154 ? &j.sclk : &j.smode;
    for (u32 i = 0; i < n; i++) Bus_SetRegByte(reg, static_cast<u8>(value >> (8 * (n - 1 - i))), (a + i) & 3);
    // Runs after the last byte is in place, so one access causes one update however many bytes it
    // carries.
    j.UpdateI2S(true);
}

// Word-sized register read; false when the address is plain image.
bool ReadWord(CJaguarSystem* sys, u32 a, u16* out) {
    CJaguarJerry& j = sys->jerry;
    u8 b;
    // The cases match even addresses only, so callers clear bit 0 first. Several reads change
    // state, so call this just once per bus access.
    switch (a) {
        case 0xF10000: *out = static_cast<u16>(TimerCount(sys, 0) >> 16); return true;
        case 0xF10002: *out = static_cast<u16>(TimerCount(sys, 0)); return true;
        case 0xF10004: *out = static_cast<u16>(TimerCount(sys, 1) >> 16); return true;
        case 0xF10006: *out = static_cast<u16>(TimerCount(sys, 1)); return true;
        case 0xF10020: *out = static_cast<u16>(j.intPending); return true;
        case 0xF10030:
            *out = j.uartRx;
            // Taking the received word clears status bit 0 and sets bit 2, so a later AsiStat
            // shows bit 7 clear.
            j.uartStatus = (j.uartStatus & ~1u) | 4u;
            return true;
        case 0xF10032: *out = AsiStat(j); return true;
        case 0xF10034: *out = j.asiclk; return true;
        case 0xF10036: *out = static_cast<u16>(TimerCount(sys, 0) >> 16); return true;
        case 0xF10038: *out = static_cast<u16>(TimerCount(sys, 0)); return true;
        case 0xF1003A: *out = static_cast<u16>(TimerCount(sys, 1) >> 16); return true;
        case 0xF1003C: *out = static_cast<u16>(TimerCount(sys, 1)); return true;
        default: break;
    }
    if ((a >= 0xF14800 && a <= 0xF14803)) {
        // The word answered is zero, but the access itself steps the EEPROM logic, so it can't be
        // skipped as a plain read.
        j.eeprom.AdvanceOutput();
        *out = 0;
        return true;
    }
    if (a >= 0xF15000 && a <= 0xF15003) {
        j.eeprom.ChipSelect();
        *out = 0;
        return true;
    }
    // The cartridge port may decline by returning false, and the caller then answers from the
    // image.
    if (a >= 0xF16000 && a <= 0xF16007) return CartPort_Read16(sys, a, out);
    if (a >= 0xF17C00 && a <= 0xF17C03) {
        *out = Pad_ReadAnalog(&j.pads);
        return true;
    }
    if (a >= 0xF1A148 && a <= 0xF1A14F) {
        // Read once into v and then cut: offset 2 takes the low half, offset 0 the high half.
        const u32 v = ReadSerial(sys, a);
        *out = static_cast<u16>((a & 2) ? v : v >> 16);
        return true;
    }
    (void)b;
    return false;
}

}  // namespace

u16 Jerry_ReadReg16(CJaguarSystem* sys, u32 a) {
    a &= ~1u;
    u16 v;
    if (ReadWord(sys, a, &v)) return v;
    return Bus_ReadImage16(sys, a);
}

u8 Jerry_ReadReg8(CJaguarSystem* sys, u32 a) {
    CJaguarJerry& j = sys->jerry;
    // A byte read finds the pending bits at the even address, while the word read carries them in
    // its low byte. This test must therefore come before the ReadWord path, which would give the
    // high byte here.
    if (a == 0xF10020) return static_cast<u8>(j.intPending);
    if (a == 0xF10021) return 0;
    if (a >= 0xF16000 && a <= 0xF16007) {
        u8 b;
        if (CartPort_Read8(sys, a, &b)) return b;
        return sys->image[a];
    }
    if (a >= 0xF1A148 && a <= 0xF1A14F) return Bus_GetRegByte(ReadSerial(sys, a), a & 3);
    u16 v;
    // A byte read goes through the word read and has its side effects: reading 0xF10030 or
    // 0xF10031 alike updates uartStatus. From a word 0x1234 the even address gets 0x12 and the odd
    // one 0x34.
    if (ReadWord(sys, a & ~1u, &v)) return static_cast<u8>((a & 1) ? v : v >> 8);
    return sys->image[a & 0xFFFFFF];
}

u32 Jerry_ReadReg32(CJaguarSystem* sys, u32 a) {
    // An aligned serial long must be a single ReadSerial; split into two word reads it would go to
    // the CD FIFO twice.
    if (a >= 0xF1A148 && a <= 0xF1A14F && (a & 3) == 0) return ReadSerial(sys, a);
    return static_cast<u32>(Jerry_ReadReg16(sys, a)) << 16 | Jerry_ReadReg16(sys, a + 2);
}

void Jerry_WriteReg16(CJaguarSystem* sys, u32 a, u16 value) {
    CJaguarJerry& j = sys->jerry;
    a &= ~1u;
    // the serial registers first: the DSP writes its samples there at every period
    if (a - 0xF1A148 < 0x10) {
        // The subtraction is unsigned, so an address below 0xF1A148 wraps to a huge number and one
        // comparison covers 0xF1A148 to 0xF1A157.
        WriteSerialBytes(sys, a, value, 2);
        return;
    }
    if (a >= 0xF10000 && a <= 0xF10006) {
        WriteTimer(sys, (a - 0xF10000) / 2, value);
        return;
    }
    switch (a) {
        case 0xF10020:
            // The low five bits replace the enable mask, and ones in bits 8 to 12 acknowledge
            // pending interrupts. Writing 0x0203 enables bits 0 and 1 and clears pending bit 1;
            // zeros in the high byte leave pending bits alone.
            j.intEnable = value & 0x1F;
            j.intPending &= ~((value >> 8) & 0x1Fu);
            return;
        case 0xF10030:
            j.uartTx = value & 0xFF;
            // Status bit 1 is raised only with a serial link present, and AsiStat then reports bit
            // 8 as clear.
            if (j.serialLink) j.uartStatus |= 2;
            return;
        case 0xF10032: j.asictrl = value; return;
        case 0xF10034:
        case 0xF10036:
            j.asiclk = value;
            j.UpdateUart(true);
            return;
        default: break;
    }
    if (a >= 0xF14800 && a <= 0xF14803) {
        j.eeprom.ClockBit(value & 1);
        return;
    }
    if (a >= 0xF15000 && a <= 0xF15003) {
        j.eeprom.ChipSelect();
        return;
    }
    // A write the cartridge port declines falls through to the image write at the end.
    if (a >= 0xF16000 && a <= 0xF16007 && CartPort_Write16(sys, a, value)) return;
    if (a >= 0xF16014 && a <= 0xF16017) {
        // The old value has to be saved before the merge, because SelectBanks is given it
        // alongside the new one.
        const u32 previous = j.bankSelect;
        Bus_SetRegWord(&j.bankSelect, value, a & 3);
        j.SelectBanks(previous);
        return;
    }
    if (a >= 0xF17C00 && a <= 0xF17C03) {
        j.pads.analogSelect = value;
        return;
    }
    Bus_WriteImage16(sys, a, value);
}

// Byte writes to 16-bit registers keep the other half: over 0x1234, a byte 0xAB gives 0xAB34 at
// the even address and 0x12AB at the odd one.
void Jerry_WriteReg8(CJaguarSystem* sys, u32 a, u8 value) {
    CJaguarJerry& j = sys->jerry;
    if (a >= 0xF10000 && a <= 0xF10007) {
        const u32 reg = (a - 0xF10000) / 2;
        const u16 old = sys->jpit[reg];
        // Each byte goes through WriteTimer, so setting a register with two byte writes restarts
        // the timer twice.
        WriteTimer(sys, reg, (a & 1) ? static_cast<u16>((old & 0xFF00) | value)
                                     : static_cast<u16>((old & 0x00FF) | value << 8));
        return;
    }
    if (a == 0xF10020 || a == 0xF10021) return;  // JINTCTRL takes only word writes
    if (a == 0xF10030 || a == 0xF10031) {
        j.uartTx = (a & 1) ? static_cast<u16>((j.uartTx & 0xFF00) | value)
                           : static_cast<u16>((j.uartTx & 0x00FF) | value << 8);
        if (j.serialLink) j.uartStatus |= 2;
        return;
    }
    if (a == 0xF10032 || a == 0xF10033) {
        j.asictrl = (a & 1) ? static_cast<u16>((j.asictrl & 0xFF00) | value)
                            : static_cast<u16>((j.asictrl & 0x00FF) | value << 8);
        return;
    }
    if (a >= 0xF10034 && a <= 0xF10037) {
        j.asiclk = (a & 1) ? static_cast<u16>((j.asiclk & 0xFF00) | value)
                           : static_cast<u16>((j.asiclk & 0x00FF) | value << 8);
        j.UpdateUart(true);
        return;
    }
    if (a >= 0xF14800 && a <= 0xF14803) {
        // Only the byte at 0xF14801 carries a data bit; the other three addresses still clock the
        // EEPROM, with a zero.
        j.eeprom.ClockBit(a == 0xF14801 ? value & 1u : 0u);
        return;
    }
    if (a >= 0xF15000 && a <= 0xF15003) {
        j.eeprom.ChipSelect();
        return;
    }
    if (a >= 0xF16000 && a <= 0xF16007 && CartPort_Write8(sys, a, value)) return;
    if (a >= 0xF16014 && a <= 0xF16017) {
        const u32 previous = j.bankSelect;
        Bus_SetRegByte(&j.bankSelect, value, a & 3);
        j.SelectBanks(previous);
        return;
    }
    if (a >= 0xF17C00 && a <= 0xF17C03) {
        j.pads.analogSelect = (a & 1) ? static_cast<u16>((j.pads.analogSelect & 0xFF00) | value)
                                      : static_cast<u16>((j.pads.analogSelect & 0x00FF) | value << 8);
        return;
    }
    if ((a >= 0xF1A148 && a <= 0xF1A14F) || (a >= 0xF1A150 && a <= 0xF1A157)) {
        WriteSerialBytes(sys, a, value, 1);
        return;
    }
    sys->image[a & 0xFFFFFF] = value;
}

void Jerry_WriteReg32(CJaguarSystem* sys, u32 a, u32 value) {
    if ((a >= 0xF1A148 && a <= 0xF1A14F) || (a >= 0xF1A150 && a <= 0xF1A157)) {
        // An aligned long replaces the transmit register in one store. Other serial longs go
        // bytewise in one call, so sclk and smode changes reach UpdateI2S once, not once per half.
        if (a >= 0xF1A148 && a <= 0xF1A14F && (a & 3) == 0) {
            *TxRegister(sys->jerry, a) = value;
            return;
        }
        WriteSerialBytes(sys, a, value, 4);
        return;
    }
    // For a timer the high word is the prescaler and the low word the divider. The second write
    // reschedules with both new values in place.
    Jerry_WriteReg16(sys, a, static_cast<u16>(value >> 16));
    Jerry_WriteReg16(sys, a + 2, static_cast<u16>(value));
}

// The two word writes of a 32-bit DSP write at a register's base on the F1A100 page: the high half of a DAC
// register writes it whole, the low half then replaces its sample half, which leaves the sample alone.
void Jerry_WriteRegHalves(CJaguarSystem* sys, u32 a, u32 value) {
    // Stores the end result of the two writes directly: for 0x0001ABCD the high half would leave
    // 0x00000001, and the low half then makes it 0x0000ABCD.
    if (a == 0xF1A148 || a == 0xF1A14C) {
        *TxRegister(sys->jerry, a) = value & 0xFFFF;
        return;
    }
    Jerry_WriteReg16(sys, a, static_cast<u16>(value >> 16));
    Jerry_WriteReg16(sys, a + 2, static_cast<u16>(value));
}

void Jerry_RaiseUartInterrupt(CJaguarSystem* sys) {
    // With this bit off the request is dropped, not held: intPending stays unchanged, so enabling
    // it later brings nothing back.
    if (!(sys->tomIntEnable & 0x10)) return;
    sys->jerry.intPending |= 0x10;
    sys->Raise68KInterrupt();
}

namespace {

// The 68000's view of DSP RAM: 16-bit writes pair up into longs through a latch.
u16 ReadDspRam16(CJaguarSystem* s, u32 a) { return Bus_ReadImage16(s, a & ~1u); }
u32 ReadDspRam32(CJaguarSystem* s, u32 a) { return Bus_ReadImage32(s, a & ~1u); }
void WriteDspRam16(CJaguarSystem* s, u32 a, u16 v) {
    switch (a & 3) {
        // The high half only waits in the latch, and RAM changes when the low half arrives: 0x1234
        // at 0xF1B000, then 0x5678 at 0xF1B002, stores 0x12345678. The single latch doesn't
        // remember its address, so a low half pairs with whichever high half came last.
        case 0: s->jerry.dspRamLatch = static_cast<u32>(v) << 16; break;
        case 2: Bus_WriteImage32(s, a & ~3u, s->jerry.dspRamLatch | v); break;
        default: break;
    }
}
void WriteDspRam32(CJaguarSystem* s, u32 a, u32 v) {
    // A long that is not aligned to four bytes is discarded.
    if ((a & 3) == 0) Bus_WriteImage32(s, a, v);
}
u16 ReadDspRamAlias16(CJaguarSystem* s, u32 a) { return ReadDspRam16(s, a ^ 0x8000); }
u32 ReadDspRamAlias32(CJaguarSystem* s, u32 a) { return ReadDspRam32(s, a ^ 0x8000); }
void WriteDspRamAlias16(CJaguarSystem* s, u32 a, u16 v) { WriteDspRam16(s, a ^ 0x8000, v); }
void WriteDspRamAlias32(CJaguarSystem* s, u32 a, u32 v) { WriteDspRam32(s, a ^ 0x8000, v); }

}  // namespace

// Must run before Reset and InstallPages, which both use the sys pointer stored here.
void CJaguarJerry::Construct(CJaguarSystem* s) {
    sys = s;
    bankSelect = 0x543210;
    Pad_InitPorts(&pads, s);
}

void CJaguarJerry::Reset() {
    sclk = 19;
    smode = 5;
    ltxd = rtxd = 0;
    intEnable = intPending = 0;
    ringIndex = 0;
    // Clears any waiting high half, so a lone low-half write after reset pairs with zero.
    dspRamLatch = 0;
    bankSelect = 0x543210;
    uartStatus = 0;
    timer1Base = timer2Base = 0;
    asiclk = asictrl = uartRx = uartTx = 0;
    std::memset(&cart, 0, sizeof(cart));
    cartReplies.clear();
    LinkRisc_Reset(sys, 1);
    Pad_ResetPorts(&pads);
    eeprom.ResetLogic();
    // Comes after sclk and smode have their reset values, so the update sees those and not the old
    // ones.
    UpdateI2S(true);
}

void CJaguarJerry::InstallPages() {
    CJaguarSystem* s = sys;
    // The whole range goes in first and the narrower ranges after it, so keep this order when
    // adding pages.
    Bus_InstallRead(s, 0xF10000, 0xF1FFFF, Jerry_ReadReg8, Jerry_ReadReg16, nullptr);
    Bus_InstallWrite(s, 0xF10000, 0xF1FFFF, Jerry_WriteReg8, Jerry_WriteReg16, nullptr);
    Bus_InstallRead(s, 0xF14000, 0xF140FF, Pad_ReadPort8, Pad_ReadPort16, nullptr);
    Bus_InstallWrite(s, 0xF14000, 0xF140FF, Pad_WritePort8, Pad_WritePort16, nullptr);
    LinkRisc_InstallPages(s, 1);
    Bus_InstallRead(s, 0xF1B000, 0xF1CFFF, Bus_ReadImage8, Bus_ReadImage16, Bus_ReadImage32);
    Bus_InstallWrite(s, 0xF1B000, 0xF1CFFF, Bus_WriteImage8, Bus_WriteImage16, Bus_WriteImage32);
    Bus_InstallReadView(s, kBusView_M68K, 0xF1B000, 0xF1CFFF, Bus_ReadImage8, ReadDspRam16, ReadDspRam32);
    // The 68000's own view follows the general install of the same range. Through it byte writes
    // are ignored and words pair up through the latch, while the general handlers write the image
    // directly.
    Bus_InstallWriteView(s, kBusView_M68K, 0xF1B000, 0xF1CFFF, Bus_IgnoreWrite8, WriteDspRam16, WriteDspRam32);
    Bus_InstallRead(s, 0xF1D000, 0xF1DFFF, Jerry_ReadWaveRom8, Jerry_ReadWaveRom16, Jerry_ReadWaveRom32);
    Bus_InstallWrite(s, 0xF1D000, 0xF1DFFF, Bus_IgnoreWrite8, Bus_IgnoreWrite16, Bus_IgnoreWrite32);
    Bus_InstallRead(s, 0xF23000, 0xF24FFF, Bus_ReadImageAlias8, Bus_ReadImageAlias16, Bus_ReadImageAlias32);
    Bus_InstallWrite(s, 0xF23000, 0xF24FFF, Bus_WriteImageAlias8, Bus_WriteImageAlias16, Bus_WriteImageAlias32);
    Bus_InstallReadView(s, kBusView_M68K, 0xF23000, 0xF24FFF, Bus_ReadImageAlias8, ReadDspRamAlias16,
                        ReadDspRamAlias32);
    Bus_InstallWriteView(s, kBusView_M68K, 0xF23000, 0xF24FFF, Bus_IgnoreWrite8, WriteDspRamAlias16,
                         WriteDspRamAlias32);
}
