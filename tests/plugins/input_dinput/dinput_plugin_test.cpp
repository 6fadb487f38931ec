// Korvane_Input_DirectInput's record driven natively with synthetic devices behind its device seam
// (no joystick exists on the test machines): open and close, full and delta refresh with their log
// lines, calibration, controller reads, binding capture, pressed and analog tests, names, mapped
// bindings through the mapping database (a file and the host's built-in copy).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/plugin_host/host_services.h"
#include "core/log.h"
#include "plugins/input_dinput/dinput_names.h"
#include "plugins/input_dinput/dinput_plugin.h"
#include "tests/common/test_paths.h"
#include "tests/app/plugin_host/plugin_test_support.h"
#include "tests/plugins/input_dinput/fake_dinput.h"

namespace {

using fakedi::World;

std::wstring g_dbDir;  // where the test's "gamecontrollerdb.txt" lives; empty: nowhere

void MakeDbPath(wchar_t* dst, const wchar_t* relative) {
    std::wstring path = g_dbDir.empty() ? std::wstring(L"/nonexistent-korvane-dir/") : g_dbDir;
    path += relative;
    std::wcscpy(dst, path.c_str());
}

void SetWindowSlot(HWND window, uintptr_t, HINSTANCE instance) { DInput_KeepWindow(window, instance); }

class DInputPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        World() = fakedi::SWorld();
        HostServices_Fill(&services);
        services.File_MakeExePath = MakeDbPath;
        g_dbDir.clear();
        Log_SetVerbose(true);
        DInput_SetSystemFactory(fakedi::CreateSystem);
        std::memset(&r, 0xCD, sizeof(r));
        DInput_FillRecord(&r, &services, SetWindowSlot);
        r.SetWindow(nullptr, 0, reinterpret_cast<HINSTANCE>(0x1234));
    }
    void TearDown() override {
        r.InputClose();
        EXPECT_EQ(World().liveSystems, 0u);
        for (const auto& d : World().devices) EXPECT_EQ(d->live, 0u);
        Log_SetVerbose(false);
    }
    u32 Count(const std::string& line) const {
        u32 n = 0;
        for (const plugtest::SLogLine& l : log.Lines()) n += l.text == line;
        return n;
    }
    static SInputBinding Key(s32 code) {
        SInputBinding b = {};
        b.keyboard = 1;
        b.code = code;
        return b;
    }
    static SInputBinding Pad(const fakedi::SDevice& d, s32 code, f32 value = 0.0f) {
        SInputBinding b = {};
        std::memcpy(b.deviceId, d.instance, 16);
        b.code = code;
        b.analog = value;
        return b;
    }
    static SInputBinding Mouse(s32 code) {
        SInputBinding b = {};
        b.pseudo = 1;
        b.code = code;
        return b;
    }
    std::string NameOf(const SInputBinding& b) {
        std::vector<wchar_t> out(kDInputNameChars, L'?');
        EXPECT_TRUE(r.InputGetBindingName(out.data(), &b));
        return plugtest::Narrow(out.data());
    }

    SPluginHostServices services;
    SPluginInterface r;
    plugtest::CLogCapture log;
};

