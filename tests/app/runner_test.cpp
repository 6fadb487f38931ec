// The emulation runner: one step, run-forward, repeated frames, the frame queue and the visible area.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "app/runner.h"
#include "app/session.h"
#include "audio/audio_out.h"
#include "core/log.h"
#include "core/util.h"
#include "core/state_stream.h"
#include "machine/links.h"
#include "machine/system.h"
#include "risc/risc.h"
#include "tests/app/app_fixture.h"
#include "tests/cd/butch_fixture.h"

namespace {

using apptest::CAppTest;

// A machine that only counts: each frame delivers a 4x2 picture and two samples holding its number.
struct SCountingMachine {
    std::vector<std::string> log;
    u32 frame = 0;
    u32 pixels[8] = {};
    s16 samples[2] = {};
};
SCountingMachine g_counting;

void CountingRunFrame(CJaguarSystem* m) {
    ++g_counting.frame;
    g_counting.log.push_back("run");
    if (m->host.QueryOutput(m) == 1) {
        for (u32& p : g_counting.pixels) p = g_counting.frame;
        m->host.VideoOut(m, g_counting.pixels, 4, 2, false, nullptr, nullptr, 0);
    }
    g_counting.samples[0] = g_counting.samples[1] = static_cast<s16>(g_counting.frame);
    m->host.AudioOut(m, g_counting.samples, 2);
    ++m->frameCount;
}
void CountingSave(CJaguarSystem* m, SJaguarStateStream* s) {
    g_counting.log.push_back("save");
    State_Put(s, g_counting.frame);
    State_Put(s, m->frameCount);
}
bool CountingLoad(CJaguarSystem* m, SJaguarStateStream* s) {
    g_counting.log.push_back("load");
    return State_Get(s, &g_counting.frame) && State_Get(s, &m->frameCount);
}

// A runner whose thread never steps: the test runs the steps itself, as the main thread would.
CKorvaneEmuRunner* ManualRunner() {
    CKorvaneEmuRunner* r = new CKorvaneEmuRunner(8.0, 2);
    SKorvLockGuard lock(&r->machineLock);
    r->mainThreadSteps = 1;
    return r;
}

void Step(CKorvaneEmuRunner* r) {
    SKorvLockGuard lock(&r->machineLock);
    r->RunStep();
}

using RunnerTest = CAppTest;

TEST_F(RunnerTest, RunForwardThreeRunsFourFramesAndShowsTheLast) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    runner->forwardFrames = 3;
    Step(runner);
    const std::vector<std::string> expected = {"run", "save", "run", "run", "run", "load"};
    EXPECT_EQ(g_counting.log, expected);
    // The machine advanced by one frame; the picture and sound are those of the fourth.
    EXPECT_EQ(g_counting.frame, 1u);
    EXPECT_EQ(runner->machine->frameCount, 1u);
    const SRunnerFrame* f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fieldNumber, 0u);
    ASSERT_NE(f->pixels, nullptr);
    EXPECT_EQ(f->pixels[0], 4u);
    EXPECT_EQ(f->pixels[7], 4u);
    ASSERT_EQ(f->audioCount, 2u);
    EXPECT_EQ(f->audio[0], 4);

    // The next step starts from frame 1 and shows frame 5; fieldNumber is the counter before the step.
    Step(runner);
    Runner_PopFrame(runner);
    f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fieldNumber, 1u);
    EXPECT_EQ(f->pixels[0], 5u);
    EXPECT_EQ(runner->machine->frameCount, 2u);
}

// A sink that keeps what the runner hands it.
class CCollectingSink final : public CKorvaneAudioInterface {
public:
    void SubmitSamples(const s16* samples, u32 count, u32 sampleRate) override {
        calls.push_back(std::vector<s16>(samples, samples + count));
        rates.push_back(sampleRate);
    }
    void StopOutput() override {}
    std::vector<std::vector<s16>> calls;
    std::vector<u32> rates;
};

TEST_F(RunnerTest, SinkTakesTheShownFrameSamplesAndTheFrameCarriesNone) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    CCollectingSink sink;
    runner->audioSink = &sink;
    runner->forwardFrames = 2;
    Step(runner);
    // Run-forward ran three frames; only the shown (last) one is heard, once.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], (std::vector<s16>{3, 3}));
    EXPECT_GT(sink.rates[0], 0u);
    const SRunnerFrame* f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->audioCount, 0u);
    runner->forwardFrames = 0;
    Step(runner);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[1], (std::vector<s16>{2, 2}));
    SKorvLockGuard lock(&runner->machineLock);
    runner->audioSink = nullptr;
}

// A state larger than the run-forward buffer's first size: it must come back whole, not cut.
constexpr u32 kBigStateBytes = 0x500100 + 4096;
void BigSave(CJaguarSystem* m, SJaguarStateStream* s) {
    CountingSave(m, s);
    std::vector<u8> filler(kBigStateBytes, 0x5A);
    State_Write(s, filler.data(), u32(filler.size()));
    State_Put(s, 0xC0FFEEu);
}
bool BigLoad(CJaguarSystem* m, SJaguarStateStream* s) {
    if (!CountingLoad(m, s) || !State_Skip(s, kBigStateBytes)) return false;
    u32 marker = 0;
    const bool whole = State_Get(s, &marker) && marker == 0xC0FFEEu;
    g_counting.log.push_back(whole ? "whole" : "cut");
    return whole;
}

TEST_F(RunnerTest, RunForwardKeepsAStateLargerThanItsBuffer) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, BigSave, BigLoad};
    g_counting = SCountingMachine();
    runner->forwardFrames = 1;
    Step(runner);
    Step(runner);
    // The first save finds the buffer too small: it grows and the state is saved again.
    const std::vector<std::string> expected = {"run", "save", "save", "run", "load", "whole",
                                               "run", "save", "run", "load", "whole"};
    EXPECT_EQ(g_counting.log, expected);
    EXPECT_GE(runner->forwardCapacity, kBigStateBytes + 12);
    EXPECT_EQ(runner->machine->frameCount, 2u);
}

bool g_refuseOnce = false;
int g_endCalls = 0;
bool EndHookRefusingOnce(CJaguarSystem*, const SJaguarPadInput*, u32, void*) {
    ++g_endCalls;
    if (g_refuseOnce) {
        g_refuseOnce = false;
        return false;
    }
    return true;
}
bool StartHookRefusing(CJaguarSystem*, const SJaguarPadInput*, u32, void*) { return false; }

