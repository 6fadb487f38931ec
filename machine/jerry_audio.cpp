// Jerry's I2S sample clock, UART character clock, wave-table ROM and save-state block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cd/cd_unit.h"
#include "machine/links.h"
#include "core/state_stream.h"
#include "machine/system.h"

namespace {

constexpr f64 kPi = 3.14159265358979323846;

// The cast cuts towards zero before the limits apply, so v must itself fit an s32; table 2 floors
// v + 0.5 first to get rounding instead.
s32 Clamp(f64 v, s32 lo, s32 hi) { return std::clamp(static_cast<s32>(v), lo, hi); }

// Sets the highest entry of a table to hi and the lowest to lo.
void PinExtremes(s32* table, s32 lo, s32 hi) {
    // Both positions are found before either is written. Only the first of several equal entries
    // is moved, and the result is right only if the table already lies within lo to hi.
    s32* top = std::max_element(table, table + 128);
    s32* bottom = std::min_element(table, table + 128);
    *top = hi;
    *bottom = lo;
}

std::array<u8, 4096> BuildWaveRom() {
    s32 t[8][128] = {};
    // 0: triangle.
    for (int i = 0; i <= 30; i++) t[0][i] = 512 * i - 15871;
    // The ramp's formula would give 1 here (512 * 31 - 15871), so the zero crossing between -511
    // and 511 is set by hand.
    t[0][31] = 0;
    for (int i = 32; i <= 63; i++) t[0][i] = 512 * (i - 32) + 511;
    // Mirrors the rise around entry 63, the single peak of 16383: entry 64 repeats entry 62
    // (15871) and entry 126 repeats entry 0 (-15871).
    for (int k = 0; k <= 62; k++) t[0][64 + k] = t[0][62 - k];
    t[0][127] = -16383;
    for (int i = 0; i < 128; i++) {
        // The phase starts one step in, so entry 31 falls on a quarter turn (sine 32767) and entry
        // 127 on the full turn (0).
        const f64 x = 2 * kPi * (i + 1) / 128;
        t[1][i] = static_cast<s32>(32767 * std::sin(x));                          // 1: sine
        t[3][i] = static_cast<s32>(16383.5 * (std::sin(x) + std::sin(2 * x)));    // 3: sine + second harmonic
    }
    // 6: impulse.
    const s32 impulse[7] = {8191, 16383, 24575, 32767, 24575, 16383, 8191};
    for (int i = 0; i < 7; i++) t[6][60 + i] = impulse[i];
    // 2, 4, 5, 7 are recordings on the chip; these tables reproduce their shapes, first entries and ranges.
    // 2: a sine swelling in amplitude, 16 (i + 1)^2 cos(w i), its rising part and its falling part each
    // scaled to the chip's extremes; it passes through zero at the end of each half.
    const f64 w = std::acos(255.0 / 256.0) / 3;  // the fourth entry is 255
    f64 raw[128], peak = 0, trough = 0;
    for (int i = 0; i < 128; i++) {
        raw[i] = 16.0 * (i + 1) * (i + 1) * std::cos(w * i);
        // The first four entries stay unscaled and are left out of the extremes. The cosine turns
        // negative after entry 53, so peak and trough are both nonzero when divided by below.
        if (i >= 4) peak = std::max(peak, raw[i]), trough = std::min(trough, raw[i]);
    }
    for (int i = 0; i < 128; i++) {
        const f64 v = i < 4 ? raw[i] : raw[i] * (raw[i] > 0 ? 12144.0 / peak : 32137.0 / -trough);
        t[2][i] = Clamp(std::floor(v + 0.5), -32137, 12144);
    }
    t[2][63] = t[2][127] = 0;
    for (int i = 0; i < 128; i++) {
        const f64 chirp = std::sin(2 * kPi * (i * 0.055 + i * i * 0.0009));
        t[4][i] = i == 127 ? 0 : Clamp(32767 * chirp + 1796 * (i == 0), -32759, 32767);
        const f64 tri = (i < 64 ? i - 32 : 96 - i) * (15169.0 / 32.0);
        const s32 noise5 = static_cast<s32>((i * 7919u) % 1024u) - 512;
        t[5][i] = Clamp(tri + noise5, -15169, 15711);
        // The product wraps as unsigned, so the noise is the same on every run. The remainder is
        // at most 32,405, which keeps entries within -13481 to 18924.
        const u32 lcg = (i * 1103515245u + 12345u) >> 8;
        t[7][i] = -13481 + static_cast<s32>(lcg % (18924u + 13481u + 1u));
    }
    // The fixed first entries go in before the extremes are pinned, so that pinning works on the
    // final contents.
    t[2][0] = 16, t[2][1] = 64, t[2][2] = 144, t[2][3] = 255;
    t[4][0] = 1796, t[4][1] = 3961, t[4][2] = 6478, t[4][3] = 9319;
    // The recorded tables reach the chip's extremes: their highest and lowest entries are those values.
    PinExtremes(t[2], -32137, 12144);
    PinExtremes(t[4], -32759, 32767);
    PinExtremes(t[5], -15169, 15711);
    PinExtremes(t[7], -13481, 18924);
    std::array<u8, 4096> rom{};
    for (int k = 0; k < 8; k++)
        for (int i = 0; i < 128; i++) PutBe32(&rom[static_cast<size_t>(k * 512 + i * 4)], static_cast<u32>(t[k][i]));
    return rom;
}
// Filled by code at program start, so static initialisers in other source files must not read it:
// they may run first.
const std::array<u8, 4096> kWaveRom = BuildWaveRom();

}  // namespace