TEST_F(DInputPlugin, RecordFillsExactlyTheInputSlots) {
    const void* const* slots = reinterpret_cast<const void* const*>(&r);
    for (size_t offset = 0; offset < sizeof(SPluginInterface); offset += 8) {
        const bool served = offset <= 24 || (offset >= 392 && offset <= 560 && offset != 544);
        EXPECT_EQ(slots[offset / 8] != nullptr, served) << "slot " << offset;
    }
    EXPECT_EQ(r.GetKind(), 4);
    EXPECT_STREQ(r.GetDescription(), "Stock DirectInput input component.");
    EXPECT_TRUE(r.InputWantsDeviceNotifications());
    EXPECT_FALSE(r.InputReservedFlag(nullptr, nullptr));
    EXPECT_EQ(r.InputGetNativeKeyCode(23), 39);
    EXPECT_EQ(r.InputGetNativeKeyCode(0), -1);

    // Closed: every slot that reaches the state answers nothing.
    SInputBinding b = Key(30);
    f32 v = 5.0f;
    wchar_t name[64] = L"x";
    u8 guid[16] = {};
    EXPECT_EQ(r.InputGetDeviceCount(), 0u);
    EXPECT_EQ(r.InputGetJoystickCount(), 0u);
    EXPECT_FALSE(r.InputGetJoystickGuid(guid, 0));
    EXPECT_FALSE(r.InputIsBindingPressed(&b));
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &b));
    EXPECT_FALSE(r.InputGetBindingName(name, &b));
    EXPECT_FALSE(r.InputGetMappedBinding(&b, 1, 0));
    EXPECT_EQ(r.InputGetActiveBindings(&b, 1, false), 0u);
    r.InputUpdateKeyboard();
    r.InputPoll(1);
    r.InputSetMouseState(1, 1, 1, 0);
    r.InputRecalibrate();
    EXPECT_FALSE(r.InputHasKeyboard());
    // The reverse key lookup needs no state.
    ASSERT_TRUE(r.InputBindingFromVirtualKey(&b, 39));
    EXPECT_EQ(b.keyboard, 1);
    EXPECT_EQ(b.code, 0x28);
    ASSERT_TRUE(r.InputBindingFromVirtualKey(&b, 0));
    EXPECT_EQ(b.code, 0);
    EXPECT_FALSE(r.InputBindingFromVirtualKey(&b, 250));
    EXPECT_EQ(b.keyboard, 0);
    EXPECT_EQ(b.code, -1);
}

TEST_F(DInputPlugin, OpenFailsWithoutDirectInputOrEnumeration) {
    fakedi::AddKeyboard(1);
    World().failCreateSystem = true;
    EXPECT_FALSE(r.InputOpen(false, true));
    EXPECT_EQ(DInput_CurrentState(), nullptr);
    EXPECT_EQ(World().lastInstance, reinterpret_cast<HINSTANCE>(0x1234));
    World().failCreateSystem = false;
    World().failEnumerate[kDInputClass_GameCtrl] = true;
    EXPECT_FALSE(r.InputOpen(false, true));
    EXPECT_EQ(DInput_CurrentState(), nullptr);
    EXPECT_EQ(World().liveSystems, 0u);
    EXPECT_EQ(World().devices[0]->live, 0u);
    World().failEnumerate[kDInputClass_GameCtrl] = false;
    ASSERT_TRUE(r.InputOpen(false, true));
    EXPECT_TRUE(r.InputHasKeyboard());
    EXPECT_EQ(Count("RefreshDevices: Full\n"), 2u);
}