TEST_F(RunnerTest, RefusedFrameEndRepeatsAndRefusedStartProducesNothing) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    runner->framesPerStep = 2;
    runner->frameEndHook = EndHookRefusingOnce;
    g_refuseOnce = true;
    g_endCalls = 0;
    Step(runner);
    EXPECT_EQ(g_counting.frame, 3u);  // one frame ran again; two were counted
    EXPECT_EQ(g_endCalls, 3);
    const SRunnerFrame* f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels[0], 3u);
    ASSERT_EQ(f->audioCount, 6u);  // the samples of every frame of the step, none lost

    Runner_PopFrame(runner);
    runner->frameStartHook = StartHookRefusing;
    Step(runner);
    EXPECT_EQ(Runner_OldestFrame(runner), nullptr);
    EXPECT_EQ(g_counting.frame, 3u);
}

// What the frame hooks saw: the machine and the pads they were handed, and the machine's ports then.
struct SHookCall {
    CJaguarSystem* machine;
    u32 padCount, buttons0, buttons1, ports0;
};
std::vector<SHookCall> g_hookCalls;
u32 PollByMachine(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* m, void*) {
    // Each machine's own input: its field number in the buttons of two pads.
    pads[0].buttons = 0x100 + static_cast<u32>(m->frameCount);
    pads[1].buttons = 0x200 + static_cast<u32>(m->frameCount);
    return 2;
}
bool RecordingHook(CJaguarSystem* m, const SJaguarPadInput* pads, u32 count, void*) {
    g_hookCalls.push_back({m, count, pads[0].buttons, pads[1].buttons, m->jerry.pads.slots[0].input.buttons});
    return true;
}

// Two runners side by side: the hooks of each step get that step's machine and the pads its poll answered
// (already in the ports), so they never need to find "the" machine or read the pads back from a runner.
TEST_F(RunnerTest, FrameHooksGetTheStepsMachineAndPads) {
    std::unique_ptr<CKorvaneEmuRunner> a(ManualRunner()), b(ManualRunner());
    for (CKorvaneEmuRunner* r : {a.get(), b.get()}) {
        SKorvLockGuard lock(&r->machineLock);
        r->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
        r->pollInput = PollByMachine;
        r->frameStartHook = RecordingHook;
        r->frameEndHook = RecordingHook;
    }
    g_counting = SCountingMachine();
    g_hookCalls.clear();
    b->machine->frameCount = 50;
    Step(a.get());
    Step(b.get());
    Step(a.get());
    ASSERT_EQ(g_hookCalls.size(), 6u);
    const struct {
        CJaguarSystem* machine;
        u32 field;
    } expect[] = {{a->machine, 0}, {a->machine, 0}, {b->machine, 50}, {b->machine, 50}, {a->machine, 1}, {a->machine, 1}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("hook call " + std::to_string(i));
        EXPECT_EQ(g_hookCalls[i].machine, expect[i].machine);
        EXPECT_EQ(g_hookCalls[i].padCount, 2u);
        EXPECT_EQ(g_hookCalls[i].buttons0, 0x100 + expect[i].field);
        EXPECT_EQ(g_hookCalls[i].buttons1, 0x200 + expect[i].field);
        EXPECT_EQ(g_hookCalls[i].ports0, 0x100 + expect[i].field) << "the pads are in the ports";
    }
}

TEST_F(RunnerTest, HeldMachineDoesNotStepAndFullQueueKeepsItsFrames) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->holds = kRunnerHold_Debugger;
    }
    Step(runner);
    EXPECT_EQ(g_counting.frame, 0u);
    runner->StepFields(1);
    Step(runner);
    EXPECT_EQ(runner->holds, kRunnerHold_Debugger);
    runner->holds = 0;
    Step(runner);
    Step(runner);  // the queue (2) is full: this frame is not queued
    EXPECT_EQ(g_counting.frame, 3u);
    const SRunnerFrame* f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels[0], 1u);
    // Queued pictures are the runner's own copies: the machine's buffer has moved on.
    EXPECT_NE(f->pixels, g_counting.pixels);
    Runner_PopFrame(runner);
    f = Runner_OldestFrame(runner);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels[0], 2u);
    Runner_PopFrame(runner);
    EXPECT_EQ(Runner_OldestFrame(runner), nullptr);
}

