// Jerry's I2S sample clock, UART character clock, wave-table ROM and save-state block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "machine/links.h"
#include "machine/state_stream.h"
#include "machine/system.h"

namespace {

constexpr f64 kPi = 3.14159265358979323846;

s32 Clamp(f64 v, s32 lo, s32 hi) { return std::clamp(static_cast<s32>(v), lo, hi); }

std::array<u8, 4096> BuildWaveRom() {
    s32 t[8][128] = {};
    // 0: triangle.
    for (int i = 0; i <= 30; i++) t[0][i] = 512 * i - 15871;
    t[0][31] = 0;
    for (int i = 32; i <= 63; i++) t[0][i] = 512 * (i - 32) + 511;
    for (int k = 0; k <= 62; k++) t[0][64 + k] = t[0][62 - k];
    t[0][127] = -16383;
    for (int i = 0; i < 128; i++) {
        const f64 x = 2 * kPi * (i + 1) / 128;
        t[1][i] = static_cast<s32>(32767 * std::sin(x));                          // 1: sine
        t[3][i] = static_cast<s32>(16383.5 * (std::sin(x) + std::sin(2 * x)));    // 3: sine + second harmonic
    }
    // 6: impulse.
    const s32 impulse[7] = {8191, 16383, 24575, 32767, 24575, 16383, 8191};
    for (int i = 0; i < 7; i++) t[6][60 + i] = impulse[i];
    // 2, 4, 5, 7 are recordings on the chip; these tables reproduce their shapes and ranges.
    for (int i = 0; i < 128; i++) {
        const int k = i & 63;
        const f64 swell = 16.0 * (k + 1) * (k + 1);
        t[2][i] = (k == 63) ? 0 : Clamp(-std::min(swell, 32137.0) * std::sin(kPi * (k + 1) / 64.0 * 0.5) *
                                            ((i < 64) ? -1 : 0.38), -32137, 12144);
        const f64 chirp = std::sin(2 * kPi * (i * 0.055 + i * i * 0.0009));
        t[4][i] = i == 127 ? 0 : Clamp(32767 * chirp + 1796 * (i == 0), -32759, 32767);
        const f64 tri = (i < 64 ? i - 32 : 96 - i) * (15169.0 / 32.0);
        const s32 noise5 = static_cast<s32>((i * 7919u) % 1024u) - 512;
        t[5][i] = Clamp(tri + noise5, -15169, 15711);
        const u32 lcg = (i * 1103515245u + 12345u) >> 8;
        t[7][i] = -13481 + static_cast<s32>(lcg % (18924u + 13481u + 1u));
    }
    t[2][0] = 16, t[2][1] = 64, t[2][2] = 144, t[2][3] = 255, t[2][127] = 0;
    t[4][0] = 1796, t[4][1] = 3961, t[4][2] = 6478, t[4][3] = 9319;
    std::array<u8, 4096> rom{};
    for (int k = 0; k < 8; k++)
        for (int i = 0; i < 128; i++) PutBe32(&rom[static_cast<size_t>(k * 512 + i * 4)], static_cast<u32>(t[k][i]));
    return rom;
}
const std::array<u8, 4096> kWaveRom = BuildWaveRom();

}  // namespace

const u8* const kJerryWaveRom = kWaveRom.data();

u8 Jerry_ReadWaveRom8(CJaguarSystem*, u32 a) { return kWaveRom[a & 0xFFF]; }
u16 Jerry_ReadWaveRom16(CJaguarSystem*, u32 a) {
    return static_cast<u16>(kWaveRom[a & 0xFFF] << 8 | kWaveRom[(a + 1) & 0xFFF]);
}
u32 Jerry_ReadWaveRom32(CJaguarSystem* s, u32 a) {
    return static_cast<u32>(Jerry_ReadWaveRom16(s, a)) << 16 | Jerry_ReadWaveRom16(s, a + 2);
}

void CJaguarJerry::UpdateI2S(bool fromRegister) {
    sys->events.Cancel(kJagEvent_I2S);
    if ((smode & 5) != 5) return;
    if (fromRegister) {
        const f64 c = sys->riscClockMHz;
        if (!(c > 0)) return;
        s64 k = static_cast<s64>(std::floor(sys->GetCurrentTime() * c + 0.5));
        if ((smode & 0x18) && !(k & 16)) k += 16;
        k &= ~static_cast<s64>(15);
        sys->events.Schedule(static_cast<f64>(k) / c, kJagEvent_I2S, 0);
        return;
    }
    const f64 period = (2.0 * std::max<u32>(sclk, 8) + 2.0) / (sys->BaseClock() * 0.03125);
    sys->events.Schedule(sys->now + period, kJagEvent_I2S, 0);
}

