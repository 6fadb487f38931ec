// Jerry: timers, interrupt control, DSP RAM writes from the 68000, wave ROM, I2S ring and rate, UART,
// cartridge port interface.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cd/cd_unit.h"
#include "core/bus_page.h"
#include "machine/bus.h"
#include "risc/risc.h"
#include "tests/machine/machine_fixture.h"

namespace {

using JerryTest = MachineTest;

f64 EventTime(CJaguarSystem* sys, s32 id) {
    for (const SJaguarEvent& e : sys->events.Events())
        if (e.id == id) return e.time;
    return -1;
}

TEST_F(JerryTest, Timer1PeriodAndStop) {
    ResetIdle();
    Bus_MainWrite16(sys.get(), 0xF10002, 999);
    Bus_MainWrite16(sys.get(), 0xF10000, 26);
    EXPECT_NEAR(EventTime(sys.get(), kJagEvent_JerryTimer1), 27.0 * 1000.0 / 26.590906, 1e-9);
    Bus_MainWrite16(sys.get(), 0xF10000, 0);
    EXPECT_FALSE(sys->events.Contains(kJagEvent_JerryTimer1));
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF10000), 0);
    // F10036 is the same low read-back word as F10000.
    Bus_MainWrite16(sys.get(), 0xF10000, 26);
    sys->now = 5.0;
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF10036), Bus_MainRead16(sys.get(), 0xF10000));
}

TEST_F(JerryTest, TimerExpiryRaisesThroughTomEnableBit4) {
    ResetIdle();
    sys->tomIntEnable = 0x10;
    Bus_MainWrite16(sys.get(), 0xF10006, 9);
    Bus_MainWrite16(sys.get(), 0xF10004, 99);
    sys->RunFrame();
    EXPECT_NE(sys->jerry.intPending & 8, 0u);
}

TEST_F(JerryTest, InterruptControlWord) {
    ResetIdle();
    sys->jerry.intPending = 0x1F;
    Bus_MainWrite8(sys.get(), 0xF10021, 0xFF);  // byte writes are ignored
    EXPECT_EQ(sys->jerry.intEnable, 0u);
    Bus_MainWrite16(sys.get(), 0xF10020, 0x0405);
    EXPECT_EQ(sys->jerry.intEnable, 5u);
    EXPECT_EQ(sys->jerry.intPending, 0x1Bu);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF10020), 0x1B);
    EXPECT_EQ(Bus_MainRead8(sys.get(), 0xF10021), 0);
}

TEST_F(JerryTest, DspRamWordPairsFromThe68000) {
    ResetIdle();
    Bus_MainWrite16(sys.get(), 0xF1B000, 0x1234);
    EXPECT_EQ(Be32(sys->image + 0xF1B000), 0u);
    Bus_MainWrite16(sys.get(), 0xF1B002, 0x5678);
    EXPECT_EQ(Be32(sys->image + 0xF1B000), 0x12345678u);
    Bus_MainWrite16(sys.get(), 0xF1B006, 0x9ABC);  // latch keeps its last high word
    EXPECT_EQ(Be32(sys->image + 0xF1B004), 0x12349ABCu);
    Bus_MainWrite8(sys.get(), 0xF1B010, 0x77);  // 68000 byte writes are ignored
    EXPECT_EQ(sys->image[0xF1B010], 0);
    Bus_ViewWrite8(sys.get(), kBusView_Dsp, 0xF1B010, 0x77);  // the DSP's are not
    EXPECT_EQ(sys->image[0xF1B010], 0x77);
    Bus_MainWrite32(sys.get(), 0xF1B022, 0xFFFFFFFF);  // unaligned long ignored
    EXPECT_EQ(Be32(sys->image + 0xF1B020), 0u);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF1B003), 0x5678);  // reads ignore bit 0
}

TEST_F(JerryTest, WaveRomIsReadOnly) {
    ResetIdle();
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1D000), static_cast<u32>(-15871));
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1D000 + 4 * 31), 0u);
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1D000 + 4 * 127), static_cast<u32>(-16383));
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1D200 + 4 * 31), static_cast<u32>(static_cast<s32>(32767 * std::sin(2 * M_PI * 32 / 128))));
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1DC00 + 4 * 63), 32767u);  // impulse peak
    Bus_MainWrite32(sys.get(), 0xF1D000, 0);
    EXPECT_EQ(Bus_MainRead32(sys.get(), 0xF1D000), static_cast<u32>(-15871));
    for (u32 t = 0; t < 8; t++)
        for (u32 i = 0; i < 128; i++) {
            const s32 v = static_cast<s32>(Bus_MainRead32(sys.get(), 0xF1D000 + 512 * t + 4 * i));
            EXPECT_GE(v, -32768);
            EXPECT_LE(v, 32767);
        }
}