// Each owner holds and lets go only its own hold; the machine steps only while none holds it. A load starts
// the menu's, the debugger's and a script's pauses afresh and leaves netplay's and the shell's in place.
TEST_F(RunnerTest, HoldsHaveOwnersAndTheMachineRunsWhenNoneHolds) {
    UseRunner(ManualRunner());
    runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    const u8 owners[] = {kRunnerHold_Menu, kRunnerHold_Netplay, kRunnerHold_Debugger, kRunnerHold_Script,
                         kRunnerHold_Focus, kRunnerHold_Shell};
    u32 expected = 0;
    auto stepAndPop = [&] {
        Step(runner);
        while (Runner_OldestFrame(runner)) Runner_PopFrame(runner);
    };
    for (u8 first : owners) {
        for (u8 second : owners) {
            if (first == second) continue;
            runner->SetHold(first, true);
            runner->SetHold(second, true);
            runner->SetHold(second, false);  // the other owner lets go: the first still holds
            stepAndPop();
            EXPECT_EQ(g_counting.frame, expected) << int(first) << " still holds after " << int(second) << " let go";
            runner->SetHold(second, true);
            runner->SetHold(first, false);
            stepAndPop();
            EXPECT_EQ(g_counting.frame, expected) << int(second) << " still holds after " << int(first) << " let go";
            runner->SetHold(second, false);
            stepAndPop();
            EXPECT_EQ(g_counting.frame, ++expected) << "none holds: the machine runs";
        }
    }

    // The faults of the one shared byte: netplay's finished transfer kept the menu's pause, a script's resume
    // kept netplay's hold.
    CSessionDebugRunner debugger;
    runner->SetHold(kRunnerHold_Menu, true);
    runner->SetHold(kRunnerHold_Netplay, true);
    runner->SetHold(kRunnerHold_Netplay, false);
    EXPECT_TRUE(runner->HeldBy(kRunnerHold_Menu));
    EXPECT_FALSE(debugger.Paused()) << "the debugger's pause is its own";
    runner->SetHold(kRunnerHold_Menu, false);
    runner->SetHold(kRunnerHold_Netplay, true);
    runner->SetHold(kRunnerHold_Script, false);
    debugger.SetPaused(false);
    stepAndPop();
    EXPECT_EQ(g_counting.frame, expected);
    runner->SetHold(kRunnerHold_Netplay, false);

    // A load: the pauses tied to what was running start afresh, the debugger's again when asked at load.
    runner->machineOps = Runner_DefaultMachineOps();
    const std::string cart = korvtest::TestDataPath("console-sdk/blitcook.cof");
    std::string image;
    ASSERT_TRUE(korvtest::ReadFileBytes(cart, image));
    for (bool holdAtLoad : {false, true}) {
        {
            SKorvLockGuard lock(&runner->machineLock);
            runner->holds = kRunnerHold_Menu | kRunnerHold_Debugger | kRunnerHold_Script | kRunnerHold_Netplay |
                              kRunnerHold_Shell;
            runner->holdAtLoad = holdAtLoad ? 1 : 0;
        }
        ASSERT_TRUE(Runner_LoadSoftware(runner, reinterpret_cast<const u8*>(image.data()),
                                        static_cast<u32>(image.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr));
        SKorvLockGuard lock(&runner->machineLock);
        EXPECT_EQ(runner->holds, kRunnerHold_Netplay | kRunnerHold_Shell | (holdAtLoad ? kRunnerHold_Debugger : 0))
            << holdAtLoad;
    }
}

// The frame step, asked from another thread while the runner thread runs three fields a step: every step runs
// exactly one field and leaves the debugger's hold in place.
TEST_F(RunnerTest, FrameStepFromAnotherThreadRunsExactlyOneField) {
    UseRunner(new CKorvaneEmuRunner(0.0, 2));
    CSessionDebugRunner debugger;
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
        g_counting = SCountingMachine();
        runner->framesPerStep = 3;
        runner->machine->runAddress = 0x4000;  // counts as loaded software
    }
    // Running freely, a step is three fields.
    ASSERT_TRUE(Runner_WaitForFrame(runner, 5000));
    debugger.SetPaused(true);
    // The pause is the runner's next command: once it is applied no step runs.
    for (;;) {
        {
            SKorvLockGuard lock(&runner->machineLock);
            if (runner->HeldBy(kRunnerHold_Debugger)) break;
        }
        std::this_thread::yield();
    }
    u32 before;
    {
        SKorvLockGuard lock(&runner->machineLock);
        before = g_counting.frame;
        EXPECT_EQ(before % 3, 0u);
    }
    while (Runner_OldestFrame(runner)) Runner_PopFrame(runner);
    for (u32 n = 1; n <= 12; ++n) {
        std::thread([&] { debugger.StepFrame(); }).join();
        ASSERT_TRUE(Runner_WaitForFrame(runner, 5000)) << "step " << n;
        for (;;) {
            SKorvLockGuard lock(&runner->machineLock);
            if (runner->stepFields == 0) break;
        }
        {
            SKorvLockGuard lock(&runner->machineLock);
            EXPECT_EQ(g_counting.frame, before + n) << "step " << n;
            EXPECT_TRUE(debugger.Paused()) << "step " << n;
        }
        Runner_PopFrame(runner);
        EXPECT_EQ(Runner_OldestFrame(runner), nullptr) << "one frame a step";
    }
    // The other owners' holds come first: a step asked while the menu holds waits for the menu.
    runner->SetHold(kRunnerHold_Menu, true);
    debugger.StepFrame();
    EXPECT_FALSE(Runner_WaitForFrame(runner, 50));
    runner->SetHold(kRunnerHold_Menu, false);
    ASSERT_TRUE(Runner_WaitForFrame(runner, 5000));
    for (;;) {
        SKorvLockGuard lock(&runner->machineLock);
        if (runner->stepFields == 0) break;
    }
    SKorvLockGuard lock(&runner->machineLock);
    EXPECT_EQ(g_counting.frame, before + 13);
}

// A frame start that waits for a peer's input refuses every frame, as netplay's does until the input is in. It
// counts the refusals, and those made while another thread waited for the machine lock.
std::atomic<u32> g_startRefusals{0}, g_refusalsWhileWaited{0};
bool StartHookWaitingForInput(CJaguarSystem*, const SJaguarPadInput*, u32, void* context) {
    g_startRefusals.fetch_add(1);
    if (static_cast<CKorvaneEmuRunner*>(context)->outsideWaiting.load() != 0) g_refusalsWhileWaited.fetch_add(1);
    return false;
}

// While the frame start refuses, the runner thread goes round its loop with nothing to run; the main thread,
// which must take the machine lock each turn to fetch the very input the frame waits for, gets it before the
// runner's next round every time: at most the round already started when it asked runs while it waits.
TEST_F(RunnerTest, StalledFrameStartLeavesTheLockToTheMainThread) {
    UseRunner(new CKorvaneEmuRunner(0.0, 2));
    g_startRefusals = 0;
    g_refusalsWhileWaited = 0;
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
        g_counting = SCountingMachine();
        runner->frameStartHook = StartHookWaitingForInput;
        runner->hookContext = runner;
        runner->machine->runAddress = 0x4000;  // counts as loaded software
    }
    while (g_startRefusals.load() < 10) std::this_thread::yield();
    u32 worst = 0;
    const u32 turns = 200;
    for (u32 turn = 0; turn < turns; ++turn) {
        const u32 before = g_refusalsWhileWaited.load();
        {
            CRunnerMachineLock lock(runner);
            worst = std::max(worst, g_refusalsWhileWaited.load() - before);
        }
        // The rest of the turn, without the lock: the runner refuses again meanwhile.
        const u32 refused = g_startRefusals.load();
        while (g_startRefusals.load() == refused) std::this_thread::yield();
    }
    EXPECT_LE(worst, 1u) << g_refusalsWhileWaited.load() << " refusals while the main thread waited, in " << turns
                         << " turns";
    SKorvLockGuard lock(&runner->machineLock);
    EXPECT_EQ(g_counting.frame, 0u);
    runner->frameStartHook = nullptr;
}

