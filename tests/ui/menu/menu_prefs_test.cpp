// The preference table and its value callbacks: wrapping at both ends, float steps, per-device records,
// the value texts, and the way of an edited value into the configuration file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>

#include "app/config/config.h"
#include "app/config/settings_keys.h"
#include "tests/ui/menu/menu_test_support.h"
#include "ui/menu/menu_prefs.h"

using namespace menutest;

namespace {

using SPref = CKorvaneMenuTree::SPref;
using SNode = CKorvaneMenuTree::SNode;

std::map<std::string, SPref> Registry()
{
    std::map<std::string, SPref> prefs;
    Menu_RegisterPrefs(&prefs);
    return prefs;
}

s32& IntOf(const SPref& p)
{
    return *static_cast<s32*>(p.setting);
}
f32& FloatOf(const SPref& p)
{
    return *static_cast<f32*>(p.setting);
}

}  // namespace

TEST(MenuPrefs, RegistryShape)
{
    const auto prefs = Registry();
    EXPECT_EQ(prefs.size(), 182u);
    int perDevice = 0;
    for (const auto& [name, p] : prefs) {
        EXPECT_TRUE((p.floatStep != 0.0f) != (p.intStep != 0)) << name;  // exactly one kind
        EXPECT_TRUE(p.increment && p.decrement && p.describe && p.setting) << name;
        EXPECT_EQ(p.settingBytes, 4) << name;
        EXPECT_EQ(p.userData, 0u) << name;
        if (p.intStep) {
            EXPECT_LT(p.intMin, p.intMax) << name;
        } else {
            EXPECT_LT(p.floatMin, p.floatMax) << name;
        }
        const auto* bytes = static_cast<const u8*>(p.setting);
        const auto* record = reinterpret_cast<const u8*>(&g_settings);
        EXPECT_TRUE(bytes >= record && bytes + 4 <= record + sizeof(g_settings)) << name;
        if (p.deviceStride) {
            ++perDevice;
            EXPECT_EQ(p.deviceStride, static_cast<s32>(sizeof(SKorvInputDevice))) << name;
        }
    }
    EXPECT_EQ(perDevice, 5);
}

TEST(MenuPrefs, IntegerValuesWrapAtBothEnds)
{
    const auto prefs = Registry();
    struct SCase {
        const char* name;
        s32 start;
        int direction;
        s32 expected;
    };
    const SCase cases[] = {
        {"StateSlot", 99, 1, 0},          {"StateSlot", 0, -1, 99},        {"StateSlot", 50, 1, 51},
        {"YawOffset", 180, 1, -180},      {"YawOffset", -180, -1, 180},    {"NetPort", 65535, 1, 1},
        {"NetPort", 1, -1, 65535},        {"NetPort", 8000, 1, 8001},      {"WidthNTSC", 960, -1, 1690},
        {"VolumeAtten", 0, 1, -100},      {"AudioLowPass", 48000, 1, 0},   {"AudioLowPass", 0, 1, 100},
        {"AudioLowPass", 0, -1, 48000},   {"MaxClientCount", 2, -1, 128},  {"SockMode", 2, 1, 0},
        // Out of range (a hand-edited file): above goes to the lowest with either step, below to the highest.
        {"StateSlot", 5000, -1, 0},       {"StateSlot", 5000, 1, 0},       {"StateSlot", -7, 1, 99},
        {"StateSlot", 2147483647, 1, 0},  {"StateSlot", -2147483647 - 1, -1, 99},
    };
    for (const SCase& c : cases) {
        ResetSettings();
        const SPref& p = prefs.at(c.name);
        IntOf(p) = c.start;
        (c.direction > 0 ? p.increment : p.decrement)(&p, nullptr);
        EXPECT_EQ(IntOf(p), c.expected) << c.name << " from " << c.start;
    }
}

TEST(MenuPrefs, FloatValuesStepInSinglePrecisionAndWrap)
{
    const auto prefs = Registry();
    ResetSettings();
    const SPref& tap = prefs.at("TapRadius");
    FloatOf(tap) = 32.0f;
    tap.increment(&tap, nullptr);
    EXPECT_EQ(FloatOf(tap), 3.0f);
    tap.decrement(&tap, nullptr);
    EXPECT_EQ(FloatOf(tap), 32.0f);

    // Stepping up reaches the top exactly or from just below; the step past it gives the lowest value.
    const SPref& dead = prefs.at("AnalogDeadzone");
    FloatOf(dead) = 0.01f;
    f32 previous = 0.0f;
    int steps = 0;
    while (FloatOf(dead) >= previous && steps < 200) {
        previous = FloatOf(dead);
        dead.increment(&dead, nullptr);
        ++steps;
    }
    EXPECT_NEAR(previous, 0.9f, 0.0001f);
    EXPECT_EQ(FloatOf(dead), 0.01f);
    EXPECT_EQ(dead.floatStep, 0.01f);

    const SPref& eye = prefs.at("EyeOffsetX");
    FloatOf(eye) = -1.0f;
    eye.decrement(&eye, nullptr);
    EXPECT_EQ(FloatOf(eye), 1.0f);
}