// The recorded tables: their first entries, their zeros and the extremes the chip's tables reach.
TEST_F(JerryTest, RecordedWaveTablesHaveTheChipsValues) {
    auto entry = [](u32 table, u32 i) { return static_cast<s32>(Be32(kJerryWaveRom + 512 * table + 4 * i)); };
    struct Table {
        u32 index;
        s32 lo, hi;
        std::vector<s32> first;
    } tables[] = {
        {2, -32137, 12144, {16, 64, 144, 255}},
        {4, -32759, 32767, {1796, 3961, 6478, 9319}},
        {5, -15169, 15711, {}},
        {7, -13481, 18924, {}},
    };
    for (const Table& t : tables) {
        s32 lo = entry(t.index, 0), hi = lo;
        for (u32 i = 0; i < 128; i++) lo = std::min(lo, entry(t.index, i)), hi = std::max(hi, entry(t.index, i));
        EXPECT_EQ(lo, t.lo) << "table " << t.index;
        EXPECT_EQ(hi, t.hi) << "table " << t.index;
        for (u32 i = 0; i < t.first.size(); i++) EXPECT_EQ(entry(t.index, i), t.first[i]) << t.index << ":" << i;
    }
    EXPECT_EQ(entry(2, 63), 0);
    EXPECT_EQ(entry(2, 127), 0);
    EXPECT_EQ(entry(4, 127), 0);
    // Table 2 swells: the largest magnitude of each quarter grows.
    s32 last = 0;
    for (u32 q = 0; q < 4; q++) {
        s32 peak = 0;
        for (u32 i = 32 * q; i < 32 * q + 31; i++) peak = std::max(peak, std::abs(entry(2, i)));
        EXPECT_GT(peak, last) << "quarter " << q;
        last = peak;
    }
}

TEST_F(JerryTest, I2SRateAndRing) {
    ResetIdle();
    EXPECT_EQ(sys->jerry.GetI2SRate(), 20774u);
    for (u32 sclk : {0u, 7u}) {
        sys->jerry.sclk = sclk;
        const u32 r = sys->jerry.GetI2SRate();
        sys->jerry.sclk = 8;
        EXPECT_EQ(r, sys->jerry.GetI2SRate());
    }
    sys->jerry.sclk = 19;
    // Samples reach the ring at the rate: one field holds about rate / 59.94 pairs.
    Bus_MainWrite16(sys.get(), 0xF1A14C, 0x1111);  // first of the pair
    Bus_MainWrite16(sys.get(), 0xF1A148, 0x2222);
    sys->RunFrame();
    const u32 pairs = sys->jerry.ringIndex / 2;
    EXPECT_NEAR(pairs, 20774 / 59.94, 3);
    EXPECT_EQ(sys->jerry.ring[0], 0x1111);
    EXPECT_EQ(sys->jerry.ring[1], 0x2222);
}

TEST_F(JerryTest, I2SStopsWithoutClockAndStrobe) {
    ResetIdle();
    for (u32 smode : {1u, 4u}) {
        Bus_MainWrite32(sys.get(), 0xF1A154, smode);
        EXPECT_FALSE(sys->events.Contains(kJagEvent_I2S)) << smode;
    }
    Bus_MainWrite32(sys.get(), 0xF1A154, 5);
    EXPECT_TRUE(sys->events.Contains(kJagEvent_I2S));
}

TEST_F(JerryTest, I2SMutedByJoystickBit8AndRingWraps) {
    ResetIdle();
    sys->jerry.ltxd = sys->jerry.rtxd = 0x7777;
    sys->jerry.pads.control = 0x0000;
    Jag_OnI2S(sys.get(), 0);
    EXPECT_EQ(sys->jerry.ring[0], 0);
    sys->jerry.ringIndex = kI2SRingSize - 2;
    sys->jerry.pads.control = 0x0100;
    Jag_OnI2S(sys.get(), 0);
    EXPECT_EQ(sys->jerry.ringIndex, 0u);
    EXPECT_EQ(sys->jerry.ring[kI2SRingSize - 1], 0x7777);
}

