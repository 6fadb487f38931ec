// Butch's commands: every command's answers and their timing, seek times with the speed factors, and the
// guest-supplied indexes that must stay on the disc.
#include "tests/cd/butch_fixture.h"
#include "tests/cd/cd_test_util.h"

using namespace cdtest;

namespace {

// Runs each command against the two-session test disc. The base SetUp has to come first, because
// inserting the disc needs the controller it looks up.
class ButchCommand : public ButchTest {
protected:
    void SetUp() override {
        ButchTest::SetUp();
        disc = InsertTestDisc();
        // A nonzero clock shows that due times are absolute: a delay d must appear as 500 + d, in
        // microseconds.
        sys->now = 500;
    }
    // Minutes and seconds are just latched, and each queues its own 0x0100 answer. The queue is
    // emptied before the frame command, which starts the seek, so Answers() then holds what the
    // seek itself queued.
    void Seek(u8 m, u8 s, u8 f) {
        Command(0x10, m);
        Command(0x11, s);
        butch->Regs().responseCount = 0;
        Command(0x12, f);
    }
    // The same object the controller holds, so a test can replace its sessions and tracks after
    // insertion.
    std::shared_ptr<CTestDisc> disc;
};

TEST_F(ButchCommand, PlayAnswersASixthOfASecondLater) {
    Command(0x01, 0x00);
    ASSERT_EQ(Answers(), std::vector<u32>{0x0100});
    // Index 0 is the newest entry in the queue; here it is also the only one.
    EXPECT_DOUBLE_EQ(butch->Regs().responses[0].due, 500 + 1000000.0 / 6.0);
    EXPECT_EQ(butch->Regs().streaming, 0);
    // Track 0 gets its answer but starts nothing: no streaming and no track selected.
    EXPECT_EQ(butch->Regs().playTrack, -1);
    // A track past the last one plays track index 0.
    Command(0x01, 0x63);
    // 0x63 is 99, past the disc's three tracks, so play falls back to the first one, which starts
    // at sector 150.
    EXPECT_EQ(butch->Regs().playTrack, 0);
    EXPECT_EQ(butch->Regs().currentSector, 150);
    EXPECT_EQ(disc->current, 150u);
    EXPECT_EQ(butch->Regs().streaming, 1);
}

TEST_F(ButchCommand, StopAnswersOneSecondLaterAndCancelsCompletions) {
    // With a pause delay set, the stop command has the completion of a pause (event parameter 1)
    // to deal with besides that of a seek (parameter 0).
    butch->Delays().pauseDelay = 10;
    Command(0x04, 0);
    Seek(0, 2, 0);
    Seek(40, 0, 0);  // a long seek, still pending
    ASSERT_TRUE(HasEvent(kJagEvent_ButchCommand, 0));
    butch->Regs().responseCount = 0;
    Command(0x02, 0);
    ASSERT_EQ(Answers(), std::vector<u32>{0x0200});
    EXPECT_DOUBLE_EQ(butch->Regs().responses[0].due, 500 + 1000000.0);
    EXPECT_FALSE(HasEvent(kJagEvent_ButchCommand, 0));
    EXPECT_FALSE(HasEvent(kJagEvent_ButchCommand, 1));
    // Stop also takes the head back to sector 0, in the controller and in the disc image alike.
    EXPECT_EQ(butch->Regs().currentSector, 0);
    EXPECT_EQ(disc->current, 0u);
    // The empty tray is not ready.
    butch->InsertDisc(nullptr);
    butch->Regs().responseCount = 0;
    Command(0x02, 0);
    EXPECT_EQ(Answers(), std::vector<u32>{0x0402});
}

TEST_F(ButchCommand, SessionAndTrackInfo) {
    Command(0x03, 1);
    // The parameter is a zero-based session index, so 1 is the second session, which holds track 3
    // alone. The high bytes 0x20 to 0x24 tag first track, last track, minutes, seconds and frames,
    // the values being plain binary: 53 is 0x35 and 25 is 0x19.
    EXPECT_EQ(Answers(), (std::vector<u32>{0x2003, 0x2103, 0x2208, 0x2335, 0x2419}));  // lead-out 40,000 = 8:53:25
    butch->Regs().responseCount = 0;
    Command(0x03, 2);
    // Index 2 is past the two sessions and gets a single error answer.
    EXPECT_EQ(Answers(), std::vector<u32>{0x0400});
    butch->Regs().responseCount = 0;
    Command(0x14, 0);
    // Each track queues five answers tagged 0x60 to 0x64: track number, the constant 0x10, then
    // minutes, seconds and frames of its start.
    EXPECT_EQ(Answers(), (std::vector<u32>{0x6001, 0x6110, 0x6200, 0x6302, 0x6400,    // 150 = 0:02:00
                                           0x6002, 0x6110, 0x6201, 0x6306, 0x6432}));  // 5000 = 1:06:50
    butch->Regs().responseCount = 0;
    Command(0x54, 0);
    EXPECT_EQ(Answers(), std::vector<u32>{0x540002});
    // The queued word is wider than the 16-bit register, so the read returns its low half.
    EXPECT_EQ(Read16(0xDFFF0A), 0x0002);
}

TEST_F(ButchCommand, TrackInfoOfAThreeTrackSessionQueues15Answers) {
    disc->sessions = {{1, 3, 9000}};
    disc->tracks = {{150, 0}, {1000, 0}, {2000, 0}};
    Command(0x14, 0);
    const std::vector<u32> a = Answers();
    ASSERT_EQ(a.size(), 15u);
    for (u32 i = 0; i < 3; i++) {
        EXPECT_EQ(a[i * 5], 0x6001 + i);
        EXPECT_EQ(a[i * 5 + 1], 0x6110u);
    }
}

TEST_F(ButchCommand, TrackInfoStaysInsideTheDisc) {
    // A session index past the disc's sessions asks the image nothing and answers nothing.
    Command(0x14, 0xC8);
    // The test disc looks sessions up with at(), which throws for a bad index, so passing 0xC8 on
    // to it would fail this test as well.
    EXPECT_TRUE(Answers().empty());
    // A session whose range names tracks the disc does not have stops at the last track.
    disc->sessions = {{2, 9, 9000}};
    disc->tracks = {{150, 0}, {1000, 0}, {2000, 0}};
    Command(0x14, 0);
    // The session claims tracks 2 to 9 but the disc ends at 3, leaving two tracks of five answers
    // each.
    EXPECT_EQ(Answers().size(), 10u);
    // The empty tray queues nothing.
    butch->InsertDisc(nullptr);
    butch->Regs().responseCount = 0;
    Command(0x14, 0);
    EXPECT_TRUE(Answers().empty());
    Command(0x03, 0);
    EXPECT_EQ(Answers(), std::vector<u32>{0x0400});
}

TEST_F(ButchCommand, ModeStatusOversamplingAndUnknown) {
    struct {
        u8 cmd, param;
        u32 answer;
    } const cases[] = {
        {0x15, 0x0A, 0x170A}, {0x18, 0x33, 0x0100}, {0x50, 0x00, 0x0300}, {0x51, 0x40, 0x0100},
        {0x70, 0x09, 0x7009}, {0x10, 0x21, 0x0100}, {0x11, 0x22, 0x0100},
    };
    for (const auto& c : cases) {
        // Nothing reads the answers here, so without this each case would also see those of the
        // cases before it.
        butch->Regs().responseCount = 0;
        Command(c.cmd, c.param);
        EXPECT_EQ(Answers(), std::vector<u32>{c.answer}) << std::hex << int(c.cmd);
    }
    // The registers still hold what the loop's commands wrote; none of the later cases disturbs
    // them.
    EXPECT_EQ(butch->Regs().driveMode, 0x0Au);
    EXPECT_EQ(butch->Regs().oversampling, 8u);
    EXPECT_EQ(butch->Regs().seekMinutes, 0x21u);
    EXPECT_EQ(butch->Regs().seekSeconds, 0x22u);
    Command(0x70, 0x03);
    EXPECT_EQ(butch->Regs().oversampling, 4u);

    // The recorder has to exist before the unknown commands are sent in order to catch their
    // messages.
    CLogRecorder log;
    butch->Regs().responseCount = 0;
    Command(0x00, 0x12);
    Command(0x99, 0x01);
    EXPECT_TRUE(Answers().empty());
    EXPECT_TRUE(log.Contains("Unknown Butch command: 00 (param 12)"));
    EXPECT_TRUE(log.Contains("Unknown Butch command: 99 (param 01)"));
    butch->InsertDisc(nullptr);
    Command(0x50, 0);
    // The status command answered 0x0300 with a disc in the tray and answers 0x0100 without one.
    EXPECT_EQ(Answers(), std::vector<u32>{0x0100});
}

// The time depends on the distance in sectors: up to 15 none, from 16 to 1124 976.5625, from 1125
// to 4499 7812.5, and from 4500 on 62500, then multiplied by the factor. From 150 to 1274 is 1124
// sectors, the last of its step, and 1275 opens the next. Direction does not matter: 20150 back to
// 150 at factor 2 takes 125000.
TEST_F(ButchCommand, SeekTimesWithTheSpeedFactors) {
    struct {
        s32 from;
        u32 to;
        f64 factor;
        f64 time;
    } const cases[] = {
        {150, 150, 1.0, 0},        {150, 165, 1.0, 0},       {150, 166, 1.0, 976.5625},
        {150, 1274, 1.0, 976.5625}, {150, 1275, 1.0, 7812.5}, {150, 4649, 1.0, 7812.5},
        {150, 4650, 1.0, 62500},   {20150, 150, 2.0, 125000}, {150, 20150, 0.0, 0},
        {150, 20150, 0.5, 31250},  {-1, 20, 1.0, 976.5625},
    };
    for (const auto& c : cases) {
        // A completion left over from the previous case would otherwise be mistaken for this
        // one's.
        sys->events.Cancel(kJagEvent_All);
        butch->Regs().currentSector = c.from;
        butch->Regs().seekFactor = c.factor;
        // Streaming starts switched on so that both outcomes show: an immediate seek leaves it on,
        // a timed one turns it off until completion.
        butch->Regs().streaming = 1;
        s32 m = 0, s = 0, f = 0;
        Disc_AddressToMsf(c.to, &m, &s, &f);
        Seek(static_cast<u8>(m), static_cast<u8>(s), static_cast<u8>(f));
        // The position moves to the target at once, even when the completion is still to come.
        EXPECT_EQ(butch->Regs().currentSector, static_cast<s32>(c.to));
        EXPECT_EQ(disc->current, c.to);
        f64 t = 0;
        if (c.time == 0) {
            EXPECT_EQ(Answers(), (std::vector<u32>{0x0100, 0x0100})) << c.from << " -> " << c.to;
            EXPECT_EQ(butch->Regs().streaming, 1);
        } else {
            EXPECT_TRUE(Answers().empty());
            EXPECT_EQ(butch->Regs().streaming, 0);
            ASSERT_TRUE(HasEvent(kJagEvent_ButchCommand, 0, &t)) << c.from << " -> " << c.to;
            EXPECT_DOUBLE_EQ(t, 500 + c.time) << c.from << " -> " << c.to;
        }
    }
}

TEST_F(ButchCommand, SeekSpeedSetting) {
    const struct {
        s32 index;
        f64 factor;
    } cases[] = {{0, 4.0}, {1, 2.0}, {3, 0.75}, {4, 0.5}, {5, 0.0}, {9, 0.0}, {-3, 4.0}};
    for (const auto& c : cases) {
        // 1.5 is not in the table, so a call that changes nothing would be noticed. Indexes
        // outside 0 to 5 act like the nearest end: -3 gives 4.0 and 9 gives 0.0.
        butch->Regs().seekFactor = 1.5;
        butch->ApplySeekSpeedSetting(c.index);
        EXPECT_EQ(butch->Regs().seekFactor, c.factor) << c.index;
    }
    butch->Regs().seekFactor = 1.5;
    butch->ApplySeekSpeedSetting(2);
    // Index 2 is the one setting that keeps the current factor.
    EXPECT_EQ(butch->Regs().seekFactor, 1.5);
}

TEST_F(ButchCommand, SeekCompletesThroughTheEventQueue) {
    butch->Regs().currentSector = 150;
    Seek(4, 26, 50);  // 20,150: 62.5 ms away
    EXPECT_EQ(butch->Regs().pending & 0x1000, 0x1000u);
    sys->now = 0;
    sys->RunFrame();  // 16.7 ms
    EXPECT_EQ(butch->Regs().streaming, 0);
    // The completion was scheduled at 500 + 62500 = 63000 microseconds. Three frames end near
    // 50000 and the fourth near 66700, so it takes all of them.
    for (int i = 0; i < 3; i++) sys->RunFrame();
    EXPECT_EQ(butch->Regs().streaming, 1);
    EXPECT_EQ(Answers(), (std::vector<u32>{0x0100, 0x0100}));
    // The memory-track stub went in with the first seek.
    EXPECT_EQ(butch->Regs().memTrackStub, 1);
}

TEST_F(ButchCommand, FirstSeekInstallsTheMemoryTrackStub) {
    sys->memTrack.st.enabled = 1;
    sys->Reset();
    // Cleared after the reset, so whatever is found here afterwards was put there by the seek.
    std::memset(sys->image + 0x2400, 0, 10);
    Seek(0, 2, 0);
    EXPECT_EQ(0, std::memcmp(sys->image + 0x2400, "_NVM", 4));
    // 0x4E71 and 0x4E75 are the 68000's NOP and RTS.
    EXPECT_EQ(Be16(sys->image + 0x2404), 0x4E71);
    EXPECT_EQ(Be16(sys->image + 0x2408), 0x4E75);
    // Once per reset: a later seek leaves the area alone.
    std::memset(sys->image + 0x2400, 0, 10);
    Seek(0, 3, 0);
    EXPECT_EQ(sys->image[0x2400], 0);
    sys->memTrack.st.enabled = 0;
}

TEST_F(ButchCommand, SeekMinutes0xFFGoesToAddress0) {
    butch->Regs().currentSector = 10;
    // The seconds and frames are ignored along with the minutes, otherwise the target would not be
    // 0.
    Seek(0xFF, 30, 30);
    EXPECT_EQ(butch->Regs().currentSector, 0);
    EXPECT_EQ(disc->current, 0u);
}

TEST_F(ButchCommand, PauseAndUnpause) {
    Command(0x04, 0);
    EXPECT_EQ(butch->Regs().paused, 1);
    EXPECT_EQ(Answers(), std::vector<u32>{0x0100});
    EXPECT_TRUE(butch->HoldsI2SInterrupt() == false);  // the I2S interrupt runs on while paused by default
    butch->Regs().i2sWhilePaused = 0;
    EXPECT_TRUE(butch->HoldsI2SInterrupt());
    butch->Delays().unpauseDelay = 2000;
    // Cleared so that bit 0x1000 below can only come from the unpause command.
    butch->Regs().pending = 0;
    Command(0x05, 0);
    EXPECT_EQ(butch->Regs().paused, 1);
    EXPECT_EQ(butch->Regs().pending & 0x1000, 0x1000u);
    f64 t = 0;
    ASSERT_TRUE(HasEvent(kJagEvent_ButchCommand, 2, &t));
    EXPECT_DOUBLE_EQ(t, 2500);
    // Delivers the completion directly instead of running the machine up to time 2500; until then
    // the drive stays paused.
    butch->OnCommandEvent(2);
    EXPECT_EQ(butch->Regs().paused, 0);
}

TEST_F(ButchCommand, FullQueueStillPlaysAndSeeks) {
    // With 1024 answers already queued there is no room for another, yet the command's effect on
    // the drive must not depend on that.
    butch->Regs().responseCount = 1024;
    Command(0x01, 0x02);
    EXPECT_EQ(butch->Regs().streaming, 1);
    EXPECT_EQ(butch->Regs().currentSector, 5000);
    Seek(0, 2, 0);
    // Seek() empties the queue, so it is filled again here. The latched 0 minutes and 2 seconds
    // remain, and the frame command alone repeats the seek to 150 against a full queue.
    butch->Regs().responseCount = 1024;
    Command(0x12, 0);
    EXPECT_EQ(butch->Regs().currentSector, 150);
}

}  // namespace