// What each field saw of the settings the commands below change, at its start and at its end.
struct SFieldSeen {
    u32 width;
    bool instant;
    bool plain;
};
std::vector<SFieldSeen> g_fieldStarts;
u32 g_changedInField = 0;
SFieldSeen Seen(CJaguarSystem* m) {
    return {m->visibleWidth, (m->flags & kJagSysFlag_InstantBlits) != 0,
            m->gpu && (m->gpu->mode & kRiscMode_Plain) != 0};
}
bool FieldStartHook(CJaguarSystem* m, const SJaguarPadInput*, u32, void*) {
    g_fieldStarts.push_back(Seen(m));
    return true;
}
bool FieldEndHook(CJaguarSystem* m, const SJaguarPadInput*, u32, void*) {
    const SFieldSeen now = Seen(m), start = g_fieldStarts.back();
    if (now.width != start.width || now.instant != start.instant || now.plain != start.plain) ++g_changedInField;
    return true;
}
// The counting machine with hooks that record what each field saw; the caller holds the machine lock.
void WatchFields(CKorvaneEmuRunner* r, FnRunnerFrameHook endHook, u32 framesPerStep) {
    r->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
    g_counting = SCountingMachine();
    g_fieldStarts.clear();
    g_changedInField = 0;
    r->frameStartHook = FieldStartHook;
    r->frameEndHook = endHook;
    r->framesPerStep = framesPerStep;
}

// Frames popped as the main thread would, so the runner thread never waits for queue room.
class CFramePopper {
public:
    explicit CFramePopper(CKorvaneEmuRunner* r)
        : m_thread([this, r] {
              while (!m_stop.load()) {
                  if (Runner_WaitForFrame(r, 5)) Runner_PopFrame(r);
              }
          }) {}
    ~CFramePopper() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Waits (bounded) until the view satisfies a condition; the runner thread applies commands on its own.
template <typename Cond>
bool WaitForView(IRunnerControl* control, Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond(control->View())) return true;
        std::this_thread::yield();
    }
    return false;
}

// The processor time the whole test program has used, in milliseconds.
double ProcessCpuMs() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
    const auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<u64>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

// The runner thread with nothing to run sleeps: waiting for the step interval, for room in a full queue or for
// the input a refused frame start waits for, it uses a small part of one processor. A thread that only yielded
// round its loop would take a whole one; three programs of a netplay session doing so on two processors left
// the session's other threads and the Wine server nothing for seconds.
TEST_F(RunnerTest, RunnerThreadWithNothingToRunSleeps) {
    struct SCase {
        const char* what;
        bool refuseStart;  // the frame start refuses every frame (netplay waiting for a peer's input)
        bool pop;          // frames are taken as the main thread takes them
    };
    const SCase cases[] = {
        {"a full queue nobody takes frames from", false, false},
        {"a frame start that waits for input", true, true},
        {"the interval between steps while frames are taken", false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseRunner(new CKorvaneEmuRunner(8.0, 2));
        g_startRefusals = 0;
        {
            SKorvLockGuard lock(&runner->machineLock);
            runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
            g_counting = SCountingMachine();
            runner->frameStartHook = c.refuseStart ? StartHookWaitingForInput : nullptr;
            runner->hookContext = runner;
            runner->machine->runAddress = 0x4000;  // counts as loaded software
        }
        std::unique_ptr<CFramePopper> popper(c.pop ? new CFramePopper(runner) : nullptr);
        // Settled first: the queue filled, the refusals begun.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto settled = [&] {
            SKorvLockGuard lock(&runner->machineLock);
            return c.refuseStart ? g_startRefusals.load() >= 3 : g_counting.frame >= 2;
        };
        while (std::chrono::steady_clock::now() < settle && !settled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double cpuBefore = ProcessCpuMs();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const double cpu = ProcessCpuMs() - cpuBefore;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count();
        popper.reset();
        EXPECT_LT(cpu, wall * 0.3) << cpu << " ms of processor time in " << wall << " ms";
        {
            SKorvLockGuard lock(&runner->machineLock);
            if (c.refuseStart) {
                // Tried again at the step interval all the while, and no frame ran.
                EXPECT_GT(g_startRefusals.load(), 10u);
                EXPECT_EQ(g_counting.frame, 0u);
            } else {
                EXPECT_GT(g_counting.frame, c.pop ? 10u : 1u);
            }
            runner->frameStartHook = nullptr;
        }
        UseRunner(nullptr);
    }
}

// Commands given from another thread while the runner thread steps take effect between fields, never inside
// one, and in the order given: the visible widths the fields see only grow, the last command given wins, and a
// hold let go right after it was taken leaves the machine running.
TEST_F(RunnerTest, CommandsFromAnotherThreadApplyInOrderBetweenFields) {
    UseRunner(new CKorvaneEmuRunner(0.0, 2));
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    {
        SKorvLockGuard lock(&runner->machineLock);
        WatchFields(runner, FieldEndHook, 2);
        runner->machine->runAddress = 0x4000;
        Runner_SetArea(runner, false, 0, 0, 100, 0);  // narrower than every area given below
    }
    CFramePopper popper(runner);
    constexpr s32 kAreas = 240;
    std::thread commander([&] {
        for (s32 i = 1; i <= kAreas; ++i) {
            const s32 rect[4] = {0, i, 0, 100};
            control->SetVisibleArea(rect);
            control->SetInstantBlits((i & 1) != 0);
            control->SetPlainDispatch((i & 2) != 0);
            control->SetHold(kRunnerHold_Script, true);
            control->SetHold(kRunnerHold_Script, false);
            // Now and then the machine runs a few fields before the next commands come.
            if (i % 16 == 0) {
                const u64 field = control->View().fieldNumber;
                WaitForView(control.get(), [&](const SRunnerView& v) { return v.fieldNumber >= field + 3; });
            }
        }
    });
    commander.join();
    control->SetFieldsPerStep(1);
    u64 fieldAtEnd = 0;
    control->WithMachine([&](CJaguarSystem* m) {
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->gpu, nullptr);
        EXPECT_EQ(m->visibleWidth, static_cast<u32>(kAreas)) << "the last area given is in force";
        EXPECT_FALSE(m->flags & kJagSysFlag_InstantBlits);
        EXPECT_FALSE(m->gpu->mode & kRiscMode_Plain);
        EXPECT_EQ(runner->holds, 0) << "each hold was let go after it was taken";
        EXPECT_EQ(runner->framesPerStep, 1u);
        fieldAtEnd = m->frameCount;
    });
    ASSERT_TRUE(WaitForView(control.get(), [&](const SRunnerView& v) { return v.fieldNumber > fieldAtEnd; }))
        << "the machine runs on";
    control->SetHold(kRunnerHold_Menu, true);
    control->WithMachine([&](CJaguarSystem*) {
        EXPECT_EQ(g_changedInField, 0u) << "a command landed inside a field";
        ASSERT_GT(g_fieldStarts.size(), static_cast<size_t>(kAreas / 16)) << "fields ran between the commands";
        u32 grew = 0;
        for (size_t i = 1; i < g_fieldStarts.size(); ++i) {
            EXPECT_GE(g_fieldStarts[i].width, g_fieldStarts[i - 1].width) << "field " << i << ": out of order";
            grew += g_fieldStarts[i].width > g_fieldStarts[i - 1].width;
        }
        EXPECT_GE(grew, static_cast<u32>(kAreas / 16) - 1) << "the fields saw the areas change between them";
    });
}

