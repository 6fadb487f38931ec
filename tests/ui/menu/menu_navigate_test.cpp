// Enable rules and navigation: the condition of each bit against the program's state, entering, stepping
// and wrapping among siblings, Back at the top levels, touch scrolling and the re-validation that moves a
// selection off a node that became unavailable.
#include <gtest/gtest.h>

#include "tests/ui/menu/menu_test_support.h"
#include "ui/menu/menu_handlers.h"

using namespace menutest;

namespace {

std::string Json(std::string s)
{
    for (char& c : s)
        if (c == '\'') c = '"';
    return s;
}

// Node indices in pre-order:
// 0 root
//   1 dir (default)      2 trigger [GameLoaded]  3 spacer  4 trigger  5 trigger [IsMobile]  6 trigger [Recording]
//   7 dir                8 trigger  9 trigger [DevMode] (default)
//   10 quick dir [InQuickMenu]   11 trigger (QuickMenuNode)  12 trigger
const char* kNavDefinition =
    "{'KorvaneMenu': {'MenuRoot': {'ItemType': 'Directory', 'Children': ["
    " {'ItemType': 'Directory', 'DefaultNode': true, 'Children': ["
    "  {'ItemType': 'Trigger', 'EnabledFlags': ['GameLoaded']}, {'ItemType': 'Spacer'},"
    "  {'ItemType': 'Trigger'}, {'ItemType': 'Trigger', 'EnabledFlags': ['IsMobile']},"
    "  {'ItemType': 'Trigger', 'EnabledFlags': ['Recording']}]},"
    " {'ItemType': 'Directory', 'Children': [{'ItemType': 'Trigger'},"
    "  {'ItemType': 'Trigger', 'EnabledFlags': ['DevMode'], 'DefaultNode': true}]},"
    " {'ItemType': 'Directory', 'EnabledFlags': ['InQuickMenu'], 'Children': ["
    "  {'ItemType': 'Trigger', 'GlobalNodeRef': 'QuickMenuNode'}, {'ItemType': 'Trigger'}]}]}}}";

class MenuNavigate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings();
        tree = TreeFrom(Json(kNavDefinition));
        ASSERT_EQ(tree->nodes.size(), 13u);
    }
    bool Press(u32 pressed, u32 held = 0) { return tree->HandleInput(nullptr, held, pressed); }

    CFakeHost host;
    CHostScope scope{&host};
    std::unique_ptr<CKorvaneMenuTree> tree;
};

int g_triggerCalls = 0;
void CountTrigger(CKorvaneUIManager*, CKorvaneStrings*)
{
    ++g_triggerCalls;
}

}  // namespace

