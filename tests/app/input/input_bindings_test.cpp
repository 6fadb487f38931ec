// Binding tables over the scripted input stand-in: defaults, hold controls, editing, axes, the conflict
// repair and its limit, joystick auto-assignment and binding names.
#include <gtest/gtest.h>

#include <cstring>

#include "app/input/input_bindings.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/log.h"
#include "machine/pads.h"
#include "app/config/settings.h"
#include "tests/app/plugin_host/plugin_test_support.h"

namespace {

class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginShell_ResetHooks();
        plugtest::FreshConfig();
        g_pluginLoader = new CKorvanePluginLoader();
        SLoadedPlugin* p = g_pluginLoader->Load(L"Korvane_Input_Script", kPluginKind_Input);
        ASSERT_NE(p, nullptr);
        input = &p->record;
        control = plugtest::ControlOf(p);
        ASSERT_NE(control, nullptr);
        control->Configure("joysticks", 1);
        control->Configure("mapall", -1);
        g_settings.Input.ConflictingPad = 0;
        g_settings.Input.AutoConflictResDisabled = 0;
        for (u32 p2 = 0; p2 < kCfgInputDevices; ++p2) g_settings.Input.devices[p2] = SKorvInputDevice{0, -1, 0, 1.0f, 0, 0};
        Play("");
        for (u32 p2 = 0; p2 < kCfgInputPorts; ++p2) Input_BuildDefaultBindings(input, p2);
    }
    void TearDown() override {
        for (u32 p = 0; p < kCfgInputPorts; ++p) *Cfg_GetPortBindings(p) = SInputPlayerTable();
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        plugtest::ReleaseConfig();
    }
    // Holds the controls of one script step.
    void Play(const char* step) {
        control->SetText("script", step);
        ASSERT_TRUE(input->InputOpen(false, true));
    }
    SJaguarPadInput Read(u32 player = 0, u64* emu = nullptr) {
        SJaguarPadInput pad;
        std::memset(&pad, 0, sizeof(pad));
        Input_ReadPlayer(&pad, input, player, emu);
        return pad;
    }
    static SInputBinding Pad(u8 joystick, s32 code, f32 analog = 0.0f) {
        SInputBinding b = Input_NoBinding();
        b.deviceId[0] = static_cast<u8>(joystick + 1);
        b.deviceId[1] = 0xA5;
        b.code = code;
        b.analog = analog;
        return b;
    }
    static SInputBinding Key(s32 code) {
        SInputBinding b = Input_NoBinding();
        b.keyboard = 1;
        b.code = code;
        return b;
    }
    SInputSlot& Slot(u32 player, u32 slot) { return Cfg_GetPortBindings(player)->slots[slot]; }

    SPluginInterface* input = nullptr;
    const SStandInControl* control = nullptr;
};

TEST_F(BindingsTest, DefaultTablesGiveKeysToPlayerOneAndOneJoystickEach) {
    control->Configure("joysticks", 2);
    for (u32 p = 0; p < kCfgInputPorts; ++p) Input_BuildDefaultBindings(input, p);
    const SInputPlayerTable* one = Cfg_GetPortBindings(0);
    ASSERT_EQ(one->slots.size(), 51u);
    // Slot 0 (A): the A key, then controller element x of joystick 0.
    ASSERT_EQ(one->slots[0].bindings.size(), 2u);
    EXPECT_TRUE(Input_BindingEqual(one->slots[0].bindings[0].primary, Key(14)));
    EXPECT_TRUE(Input_BindingEqual(one->slots[0].bindings[1].primary, Pad(0, kElem_X)));
    // Keypad 1: the 1 key, and x while the left trigger is held.
    EXPECT_EQ(one->slots[10].padMask, kPadBit_Keypad1);
    EXPECT_TRUE(Input_BindingEqual(one->slots[10].bindings[1].modifier, Pad(0, kElem_LeftTrigger)));
    // The hold controls of the table: left trigger and right trigger, each once.
    ASSERT_EQ(one->modifiers.size(), 2u);
    EXPECT_EQ(one->modifiers[0].control.code, kElem_LeftTrigger);
    EXPECT_EQ(one->modifiers[1].control.code, kElem_RightTrigger);
    // Axis slot 21 is leftx's negative half.
    EXPECT_TRUE(Input_BindingEqual(one->slots[21].bindings[0].primary, Pad(0, 128, -1.0f)));
    // Player 2 holds joystick 1 only, and its function slots keep their masks without a binding.
    const SInputPlayerTable* two = Cfg_GetPortBindings(1);
    ASSERT_EQ(two->slots.size(), 51u);
    ASSERT_EQ(two->slots[0].bindings.size(), 1u);
    EXPECT_TRUE(Input_BindingEqual(two->slots[0].bindings[0].primary, Pad(1, kElem_X)));
    EXPECT_EQ(two->slots[37].functionMask, kEmuFn_Menu);
    EXPECT_TRUE(two->slots[37].bindings.empty());
    EXPECT_EQ(two->slots[30].auxMask, 0x2u);
    // Player 3 has no joystick: no binding at all.
    for (const SInputSlot& s : Cfg_GetPortBindings(2)->slots) EXPECT_TRUE(s.bindings.empty());
}