const u8* const kJerryWaveRom = kWaveRom.data();

u8 Jerry_ReadWaveRom8(CJaguarSystem*, u32 a) { return kWaveRom[a & 0xFFF]; }
// Each byte's address is masked separately, so a read at offset FFF takes its low byte from offset
// 0.
u16 Jerry_ReadWaveRom16(CJaguarSystem*, u32 a) {
    return static_cast<u16>(kWaveRom[a & 0xFFF] << 8 | kWaveRom[(a + 1) & 0xFFF]);
}
u32 Jerry_ReadWaveRom32(CJaguarSystem* s, u32 a) {
    return static_cast<u32>(Jerry_ReadWaveRom16(s, a)) << 16 | Jerry_ReadWaveRom16(s, a + 2);
}

// Keeps at most one sample event pending: the old one is cancelled first, and stays cancelled if
// the clock is off. A register write aligns the next event to the RISC clock; otherwise it follows
// one sample period later.
void CJaguarJerry::UpdateI2S(bool fromRegister) {
    sys->events.Cancel(kJagEvent_I2S);
    if ((smode & 5) != 5) return;
    if (fromRegister) {
        const f64 c = sys->riscClockMHz;
        if (!(c > 0)) return;
        s64 k = static_cast<s64>(std::floor(sys->GetCurrentTime() * c + 0.5));
        // With either mode bit set, the event lands on an odd multiple of 16 clocks: clock 1000
        // becomes 1016, then 1008 once the low bits are dropped. Without them 1000 becomes 992.
        if ((smode & 0x18) && !(k & 16)) k += 16;
        k &= ~static_cast<s64>(15);
        sys->events.Schedule(static_cast<f64>(k) / c, kJagEvent_I2S, 0);
        return;
    }
    // The divider is taken as at least 8. With sclk 19 the period is 40 * 32 = 1,280 base clocks;
    // GetI2SRate inverts the same formula, so change both together.
    const f64 period = (2.0 * std::max<u32>(sclk, 8) + 2.0) / (sys->BaseClock() * 0.03125);
    sys->events.Schedule(sys->now + period, kJagEvent_I2S, 0);
}

u32 CJaguarJerry::GetI2SRate() const {
    return static_cast<u32>(std::floor(sys->BaseClock() * 0.03125 * 1000000.0 / (2.0 * std::max<u32>(sclk, 8) + 2.0) + 0.5));
}

u32 CJaguarJerry::GetOutputRate() const {
    if (!(smode & 1) && sys->cd && sys->cd->AudioClockRunning()) {
        const f64 s = sys->cd->AudioClockSpeed();
        if (s > 0) return static_cast<u32>(std::floor(s * 44100.0 + 0.5));
    }
    return GetI2SRate();
}