TEST_F(DInputPlugin, FullRefreshCalibratesAndNormalises) {
    auto kb = fakedi::AddKeyboard(1);
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    auto other = fakedi::AddPad(0x1234, 0x5678, 3);
    auto broken = fakedi::AddPad(0x1111, 0x2222, 4);
    broken->failAcquire = true;
    auto absent = fakedi::AddPad(0x1111, 0x3333, 5);
    absent->failCreate = true;
    pad->joy.axes[0] = 30000;   // snaps to the middle
    pad->joy.axes[2] = 60000;   // snaps to the top
    pad->joy.axes[3] = 5000;    // snaps to 0
    other->joy.axes[1] = 20000; // stays

    ASSERT_TRUE(r.InputOpen(false, false));
    EXPECT_EQ(World().sleptMs, 32u);  // one settle wait per controller
    EXPECT_EQ(r.InputGetDeviceCount(), 4u);  // the broken pad stays listed, the absent one never was
    ASSERT_EQ(r.InputGetJoystickCount(), 2u);
    u8 guid[16];
    ASSERT_TRUE(r.InputGetJoystickGuid(guid, 1));
    EXPECT_EQ(0, std::memcmp(guid, other->instance, 16));
    EXPECT_FALSE(r.InputGetJoystickGuid(guid, 2));
    EXPECT_FALSE(r.InputGetJoystickGuid(guid, -1));
    const SDInputState* st = DInput_CurrentState();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->devices->devices[1].centre[0], 0x7FFF);
    EXPECT_EQ(st->devices->devices[1].centre[2], 0xFFFF);
    EXPECT_EQ(st->devices->devices[1].centre[3], 0);
    EXPECT_EQ(st->devices->devices[2].centre[1], 20000);
    EXPECT_EQ(st->devices->devices[3].acquired, 0);

    // The verbose device log names every record and its database GUID prefix.
    EXPECT_EQ(Count("Input device - type 3\n"), 1u);
    EXPECT_EQ(Count("Input device - type 4\n"), 3u);
    EXPECT_EQ(Count("\tID: 028E045E-00000000-00000000-50494456 (030000005E0400008E02)\n"), 1u);
    EXPECT_EQ(Count("\tInstID: 0000000000000002-02000000000000AB\n"), 1u);

    // Reads: centres subtracted, dead zone 0.25 rescaled, hats as fractions of a turn.
    pad->joy.axes[0] = 0x7FFF + 20479;  // 0.625 -> 0.5
    pad->joy.axes[1] = 0x7FFF - 8000;   // inside the dead zone
    pad->joy.axes[2] = 0;               // centre 0xFFFF: full negative
    pad->joy.pov[0] = 9000;
    pad->joy.buttons[5] = 0x80;
    other->joy.axes[1] = 20000 + 32767;
    r.InputUpdateKeyboard();
    const SJoyState& js = *st->devices->devices[1].state;
    EXPECT_NEAR(js.axes[0], 0.5f, 1e-4);
    EXPECT_EQ(js.axes[1], 0.0f);
    EXPECT_FLOAT_EQ(js.axes[2], -1.0f);
    EXPECT_FLOAT_EQ(js.hats[0], 0.25f);
    EXPECT_EQ(js.hats[1], -1.0f);
    EXPECT_FLOAT_EQ(st->devices->devices[2].state->axes[1], 1.0f);

    // Analog values and the response curve.
    f32 v = 0.0f;
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Pad(*pad, 128, -1.0f)));
    EXPECT_NEAR(v, 0.5f, 1e-4);  // the axis itself, the record's half not applied
    r.InputSetAnalogConfig(0.0f, 0.25f, 2.0f);
    r.InputUpdateKeyboard();
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Pad(*pad, 128)));
    EXPECT_NEAR(v, 0.625f * 0.625f, 1e-3);
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Pad(*pad, 5)));
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Pad(*broken, 128)));
    // Dead zone 1 reads every axis as 0; values outside 0..1 are clamped.
    r.InputSetAnalogConfig(7.0f, 0.25f, 0.0f);
    EXPECT_EQ(st->deadZone, 1.0f);
    EXPECT_EQ(st->deadZoneScale, 0.0f);
    r.InputUpdateKeyboard();
    for (f32 a : js.axes) EXPECT_EQ(a, 0.0f);
    r.InputSetAnalogConfig(-3.0f, 0.25f, 0.0f);
    EXPECT_EQ(st->deadZone, 0.0f);
    EXPECT_EQ(st->deadZoneScale, 1.0f);
    (void)kb;
}