u32 CJaguarJerry::GetI2SRate() const {
    return static_cast<u32>(std::floor(sys->BaseClock() * 0.03125 * 1000000.0 / (2.0 * std::max<u32>(sclk, 8) + 2.0) + 0.5));
}

void CJaguarJerry::AppendSamplePair(s16 first, s16 second) {
    ring[ringIndex & (kI2SRingSize - 1)] = first;
    ring[(ringIndex + 1) & (kI2SRingSize - 1)] = second;
    ringIndex = (ringIndex + 2) & (kI2SRingSize - 1);
}

void CJaguarJerry::UpdateUart(bool fromRegister) {
    if (!serialLink) return;
    sys->events.Cancel(kJagEvent_Uart);
    if (asiclk == 0) return;
    if (!fromRegister) {
        serialLink(sys, serialLinkUser);
        if (((asictrl & 0x10) && !(uartStatus & 2)) || ((asictrl & 0x20) && (uartStatus & 1)))
            Jerry_RaiseUartInterrupt(sys);
    }
    sys->events.Schedule(sys->now + 176.0 * (asiclk + 1.0) / sys->BaseClock(), kJagEvent_Uart, 0);
}

void CJaguarJerry::SaveState(SJaguarStateStream* s) const {
    State_Put(s, sclk);
    State_Put(s, smode);
    State_Put(s, ltxd);
    State_Put(s, rtxd);
    State_Put(s, intEnable);
    State_Put(s, intPending);
    State_Put(s, ringIndex);
    State_Write(s, ring, sizeof(ring));
    State_Put(s, dspRamLatch);
    State_Put(s, bankSelect);
    State_Put(s, uartStatus);
    State_Put(s, timer1Base);
    State_Put(s, timer2Base);
    State_Put(s, asiclk);
    State_Put(s, asictrl);
    State_Put(s, uartRx);
    State_Put(s, uartTx);
    State_Write(s, &cart, sizeof(cart));
    State_Put(s, static_cast<u32>(cartReplies.size()));
    if (!cartReplies.empty()) State_Write(s, cartReplies.data(), static_cast<u32>(cartReplies.size()));
    LinkRisc_SaveState(sys, 1, s);
    Pad_SaveState(&pads, s);
    eeprom.SaveState(s);
}

void CJaguarJerry::LoadState(SJaguarStateStream* s) {
    constexpr u32 kBlock1 = 7 * 4 + sizeof(ring) + 4;
    if (State_Remaining(s) >= kBlock1) {
        State_Get(s, &sclk);
        State_Get(s, &smode);
        State_Get(s, &ltxd);
        State_Get(s, &rtxd);
        State_Get(s, &intEnable);
        State_Get(s, &intPending);
        State_Get(s, &ringIndex);
        State_Read(s, ring, sizeof(ring));
        State_Get(s, &dspRamLatch);
        ringIndex &= kI2SRingSize - 1;
        intEnable &= 0x1F;
        intPending &= 0x1F;
    }
    cartReplies.clear();
    if (s->version > 10 && State_Remaining(s) >= 32) {
        const u32 previous = bankSelect;
        State_Get(s, &bankSelect);
        State_Get(s, &uartStatus);
        State_Get(s, &timer1Base);
        State_Get(s, &timer2Base);
        State_Get(s, &asiclk);
        State_Get(s, &asictrl);
        State_Get(s, &uartRx);
        State_Get(s, &uartTx);
        SelectBanks(previous);
    }
    if (s->version > 18) {
        State_Read(s, &cart, sizeof(cart));
        if (cart.state > 3) cart.state = 0;
        u32 n = 0;
        if (State_Get(s, &n)) {
            if (n <= kCartReplyQueueMax && n <= State_Remaining(s)) {
                cartReplies.assign(s->data + s->cursor, s->data + s->cursor + n);
            }
            State_Skip(s, std::min(n, State_Remaining(s)));
        }
    }
    LinkRisc_LoadState(sys, 1, s);
    Pad_LoadState(&pads, s);
    eeprom.LoadState(s);
    if (asiclk != 0 && serialLink && !sys->events.Contains(kJagEvent_Uart)) UpdateUart(true);
}
