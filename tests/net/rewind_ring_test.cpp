// The frame hooks on a runner whose steps the test runs: the rewind ring's size, skip, user rewind and
// rollback (netplay reached through its neighbour seam), and the save data the frame end copies.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/input_poll.h"
#include "app/runner.h"
#include "app/save_data.h"
#include "core/log.h"
#include "machine/memtrack.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "net/frame_hooks.h"
#include "net/rewind_ring.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;

// A machine whose whole state is its frame counter; every run and load is logged.
std::vector<std::string> g_log;
u32 g_extraStateBytes = 0;

void RunFrame(CJaguarSystem* m) {
    g_log.push_back("run " + std::to_string(m->frameCount));
    ++m->frameCount;
}
void SaveState(CJaguarSystem* m, SJaguarStateStream* s) {
    State_Put(s, m->frameCount);
    if (g_extraStateBytes == 0) return;
    std::vector<u8> extra(g_extraStateBytes, 0);
    State_Write(s, extra.data(), g_extraStateBytes);
}
bool LoadState(CJaguarSystem* m, SJaguarStateStream* s) {
    const bool ok = State_Get(s, &m->frameCount);
    g_log.push_back("load " + std::to_string(m->frameCount));
    return ok;
}

// Player 1's buttons are the frame number the poll saw.
u32 PollFrameNumber(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* m, void* context) {
    pads[0] = SJaguarPadInput{};
    pads[0].buttons = static_cast<u32>(m->frameCount);
    return static_cast<SNetFrameContext*>(context)->ring->PollInput(pads, 1, g_inputPoll.rewinding.load());
}

// A netplay session in state-sync mode whose rollback is allowed, with one rollback request.
class CRollbackSession final : public IAppNetplay {
public:
    explicit CRollbackSession(SNetRewindRing& r) : ring(r) {}
    bool SessionExists() override { return true; }
    bool SessionSettled() override { return true; }
    bool RollbackOn() override { return rollback; }
    bool Replaying() override { return ring.ReplayUntil() != 0; }
    SNetRewindRing& ring;
    u64 TakeRollbackTarget() override {
        const u64 t = target;
        target = 0;
        return t;
    }
    bool rollback = true;
    u64 target = 0;
};

std::vector<std::string> g_logged;
void CaptureLog(s32, const char*, const char* text) { g_logged.push_back(text ? text : ""); }

class RewindRingTest : public CAppTest {
protected:
    void SetUp() override {
        CAppTest::SetUp();
        g_log.clear();
        g_extraStateBytes = 0;
        g_inputPoll.rewinding = false;
        ring.machineOps = {RunFrame, SaveState, LoadState};
        context.ring = &ring;
        UseNetplay(App_DefaultNeighbours().netplay);
        UseRunner(new CKorvaneEmuRunner(8.0, 8));
        SKorvLockGuard lock(&runner->machineLock);
        runner->mainThreadSteps = 1;
        runner->machineOps = {RunFrame, SaveState, LoadState};
        runner->frameStartHook = Net_OnFrameStart;
        runner->frameEndHook = Net_OnFrameEnd;
        runner->pollInput = PollFrameNumber;
        runner->hookContext = &context;
    }
    void TearDown() override {
        g_inputPoll.rewinding = false;
        SaveData_Reset();
        CAppTest::TearDown();
    }
    // Runs n steps of one frame each (the queue is emptied as the main turn would).
    void Steps(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            SKorvLockGuard lock(&runner->machineLock);
            runner->RunStep();
            while (Runner_OldestFrame(runner)) Runner_PopFrame(runner);
        }
    }
    // The ring takes its size at the first frame end; the machine then starts again at frame 0.
    void SizeRingAndRestart() {
        Steps(1);
        runner->machine->frameCount = 0;
        ring.Clear();
        g_log.clear();
    }
    u64 Frame() const { return runner->machine->frameCount; }
    // The netplay the hooks tie to the machine (and the runner asks whether it replays).
    void UseNetplay(IAppNetplay* netplay) {
        context.netplay = netplay;
        g_appNeighbours.netplay = netplay;
    }

    SNetRewindRing ring;
    SNetFrameContext context;
};