TEST_F(DInputPlugin, DeltaRefreshFollowsPadsComingAndGoing) {
    fakedi::AddKeyboard(1);
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    auto second = fakedi::AddPad(0x045E, 0x02DD, 3);
    ASSERT_TRUE(r.InputOpen(false, true));
    EXPECT_EQ(World().sleptMs, 0u);
    ASSERT_EQ(r.InputGetJoystickCount(), 2u);
    log.Clear();

    pad->attached = false;
    r.InputPoll(0);
    EXPECT_EQ(Count("RefreshDevices: Delta\n"), 1u);
    EXPECT_EQ(Count("Device removed: 0000000000000002-02000000000000AB\n"), 1u);
    EXPECT_EQ(Count("Device added: 0000000000000002-02000000000000AB\n"), 0u);
    ASSERT_EQ(r.InputGetJoystickCount(), 1u);
    u8 guid[16];
    ASSERT_TRUE(r.InputGetJoystickGuid(guid, 0));
    EXPECT_EQ(0, std::memcmp(guid, second->instance, 16));
    EXPECT_EQ(pad->live, 0u);
    EXPECT_EQ(r.InputGetDeviceCount(), 2u);
    // A record of a detached pad is released, has no analog value, and has its generic name.
    pad->joy.buttons[3] = 0x80;
    r.InputUpdateKeyboard();
    const SInputBinding gone = Pad(*pad, 3);
    EXPECT_FALSE(r.InputIsBindingPressed(&gone));
    f32 v = 0.0f;
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Pad(*pad, 128)));
    EXPECT_EQ(NameOf(gone), "JOY-B3");

    log.Clear();
    pad->attached = true;
    pad->joy.axes[4] = 60000;  // the rest position of its Ry, taken by the calibration after the refresh
    r.InputPoll(0);
    EXPECT_EQ(Count("Device added: 0000000000000002-02000000000000AB\n"), 1u);
    EXPECT_EQ(Count("Device removed: 0000000000000002-02000000000000AB\n"), 0u);
    ASSERT_EQ(r.InputGetJoystickCount(), 2u);
    const SDInputState* st = DInput_CurrentState();
    const SDInputDevice& back = st->devices->devices[2];
    EXPECT_EQ(0, std::memcmp(back.instanceGuid, pad->instance, 16));
    EXPECT_EQ(back.calibrated, 1);
    EXPECT_EQ(back.centre[4], 0xFFFF);
    r.InputUpdateKeyboard();
    EXPECT_TRUE(r.InputIsBindingPressed(&gone));
    // The second pad kept its calibration and record across the delta refreshes; nothing logged twice.
    EXPECT_EQ(second->acquires, 1u);
    EXPECT_EQ(Count("RefreshDevices: Delta\n"), 1u);

    // A pad whose acquisition fails in a delta refresh is dropped and tried again later.
    auto late = fakedi::AddPad(0x0001, 0x0002, 9);
    late->failAcquire = true;
    r.InputPoll(0);
    EXPECT_EQ(r.InputGetJoystickCount(), 2u);
    EXPECT_EQ(late->live, 0u);
    late->failAcquire = false;
    r.InputPoll(0);
    EXPECT_EQ(r.InputGetJoystickCount(), 3u);

    // A full refresh starts over: new records, new calibration.
    log.Clear();
    r.InputPoll(1);
    EXPECT_EQ(Count("RefreshDevices: Full\n"), 1u);
    EXPECT_EQ(r.InputGetJoystickCount(), 3u);
    EXPECT_EQ(second->acquires, 2u);
    EXPECT_EQ(second->live, 1u);
}

TEST_F(DInputPlugin, LostInputAndRecalibration) {
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    ASSERT_TRUE(r.InputOpen(false, true));
    SDInputState* st = DInput_CurrentState();
    SDInputDevice& d = st->devices->devices[0];
    EXPECT_EQ(d.calibrated, 1);
    EXPECT_FALSE(r.InputHasKeyboard());

    // Lost input: acquired again; a calibrated pad keeps its centres, the last values stay.
    pad->joy.axes[0] = 0xFFFF;
    r.InputUpdateKeyboard();
    EXPECT_FLOAT_EQ(d.state->axes[0], 1.0f);
    pad->results = {kDInputRead_InputLost};
    pad->joy.axes[0] = 0x7FFF;
    r.InputUpdateKeyboard();
    EXPECT_EQ(pad->unacquires, 1u);
    EXPECT_EQ(pad->acquires, 2u);
    EXPECT_FLOAT_EQ(d.state->axes[0], 1.0f);
    // Another failure leaves the values too.
    pad->results = {kDInputRead_Failed};
    r.InputUpdateKeyboard();
    EXPECT_FLOAT_EQ(d.state->axes[0], 1.0f);
    r.InputUpdateKeyboard();
    EXPECT_EQ(d.state->axes[0], 0.0f);

    // Lost input of an uncalibrated pad calibrates it from the read after reacquiring.
    d.calibrated = 0;
    pad->results = {kDInputRead_InputLost};
    pad->joy.axes[1] = 30000;
    r.InputUpdateKeyboard();
    EXPECT_EQ(d.calibrated, 1);
    EXPECT_EQ(d.centre[1], 0x7FFF);

    // A recalibration request is carried out by the next update, without the settle wait.
    st->noCalibrationDelay = 0;
    pad->joy.axes[0] = 50000;
    r.InputRecalibrate();
    EXPECT_EQ(st->recalibrate, 1);
    r.InputUpdateKeyboard();
    EXPECT_EQ(st->recalibrate, 0);
    EXPECT_EQ(d.centre[0], 50000);
    EXPECT_EQ(World().sleptMs, 0u);
    r.InputUpdateKeyboard();
    EXPECT_EQ(d.state->axes[0], 0.0f);
}