TEST_F(BindingsTest, HoldControlsDecideBetweenSlots) {
    struct SCase {
        const char* step;
        u32 buttons;
        u64 emu;
    };
    const SCase cases[] = {
        {"j0b3", kPadBit_A, 0},                      // x alone: A
        {"j0b13,j0b3", kPadBit_Keypad1, 0},          // left trigger + x: keypad 1, not A
        {"j0b13", 0, 0},                             // the hold control alone does nothing
        {"j0b14,j0b12", 0, kEmuFn_Menu},             // right trigger + start: the menu, not Option
        {"j0b12", kPadBit_Option, 0},
        {"0x41,j0b13,j0b3", kPadBit_Keypad1, 0},     // a key (65, unbound) changes nothing
        {"14,j0b13,j0b3", kPadBit_A | kPadBit_Keypad1, 0},  // the A key still gives A
    };
    for (const SCase& c : cases) {
        Play(c.step);
        u64 emu = 0;
        const SJaguarPadInput pad = Read(0, &emu);
        EXPECT_EQ(pad.buttons, c.buttons) << c.step;
        EXPECT_EQ(emu, c.emu) << c.step;
        EXPECT_EQ(pad.flags & 1, 1u);
    }
}

TEST_F(BindingsTest, EditingKeepsOneBindingPerDeviceAndAtMostFour) {
    SInputSlot& slot = Slot(0, 4);
    slot.bindings.clear();
    for (u8 j = 0; j < 4; ++j) Input_SetSlotBinding(&slot, Pad(j, 1), Input_NoBinding());
    ASSERT_EQ(slot.bindings.size(), 4u);
    Input_SetSlotBinding(&slot, Pad(4, 1), Input_NoBinding());  // a fifth control drops the fourth
    ASSERT_EQ(slot.bindings.size(), 4u);
    EXPECT_EQ(slot.bindings[2].primary.deviceId[0], 3);
    EXPECT_EQ(slot.bindings[3].primary.deviceId[0], 5);
    Input_SetSlotBinding(&slot, Pad(1, 7), Pad(1, 13));  // the same device: replaced in place
    EXPECT_EQ(slot.bindings[1].primary.code, 7);
    EXPECT_EQ(slot.bindings[1].modifier.code, 13);

    SInputSlot& keys = Slot(0, 1);
    keys.bindings.clear();
    Input_SetSlotBinding(&keys, Key(20), Input_NoBinding());
    Input_SetSlotBinding(&keys, Key(21), Input_NoBinding());  // a second key replaces the first
    ASSERT_EQ(keys.bindings.size(), 1u);
    EXPECT_EQ(keys.bindings[0].primary.code, 21);
    Input_RebuildLookup(Cfg_GetPortBindings(0));
    Play("21");
    EXPECT_EQ(Read().buttons, kPadBit_B);
}