// A command given from inside a field (a frame hook, the debugger stopped in one) waits for the step to end,
// even when the same thread then asks for the machine: the step's other fields still run as they began.
IRunnerControl* g_hookControl = nullptr;
bool CommandingEndHook(CJaguarSystem* m, const SJaguarPadInput* pads, u32 count, void* context) {
    FieldEndHook(m, pads, count, context);
    if (g_fieldStarts.size() == 1) {
        g_hookControl->SetInstantBlits(true);
        g_hookControl->WithMachine([](CJaguarSystem* inner) {
            EXPECT_FALSE(inner->flags & kJagSysFlag_InstantBlits) << "applied inside the step";
        });
    }
    return true;
}

TEST_F(RunnerTest, CommandGivenInsideAFieldWaitsForTheStepsEnd) {
    UseRunner(ManualRunner());
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    g_hookControl = control.get();
    {
        SKorvLockGuard lock(&runner->machineLock);
        WatchFields(runner, CommandingEndHook, 3);
        runner->machine->flags &= ~kJagSysFlag_InstantBlits;
    }
    Step(runner);
    ASSERT_EQ(g_fieldStarts.size(), 3u);
    EXPECT_FALSE(g_fieldStarts[1].instant) << "the second field began as the first";
    EXPECT_FALSE(g_fieldStarts[2].instant);
    control->WithMachine([](CJaguarSystem* m) { EXPECT_TRUE(m->flags & kJagSysFlag_InstantBlits) << "applied after"; });
    g_hookControl = nullptr;
}

// A frame step of N fields, asked from another thread while the runner thread runs three fields a step, runs
// exactly N fields and holds again; the machine stays held until the next step is asked.
TEST_F(RunnerTest, StepOfNFieldsFromAnotherThreadRunsN) {
    UseRunner(new CKorvaneEmuRunner(0.0, 2));
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
        g_counting = SCountingMachine();
        runner->machine->runAddress = 0x4000;
    }
    CFramePopper popper(runner);
    std::thread([&] {
        control->SetFieldsPerStep(3);
        control->SetHold(kRunnerHold_Debugger, true);
    }).join();
    u64 field = 0;
    u32 framesBefore = 0;
    control->WithMachine([&](CJaguarSystem* m) {
        EXPECT_TRUE(runner->HeldBy(kRunnerHold_Debugger));
        field = m->frameCount;
        framesBefore = g_counting.frame;
    });
    for (u32 n : {1u, 2u, 5u, 3u, 7u}) {
        std::thread([&] { control->StepFields(n); }).join();
        const u64 target = field + n;
        EXPECT_TRUE(WaitForView(control.get(), [&](const SRunnerView& v) {
            return v.fieldNumber >= target && (v.holds & kRunnerHold_Debugger);
        })) << n;
        control->WithMachine([&](CJaguarSystem* m) {
            EXPECT_EQ(m->frameCount, target) << "a step of " << n << " fields";
            EXPECT_EQ(runner->stepFields, 0u);
            EXPECT_TRUE(runner->HeldBy(kRunnerHold_Debugger)) << "held again after " << n;
            field = m->frameCount;
        });
    }
    SKorvLockGuard lock(&runner->machineLock);
    EXPECT_EQ(g_counting.frame - framesBefore, 1u + 2 + 5 + 3 + 7) << "no field ran outside the steps";
}

// The developer's toggles, given from another thread all at once while the runner thread runs, each act on the
// state as the runner has it when it applies them: none is lost to one given just before it. Free blits says
// its new state and the recomputed clocks once they are in force.
std::mutex g_toggleLogLock;
std::vector<std::string> g_toggleLog;
void ToggleLogSink(s32, const char*, const char* text) {
    std::lock_guard<std::mutex> lock(g_toggleLogLock);
    if (text && std::strncmp(text, "Free blits", 10) == 0) g_toggleLog.push_back(text);
}