TEST_F(DInputPlugin, CaptureAndPressedTests) {
    auto kb = fakedi::AddKeyboard(1);
    auto kb2 = fakedi::AddKeyboard(7);
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    ASSERT_TRUE(r.InputOpen(false, true));
    SInputBinding out[64];
    EXPECT_EQ(r.InputGetActiveBindings(out, 64, false), 0u);  // keys never read yet, no mouse state

    kb->keys[0x1E] = 0x80;
    kb2->keys[0x01] = 0x80;
    kb2->keys[0x39] = 0x80;
    kb->keys[0x20] = 0x01;  // not down: bit 7 only
    pad->joy.buttons[5] = 0x80;
    pad->joy.axes[1] = 0;          // Y full negative
    pad->joy.axes[3] = 0x7FFF + 5000;  // under the analog-to-digital threshold after the dead zone
    pad->joy.pov[0] = 31500;       // up-left
    r.InputUpdateKeyboard();
    r.InputSetMouseState(-3.0f, 0.75f, 0x82, 0.5f);

    std::memset(out, 0x55, sizeof(out));
    const u32 n = r.InputGetActiveBindings(out, 64, false);
    struct {
        u8 key, pseudo;
        bool pad;
        s32 code;
        f32 value;
    } expected[] = {
        {1, 0, false, 0x01, 0}, {1, 0, false, 0x1E, 0}, {1, 0, false, 0x39, 0},  // keys, ascending
        {0, 1, false, 146, 0}, {0, 1, false, 149, 0},                           // mouse left, down
        {0, 1, false, 139, 0}, {0, 1, false, 145, 0},                           // buttons 1 and 7
        {0, 0, true, 5, 0}, {0, 0, true, 129, -1.0f}, {0, 0, true, 134, 0.875f},  // the pad
    };
    ASSERT_EQ(n, std::size(expected));
    for (u32 i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].keyboard, expected[i].key) << i;
        EXPECT_EQ(out[i].pseudo, expected[i].pseudo) << i;
        EXPECT_EQ(out[i].code, expected[i].code) << i;
        EXPECT_FLOAT_EQ(out[i].analog, expected[i].value) << i;
        u8 zero[16] = {};
        EXPECT_EQ(0, std::memcmp(out[i].deviceId, expected[i].pad ? pad->instance : zero, 16)) << i;
    }
    // Limits: max 1 gives the lowest scancode; Escape is skipped only when asked.
    EXPECT_EQ(r.InputGetActiveBindings(out, 1, false), 1u);
    EXPECT_EQ(out[0].code, 0x01);
    EXPECT_EQ(r.InputGetActiveBindings(out, 1, true), 1u);
    EXPECT_EQ(out[0].code, 0x1E);
    EXPECT_EQ(r.InputGetActiveBindings(out, 9, true), 9u);
    EXPECT_EQ(r.InputGetActiveBindings(out, 0, true), 0u);

    // Pressed tests.
    struct {
        SInputBinding b;
        bool pressed;
    } tests[] = {
        {Key(0x1E), true}, {Key(0x39), true}, {Key(0x20), false}, {Key(300), false}, {Key(-1), false},
        {Mouse(146), true}, {Mouse(147), false}, {Mouse(148), false}, {Mouse(149), true}, {Mouse(150), false},
        {Mouse(139), true}, {Mouse(138), false}, {Mouse(145), true},
        {Pad(*pad, 5), true}, {Pad(*pad, 6), false},
        {Pad(*pad, 129, -1.0f), true}, {Pad(*pad, 129, 1.0f), false}, {Pad(*pad, 129, 0.0f), false},
        {Pad(*pad, 131, 1.0f), false}, {Pad(*pad, 128, 0.0f), false},
        {Pad(*pad, 134, 0.0f), true}, {Pad(*pad, 134, 0.75f), true}, {Pad(*pad, 134, 0.5f), false},
        {Pad(*pad, 134, -1.0f), false}, {Pad(*pad, 135, -1.0f), true}, {Pad(*pad, 135, 0.0f), false},
        {Pad(*pad, 140, 0.0f), false}, {Pad(*pad, -1, 0.0f), false},
    };
    for (u32 i = 0; i < std::size(tests); ++i) EXPECT_EQ(r.InputIsBindingPressed(&tests[i].b), tests[i].pressed) << i;
    // A stored key record with a code above 137 gets isPseudo on reading; it stays a key.
    SInputBinding stored = Key(146);
    stored.pseudo = 1;
    EXPECT_FALSE(r.InputIsBindingPressed(&stored));
    EXPECT_EQ(NameOf(stored), "KEY-146");
    // The positive half is taken for an axis record without a half.
    pad->joy.axes[1] = 0xFFFF;
    pad->joy.pov[0] = 0;
    r.InputUpdateKeyboard();
    EXPECT_TRUE(r.InputIsBindingPressed(&(const SInputBinding&)Pad(*pad, 129, 0.0f)));
    EXPECT_TRUE(r.InputIsBindingPressed(&(const SInputBinding&)Pad(*pad, 134, 0.875f)));

    // Mouse analog values and the keyboard state by virtual key.
    f32 v = 0.0f;
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Mouse(146)));
    EXPECT_FLOAT_EQ(v, 1.0f);  // clamped
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Mouse(147)));
    EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Mouse(149)));
    EXPECT_FLOAT_EQ(v, 0.75f);
    ASSERT_TRUE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Mouse(151)));
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Mouse(139)));
    EXPECT_FALSE(r.InputGetBindingAnalog(&v, &(const SInputBinding&)Key(0x1E)));
    u8 vk[256];
    kb->keys[0xCD] = 0x80;  // Right shares its virtual key with the apostrophe
    r.InputGetKeyboardState(vk);
    EXPECT_EQ(vk[65], 0x80);
    EXPECT_EQ(vk[27], 0x80);
    EXPECT_EQ(vk[32], 0x80);
    EXPECT_EQ(vk[39], 0x80);
    EXPECT_EQ(vk[68], 0x01);  // D's byte without bit 7 is passed on as it is
    u32 set = 0;
    for (u8 b : vk) set += b != 0;
    EXPECT_EQ(set, 5u);
}