TEST_F(RewindRingTest, SizeFollowsRewindCountRollbackAndTheClamp) {
    CRollbackSession session(ring);
    const struct {
        s32 rewindCount;
        bool session, rollback;
        u32 size;
    } cases[] = {
        {0, false, false, 0},  {5, false, false, 5},   {0, true, true, kRewindRollbackSlots},
        {0, false, false, 0},  {4, true, true, 16},    {40, true, false, 40},
        {100000, false, false, kRewindMaxSlots},         {-3, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rewindCount);
        g_settings.System.RewindCount = c.rewindCount;
        session.rollback = c.rollback;
        UseNetplay(c.session ? static_cast<IAppNetplay*>(&session) : App_DefaultNeighbours().netplay);
        Steps(1);
        EXPECT_EQ(ring.size.load(), c.size);
        // Two frames stored; the depth netplay sees exists only with rollback.
        ring.Clear();
        Steps(2);
        EXPECT_EQ(ring.fill.load(), std::min<u32>(c.size, 2));
        EXPECT_EQ(ring.Depth(c.session && c.rollback), c.session && c.rollback ? std::min<u32>(c.size, 2) : 0u);
    }
    UseNetplay(App_DefaultNeighbours().netplay);
}

TEST_F(RewindRingTest, SkipSavesEveryNthFrameUnlessRollbackIsOn) {
    g_settings.System.RewindCount = 16;
    g_settings.System.RewindSkip = 4;
    SizeRingAndRestart();
    Steps(10);
    std::vector<u64> stored;
    for (u64 f = 0; f < 10; ++f)
        if (ring.FindFrame(f) >= 0) stored.push_back(f);
    EXPECT_EQ(stored, (std::vector<u64>{0, 4, 8}));

    CRollbackSession session(ring);
    UseNetplay(&session);
    SizeRingAndRestart();
    Steps(5);
    for (u64 f = 0; f < 5; ++f) EXPECT_GE(ring.FindFrame(f), 0) << "frame " << f;
    UseNetplay(App_DefaultNeighbours().netplay);
}

TEST_F(RewindRingTest, RewindStepsBackOneStateAFrameAndStopsAtTheOldest) {
    g_settings.System.RewindCount = 8;
    SizeRingAndRestart();
    Steps(5);  // frames 0 to 4 stored
    ASSERT_EQ(ring.fill.load(), 5u);
    g_inputPoll.rewinding = true;
    std::vector<u64> after;
    std::vector<u32> padSeen;
    for (int i = 0; i < 6; ++i) {
        Steps(1);
        after.push_back(Frame());
        padSeen.push_back(runner->machine->jerry.pads.slots[0].input.buttons);
    }
    // Each frame loads the state before the last one loaded; at fill 1 the oldest comes back every time.
    EXPECT_EQ(after, (std::vector<u64>{5, 4, 3, 2, 1, 1}));
    EXPECT_EQ(ring.fill.load(), 1u);
    // Each rewound frame runs with the pads it had.
    EXPECT_EQ(padSeen, (std::vector<u32>{4, 3, 2, 1, 0, 0}));

    // Going forward again stores states from the oldest on.
    g_inputPoll.rewinding = false;
    Steps(2);
    EXPECT_EQ(ring.fill.load(), 3u);
    EXPECT_GE(ring.FindFrame(2), 0);
}

TEST_F(RewindRingTest, RewindingAtFillOneReloadsTheSameState) {
    g_settings.System.RewindCount = 4;
    SizeRingAndRestart();
    Steps(1);
    g_inputPoll.rewinding = true;
    g_log.clear();
    Steps(3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"load 0", "run 0", "load 0", "run 0", "load 0", "run 0"}));
    EXPECT_EQ(ring.fill.load(), 1u);
}

TEST_F(RewindRingTest, RollbackReplaysToThePresentInOneStep) {
    CRollbackSession session(ring);
    UseNetplay(&session);
    SizeRingAndRestart();
    Steps(6);  // frames 0 to 5 run; current frame 6
    g_log.clear();
    session.target = 3;
    Steps(1);
    // Frames 3 to 5 replayed, then frame 6 runs: all in the one step.
    EXPECT_EQ(g_log, (std::vector<std::string>{"load 3", "run 3", "run 4", "run 5", "run 6"}));
    EXPECT_EQ(ring.ReplayUntil(), 0u);
    EXPECT_EQ(Frame(), 7u);

    // A target no longer in the ring is logged and ignored.
    g_logged.clear();
    Log_SetSink(CaptureLog);
    session.target = 1000;
    g_log.clear();
    Steps(1);
    Log_SetSink(nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"run 7"}));
    ASSERT_FALSE(g_logged.empty());
    EXPECT_NE(g_logged[0].find("sNetRewindToFrame invalid: 1000"), std::string::npos);
    UseNetplay(App_DefaultNeighbours().netplay);
}