TEST_F(JerryTest, AudioDeliveredEveryFieldAndRingRestartsEverySecond) {
    ResetIdle();
    static u32 s_total = 0;
    static int s_calls = 0;
    s_total = 0;
    s_calls = 0;
    sys->host.AudioOut = [](CJaguarSystem*, const s16*, u32 n) {
        s_total += n;
        s_calls++;
    };
    sys->RunFrame();
    EXPECT_EQ(sys->audioToggle, 1u);
    EXPECT_EQ(sys->audioReadIndex, sys->jerry.ringIndex);
    sys->RunFrame();
    EXPECT_EQ(sys->audioToggle, 0u);
    EXPECT_EQ(sys->jerry.ringIndex, 0u);
    EXPECT_EQ(s_calls, 2);
    EXPECT_NEAR(s_total / 2.0, 2 * 20774 / 59.94, 6);
}

struct SLinkLog {
    int calls = 0;
};
void SerialLink(CJaguarSystem* sys, void* user) {
    static_cast<SLinkLog*>(user)->calls++;
    sys->jerry.uartStatus &= ~2u;
}

TEST_F(JerryTest, UartNeedsASerialLink) {
    ResetIdle();
    Bus_MainWrite16(sys.get(), 0xF10034, 100);
    EXPECT_FALSE(sys->events.Contains(kJagEvent_Uart));
    Bus_MainWrite16(sys.get(), 0xF10030, 0x41);
    EXPECT_EQ(sys->jerry.uartStatus & 2, 0u);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF10032), 0x0100);
    SLinkLog log;
    sys->jerry.serialLink = SerialLink;
    sys->jerry.serialLinkUser = &log;
    Bus_MainWrite16(sys.get(), 0xF10034, 100);
    EXPECT_NEAR(EventTime(sys.get(), kJagEvent_Uart), 176.0 * 101 / 26.590906, 1e-9);
    Bus_MainWrite16(sys.get(), 0xF10030, 0x141);
    EXPECT_EQ(sys->jerry.uartTx, 0x41);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF10032) & 0x100, 0);  // transmit pending
    sys->tomIntEnable = 0x10;
    Bus_MainWrite16(sys.get(), 0xF10032, 0x10);  // interrupt when the transmitter is free
    sys->RunFrame();
    EXPECT_GT(log.calls, 10);
    EXPECT_NE(sys->jerry.intPending & 0x10, 0u);
    sys->jerry.uartRx = 0x5A;
    sys->jerry.uartStatus |= 1;
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF10030), 0x5A);
    EXPECT_EQ(sys->jerry.uartStatus & 5, 4u);
}

TEST_F(JerryTest, CartridgePortInterface) {
    ResetIdle();
    // Off: plain image.
    Bus_MainWrite16(sys.get(), 0xF16002, 0x10);
    EXPECT_EQ(sys->jerry.cart.status, 0);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF16002), 0x10);
    sys->flags |= kJagSysFlag_Jgd;
    Bus_MainWrite16(sys.get(), 0xF16002, 0x10);  // arm
    Bus_MainWrite16(sys.get(), 0xF16004, 0x0C);
    Bus_MainWrite16(sys.get(), 0xF16004, 0x00);
    EXPECT_NE(Bus_MainRead16(sys.get(), 0xF16002) & 0x20, 0);
    EXPECT_EQ(sys->jerry.cart.state, 1u);
    const size_t waiting = sys->jerry.cartReplies.size();
    Bus_MainWrite16(sys.get(), 0xF16004, 0x55);  // not armed: only the command word changes
    EXPECT_EQ(sys->jerry.cartReplies.size(), waiting);
    while (!sys->jerry.cartReplies.empty()) Bus_MainRead16(sys.get(), 0xF16004);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF16004), 0);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF16002) & 0x20, 0);
    // The reply queue is capped however often software asks without reading.
    for (int i = 0; i < 5000; i++) {
        Bus_MainWrite16(sys.get(), 0xF16002, 0x10);
        Bus_MainWrite16(sys.get(), 0xF16004, 0x80);
        Bus_MainWrite16(sys.get(), 0xF16004, 0x00);
        Bus_MainWrite16(sys.get(), 0xF16002, 0x10);
        Bus_MainWrite16(sys.get(), 0xF16004, 0x00);
        Bus_MainWrite16(sys.get(), 0xF16002, 0x10);
        Bus_MainWrite16(sys.get(), 0xF16004, 0x00);
    }
    EXPECT_LE(sys->jerry.cartReplies.size(), static_cast<size_t>(kCartReplyQueueMax));
}

