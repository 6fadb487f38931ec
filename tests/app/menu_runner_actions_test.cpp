// What the menu's actions ask of the runner, checked on a control that records its commands: the console's
// reset button (the overlay menu's, the window menu's and the debugger's alike) and the menu's hold on the
// machine while it is open.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/neighbours.h"
#include "app/runner.h"
#include "app/runner_menu_hold.h"
#include "app/session.h"
#include "machine/system.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fake_runner_control.h"

namespace {

using apptest::CAppTest;

// A netplay session that answers the state-change question as told and writes what it was asked into the
// same list as the runner's commands, so the order of the two shows.
class CSharedLogNetplay : public IAppNetplay {
public:
    explicit CSharedLogNetplay(std::vector<std::string>* log) : m_log(log) {}
    bool BeginStateChange() override {
        m_log->push_back(refuse ? "net: refused" : "net: begin");
        return !refuse;
    }
    void EndStateChange(const u8* container, u64, bool changed) override {
        m_log->push_back(std::string("net: end ") + (container ? "container" : "machine") +
                         (changed ? " changed" : " unchanged"));
    }
    bool refuse = false;

private:
    std::vector<std::string>* m_log;
};

class MenuRunnerActions : public CAppTest {
protected:
    void SetUp() override {
        CAppTest::SetUp();
        g_appNeighbours.netplay = &net;
        control.view.exists = true;
        control.view.softwareLoaded = true;
    }
    CRecordingRunnerControl control;
    CSharedLogNetplay net{&control.commands};
};

TEST_F(MenuRunnerActions, ResetAsksForOneResetAppliedBeforeThePeersHear) {
    CJaguarSystem* const someMachine = reinterpret_cast<CJaguarSystem*>(&control);  // only compared with null
    const struct {
        const char* name;
        bool runnerExists, refuse;
        CJaguarSystem* machine;
        bool answer;
        std::vector<std::string> log;
    } cases[] = {
        {"no runner", false, false, someMachine, false, {}},
        {"alone or hosting", true, false, someMachine, true,
         {"net: begin", "Reset", "WithMachine", "net: end machine changed"}},
        {"netplay client", true, true, someMachine, false, {"net: refused"}},
        {"no machine", true, false, nullptr, true, {"net: begin", "Reset", "WithMachine", "net: end machine unchanged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.commands.clear();
        control.view.exists = c.runnerExists;
        control.machine = c.machine;
        net.refuse = c.refuse;
        EXPECT_EQ(Session_SoftReset(&control), c.answer);
        EXPECT_EQ(control.commands, c.log);
    }
    EXPECT_FALSE(Session_SoftReset(nullptr));
}

// The program's own control: the reset is in the machine when the peers hear of it, and only the loaded
// software starts again (the machine and its software stay).
TEST_F(MenuRunnerActions, ResetThroughTheRunnersControlIsInTheMachineWhenThePeersHear) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->mainThreadSteps = 1;  // the runner thread never steps: fields run only when asked
    }
    std::string image;
    ASSERT_TRUE(korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/blitcook.cof"), image));
    ASSERT_TRUE(Runner_LoadSoftware(runner, reinterpret_cast<const u8*>(image.data()),
                                    static_cast<u32>(image.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
    for (int i = 0; i < 3; ++i) {
        SKorvLockGuard lock(&runner->machineLock);
        runner->RunStep();
    }
    ASSERT_EQ(runner->machine->frameCount, 3u);
    class CCheckingNetplay : public IAppNetplay {
    public:
        void EndStateChange(const u8*, u64, bool changed) override {
            SKorvLockGuard lock(&runner->machineLock);
            fieldAtEnd = runner->machine->frameCount;
            this->changed = changed;
        }
        CKorvaneEmuRunner* runner = nullptr;
        u64 fieldAtEnd = ~0ull;
        bool changed = false;
    } checking;
    checking.runner = runner;
    g_appNeighbours.netplay = &checking;
    CJaguarSystem* const machine = runner->machine;
    EXPECT_TRUE(Session_SoftReset(Session_RunnerControl()));
    EXPECT_EQ(checking.fieldAtEnd, 0u) << "the reset was in the machine";
    EXPECT_TRUE(checking.changed);
    EXPECT_EQ(runner->machine, machine);
    EXPECT_TRUE(Session_RunnerControl()->View().softwareLoaded);
}

// The menu's hold, turn by turn as the program's main turn runs it: asked once after the frame that was on the
// screen when the menu opened, not asked again while the runner has yet to apply it, asked again when a load
// cleared it with the menu still open, let go once when the menu has closed. Without running software, or while
// netplay keeps the peers running, the menu asks nothing.
TEST_F(MenuRunnerActions, TheMenuHoldsTheMachineAfterTheShownFrameAndLetsGoWhenClosed) {
    const std::string on = "SetHold " + std::to_string(kRunnerHold_Menu) + " on";
    const std::string off = "SetHold " + std::to_string(kRunnerHold_Menu) + " off";
    CMenuRunnerHold hold;
    // A turn: the menu's state, whether a frame was shown, the holds the runner's view then shows.
    auto turn = [&](bool menuShown, bool frameShown) {
        const bool take = hold.Turn(&control, menuShown);
        if (frameShown) hold.FrameShown(&control, take);
        return take;
    };

    hold.MenuOpened(&control, false);
    EXPECT_TRUE(turn(true, false)) << "no frame was shown: the hold waits for one";
    EXPECT_TRUE(control.commands.empty());
    EXPECT_TRUE(turn(true, true));
    EXPECT_FALSE(turn(true, true)) << "asked, not yet applied";
    control.view.holds = kRunnerHold_Menu;  // applied
    EXPECT_FALSE(turn(true, true));
    control.view.holds = 0;  // a load started the menu's pause afresh
    EXPECT_TRUE(turn(true, true));
    control.view.holds = kRunnerHold_Menu;
    EXPECT_FALSE(turn(false, true)) << "the menu closed";
    EXPECT_FALSE(turn(false, true));
    EXPECT_EQ(control.commands, (std::vector<std::string>{on, on, off}));

    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "netplay keeps running" : "no software");
        control.commands.clear();
        control.view.holds = 0;
        control.view.softwareLoaded = loaded;
        hold.MenuOpened(&control, loaded);
        EXPECT_FALSE(turn(true, true));
        EXPECT_FALSE(turn(false, true));
        EXPECT_TRUE(control.commands.empty());
    }
    hold.MenuOpened(nullptr, false);
    EXPECT_FALSE(hold.Turn(nullptr, true)) << "no runner";
}

}  // namespace