TEST_F(RewindRingTest, StateLargerThanASlotIsNotKeptAndLoggedOnce) {
    g_settings.System.RewindCount = 4;
    SizeRingAndRestart();
    g_extraStateBytes = kRewindSlotBytes;
    g_logged.clear();
    Log_SetSink(CaptureLog);
    Steps(3);
    Log_SetSink(nullptr);
    for (u64 f = 0; f < 3; ++f) EXPECT_EQ(ring.FindFrame(f), -1);
    u32 lines = 0;
    for (const std::string& l : g_logged) lines += l.find("does not fit") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // Rewinding over empty slots leaves the machine as it is.
    g_inputPoll.rewinding = true;
    g_log.clear();
    Steps(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"run 3"}));
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    return korvtest::ReadFileBytes(path, bytes) ? bytes : std::string("<missing>");
}

TEST_F(RewindRingTest, FrameEndCopiesChangedSaveDataForTheTurn) {
    SaveData_Reset();
    const std::string cart = userData + "/cart.korveep", cd = userData + "/butch.korveep",
                      track = userData + "/track.korvmt";
    SaveData_SetDestinations(apptest::Wide(cart), apptest::Wide(cd), apptest::Wide(track));
    CJaguarSystem* m = runner->machine;
    const struct {
        const char* what;
        s32 preserveCd;
        bool cartChanged, cdChanged, trackChanged;
        const char* cartFile;  // its first two bytes ("<m": no file yet)
        bool cdWritten, trackWritten;
    } cases[] = {
        {"nothing changed", 1, false, false, false, "<m", false, false},
        {"cartridge EEPROM written", 0, true, false, false, "AB", false, false},
        {"CD EEPROM without PreserveCDEEPROM", 0, false, true, false, "AB", false, false},
        {"CD EEPROM and memory track", 1, false, true, true, "AB", true, true},
    };
    f64 nowMs = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nowMs += 1000.0;
        g_settings.System.PreserveCDEEPROM = c.preserveCd;
        if (c.cartChanged) {
            m->jerry.eeprom.SetWord(0, 0x4241);  // "AB" in host order
            m->jerry.eeprom.flags |= 2;
        }
        if (c.cdChanged) {
            m->cdEeprom.SetWord(1, 0x1234);
            m->cdEeprom.flags |= 2;
        }
        if (c.trackChanged) {
            std::strcpy(m->memTrack.st.appName, "korvtest");
            m->memTrack.records.push_back(SMemTrackRecord{});
            std::strcpy(m->memTrack.records.back().application, "korvtest");
            std::strcpy(m->memTrack.records.back().file, "save");
            m->memTrack.records.back().data = std::make_shared<std::vector<u8>>(3, 0x77);
            m->memTrack.st.changed = 1;
        }
        Steps(1);
        EXPECT_EQ(m->jerry.eeprom.flags & 2, 0u);
        SaveData_WritePending(nowMs);
        EXPECT_EQ(ReadAll(cart).substr(0, 2), c.cartFile);
        if (c.cartChanged) {
            EXPECT_EQ(ReadAll(cart).size(), m->jerry.eeprom.UsedBytes());
        }
        EXPECT_EQ(ReadAll(cd) != "<missing>", c.cdWritten);
        if (c.trackWritten) {
            const std::string image = ReadAll(track);
            EXPECT_EQ(image.substr(0, 8), "KORVMTRK");
            CJaguarMemTrack back;
            EXPECT_TRUE(MemTrack_LoadImage(&back, reinterpret_cast<const u8*>(image.data()), u32(image.size())));
            ASSERT_EQ(back.records.size(), 1u);
            EXPECT_EQ(*back.records[0].data, std::vector<u8>(3, 0x77));
        }
        // A written copy is not written again until the machine changes it.
        EXPECT_EQ(SaveData_WritePending(nowMs + 600.0), 0u);
    }
}

}  // namespace