TEST_F(BindingsTest, AxisValues) {
    struct SCase {
        const char* step;
        s32 x, y;
        u32 invert;
    };
    const SCase cases[] = {
        {"j0a0=0.5", 16383, 0, 0},     // a stick half at 0.5
        {"j0a0=-1", -32767, 0, 0},
        {"j0a1=-0.25", 0, -8191, 0},
        {"j0a1=-0.25", 0, 8191, 1},    // InvertAnally negates axes 1 and 3
        {"", 0, 0, 0},
    };
    for (const SCase& c : cases) {
        g_settings.Input.devices[0].InvertAnally = static_cast<s32>(c.invert);
        Play(c.step);
        const SJaguarPadInput pad = Read();
        EXPECT_EQ(pad.x, c.x) << c.step;
        EXPECT_EQ(pad.y, c.y) << c.step;
    }
    g_settings.Input.devices[0].InvertAnally = 0;
    // A key bound to a negative axis slot gives full deflection; the strongest input per axis wins.
    Input_SetSlotBinding(&Slot(0, 21), Key(0x5A), Input_NoBinding());
    Input_RebuildLookup(Cfg_GetPortBindings(0));
    Play("0x5A");
    EXPECT_EQ(Read().x, -32767);
    Play("0x5A,j0a0=-0.5");
    EXPECT_EQ(Read().x, -32767);
    Play("0x5A,j0a0=0.75");  // both halves: the stronger one
    EXPECT_EQ(Read().x, -32767);
}

// A head tracker while a headset runs looks where the headset looks: yaw turned by "YawOffset" and wrapped into
// -180..180, both angles doubled and negated, then scaled to the axis range (clamped at 180 degrees).
TEST_F(BindingsTest, HeadsetYawIsTurnedByTheYawOffset) {
    SLoadedPlugin* vr = g_pluginLoader->Load(L"Korvane_VR_Record", kPluginKind_VR);
    ASSERT_NE(vr, nullptr);
    const SStandInControl* headset = plugtest::ControlOf(vr);
    ASSERT_NE(headset, nullptr);
    g_settings.Input.devices[0].DeviceType = kPadType_HeadTracker;
    g_settings.Input.devices[0].HeadTrackerSpring = 0;
    struct Case {
        s32 offset;
        s64 yawMilli, pitchMilli;
        s32 x, y;  // axes 0 (yaw) and 1 (pitch)
    } cases[] = {
        {0, 30000, 10000, -10922, -3640},    // 30 degrees: -60 of 180
        {-45, 30000, 0, 5461, 0},            // -15 degrees
        {180, -170000, -5000, -3640, 1820},  // 10 degrees
        {-180, 170000, 0, 3640, 0},          // -10 degrees, through 350
        {90, 30000, 0, -32767, 0},           // 120 degrees: clamped
        {-90, 45500, 0, 16201, 0},           // -44.5 degrees
    };
    g_pluginSetup.vrActive = true;
    for (const Case& c : cases) {
        g_settings.Video.YawOffset = c.offset;
        headset->Configure("HeadYawMilli", c.yawMilli);
        headset->Configure("HeadPitchMilli", c.pitchMilli);
        const SJaguarPadInput pad = Read();
        EXPECT_EQ(pad.x, c.x) << c.offset << " " << c.yawMilli;
        EXPECT_EQ(pad.y, c.y) << c.offset << " " << c.yawMilli;
    }
    // Without a running headset the plug-in's angles are not read.
    g_pluginSetup.vrActive = false;
    g_settings.Video.YawOffset = 0;
    headset->Configure("HeadYawMilli", 30000);
    EXPECT_EQ(Read().x, 16201) << "the angle stays where the headset left it";
    g_settings.Input.devices[0].DeviceType = 0;
}

TEST_F(BindingsTest, OppositeDirectionsKeepDownAndRight) {
    struct SCase {
        const char* step;
        s32 conflicting;
        u32 buttons;
    };
    const SCase cases[] = {
        {"35,36", 0, kPadBit_Down},                       // Up + Down: Down
        {"33,34", 0, kPadBit_Right},                      // Left + Right: Right
        {"35,36,33,34", 1, kPadBit_Up | kPadBit_Down | kPadBit_Left | kPadBit_Right},
        {"j0b9,j0b10", 0, kPadBit_Down},
    };
    for (const SCase& c : cases) {
        g_settings.Input.ConflictingPad = c.conflicting;
        Play(c.step);
        EXPECT_EQ(Read().buttons, c.buttons) << c.step;
    }
}

