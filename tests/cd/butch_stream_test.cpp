// Butch's data stream: the FIFO in audio and data mode, the subchannel walk, clock periods, short sectors,
// the serial receive path and the controller's save-state blocks.
#include "tests/cd/butch_fixture.h"

using namespace cdtest;

namespace {

class ButchStream : public ButchTest {
protected:
    // Streams from address a with the sector stream enabled.
    void StartAt(u32 a) {
        SButchRegs& r = butch->Regs();
        r.currentSector = static_cast<s32>(a);
        r.sectorPosition = 0;
        disc->SeekSector(a);
        r.streaming = 1;
        r.dataControl = 0x10000;
    }
    void SetUp() override {
        ButchTest::SetUp();
        disc = InsertTestDisc();
    }
    std::shared_ptr<CTestDisc> disc;
};

TEST_F(ButchStream, AudioModeKeepsTheLatestTwoWords) {
    StartAt(150);
    butch->Regs().control = 0x23;  // both FIFO interrupts armed: neither may fire in audio mode
    for (u32 tick = 0; tick < 700; tick++) ASSERT_TRUE(butch->StreamStep(false));
    EXPECT_EQ(butch->FifoFill(), 2u);
    // 700 ticks = one whole sector of 588 ticks plus 112: the last four bytes are at offset 444 of 151.
    const SButchFifo& f = butch->Fifo();
    const u16 w0 = f.words[f.readIndex], w1 = f.words[(f.readIndex + 1) % 144];
    EXPECT_EQ(w0, CTestDisc::SectorByte(151, 444) | CTestDisc::SectorByte(151, 445) << 8);
    EXPECT_EQ(w1, CTestDisc::SectorByte(151, 446) | CTestDisc::SectorByte(151, 447) << 8);
    EXPECT_EQ(butch->Regs().pending & 0x600, 0u);
    EXPECT_EQ(butch->Regs().currentSector, 151);
}

TEST_F(ButchStream, OversamplingDeliversEachDiscSampleOnEveryTickOfIt) {
    // The clock ticks s times per disc sample; the disc keeps its own rate in every mode.
    for (u32 s : {1u, 2u, 4u, 8u}) {
        StartAt(150);
        SButchRegs& r = butch->Regs();
        r.oversampling = s;
        r.oversampleTick = 0;
        r.driveMode = 0;
        for (u32 k = 0; k < 700; k++) {
            for (u32 rep = 0; rep < s; rep++) {
                ASSERT_TRUE(butch->StreamStep(false));
                const SButchFifo& f = butch->Fifo();
                ASSERT_EQ(butch->FifoFill(), 2u);
                const u32 at = 4 * k, sector = 150 + at / 2352, off = at % 2352;
                const u16 w0 = f.words[f.readIndex];
                ASSERT_EQ(w0, CTestDisc::SectorByte(sector, off) | CTestDisc::SectorByte(sector, off + 1) << 8)
                    << "oversampling " << s << ", disc sample " << k << ", tick " << rep;
            }
        }
        EXPECT_EQ(r.currentSector, 151) << "oversampling " << s;
        EXPECT_EQ(r.sectorPosition, 448u) << "oversampling " << s;
    }
    // Data mode ignores the oversampling: one disc sample a tick.
    StartAt(150);
    butch->Regs().driveMode = 8;
    butch->Regs().oversampling = 4;
    const u32 before = butch->FifoFill();
    for (u32 tick = 0; tick < 4; tick++) butch->StreamStep(false);
    EXPECT_EQ(butch->FifoFill(), before + 8u);
    EXPECT_EQ(butch->Regs().sectorPosition, 16u);
}

TEST_F(ButchStream, DataModeRaisesFullOnTheTickThatReaches72) {
    StartAt(150);
    butch->Regs().driveMode = 8;
    butch->Regs().control = 0x21;
    for (u32 tick = 0; tick < 35; tick++) butch->StreamStep(false);
    EXPECT_EQ(butch->FifoFill(), 70u);
    EXPECT_EQ(butch->Regs().pending & 0x400, 0u);
    butch->StreamStep(false);
    EXPECT_EQ(butch->FifoFill(), 72u);
    EXPECT_EQ(butch->Regs().pending & 0x400, 0x400u);
    EXPECT_EQ(sys->jerry.intPending & 1, 1u);
    // Full: ticks push nothing; with the half-full interrupt armed only that test runs.
    butch->Regs().pending = 0;
    butch->Regs().control = 0x03;
    EXPECT_TRUE(butch->StreamStep(false));
    EXPECT_EQ(butch->FifoFill(), 72u);
    EXPECT_EQ(butch->Regs().pending & 0x600, 0x200u);
}

TEST_F(ButchStream, DataRegisterPopsPairs) {
    StartAt(150);
    butch->Regs().driveMode = 8;
    for (u32 tick = 0; tick < 4; tick++) butch->StreamStep(false);
    auto word = [](u32 k) { return CTestDisc::SectorByte(150, 2 * k) | CTestDisc::SectorByte(150, 2 * k + 1) << 8; };
    // First read: the empty latch high, word 0 low; word 1 is kept for the next read's high half.
    EXPECT_EQ(butch->ReadRegister(0xDFFF24, 4), static_cast<u32>(word(0)));
    EXPECT_EQ(butch->ReadRegister(0xDFFF28, 4), static_cast<u32>(word(1) << 16 | word(2)));
    EXPECT_EQ(butch->FifoFill(), 4u);
}

TEST_F(ButchStream, SubchannelTagWalksOncePerSector) {
    StartAt(150);
    std::vector<u32> tags;
    for (u32 tick = 0; tick < 588; tick++) {
        butch->StreamStep(false);
        if (butch->Regs().subStep) tags.push_back(butch->ReadRegister(0xDFFF18, 4) & 0xFF);
    }
    ASSERT_EQ(tags.size(), 12u);
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(tags[i], 0x10 + i);
    // Q bits of bytes 0-7 of the sector's block: the first Q byte (control/address 0x01).
    butch->Regs().subCursor = 0;
    EXPECT_EQ((butch->ReadRegister(0xDFFF18, 4) >> 8) & 0xFF, 0x01u);
    // DFFF1C describes the same eight bytes: R-W are clear.
    EXPECT_EQ(butch->ReadRegister(0xDFFF1C, 4), 0u);
}

TEST_F(ButchStream, ShortSectorsStepOnMultiplesOf170) {
    auto small = InsertTestDisc(2048);
    disc = small;
    StartAt(200);
    butch->Regs().control = 0x09;
    u32 steps = 0;
    for (u32 tick = 0; tick < 512; tick++) {
        butch->StreamStep(false);
        if (butch->Regs().subStep) {
            steps++;
            butch->Regs().subStep = 0;
        }
    }
    // The position is tested after every four bytes, so of the multiples of 170 only those of 340 step,
    // and the sector's end (2048) is none of them.
    EXPECT_EQ(steps, 6u);
    EXPECT_EQ(butch->Regs().currentSector, 200);  // 512 ticks = exactly one sector of 2048 bytes
    EXPECT_EQ(butch->Regs().sectorPosition, 2048u);
    butch->StreamStep(false);
    EXPECT_EQ(butch->Regs().currentSector, 201);
}

TEST_F(ButchStream, ClockPeriods) {
    SButchRegs& r = butch->Regs();
    r.oversampling = 4;
    r.driveMode = 2;
    EXPECT_DOUBLE_EQ(butch->ClockPeriod(), 1000000.0 / (8 * 44100.0));
    r.driveMode = 10;
    EXPECT_DOUBLE_EQ(butch->ClockPeriod(), 1000000.0 / (2 * 44100.0));
    r.driveMode = 0;
    r.oversampling = 0;
    EXPECT_DOUBLE_EQ(butch->ClockPeriod(), 1000000.0 / 44100.0);
    // The data clock reschedules itself one period after the event it handles.
    r.control = 3;
    butch->UpdateStreamClock(true, false);
    const SJaguarEvent e = sys->events.Pop();
    ASSERT_EQ(e.id, kJagEvent_ButchData);
    sys->now = 1000;
    butch->OnDataEvent();
    f64 t = 0;
    ASSERT_TRUE(HasEvent(kJagEvent_ButchData, 0, &t));
    EXPECT_DOUBLE_EQ(t, 1000 + 1000000.0 / 44100.0);
}

TEST_F(ButchStream, SerialReceiveTakesLeftThenRightWords) {
    StartAt(150);
    butch->Regs().serialControl = 2 | 4;
    auto word = [](u32 k) {
        return static_cast<u32>(CTestDisc::SectorByte(150, 2 * k) | CTestDisc::SectorByte(150, 2 * k + 1) << 8);
    };
    // 16-bit mode: the right channel answers the word popped by the previous right read.
    ASSERT_TRUE(butch->StreamStep(true));
    EXPECT_EQ(butch->ReadFifo32(true), 0u);
    EXPECT_EQ(butch->ReadFifo16(true), word(0));  // not fresh: the latch
    ASSERT_TRUE(butch->StreamStep(true));
    EXPECT_EQ(butch->ReadFifo32(true), word(1));
    EXPECT_EQ(butch->ReadFifo16(true), word(2));
    // 32-bit mode pops pairs.
    sys->jerry.smode = 2;
    ASSERT_TRUE(butch->StreamStep(true));
    EXPECT_EQ(butch->ReadFifo16(true), word(4) | word(5) << 16);
    // Without the audio clock the receive registers read 0.
    butch->Regs().serialControl = 0;
    EXPECT_EQ(butch->ReadFifo16(true), 0u);
    EXPECT_EQ(butch->ReadFifo32(true), 0u);
}

TEST_F(ButchStream, NothingStreamsWhenStoppedPausedOrDisabled) {
    StartAt(150);
    butch->Regs().paused = 1;
    EXPECT_FALSE(butch->StreamStep(false));
    butch->Regs().paused = 0;
    butch->Regs().dataControl = 0;
    EXPECT_FALSE(butch->StreamStep(false));
    butch->Regs().dataControl = 0x10000;
    EXPECT_FALSE(butch->StreamStep(true));  // audio tick without the audio clock bit
    butch->Regs().streaming = 0;
    EXPECT_FALSE(butch->StreamStep(false));
    EXPECT_EQ(butch->FifoFill(), 0u);
    // Clearing serial control bit 2 while streaming stops the stream and empties the FIFO.
    StartAt(150);
    butch->Regs().driveMode = 8;
    butch->StreamStep(false);
    butch->WriteRegister(0xDFFF10, 4, 4);
    EXPECT_EQ(butch->Regs().streaming, 1);
    butch->WriteRegister(0xDFFF10, 0, 4);
    EXPECT_EQ(butch->Regs().streaming, 0);
    EXPECT_EQ(butch->FifoFill(), 0u);
}

TEST_F(ButchStream, EmptyTrayStreamsZeros) {
    butch->InsertDisc(nullptr);
    butch->Regs().streaming = 1;
    butch->Regs().dataControl = 0x10000;
    butch->Regs().driveMode = 8;
    for (u32 i = 0; i < 600; i++) butch->StreamStep(false);
    EXPECT_EQ(butch->ReadRegister(0xDFFF24, 4), 0u);
    EXPECT_EQ(butch->ReadRegister(0xDFFF18, 4), 0u);  // no subchannel while streaming
}

TEST_F(ButchStream, SaveStateBlocksAndRoundTripWhileStreaming) {
    // Stream through the machine's own audio clock: audio mode, the sector stream enabled.
    Command(0x01, 0x01);
    Write32(0xDFFF04, 0x10000);
    Write32(0xDFFF10, 0x6);
    sys->RunFrame();
    sys->RunFrame();
    ASSERT_EQ(butch->Regs().streaming, 1);
    ASSERT_EQ(butch->FifoFill(), 2u);
    ASSERT_EQ(butch->Regs().currentSector, 152);  // 1,470 ticks in two fields: two sectors and a half

    // The block sizes inside the stream.
    SJaguarStateStream m;
    butch->SaveBlocks(&m);
    EXPECT_EQ(m.cursor, 24696u + 48u + 296u);
    SJaguarStateStream e;
    e.version = kStateVersion;
    CStateIo eio(&e, EStateIo::Save);
    sys->cdEeprom.StateBlock(eio);
    EXPECT_EQ(e.cursor, 32788u);

    std::vector<u8> a = Save();
    sys->RunFrame();
    std::vector<u8> later = Save();
    ASSERT_TRUE(Load(a));
    EXPECT_EQ(Save(), a);
    // Running on from the loaded state repeats the same field.
    sys->RunFrame();
    EXPECT_EQ(Save(), later);
    EXPECT_EQ(disc->GetCurrentSector(), static_cast<u32>(butch->Regs().currentSector));
}

TEST_F(ButchStream, OlderStreamsHaveNoDelayBlock) {
    // Before stream version 14 the register block is followed directly by the FIFO block.
    butch->Regs().i2sWhilePaused = 0;
    butch->Regs().driveMode = 0x0A;
    butch->Fifo().writeIndex = 7;
    butch->Delays().pauseDelay = 123;
    SJaguarStateStream m;
    std::vector<u8> buf(24696 + 296);
    std::memcpy(buf.data(), &butch->Regs(), 24696);
    std::memcpy(buf.data() + 24696, &butch->Fifo(), 296);
    sys->Reset();
    m.data = buf.data();
    m.capacity = static_cast<u32>(buf.size());
    m.version = 13;
    butch->LoadBlocks(&m, 13);
    EXPECT_EQ(m.cursor, buf.size());
    EXPECT_EQ(butch->Regs().driveMode, 0x0Au);
    EXPECT_EQ(butch->Regs().i2sWhilePaused, 1);
    EXPECT_EQ(butch->Delays().pauseDelay, 0.0);
    EXPECT_EQ(butch->Fifo().writeIndex, 7);
}

TEST_F(ButchStream, DamagedStateValuesAreBroughtIntoRange) {
    std::vector<u8> a = Save();
    SButchRegs& r = butch->Regs();
    r.responseCount = 100000;
    r.subCursor = 1000;
    r.oversampling = 100000;
    butch->Fifo().readIndex = -5;
    butch->Fifo().writeIndex = 999;
    std::vector<u8> bad = Save();
    ASSERT_TRUE(Load(bad));
    EXPECT_EQ(r.responseCount, 1024);
    EXPECT_EQ(r.subCursor, 0u);
    EXPECT_EQ(r.oversampling, 8u);
    EXPECT_EQ(butch->Fifo().readIndex, 0);
    EXPECT_EQ(butch->Fifo().writeIndex, 0);
    EXPECT_EQ(butch->ReadRegister(0xDFFF18, 4) & 0xFF, 0x10u);
    ASSERT_TRUE(Load(a));
}

// The audio clock's tick in one call answers what the unit's separate calls answer, in the same order
// (running and speed before the stream step, the I2S hold after it), and leaves the same machine: over a
// table of clock, drive, oversampling, pause and stream settings, tick after tick.
TEST_F(ButchStream, AudioTickInOneCallIsTheSeparateCalls) {
    struct SCase {
        u32 serialControl, driveMode, oversampling;
        u8 paused, i2sWhilePaused, streaming;
    };
    const SCase cases[] = {
        {0, 0, 0, 0, 1, 1}, {2, 0, 0, 0, 1, 1}, {6, 2, 0, 0, 1, 1}, {2, 0, 4, 0, 1, 1}, {2, 0, 2, 0, 1, 1},
        {2, 2, 3, 0, 0, 1}, {2, 2, 5, 0, 0, 1}, {6, 8, 4, 0, 1, 1}, {6, 10, 2, 0, 1, 1}, {2, 0, 4, 1, 0, 1},
        {2, 0, 4, 1, 1, 1}, {2, 8, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serialControl << " " << c.driveMode << " " << c.oversampling << " "
                                        << int(c.paused) << int(c.i2sWhilePaused) << int(c.streaming));
        StartAt(150);
        SButchRegs& r = butch->Regs();
        r.serialControl = c.serialControl;
        r.driveMode = c.driveMode;
        r.oversampling = c.oversampling;
        r.paused = c.paused;
        r.i2sWhilePaused = c.i2sWhilePaused;
        r.streaming = c.streaming;
        r.control = 0x23;
        for (u32 tick = 0; tick < 40; tick++) {
            std::vector<u8> before = Save();
            const IJaguarCdUnit::SAudioTick one = butch->AudioTick();
            const std::vector<u8> afterOne = Save();
            ASSERT_TRUE(Load(before));
            const IJaguarCdUnit::SAudioTick separate = butch->IJaguarCdUnit::AudioTick();
            ASSERT_EQ(one.running, separate.running) << tick;
            ASSERT_EQ(one.period, separate.period) << tick;
            ASSERT_EQ(one.holdsI2S, separate.holdsI2S) << tick;
            ASSERT_TRUE(afterOne == Save()) << tick;
            butch->ReadFifo32(true);  // the DSP's reads between ticks
        }
    }
    // The period itself: single speed, double speed, oversampled.
    butch->Regs().serialControl = 2;
    butch->Regs().driveMode = 2;
    butch->Regs().oversampling = 0;
    EXPECT_DOUBLE_EQ(butch->AudioTick().period, 1000000.0 / (2 * 44100.0));
    butch->Regs().driveMode = 0;
    butch->Regs().oversampling = 4;
    EXPECT_DOUBLE_EQ(butch->AudioTick().period, 1000000.0 / (4 * 44100.0));
}

}  // namespace
