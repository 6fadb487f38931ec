// The preference table and its value callbacks: wrapping at both ends, float steps, per-device records,
// the value texts, and the way of an edited value into the configuration file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>

#include "app/config/config.h"
#include "app/config/settings_desc.h"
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
    FloatOf(dead) = 0.0f;
    f32 previous = -1.0f;
    int steps = 0;
    while (FloatOf(dead) >= previous && steps < 200) {
        previous = FloatOf(dead);
        dead.increment(&dead, nullptr);
        ++steps;
    }
    EXPECT_NEAR(previous, 1.0f, 0.0001f);
    EXPECT_EQ(FloatOf(dead), 0.0f);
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
        EXPECT_EQ(std::memcmp(now, before, 4), 0) << name;
    }
}

namespace {

// The description of the setting a preference edits, found by the preference's name.
const SCfgSettingDesc* DescriptionOf(const std::string& name, u32* group)
{
    for (u32 g = 0; g < kCfgGroupCount; ++g) {
        const SCfgSettingGroup& rows = Cfg_SettingGroup(g);
        for (u32 i = 0; i < rows.count; ++i) {
            if (rows.rows[i].menuName && name == rows.rows[i].menuName) {
                *group = g;
                return &rows.rows[i];
            }
        }
    }
    return nullptr;
}

bool Ranged(const SCfgSettingDesc& d)
{
    return d.kind == kCfgSetting_IntRange || d.kind == kCfgSetting_UIntRange || d.kind == kCfgSetting_Flag ||
           d.kind == kCfgSetting_FloatRange;
}

}  // namespace

// Every preference edits the field its setting's description names, within the description's range and
// with its step; the setting's default lies within that range, so a save keeps it. The configuration
// clamps to the same range, so whatever the menu can reach survives a save and a load.
TEST(MenuPrefs, EveryPreferenceHasTheRangeAndDefaultOfItsSetting)
{
    const auto prefs = Registry();
    ResetSettings();
    SKorvSettings defaults;
    Cfg_ClearSettings(&defaults);
    Cfg_InitDefaults(&defaults);
    u32 described = 0;
    for (const auto& [name, p] : prefs) {
        u32 group = 0;
        const SCfgSettingDesc* d = DescriptionOf(name, &group);
        ASSERT_NE(d, nullptr) << name << " has no description";
        ++described;
        EXPECT_EQ(p.setting, Cfg_SettingGroupBase(group) + d->offset) << name;
        EXPECT_TRUE(Ranged(*d) || d->kind == kCfgSetting_NotStored) << name << ": the file keeps no range";
        const size_t offset = static_cast<const u8*>(p.setting) - reinterpret_cast<const u8*>(&g_settings);
        const u8* fallback = reinterpret_cast<const u8*>(&defaults) + offset;
        if (p.floatStep != 0.0f) {
            EXPECT_EQ(p.floatMin, d->flo) << name;
            EXPECT_EQ(p.floatMax, d->fhi) << name;
            EXPECT_EQ(p.floatStep, d->fstep) << name;
            f32 v;
            std::memcpy(&v, fallback, 4);
            EXPECT_TRUE(v >= d->flo && v <= d->fhi) << name << " default " << v;
        } else {
            EXPECT_EQ(p.intMin, d->lo) << name;
            EXPECT_EQ(p.intMax, d->hi) << name;
            EXPECT_EQ(p.intStep, d->step) << name;
            EXPECT_EQ(p.labels, d->labels) << name;
            if (d->labels) {
                EXPECT_EQ(static_cast<u32>(d->hi + 1), d->labelCount) << name;
            }
            s32 v;
            std::memcpy(&v, fallback, 4);
            EXPECT_TRUE(v >= d->lo && v <= d->hi) << name << " default " << v;
        }
    }
    EXPECT_EQ(described, 182u);

    // Each end of each range, reached through the menu's own wrap (one step below the lowest value gives the
    // highest, one above the highest the lowest), is what the configuration reads back after a save.
    for (int end = 0; end < 2; ++end) {
        ResetSettings();
        SNode device3;
        device3.inheritedContext = 3;
        for (const auto& [name, p] : prefs) {
            const SNode* node = p.deviceStride ? &device3 : nullptr;
            u8* field = static_cast<u8*>(p.setting) + (p.deviceStride ? 3 * p.deviceStride : 0);
            if (p.floatStep != 0.0f) {
                const f32 start = end == 0 ? p.floatMax : p.floatMin;
                std::memcpy(field, &start, 4);
            } else {
                const s32 start = end == 0 ? p.intMax : p.intMin;
                std::memcpy(field, &start, 4);
            }
            if (end == 0)
                p.increment(&p, node);  // from the highest to the lowest
            else
                p.decrement(&p, node);  // from the lowest to the highest
        }
        const SKorvSettings edited = g_settings;
        CKorvaneConfig config;
        config.CreateDocument();
        Cfg_WriteSettings(config.document, true, false);
        ResetSettings();
        Cfg_ReadSettings(config.document, true, false);
        for (const auto& [name, p] : prefs) {
            if (name == "AppIntro") continue;  // not stored
            const size_t offset = static_cast<const u8*>(p.setting) - reinterpret_cast<const u8*>(&g_settings) +
                                  (p.deviceStride ? 3 * p.deviceStride : 0);
            const u8* now = reinterpret_cast<const u8*>(&g_settings) + offset;
            const u8* before = reinterpret_cast<const u8*>(&edited) + offset;
            if (p.floatStep != 0.0f) {
                f32 a, b;
                std::memcpy(&a, before, 4);
                std::memcpy(&b, now, 4);
                EXPECT_EQ(a, end == 0 ? p.floatMin : p.floatMax) << name;
                EXPECT_EQ(b, a) << name << (end == 0 ? " at its lowest" : " at its highest");
            } else {
                s32 a, b;
                std::memcpy(&a, before, 4);
                std::memcpy(&b, now, 4);
                EXPECT_EQ(a, end == 0 ? p.intMin : p.intMax) << name;
                EXPECT_EQ(b, a) << name << (end == 0 ? " at its lowest" : " at its highest");
            }
        }
    }
}