TEST_F(DInputPlugin, NamesAndMappedBindingsFromADatabaseFile) {
    const std::filesystem::path dir = korvtest::ScratchDir("dinput_db_file");
    {
        std::ofstream f(dir / "gamecontrollerdb.txt", std::ios::binary);
        f << "# test database\n"
             "030000005e0400008e02000000000000,Pad,a:b0,b:b1,x:b2,leftx:a0,lefty:-a1,dpup:h0.1,dpright:h0.2,"
             "lefttrigger:a2,righttrigger:a5,rightx:+a3,platform:Windows,\n"
             "030000005e0400008e02000000000000,Later pad,a:b9,\n"
             "03000000341200007856000000000000,Empty pad,,\n";
    }
    g_dbDir = dir.wstring() + L"/";
    auto kb = fakedi::AddKeyboard(1);
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    auto unknown = fakedi::AddPad(0x1234, 0x5678, 3);
    ASSERT_TRUE(r.InputOpen(true, true));  // shared triggers
    const SDInputState* st = DInput_CurrentState();
    ASSERT_NE(st->controllerDb, nullptr);
    EXPECT_EQ(st->controllerDb->entries.size(), 2u);

    struct {
        SInputBinding b;
        const char* name;
    } names[] = {
        {Pad(*pad, 0), "***(cglyph=0)*"},          {Pad(*pad, 1), "***(cglyph=1)*"},
        {Pad(*pad, 5), "JOY-B5"},                  {Pad(*pad, 134, 0.0f), "***(cglyph=7)*"},
        {Pad(*pad, 134, 0.25f), "***(cglyph=6)*"}, {Pad(*pad, 134, 0.5f), "JOY-H134-180"},
        {Pad(*pad, 130, 1.0f), "***(cglyph=24)*"}, {Pad(*pad, 130, -1.0f), "***(cglyph=25)*"},
        {Pad(*pad, 130, 0.0f), "***(cglyph=24)*"}, {Pad(*pad, 128, 1.0f), "***(cglyph=15)*"},
        {Pad(*pad, 128, -1.0f), "***(cglyph=21)*"}, {Pad(*pad, 129, 1.0f), "***(cglyph=19)*"},
        {Pad(*pad, 129, -1.0f), "***(cglyph=17)*"}, {Pad(*pad, 131, -1.0f), "***(cglyph=22)*"},
        {Pad(*pad, 132, 1.0f), "+JOY-A132"},       {Pad(*unknown, 5), "JOY-B5"},
        {Pad(*unknown, 128, -1.0f), "-JOY-A128"},  {Pad(*unknown, 134, 0.25f), "JOY-H134-90"},
        {Mouse(139), "MB1"},                       {Key(30), "KEY-30"},
    };
    for (const auto& n : names) EXPECT_EQ(NameOf(n.b), n.name) << n.name;
    SInputBinding none = Pad(*pad, -1);
    wchar_t out[8] = L"";
    EXPECT_FALSE(r.InputGetBindingName(out, &none));
    // A keyboard that answers the key-name property names keys.
    kb->keyNames = L"Key ";
    EXPECT_EQ(NameOf(Key(30)), "Key 30");

    // Mapped bindings of standard elements.
    SInputBinding b;
    std::memset(&b, 0x77, sizeof(b));
    ASSERT_TRUE(r.InputGetMappedBinding(&b, 1, 0));
    EXPECT_EQ(b.keyboard, 0);
    EXPECT_EQ(b.pseudo, 0);
    EXPECT_EQ(b.padding[0], 0x77);  // bytes 2..7 are left alone
    EXPECT_EQ(0, std::memcmp(b.deviceId, pad->instance, 16));
    EXPECT_EQ(b.code, 0);
    EXPECT_EQ(b.analog, 0.0f);
    struct {
        s32 element;
        bool ok;
        s32 code;
        f32 value;
    } mapped[] = {
        {3, true, 2, 0}, {4, false, 0, 0}, {9, true, 134, 0.0f}, {8, true, 134, 0.25f}, {13, true, 130, 1.0f},
        {14, true, 130, -1.0f}, {17, true, 128, 1.0f}, {18, true, 128, -1.0f}, {19, true, 129, -1.0f},
        {20, true, 129, -1.0f}, {21, true, 131, 1.0f}, {22, true, 131, 1.0f}, {23, false, 0, 0}, {0, false, 0, 0},
        {25, false, 0, 0}, {-1, false, 0, 0},
    };
    for (const auto& m : mapped) {
        SInputBinding got = {};
        EXPECT_EQ(r.InputGetMappedBinding(&got, m.element, 0), m.ok) << m.element;
        if (!m.ok) continue;
        EXPECT_EQ(got.code, m.code) << m.element;
        EXPECT_EQ(got.analog, m.value) << m.element;
    }
    EXPECT_FALSE(r.InputGetMappedBinding(&b, 1, 1));  // its entry maps nothing
    EXPECT_FALSE(r.InputGetMappedBinding(&b, 1, 2));  // no such joystick
    EXPECT_FALSE(r.InputGetMappedBinding(&b, 1, -1));
    // Closing forgets the element names; reopening reloads and parses afresh.
    r.InputClose();
    ASSERT_TRUE(r.InputOpen(false, true));
    ASSERT_TRUE(r.InputGetMappedBinding(&b, 13, 0));
    EXPECT_EQ(b.code, 130);
    EXPECT_EQ(b.analog, 0.0f);
}