TEST(MenuPrefs, PerDevicePreferencesEditTheDeviceOfTheirDirectory)
{
    const auto prefs = Registry();
    ResetSettings();
    const SPref& type = prefs.at("DeviceType");
    const SPref& scale = prefs.at("RotaryScale");
    SNode node;
    for (s32 context : {-1, 0, 3, 7, 8, 1000}) {
        ResetSettings();
        node.inheritedContext = context;
        type.increment(&type, &node);
        scale.increment(&scale, &node);
        const s32 edited = context > 0 && context < 8 ? context : 0;  // past the records: device 0
        for (s32 d = 0; d < 8; ++d) {
            SKorvSettings defaults;
            Cfg_ClearSettings(&defaults);
            Cfg_InitDefaults(&defaults);
            const bool changed = g_settings.Input.devices[d].DeviceType != defaults.Input.devices[d].DeviceType;
            EXPECT_EQ(changed, d == edited) << "context " << context << " device " << d;
            EXPECT_EQ(g_settings.Input.devices[d].RotaryScale != defaults.Input.devices[d].RotaryScale, d == edited);
        }
    }
    node.inheritedContext = 2;
    g_settings.Input.devices[2].DeviceType = 5;
    type.increment(&type, &node);
    EXPECT_EQ(g_settings.Input.devices[2].DeviceType, 0);
}

TEST(MenuPrefs, ValueTexts)
{
    const auto prefs = Registry();
    ResetSettings();
    wchar_t out[kMenuValueTextUnits];
    struct SCase {
        const char* name;
        s32 intValue;
        f32 floatValue;
        const wchar_t* expected;  // without a string table a label shows its key
    };
    const SCase cases[] = {
        {"StateSlot", 42, 0, L"42"},
        {"YawOffset", -180, 0, L"-180"},
        {"HDRGamma", 0, 0.5f, L"0.50"},
        {"TapRadius", 0, 32.0f, L"32.00"},
        {"VSync", 1, 0, L"STR_ENABLED"},
        {"ForceLoadAddr", 3, 0, L"004000"},
        {"SignalAspect", 12, 0, L"2.666"},
        {"SockMode", 2, 0, L"STR_NETSOCK_ASYNCBUF"},
        // A value past the label table (a hand-edited file) shows its number, not memory past the table.
        {"VSync", 7, 0, L"7"},
        {"RunAhead", -1, 0, L"-1"},
    };
    for (const SCase& c : cases) {
        const SPref& p = prefs.at(c.name);
        if (p.intStep) IntOf(p) = c.intValue;
        else FloatOf(p) = c.floatValue;
        std::wmemset(out, L'#', kMenuValueTextUnits);
        p.describe(out, &p, nullptr, nullptr);
        EXPECT_STREQ(out, c.expected) << c.name;
    }
}

// A value stepped in the menu lives in the settings record at once and goes into the configuration file
// under the preference's key when the configuration is written; read back, it is the same value.
TEST(MenuPrefs, EditedValuesSurviveTheConfigurationFile)
{
    const auto prefs = Registry();
    ResetSettings();
    SNode device5;
    device5.inheritedContext = 5;
    for (const auto& [name, p] : prefs) p.increment(&p, p.deviceStride ? &device5 : nullptr);
    const SKorvSettings edited = g_settings;

    CKorvaneConfig config;
    config.CreateDocument();
    Cfg_WriteSettings(config.document, true, false);
    ResetSettings();
    Cfg_ReadSettings(config.document, true, false);

    for (const auto& [name, p] : prefs) {
        const size_t offset = static_cast<const u8*>(p.setting) - reinterpret_cast<const u8*>(&g_settings) +
                              (p.deviceStride ? 5 * p.deviceStride : 0);
        const auto* now = reinterpret_cast<const u8*>(&g_settings) + offset;
        const auto* before = reinterpret_cast<const u8*>(&edited) + offset;
        if (name == "AppIntro") {
            EXPECT_NE(std::memcmp(now, before, 4), 0) << "AppIntro is not stored";
            continue;
        }
        if (name == "TouchOLShadowSize") {
            // The menu steps it up to 3, but the configuration keeps it within 0..1: 1.1 is stored as 1.
            EXPECT_EQ(g_settings.Input.TouchOLShadowSize, 1.0f);
            continue;
        }
        EXPECT_EQ(std::memcmp(now, before, 4), 0) << name;
    }
}