TEST(MenuEnable, EachBitAgainstTheProgramState)
{
    ResetSettings();
    CFakeHost host;
    CHostScope scope(&host);
    auto tree = TreeFrom(Json("{'KorvaneMenu': {'MenuRoot': {'ItemType': 'Directory'}}}"));
    struct SCase {
        const char* name;
        u32 flags;
        void (*setup)(CFakeHost&);
        bool enabled;
    };
    auto none = [](CFakeHost&) {};
    const SCase cases[] = {
        {"nothing", 0, none, true},
        {"only NotMobile", kMenuEnable_NotMobile, none, true},
        {"IsMobile", kMenuEnable_IsMobile | kMenuEnable_FeelingButch, none, false},
        {"always-true bits", kMenuEnable_FeelingButch | kMenuEnable_TouchOverlay | kMenuEnable_PerPlatform, none, true},
        {"GameLoaded off", kMenuEnable_GameLoaded, none, false},
        {"GameLoaded on", kMenuEnable_GameLoaded, [](CFakeHost& h) { h.loaded = true; }, true},
        {"RecentFilesExist empty", kMenuEnable_RecentFilesExist, none, false},
        {"RecentFilesExist", kMenuEnable_RecentFilesExist, [](CFakeHost&) { g_settings.RecentFiles.push_back(L"a.j64"); },
         true},
        {"Recording off", kMenuEnable_Recording, none, false},
        {"NotRecording while recording", kMenuEnable_NotRecording, [](CFakeHost& h) { h.recording = true; }, false},
        {"ScreenFXOpts", kMenuEnable_ScreenFXOpts, [](CFakeHost& h) { h.fxOptions = true; }, true},
        {"DevMode off", kMenuEnable_DevMode, none, false},
        {"ScriptSettings", kMenuEnable_ScriptSettings, [](CFakeHost& h) { h.scriptSettings = true; }, true},
        {"ValidNetDevice 0", kMenuEnable_ValidNetDevice, none, false},
        {"ValidNetDevice 3", kMenuEnable_ValidNetDevice, [](CFakeHost&) { g_settings.Network.NetDevice = 3; }, true},
        {"NetStateSync 1", kMenuEnable_NetStateSync, [](CFakeHost&) { g_settings.Network.NetDevice = 1; }, false},
        {"NetStateSync 2", kMenuEnable_NetStateSync, [](CFakeHost&) { g_settings.Network.NetDevice = 2; }, true},
        {"NoNetContext in a session", kMenuEnable_NoNetContext, [](CFakeHost& h) { h.netActive = true; }, false},
        {"No and NetContext: NetContext decides", kMenuEnable_NoNetContext | kMenuEnable_NetContext,
         [](CFakeHost& h) { h.netActive = true; }, true},
        {"NetIsServer as client", kMenuEnable_NetIsServer, [](CFakeHost& h) { h.netActive = true; }, false},
        {"NetIsServer hosting", kMenuEnable_NetIsServer, [](CFakeHost& h) { h.netHosting = true; }, true},
        {"TouchBasedUI off", kMenuEnable_TouchBasedUI, none, false},
        {"TouchBasedUI on", kMenuEnable_TouchBasedUI, [](CFakeHost&) { g_settings.Input.TouchUI = 1; }, true},
        {"NotInTouch off", kMenuEnable_NotInTouch, none, true},
        {"Only and NotInTouch: OnlyInTouch decides", kMenuEnable_OnlyInTouch | kMenuEnable_NotInTouch, none, false},
        {"CanUndo 0", kMenuEnable_CanUndo, [](CFakeHost&) { g_settings.System.StateUndoCount = 0; }, false},
        {"CanUndo 1", kMenuEnable_CanUndo, [](CFakeHost&) { g_settings.System.StateUndoCount = 1; }, true},
        {"first failing bit answers", kMenuEnable_GameLoaded | kMenuEnable_FeelingButch, none, false},
    };
    for (const SCase& c : cases) {
        ResetSettings();
        host = CFakeHost();
        c.setup(host);
        CKorvaneMenuTree::SNode node;
        node.enabledFlags = c.flags;
        EXPECT_EQ(tree->IsNodeEnabled(&node), c.enabled) << c.name;
    }
}

TEST(MenuEnable, DeviceRulesReadTheDeviceInEffect)
{
    ResetSettings();
    auto tree = TreeFrom(Json("{'KorvaneMenu': {'MenuRoot': {'ItemType': 'Directory'}}}"));
    CKorvaneMenuTree::SNode node;
    node.enabledFlags = kMenuEnable_InputTypeRotary;
    node.inheritedContext = -1;
    EXPECT_TRUE(tree->IsNodeEnabled(&node));  // no device in effect: always
    node.inheritedContext = 3;
    g_settings.Input.devices[3].DeviceType = 0;
    EXPECT_FALSE(tree->IsNodeEnabled(&node));
    g_settings.Input.devices[3].DeviceType = 1;
    EXPECT_TRUE(tree->IsNodeEnabled(&node));
    // Both bits: the rotary test is used.
    node.enabledFlags = kMenuEnable_InputTypeRotary | kMenuEnable_InputTypeTracker;
    g_settings.Input.devices[3].DeviceType = 5;
    EXPECT_FALSE(tree->IsNodeEnabled(&node));
    node.enabledFlags = kMenuEnable_InputTypeTracker;
    EXPECT_TRUE(tree->IsNodeEnabled(&node));

    // JoyEnabled reads the node's own index, not the inherited one.
    node.enabledFlags = kMenuEnable_JoyEnabled;
    node.contextualIndex = 2;
    node.inheritedContext = 0;
    g_settings.Input.DeviceCount = 2;
    EXPECT_FALSE(tree->IsNodeEnabled(&node));
    g_settings.Input.DeviceCount = 3;
    EXPECT_TRUE(tree->IsNodeEnabled(&node));
}