TEST_F(BindingsTest, ConflictsAreRepairedAndAnEndlessDatabaseIsGivenUp) {
    // A binding of slot 0 that another slot uses as its hold control: both slots go back to defaults.
    Input_SetSlotBinding(&Slot(0, 0), Pad(0, kElem_LeftTrigger), Input_NoBinding());
    std::set<u32> changed;
    EXPECT_TRUE(Input_ResolveConflicts(input, &changed, 0));
    EXPECT_EQ(changed, (std::set<u32>{0, 9}));
    EXPECT_TRUE(Input_BindingEqual(Slot(0, 0).bindings[1].primary, Pad(0, kElem_X)));
    EXPECT_FALSE(Input_ResolveConflicts(input, nullptr, 0));  // nothing left to repair

    // A database that maps every element to one button keeps producing the same conflict.
    control->Configure("mapall", 5);
    Input_BuildDefaultBindings(input, 0);
    plugtest::CLogCapture log;
    EXPECT_TRUE(Input_ResolveConflicts(input, nullptr, 0));
    EXPECT_EQ(g_settings.Input.AutoConflictResDisabled, 1);
    EXPECT_TRUE(log.Has(kLog_Warning,
                        "Input conflict resolution failure. The controller database is producing conflicting "
                        "default inputs.\n"));
    EXPECT_FALSE(Input_ResolveConflicts(input, nullptr, 0));  // later calls do nothing
}

TEST_F(BindingsTest, RequiredSlotWithoutDefaultIsResetOnce) {
    // A plug-in that has no key codes and no joystick: the required slots cannot be filled.
    control->Configure("joysticks", 0);
    SPluginInterface noKeys = *input;
    noKeys.InputGetNativeKeyCode = [](s32) { return -1; };
    Input_BuildDefaultBindings(&noKeys, 0);
    static u32 calls;
    calls = 0;
    noKeys.InputGetJoystickCount = [] {
        ++calls;
        return 0u;
    };
    EXPECT_TRUE(Input_ResolveConflicts(&noKeys, nullptr, 0));
    EXPECT_EQ(calls, 9u);  // one reset of each of the nine required slots
    EXPECT_FALSE(Slot(0, 0).bindings.empty());
    EXPECT_LT(Slot(0, 0).bindings[0].primary.code, 0);
}

TEST_F(BindingsTest, NewJoysticksGoToFreePlayers) {
    control->Configure("joysticks", 0);
    for (u32 p = 0; p < kCfgInputPorts; ++p) Input_BuildDefaultBindings(input, p);
    control->Configure("joysticks", 2);
    const u8 first[16] = {1, 0xA5}, second[16] = {2, 0xA5};
    EXPECT_EQ(Input_AutoAssignJoystick(0, first, input), 0);  // player 1 binds only keys
    EXPECT_TRUE(Input_BindingEqual(Slot(0, 0).bindings.back().primary, Pad(0, kElem_X)));
    EXPECT_TRUE(Input_BindingEqual(Slot(0, 37).bindings.back().modifier, Pad(0, kElem_RightTrigger)));
    EXPECT_EQ(Input_AutoAssignJoystick(0, first, input), -1);  // already assigned
    EXPECT_EQ(Input_AutoAssignJoystick(1, second, input), 1);
    EXPECT_TRUE(Slot(1, 37).bindings.empty());  // function slots only for joystick 0
    Play("j1b13,j1b3");
    EXPECT_EQ(Read(1).buttons, kPadBit_Keypad1);
}

TEST_F(BindingsTest, DescribesControllerBindingsBeforeKeys) {
    std::wstring text;
    ASSERT_TRUE(Input_DescribeSlotBindings(&text, input, 10, 2));
    EXPECT_EQ(text, L"Pad 0 button 3+Pad 0 button 13 / Key 37");
    ASSERT_TRUE(Input_DescribeSlotBindings(&text, input, 2, 1));
    EXPECT_EQ(text, L"Pad 0 button 2");
    EXPECT_FALSE(Input_DescribeSlotBindings(&text, input, 39, 2));  // rewind: unbound
}

}  // namespace