TEST_F(DInputPlugin, BuiltInDatabaseWhenNoFileServes) {
    const std::filesystem::path dir = korvtest::ScratchDir("dinput_db_empty");
    { std::ofstream f(dir / "gamecontrollerdb.txt", std::ios::binary); }  // empty: falls back
    g_dbDir = dir.wstring() + L"/";
    auto pad = fakedi::AddPad(0x045E, 0x028E, 2);
    ASSERT_TRUE(r.InputOpen(false, true));
    const SDInputState* st = DInput_CurrentState();
    ASSERT_NE(st->controllerDb, nullptr);
    EXPECT_GE(st->controllerDb->entries.size(), 5u);
    SInputBinding b;
    ASSERT_TRUE(r.InputGetMappedBinding(&b, 12, 0));  // start:b7 in the built-in copy
    EXPECT_EQ(b.code, 7);
    EXPECT_EQ(NameOf(Pad(*pad, 7)), "***(cglyph=3)*");
    r.InputClose();

    // Without the built-in copy either, the plug-in runs with no database.
    services.Res_GetControllerDb = nullptr;
    DInput_FillRecord(&r, &services, SetWindowSlot);
    ASSERT_TRUE(r.InputOpen(false, true));
    EXPECT_EQ(DInput_CurrentState()->controllerDb, nullptr);
    EXPECT_FALSE(r.InputGetMappedBinding(&b, 12, 0));
    EXPECT_EQ(NameOf(Pad(*pad, 7)), "JOY-B7");
}

}  // namespace