TEST_F(RunnerTest, TogglesFromAnotherThreadEachActOnTheAppliedState) {
    UseRunner(new CKorvaneEmuRunner(0.0, 2));
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    bool plainBefore = false;
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->machine->runAddress = 0x4000;
        runner->machine->flags &= ~kJagSysFlag_InstantBlits;
        plainBefore = (runner->machine->gpu->mode & kRiscMode_Plain) != 0;
        runner->machine->dsp->SetPlainMode(plainBefore);
    }
    CFramePopper popper(runner);
    g_toggleLog.clear();
    Log_SetSink(ToggleLogSink);
    // Each toggle and how often it is given; the speed starts at 1 and goes 2, 3, 4, 1, 2, ...
    IRunnerControl* c = control.get();
    const std::pair<std::function<void()>, u32> toggles[] = {
        {[c] { c->ToggleHold(kRunnerHold_Debugger); }, 3},
        {[c] { c->NextFieldsPerStep(); }, 5},
        {[c] { c->TogglePlainDispatch(); }, 3},
        {[c] { c->ToggleInstantBlits(); }, 2},
    };
    std::thread commander([&] {
        for (const auto& [give, count] : toggles)
            for (u32 i = 0; i < count; ++i) give();
        control->SetRunForward(2);
        control->SetHoldAtLoad(true);
    });
    commander.join();
    ASSERT_TRUE(WaitForView(control.get(), [](const SRunnerView& v) { return v.runForward == 2; }))
        << "the runner thread applies the commands on its own";
    EXPECT_EQ(control->View().holds, kRunnerHold_Debugger) << "three toggles of a free machine hold it";
    control->WithMachine([&](CJaguarSystem* m) {
        EXPECT_EQ(runner->framesPerStep, 2u) << "five steps up from 1 wrap after 4";
        EXPECT_EQ((m->gpu->mode & kRiscMode_Plain) != 0, !plainBefore) << "three toggles turn the dispatch over";
        EXPECT_EQ((m->dsp->mode & kRiscMode_Plain) != 0, !plainBefore) << "the DSP follows the GPU";
        EXPECT_FALSE(m->flags & kJagSysFlag_InstantBlits) << "two toggles turn blits back";
        EXPECT_EQ(runner->forwardFrames.load(), 2u);
        EXPECT_EQ(runner->holdAtLoad, 1);
    });
    Log_SetSink(nullptr);
    std::lock_guard<std::mutex> lock(g_toggleLogLock);
    ASSERT_EQ(g_toggleLog.size(), 2u);
    EXPECT_EQ(g_toggleLog[0].rfind("Free blits on (RISC clock ", 0), 0u) << g_toggleLog[0];
    EXPECT_EQ(g_toggleLog[1].rfind("Free blits off (RISC clock ", 0), 0u) << g_toggleLog[1];
}

// The control the layers above the runner are handed follows whatever runner its slot holds: without one its
// view says so and its commands do nothing; with one it reads and changes that runner.
TEST_F(RunnerTest, ControlFollowsTheRunnerInItsSlot) {
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    EXPECT_FALSE(control->View().exists);
    control->SetHold(kRunnerHold_Menu, true);
    control->Reset();
    control->StepFields(2);
    control->SetFieldsPerStep(2);
    control->SetPlainDispatch(true);
    control->SetInstantBlits(true);
    control->RestoreVisibleArea();
    control->SetVisibleArea(nullptr);
    control->RequestTrace(1, L"trace.txt");
    bool called = false;
    control->WithMachine([&](CJaguarSystem* m) {
        called = true;
        EXPECT_EQ(m, nullptr);
    });
    EXPECT_TRUE(called);

    for (int round = 0; round < 2; ++round) {
        UseRunner(ManualRunner());
        SRunnerView v = control->View();
        EXPECT_TRUE(v.exists);
        EXPECT_FALSE(v.softwareLoaded);
        EXPECT_EQ(v.holds, 0) << "a new runner starts with no holds";
        control->SetHold(kRunnerHold_Script, true);
        control->WithMachine([](CJaguarSystem* m) {
            ASSERT_NE(m, nullptr);
            m->runAddress = 0x4000;
            m->frameCount = 7;
        });
        v = control->View();
        EXPECT_TRUE(v.softwareLoaded);
        EXPECT_EQ(v.holds, kRunnerHold_Script);
        EXPECT_EQ(v.fieldNumber, 7u);
        control->StepFields(1);
        control->WithMachine([&](CJaguarSystem*) { EXPECT_EQ(runner->stepFields, 1u) << "applied first"; });
        UseRunner(nullptr);
    }
}

// Readers take the view without the runner's lock: views keep coming while another thread holds the lock, each
// is one publication (the four area values, always set alike here, never come from two), and a step's field
// number is in the view as soon as the step has run.
TEST_F(RunnerTest, ViewIsReadWithoutTheLockInOnePieceAfterEachStep) {
    UseRunner(ManualRunner());
    const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&runner);
    std::atomic<bool> stop{false};
    std::atomic<u32> reads{0}, torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const SRunnerView v = control->View();
            if (!v.exists || v.areaFirstColumn != v.areaWidth || v.areaHeight != v.areaWidth ||
                v.areaFirstLine != v.areaWidth)
                ++torn;
            ++reads;
        }
    });
    for (s32 i = 0; i < 30000; ++i) Runner_SetArea(runner, false, i, i, i, i);
    {
        SKorvLockGuard lock(&runner->machineLock);
        const u32 before = reads.load();
        for (int k = 0; k < 10000 && reads.load() < before + 100; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(reads.load(), before + 100) << "a reader waited for the runner's lock";
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u) << "a view mixed two publications";
    EXPECT_EQ(control->View().areaWidth, 29999);

    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->machineOps = {CountingRunFrame, CountingSave, CountingLoad};
        g_counting = SCountingMachine();
        runner->machine->frameCount = 0;
    }
    for (u64 n = 1; n <= 5; ++n) {
        Step(runner);
        EXPECT_EQ(control->View().fieldNumber, n);
        Runner_PopFrame(runner);
    }
}