TEST_F(JerryTest, BankSelectCopiesOnlyChangedWindows) {
    ResetIdle();
    std::vector<u8> banks(10 * 0x100000);
    for (u32 b = 0; b < 10; b++) std::memset(banks.data() + b * 0x100000, 0x10 + b, 0x100000);
    sys->SetBankImage(banks.data(), static_cast<u32>(banks.size()));
    sys->image[0x800000] = 0xEE;
    Bus_MainWrite32(sys.get(), 0xF16014, 0x543210);
    EXPECT_EQ(sys->image[0x800000], 0xEE);
    Bus_MainWrite32(sys.get(), 0xF16014, 0x543219);
    EXPECT_EQ(sys->image[0x800000], 0x19);
    EXPECT_EQ(sys->image[0x900000], 0x00);  // window 1 unchanged
}

}  // namespace

namespace {

// What a write to Jerry's part of the F1A100 page can change: the serial registers, their events and the
// image behind the rest.
struct SSerialOutcome {
    u32 ltxd, rtxd, sclk, smode;
    std::vector<std::pair<s32, f64>> events;
    u8 image[4];
    bool operator==(const SSerialOutcome& o) const {
        return ltxd == o.ltxd && rtxd == o.rtxd && sclk == o.sclk && smode == o.smode && events == o.events &&
               std::equal(image, image + 4, o.image);
    }
};

SSerialOutcome SerialOutcome(CJaguarSystem* sys, u32 a) {
    SSerialOutcome o{sys->jerry.ltxd, sys->jerry.rtxd, sys->jerry.sclk, sys->jerry.smode, {}, {}};
    for (const SJaguarEvent& e : sys->events.Events()) o.events.push_back({e.id, e.time});
    std::copy(sys->image + a, sys->image + a + 4, o.image);
    return o;
}

}  // namespace

// The DSP's 32-bit write of a Jerry register on the F1A100 page in one call does what its two word writes do.
TEST_F(JerryTest, DspLongWriteInOneCallDoesWhatItsTwoWordWritesDo) {
    const u32 addresses[] = {0xF1A120, 0xF1A124, 0xF1A148, 0xF1A14C, 0xF1A150, 0xF1A154, 0xF1A158, 0xF1A1FC};
    const u32 values[] = {0x00000000, 0x0000ABCD, 0x8001FFFE, 0xFFFFFFFF, 0x00050013};
    for (u32 a : addresses) {
        for (u32 v : values) {
            SCOPED_TRACE(testing::Message() << std::hex << a << " <- " << v);
            auto prepare = [&] {
                ResetIdle();
                sys->jerry.ltxd = 0x12345678;
                sys->jerry.rtxd = 0x9ABCDEF0;
                std::fill(sys->image + a, sys->image + a + 4, u8{0x5A});
            };
            prepare();
            Jerry_WriteRegHalves(sys.get(), a, v);
            const SSerialOutcome got = SerialOutcome(sys.get(), a);
            prepare();
            if (a == 0xF1A148 || a == 0xF1A14C)
                Jerry_WriteReg32(sys.get(), a, v >> 16);
            else
                Jerry_WriteReg16(sys.get(), a, static_cast<u16>(v >> 16));
            Jerry_WriteReg16(sys.get(), a + 2, static_cast<u16>(v));
            EXPECT_TRUE(got == SerialOutcome(sys.get(), a));
        }
    }
    // the sample registers keep the sample half only
    ResetIdle();
    Jerry_WriteRegHalves(sys.get(), 0xF1A148, 0x8001FFFE);
    EXPECT_EQ(sys->jerry.ltxd, 0xFFFEu);
}