TEST_F(MenuNavigate, UpAndDownWrapOverDisabledItemsAndSpacers)
{
    tree->selection = 4;
    EXPECT_TRUE(Press(kMenuInput_Up));  // 3 spacer, 2 disabled: wraps to 6? 6 needs Recording
    EXPECT_EQ(tree->selection, 4);      // the node itself is the last candidate
    host.recording = true;
    EXPECT_TRUE(Press(kMenuInput_Up));
    EXPECT_EQ(tree->selection, 6);
    EXPECT_EQ(tree->nodes[1].rememberedChild, 6);
    host.loaded = true;
    EXPECT_TRUE(Press(kMenuInput_Down));  // wraps past the end to 2
    EXPECT_EQ(tree->selection, 2);
    EXPECT_TRUE(Press(kMenuInput_Up));  // 5 is mobile-only
    EXPECT_EQ(tree->selection, 6);
    EXPECT_EQ(tree->NextEnabledSibling(&tree->nodes[2], -1), 6);
    EXPECT_EQ(tree->StepEnabledSibling(&tree->nodes[2], -1), -1);
    EXPECT_EQ(tree->StepEnabledSibling(&tree->nodes[2], 1), 4);
}

TEST_F(MenuNavigate, BackAtTheTopLevelsIsLeftToTheCaller)
{
    tree->selection = 4;
    EXPECT_TRUE(Press(kMenuInput_Back));  // up to its directory
    EXPECT_EQ(tree->selection, 1);
    EXPECT_FALSE(Press(kMenuInput_Back));  // the directory's parent is the root
    EXPECT_EQ(tree->selection, 1);
    EXPECT_FALSE(Press(kMenuInput_Leave));
    tree->selection = 11;
    EXPECT_EQ(tree->quickMenuParent, 10);
    EXPECT_FALSE(Press(kMenuInput_Back));  // inside the quick menu's first level
    EXPECT_EQ(tree->selection, 11);
    // The root, or no selection, consumes everything.
    tree->selection = 0;
    EXPECT_TRUE(Press(kMenuInput_Back));
    tree->selection = -1;
    EXPECT_TRUE(Press(kMenuInput_Back));
}

TEST_F(MenuNavigate, AcceptEntersTheRememberedThenTheDefaultThenTheFirstChild)
{
    tree->selection = 7;
    EXPECT_TRUE(Press(kMenuInput_Accept));  // default child 9 needs DevMode: the first child instead
    EXPECT_EQ(tree->selection, 8);
    EXPECT_EQ(tree->nodes[7].rememberedChild, 8);
    EXPECT_TRUE(Press(kMenuInput_Back));
    EXPECT_EQ(tree->selection, 7);
    tree->nodes[7].rememberedChild = -1;
    host.devMode = true;
    EXPECT_TRUE(Press(kMenuInput_Accept));
    EXPECT_EQ(tree->selection, 9);
    EXPECT_TRUE(Press(kMenuInput_Back));
    EXPECT_TRUE(Press(kMenuInput_Accept));  // remembered
    EXPECT_EQ(tree->selection, 9);
    EXPECT_EQ(tree->FindEntryChild(0), 1);  // the root's default child
}

TEST_F(MenuNavigate, AcceptOnATriggerRunsItsActionThenIsConsumedWithoutMoving)
{
    auto* trigger = dynamic_cast<CKorvaneMenuTriggerHandler*>(tree->nodes[4].handler.get());
    ASSERT_NE(trigger, nullptr);
    trigger->trigger = CountTrigger;
    g_triggerCalls = 0;
    tree->selection = 4;
    EXPECT_TRUE(Press(kMenuInput_Accept));
    EXPECT_EQ(g_triggerCalls, 1);
    EXPECT_EQ(tree->selection, 4);
    EXPECT_TRUE(Press(kMenuInput_Down));  // Down is not the action's
    EXPECT_EQ(g_triggerCalls, 1);
}