// Settings the menu does not edit keep their ranges too: each end of every range a description gives survives
// a save and a load, and a value past an end is read back at that end.
TEST(MenuPrefs, EveryDescribedRangeSurvivesTheConfigurationFile)
{
    for (int pass = 0; pass < 3; ++pass) {
        ResetSettings();
        for (u32 g = 0; g < kCfgGroupCount; ++g) {
            const SCfgSettingGroup& rows = Cfg_SettingGroup(g);
            for (u32 i = 0; i < rows.count; ++i) {
                const SCfgSettingDesc& d = rows.rows[i];
                if (!Ranged(d)) continue;
                u8* field = Cfg_SettingGroupBase(g, 3) + d.offset;
                if (Cfg_SettingIsFloat(d)) {
                    const f32 v = pass == 0 ? d.flo : pass == 1 ? d.fhi : d.fhi + 1.0f;
                    std::memcpy(field, &v, 4);
                } else {
                    const s32 v = pass == 0 ? d.lo : pass == 1 ? d.hi : d.hi + 1;
                    std::memcpy(field, &v, 4);
                }
            }
        }
        CKorvaneConfig config;
        config.CreateDocument();
        Cfg_WriteSettings(config.document, true, false);
        ResetSettings();
        Cfg_ReadSettings(config.document, true, false);
        for (u32 g = 0; g < kCfgGroupCount; ++g) {
            const SCfgSettingGroup& rows = Cfg_SettingGroup(g);
            for (u32 i = 0; i < rows.count; ++i) {
                const SCfgSettingDesc& d = rows.rows[i];
                if (!Ranged(d)) continue;
                const u8* field = Cfg_SettingGroupBase(g, 3) + d.offset;
                if (Cfg_SettingIsFloat(d)) {
                    f32 v;
                    std::memcpy(&v, field, 4);
                    EXPECT_EQ(v, pass == 0 ? d.flo : d.fhi) << d.key << " pass " << pass;
                } else {
                    s32 v;
                    std::memcpy(&v, field, 4);
                    EXPECT_EQ(v, pass == 0 ? d.lo : d.hi) << d.key << " pass " << pass;
                }
            }
        }
    }
}