// ringIndex is the next slot to write, counted in single samples. The masks need a power-of-two
// ring size, and the oldest samples are overwritten after 32,768 pairs.
void CJaguarJerry::AppendSamplePair(s16 first, s16 second) {
    ring[ringIndex & (kI2SRingSize - 1)] = first;
    ring[(ringIndex + 1) & (kI2SRingSize - 1)] = second;
    ringIndex = (ringIndex + 2) & (kI2SRingSize - 1);
}

void CJaguarJerry::UpdateUart(bool fromRegister) {
    if (!serialLink) return;
    sys->events.Cancel(kJagEvent_Uart);
    if (asiclk == 0) return;
    // Only an elapsed character time calls the link; a register write just restarts the wait. The
    // link runs before the interrupt test, which therefore sees the status it leaves.
    if (!fromRegister) {
        serialLink(sys, serialLinkUser);
        if (((asictrl & 0x10) && !(uartStatus & 2)) || ((asictrl & 0x20) && (uartStatus & 1)))
            Jerry_RaiseUartInterrupt(sys);
    }
    // One character time is 176 * (asiclk + 1) base clocks, so 352 for asiclk 1.
    sys->events.Schedule(sys->now + 176.0 * (asiclk + 1.0) / sys->BaseClock(), kJagEvent_Uart, 0);
}

// The same calls serve saving, loading and checking, so their order is the stream's layout; a new
// field needs its own version condition or older states no longer line up.
void CJaguarJerry::StateBlock(CStateIo& io) {
    io.Value(sclk, "Jerry serial clock");
    io.Value(smode, "Jerry serial mode");
    io.Value(ltxd, "Jerry left sample");
    io.Value(rtxd, "Jerry right sample");
    io.Masked(intEnable, 0x1Fu, "Jerry interrupt enable");
    io.Masked(intPending, 0x1Fu, "Jerry interrupt pending");
    io.Masked(ringIndex, kI2SRingSize - 1, "Jerry sample ring");
    io.Bytes(ring, sizeof(ring), "Jerry sample ring");
    io.Value(dspRamLatch, "Jerry DSP RAM latch");
    // Kept from before the load because SelectBanks needs the previous selection once bankSelect
    // has been replaced.
    const u32 previousBanks = bankSelect;
    if (io.Version() > 10) {
        io.Value(bankSelect, "Jerry bank selection");
        io.Value(uartStatus, "Jerry UART status");
        io.Range(timer1Base, -kStateTimeLimitUs, kStateTimeLimitUs, "Jerry timer 1 start time");
        io.Range(timer2Base, -kStateTimeLimitUs, kStateTimeLimitUs, "Jerry timer 2 start time");
        io.Value(asiclk, "Jerry UART clock");
        io.Value(asictrl, "Jerry UART control");
        io.Value(uartRx, "Jerry UART receive");
        io.Value(uartTx, "Jerry UART transmit");
    }
    // Done for every version, so loading a state without a reply queue doesn't leave the old
    // replies behind.
    if (io.Loading()) cartReplies.clear();
    if (io.Version() > 18) {
        io.Value(cart.status, "cartridge interface");
        io.Value(cart.control, "cartridge interface");
        io.Value(cart.command, "cartridge interface");
        io.Value(cart.spare, "cartridge interface");
        io.Range(cart.state, 0u, 3u, "cartridge interface state");
        io.Value(cart.flags, "cartridge interface");
        io.Bytes(cart.spare2, sizeof(cart.spare2), "cartridge interface");
        u32 n = static_cast<u32>(cartReplies.size());
        if (io.Read(&n, 0u, static_cast<u32>(kCartReplyQueueMax), "cartridge reply queue")) {
            // The vector must have its new size before the bytes are read into it. A check leaves
            // it alone and passes no buffer, since n may exceed its present size.
            if (io.Loading()) cartReplies.resize(n);
            io.Bytes(io.Checking() ? nullptr : cartReplies.data(), n, "cartridge reply queue");
        }
    }
    LinkRisc_StateBlock(sys, 1, io);
    Pad_StateBlock(&pads, io);
    eeprom.StateBlock(io);
    if (io.Loading()) {
        if (io.Version() > 10) SelectBanks(previousBanks);
        // Starts the UART clock only if no event is pending; an existing one keeps its time, which
        // UpdateUart would cancel and restart.
        if (asiclk != 0 && serialLink && !sys->events.Contains(kJagEvent_Uart)) UpdateUart(true);
    }
}