TEST_F(MenuNavigate, ASelectionThatBecameUnavailableMoves)
{
    host.loaded = true;
    host.recording = true;
    // The first child: the search runs forwards, past the spacer.
    tree->selection = 2;
    host.loaded = false;
    EXPECT_TRUE(Press(kMenuInput_Left));
    EXPECT_EQ(tree->selection, 4);
    EXPECT_EQ(tree->nodes[1].rememberedChild, 4);
    // Any other child: backwards.
    tree->selection = 6;
    host.recording = false;
    Press(0);
    EXPECT_EQ(tree->selection, 4);
    // No sibling qualifies: the parent, remembered in its own parent.
    tree->selection = 9;
    host.devMode = false;
    tree->nodes[7].children = {9};
    tree->nodes[7].childPosition = {{9, 0}};
    Press(0);
    EXPECT_EQ(tree->selection, 7);
    EXPECT_EQ(tree->nodes[0].rememberedChild, 7);
    // A spacer is never kept selected.
    tree->selection = 3;
    Press(0);
    EXPECT_EQ(tree->selection, 4);  // backwards from position 1: 2 is disabled, wraps to 6, 5, then 4
}

TEST_F(MenuNavigate, TheQuickMenuHidesOutsideItsRangeAndNavigationStaysOnOneSide)
{
    // While the user leaves the quick menu (the selection deeper than its directory) it shrinks away.
    tree->selection = 4;
    EXPECT_TRUE(tree->IsNodeEnabled(&tree->nodes[10]));
    tree->selection = 1;
    EXPECT_FALSE(tree->IsNodeEnabled(&tree->nodes[10]));
    EXPECT_EQ(tree->nodes[10].displayLevel, 0.0f);  // hidden at once
    tree->selection = 4;
    EXPECT_FALSE(tree->IsNodeEnabled(&tree->nodes[10]));  // and stays hidden
    tree->selection = 11;
    EXPECT_TRUE(tree->IsNodeEnabled(&tree->nodes[10]));
    // A node outside the range never qualifies while the selection is inside it.
    tree->selection = 12;
    EXPECT_TRUE(Press(kMenuInput_Down));
    EXPECT_EQ(tree->selection, 11);
}

TEST_F(MenuNavigate, TouchScrollStepsRowByRowAndStopsAtTheEnds)
{
    g_settings.Input.TouchUI = 1;
    host.loaded = true;
    tree->nodes[2].position[1] = 60.0f;
    tree->nodes[4].position[1] = 100.0f;
    tree->nodes[6].position[1] = 180.0f;
    tree->selection = 4;
    tree->touchScrollSteps = 30.0f;  // not far enough to pass the row above
    EXPECT_TRUE(Press(0));
    EXPECT_EQ(tree->selection, 4);
    EXPECT_EQ(tree->touchScrollSteps, 30.0f);
    tree->touchScrollSteps = 50.0f;
    EXPECT_TRUE(Press(0));
    EXPECT_EQ(tree->selection, 2);
    EXPECT_FLOAT_EQ(tree->touchScrollSteps, 10.0f);
    EXPECT_EQ(tree->nodes[1].rememberedChild, 2);
    EXPECT_TRUE(Press(0));  // the first child: no wrap, the momentum stops
    EXPECT_EQ(tree->selection, 2);
    EXPECT_EQ(tree->touchScrollSteps, 0.0f);
    EXPECT_EQ(host.momentumStops, 1);

    // Handlers' own rows.
    tree->touchScrollSteps = -50.0f;
    EXPECT_FALSE(tree->ConsumeTouchScroll(100.0f, 160.0f));
    EXPECT_TRUE(tree->ConsumeTouchScroll(100.0f, 140.0f));
    EXPECT_FLOAT_EQ(tree->touchScrollSteps, -10.0f);
    g_settings.Input.TouchUI = 0;
    EXPECT_FALSE(tree->ConsumeTouchScroll(100.0f, 100.0f));
}