// The console's reset button, from the menu, the window's menu and the debugger alike.
TEST_F(RunnerTest, ResetStartsTheLoadedSoftwareAgain) {
    UseRunner(ManualRunner());
    const std::string cart = korvtest::TestDataPath("console-sdk/blitcook.cof");
    std::string image;
    ASSERT_TRUE(korvtest::ReadFileBytes(cart, image));
    ASSERT_TRUE(Runner_LoadSoftware(runner, reinterpret_cast<const u8*>(image.data()),
                                    static_cast<u32>(image.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
    for (int i = 0; i < 3; ++i) Step(runner);
    EXPECT_GT(runner->machine->frameCount, 0u);
    CSessionDebugRunner debugger;
    IDbgRunner* asDebugger = &debugger;
    asDebugger->ResetMachine();
    EXPECT_EQ(runner->machine->frameCount, 0u);
    EXPECT_NE(runner->machine->runAddress, 0u) << "the software is still loaded";
    Runner_ResetMachine(nullptr);  // no runner: nothing
}

TEST_F(RunnerTest, VisibleArea) {
    UseRunner(ManualRunner());
    CJaguarSystem* m = runner->machine;
    const s32 rect[4] = {10, 5, 300, 100};
    Runner_SetVisibleArea(runner, m, rect);
    EXPECT_EQ(runner->areaFirstColumn, 10);
    EXPECT_EQ(runner->areaWidth, 1);
    EXPECT_EQ(runner->areaFirstLine, 261);
    EXPECT_EQ(runner->areaHeight, 1);
    EXPECT_EQ(m->visibleLeft, 10u);
    EXPECT_EQ(m->visibleWidth, 1u);
    EXPECT_EQ(m->visibleTop, 261u);
    EXPECT_EQ(m->visibleLines, 1u);
    EXPECT_TRUE(m->flags & kJagSysFlag_VisibleAreaSet);

    // Negative values select the standard's defaults.
    Runner_SetArea(runner, true, -1, -1, -1, -1);
    EXPECT_TRUE(m->IsPal());
    EXPECT_EQ(m->visibleWidth, 1280u);
    EXPECT_EQ(m->visibleLeft, 196u);
    EXPECT_EQ(m->visibleLines, 288u);
    EXPECT_EQ(m->visibleTop, 14u);
    EXPECT_DOUBLE_EQ(m->riscClockMHz, m->riscClockFactor * kJagClockPal);
    Runner_SetArea(runner, false, -1, -1, -1, -1);
    EXPECT_EQ(m->visibleLeft, 176u);
    EXPECT_EQ(m->visibleLines, 240u);

    // The configured area and the tuning settings.
    g_settings.Video.WidthNTSC = 1000;
    g_settings.System.LockMode = 4;
    g_settings.System.BlitterSpeed = 5;
    g_settings.System.RISCClock = 0;
    Runner_RestoreVisibleArea(runner, m);
    EXPECT_FALSE(m->flags & kJagSysFlag_VisibleAreaSet);
    EXPECT_EQ(m->visibleWidth, 1000u);
    EXPECT_EQ(m->syncSliceCycles, 512u);
    EXPECT_TRUE(m->flags & kJagSysFlag_InstantBlits);
    EXPECT_DOUBLE_EQ(m->riscClockMHz, 0.5 * kJagClockNtsc);
}

// The real machine agrees with the counting one: with run-forward 3, step k shows the picture a plain
// run shows at step k + 3, and the machine advances one field per step.
std::vector<u64> RunBlitcook(u32 forward, u32 steps, u64* fieldsAfter) {
    std::string bytes;
    EXPECT_TRUE(korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/blitcook.cof"), bytes));
    CKorvaneEmuRunner* runner = ManualRunner();
    EXPECT_TRUE(Runner_LoadSoftware(runner, reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()), nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    runner->forwardFrames = forward;
    std::vector<u64> hashes;
    for (u32 i = 0; i < steps; ++i) {
        Step(runner);
        const SRunnerFrame* f = Runner_OldestFrame(runner);
        EXPECT_NE(f, nullptr);
        if (!f) break;
        hashes.push_back(f->pixels ? Util_Fnv1a64(f->pixels, u64(f->width) * f->height * 4) : 0);
        Runner_PopFrame(runner);
    }
    *fieldsAfter = runner->machine->frameCount;
    if (forward) {
        EXPECT_GE(runner->forwardCapacity, 0x500100u);
    }
    Runner_Free(runner);
    return hashes;
}

TEST_F(RunnerTest, RealMachineAgreesWithRunForward) {
    u64 fieldsPlain = 0, fieldsForward = 0;
    const std::vector<u64> plain = RunBlitcook(0, 12, &fieldsPlain);
    const std::vector<u64> ahead = RunBlitcook(3, 9, &fieldsForward);
    EXPECT_EQ(fieldsPlain, 12u);
    EXPECT_EQ(fieldsForward, 9u);
    ASSERT_EQ(ahead.size(), 9u);
    ASSERT_EQ(plain.size(), 12u);
    for (size_t k = 0; k < ahead.size(); ++k) EXPECT_EQ(ahead[k], plain[k + 3]) << "step " << k;
}


// The queue takes a field's picture by trading buffers with the machine, not by copying it; the machine keeps
// the rows a buffer already holds, so a trade that loses or mixes up the rows record shows as a wrong picture.
// Each case runs a real program twice: once with every picture handed to the runner through a copy of the test's
// own (the runner can only copy it), once as the machine hands it over. Both runs take the same steps, with the
// same run-forward, fields a step, frames left queued and a rollback to a state saved earlier, and every queued
// picture must be the same, pixel for pixel.
struct SHandOverWatch {
    bool copy = false;
    std::vector<u32> pixels;          // the copy
    const u32* handed = nullptr;      // the pixels the runner was given last
    void (*runners)(CJaguarSystem*, const u32*, u32, u32, bool, const void*, const void*, u8) = nullptr;
};
SHandOverWatch g_handOver;
void WatchHandOver(CJaguarSystem* m, const u32* pixels, u32 width, u32 lines, bool interlaced, const void* draws,
                   const void* hooks, u8 scissor) {
    if (g_handOver.copy && pixels) {
        g_handOver.pixels.assign(pixels, pixels + size_t(width) * lines);
        pixels = g_handOver.pixels.data();
    }
    g_handOver.handed = pixels;
    g_handOver.runners(m, pixels, width, lines, interlaced, draws, hooks, scissor);
}

struct SQueuedPicture {
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    bool traded = false;  // the queued pixels are the ones the runner was handed, not a copy of them
};

// first: a program the runner runs for a few steps before it loads the one of the run.
std::vector<SQueuedPicture> RunQueued(const char* first, const char* program, bool copy, u32 forward,
                                      u32 fieldsPerStep, u32 steps) {
    CKorvaneEmuRunner* runner = ManualRunner();
    auto load = [&](const char* path) {
        std::string bytes;
        EXPECT_TRUE(korvtest::ReadFileBytes(korvtest::TestDataPath(path), bytes));
        EXPECT_TRUE(Runner_LoadSoftware(runner, reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        g_handOver = SHandOverWatch();
        g_handOver.copy = copy;
        g_handOver.runners = runner->machine->host.VideoOut;
        runner->machine->host.VideoOut = WatchHandOver;
    };
    if (first) {
        load(first);
        // The queue's buffers go round the first machine, one of them left waiting at the load.
        for (u32 i = 0; i < 12; ++i) {
            Step(runner);
            if (i < 11) Runner_PopFrame(runner);
        }
    }
    load(program);
    runner->forwardFrames = forward;
    runner->framesPerStep = fieldsPerStep;
    std::vector<u8> saved(0x800000);
    SJaguarStateStream state;
    state.data = saved.data();
    state.capacity = u32(saved.size());
    std::vector<SQueuedPicture> out;
    // The pixels handed to the runner in each step whose picture waits in the queue.
    std::vector<const u32*> handed;
    auto step = [&] {
        g_handOver.handed = nullptr;
        Step(runner);
        handed.push_back(g_handOver.handed);
    };
    auto take = [&] {
        const SRunnerFrame* f = Runner_OldestFrame(runner);
        ASSERT_NE(f, nullptr);
        SQueuedPicture p;
        p.width = f->width;
        p.height = f->height;
        if (f->pixels) p.pixels.assign(f->pixels, f->pixels + size_t(f->width) * f->height);
        p.traded = f->pixels && f->pixels == handed.front();
        handed.erase(handed.begin());
        out.push_back(std::move(p));
        Runner_PopFrame(runner);
    };
    for (u32 i = 0; i < steps; ++i) {
        if (i == steps / 3) {
            state.cursor = 0;
            runner->machineOps.saveState(runner->machine, &state);
            EXPECT_LE(state.cursor, state.capacity);
        }
        if (i == 2 * steps / 3) {
            state.cursor = 0;
            EXPECT_TRUE(runner->machineOps.loadState(runner->machine, &state)) << "rollback";
        }
        step();
        // The queue fills to its length now and then, so that the traded buffers come back in another order.
        if (i % 5 == 4) step();
        while (!handed.empty()) take();
    }
    Runner_Free(runner);
    return out;
}

TEST_F(RunnerTest, QueuedPicturesTradedWithTheMachineAreTheCopiedOnes) {
    // The cookbook's picture stands still after a few fields (its rows are left in place field after field);
    // the 3-D demo's moves every field.
    // A load builds a new machine, whose rows are not the old one's: the buffers the old one left in the queue
    // must not keep a row in place for it.
    const struct {
        const char* first;
        const char* program;
        u32 forward, fieldsPerStep, steps;
        bool moving;
    } cases[] = {
        {nullptr, "console-sdk/blitcook.cof", 0, 1, 40, false},
        {nullptr, "console-sdk/blitcook.cof", 2, 1, 30, false},
        {nullptr, "console-sdk-built/3d_demo.cof", 0, 1, 30, true},
        {nullptr, "console-sdk-built/3d_demo.cof", 2, 2, 24, true},
        {"console-sdk-built/3d_demo.cof", "console-sdk/blitcook.cof", 0, 1, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.first ? c.first : "") << " " << c.program << " forward " << c.forward
                                        << " fields " << c.fieldsPerStep);
        const std::vector<SQueuedPicture> copied =
            RunQueued(c.first, c.program, true, c.forward, c.fieldsPerStep, c.steps);
        const std::vector<SQueuedPicture> traded =
            RunQueued(c.first, c.program, false, c.forward, c.fieldsPerStep, c.steps);
        ASSERT_EQ(traded.size(), copied.size());
        ASSERT_GE(traded.size(), size_t(c.steps));
        size_t pictures = 0, changes = 0;
        for (size_t k = 0; k < traded.size(); ++k) {
            EXPECT_EQ(traded[k].width, copied[k].width) << "frame " << k;
            EXPECT_EQ(traded[k].height, copied[k].height) << "frame " << k;
            EXPECT_TRUE(traded[k].pixels == copied[k].pixels) << "frame " << k;
            // Each picture of the plain run is the machine's own buffer; the copied run's never is.
            EXPECT_EQ(traded[k].traded, !traded[k].pixels.empty()) << "frame " << k;
            EXPECT_FALSE(copied[k].traded) << "frame " << k;
            pictures += !traded[k].pixels.empty();
            changes += k > 0 && copied[k].pixels != copied[k - 1].pixels;
        }
        // Most steps show a picture, and the picture changes as the program draws.
        EXPECT_GE(pictures, traded.size() / 2);
        EXPECT_GE(changes, c.moving ? traded.size() / 2 : 1u);
    }
}

// "CDSeekSpeed" reaches the CD unit when the runner applies its settings: the same seek (20,000 sectors,
// 62.5 ms before the factor) completes after 62.5 ms times {4, 2, 1, 0.75, 0.5, 0}[setting], the default
// index 2 leaving the factor the machine already had.
TEST_F(RunnerTest, SeekSpeedSettingTimesTheCdUnitsSeeks) {
    const struct {
        s32 setting;
        f64 microseconds;  // after the command; 0: the seek answers at once
    } cases[] = {{0, 250000}, {1, 125000}, {2, 62500}, {3, 46875}, {4, 31250}, {5, 0}, {9, 0}};
    UseRunner(ManualRunner());
    for (const auto& c : cases) {
        runner->CreateMachine();
        CJaguarSystem* m = runner->machine;
        CJaguarButch* butch = Butch_Of(m);
        ASSERT_NE(butch, nullptr);
        butch->InsertDisc(std::make_shared<cdtest::CTestDisc>(
            std::vector<cdtest::CTestDisc::Session>{{1, 2, 40000}},
            std::vector<cdtest::CTestDisc::Track>{{150, 0}, {5000, 0}}));
        g_settings.System.CDSeekSpeed = c.setting;
        Runner_RestoreVisibleArea(runner, m);
        butch->Regs().currentSector = 150;
        m->now = 500;
        // Seek to 4:26:50 (sector 20,150).
        for (u16 word : {u16(0x1004), u16(0x111A), u16(0x1232)}) Bus_ViewWrite16(m, kBusView_M68K, 0xDFFF0A, word);
        bool pending = false;
        f64 due = 0;
        for (const SJaguarEvent& e : m->events.Events())
            if (e.id == kJagEvent_ButchCommand && e.param == 0) {
                pending = true;
                due = e.time;
            }
        if (c.microseconds == 0) {
            EXPECT_FALSE(pending) << c.setting;
            EXPECT_EQ(butch->Regs().streaming, 1) << c.setting;
        } else {
            ASSERT_TRUE(pending) << c.setting;
            EXPECT_DOUBLE_EQ(due, 500 + c.microseconds) << c.setting;
        }
    }
    g_settings.System.CDSeekSpeed = 2;
}

}  // namespace