namespace {

// A CD unit whose serial receive words count up, one step per consuming read, with a log of the reads.
class CCountingFifoCd : public IJaguarCdUnit {
public:
    u32 ReadFifo16(bool consume) override { return Next(16, consume); }
    u32 ReadFifo32(bool consume) override { return Next(32, consume); }
    std::vector<u32> log;
    u32 count = 0x10002000;

private:
    u32 Next(u32 width, bool consume) {
        log.push_back(width << 1 | (consume ? 1 : 0));
        if (consume) count += 0x00030005;
        return count ^ width;
    }
};

class DspControlPageTest : public MachineTest {
protected:
    void SetUp() override {
        dbg = new CRecordingDebugServer();
        cd = new CCountingFifoCd();
        sys = std::make_unique<CJaguarSystem>(dbg, cd);
    }
    // A machine whose DSP has flags and latches worth reading, in bank 1, and Jerry's sample registers set.
    void Prepare() {
        ResetIdle();
        cd->log.clear();
        cd->count = 0x10002000;
        CJaguarRisc* d = sys->dsp;
        d->flags = kRiscFlag_RegPage | kRiscFlag_Z | 0x100 | (3u << kRiscFlag_EnableShift) | kRiscFlag_Enable5;
        d->control |= 3u << kRiscCtrl_LatchShift | kRiscCtrl_Latch5;
        d->SelectBank();
        d->moduloMask = 0x00FF00FF;
        sys->jerry.ltxd = 0x12345678;
        sys->jerry.rtxd = 0x9ABCDEF0;
    }
    struct SOutcome {
        u32 value;
        std::vector<u8> state;
        std::vector<u32> cdLog;
    };
    SOutcome Outcome(u32 value) { return {value, Save(), cd->log}; }
    CCountingFifoCd* cd = nullptr;  // owned by the machine
};

}  // namespace

// The 32-bit handlers installed on the F1A100 page answer the DSP's flags, serial and DAC longwords
// themselves: every address of the page, read and written with a set of values, gives the value, the
// whole saved machine and the CD unit's reads of the DSP page's general handlers. The handlers are the
// same in every bus view.
TEST_F(DspControlPageTest, LongwordHandlersDoWhatTheGeneralPathsDo) {
    const u32 values[] = {0x00000000, 0x0000ABCD, 0x8001FFFE, 0xFFFFFFFF, 0x00050013, 0x00024230, 0x0003C000};
    Prepare();  // both sides start from a later reset: a new machine's first one leaves one state byte otherwise
    for (u32 a = 0xF1A100; a < 0xF1A200; a++) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        const u32 page = Bus_PageOf(a);
        const FnBusRead32 read32 = sys->readViews[kBusView_Dsp][page].read32;
        const FnBusWrite32 write32 = sys->writeViews[kBusView_Dsp][page].write32;
        ASSERT_TRUE(read32 && write32);
        for (u32 v = 0; v < kBusViewCount; v++) {
            EXPECT_EQ(sys->readViews[v][page].read32, read32);
            EXPECT_EQ(sys->writeViews[v][page].write32, write32);
        }
        // two reads in a row: the second meets what the first left (the serial latches)
        Prepare();
        const u32 first = read32(sys.get(), a);
        const SOutcome fast = Outcome(first + read32(sys.get(), a));
        Prepare();
        const u32 firstGeneral = Risc_DspPageRead32(sys->dsp, a);
        const SOutcome general = Outcome(firstGeneral + Risc_DspPageRead32(sys->dsp, a));
        EXPECT_EQ(first, firstGeneral);
        EXPECT_EQ(fast.value, general.value);
        EXPECT_TRUE(fast.state == general.state);
        EXPECT_EQ(fast.cdLog, general.cdLog);
        if ((a & 3) != 0 && a != 0xF1A14A && a != 0xF1A14E) continue;  // the writes: aligned, and the DAC halves
        for (u32 value : values) {
            SCOPED_TRACE(testing::Message() << std::hex << " <- " << value);
            Prepare();
            write32(sys.get(), a, value);
            const SOutcome fastWrite = Outcome(sys->jerry.ltxd ^ sys->jerry.rtxd << 1);
            Prepare();
            Risc_DspPageWrite32Split(sys->dsp, a, value);
            const SOutcome generalWrite = Outcome(sys->jerry.ltxd ^ sys->jerry.rtxd << 1);
            EXPECT_EQ(fastWrite.value, generalWrite.value);
            EXPECT_TRUE(fastWrite.state == generalWrite.state);
        }
    }
}
