// Defaults of the settings record, the touch layout defaults and the factory reset.
#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

// Checks the record just as SetUp leaves it, after Cfg_ClearSettings and then Cfg_InitDefaults,
// with no file loaded that could change a value.
TEST_F(ConfigTest, FreshRecordHoldsTheDefaults) {
    const SKorvSettings& s = g_settings;
    EXPECT_EQ(s.Input.DeviceCount, 2);
    EXPECT_EQ(s.System.RunAhead, 2);
    EXPECT_EQ(s.Video.ScreenAnchorPort, 7);
    EXPECT_EQ(s.Video.HDRScale, 3.75f);
    EXPECT_EQ(s.Network.Port, 44666);
    EXPECT_EQ(std::wstring(s.Network.NetName), L"KorPlayer");
    EXPECT_EQ(std::wstring(s.Network.HostName), L"localhost");
    EXPECT_EQ(s.Network.Password[0], 0);
    EXPECT_EQ(s.Network.reserved, -1);
    EXPECT_EQ(s.DevMode.AppIntro, 1);
    EXPECT_EQ(s.Input.InputVer, 2);
    EXPECT_EQ(s.Input.devices[7].reserved, -1);
    EXPECT_EQ(s.Input.devices[7].HeadTrackerScale, 8.0f);
    EXPECT_EQ(s.Input.LilUp_Int, 0.25f);
    EXPECT_EQ(s.Video.DispVer, 1);
}

TEST_F(ConfigTest, TouchLayoutDefaults) {
    SKorvTouchLayout layout;
    Cfg_InitTouchLayout(&layout);
    EXPECT_EQ(layout.elements[0].hotSpotCount, 4);
    for (u32 i = 1; i < kTouchLayoutElements; ++i) EXPECT_EQ(layout.elements[i].hotSpotCount, 1) << i;
    EXPECT_EQ(layout.elements[0].kind, 0);
    EXPECT_EQ(layout.elements[3].kind, 1);
    // Element 22 is the last one stored in a configuration file and 23 the first that is not, so
    // these two lines pin the kind on both sides of that edge.
    EXPECT_EQ(layout.elements[22].kind, 2);
    EXPECT_EQ(layout.elements[23].kind, 0);
    // Element 0 counts four hot spots, so index 3 is in use and has scale 1. Element 5 counts one,
    // so its index 1 already lies past the count.
    EXPECT_EQ(layout.elements[0].hotSpots[3].scaleZ, 1.0f);
    EXPECT_EQ(layout.elements[5].hotSpots[1].scaleX, 0.0f);  // uncounted hot spots stay zero
    EXPECT_EQ(layout.elements[5].alpha, 1.0f);
    EXPECT_EQ(layout.elements[5].flag, 1);
    EXPECT_EQ(layout.HasDefaultPos, 0);

    // Both layouts start from the same defaults, so 45 and 1.5 can reach the copy only through
    // Cfg_CopyTouchLayout. One value belongs to an element, the other to the layout itself.
    SKorvTouchLayout copy;
    Cfg_InitTouchLayout(&copy);
    layout.elements[9].angle = 45.0f;
    layout.TOLAspectStored = 1.5f;
    Cfg_CopyTouchLayout(&copy, &layout);
    EXPECT_EQ(copy.elements[9].angle, 45.0f);
    EXPECT_EQ(copy.TOLAspectStored, 1.5f);
}

namespace {

// Shared by the rules and the shell below, so their calls land in one sequence and the order
// between them can be checked. It outlives a test, so a test clears it before use.
std::vector<std::string> g_calls;

// An input plug-in of binding format 77 that lacks the mapping slots, and rules that record each port's
// defaults as "defaults" (no plug-in) or "plugin".
class CFactoryRules final : public ICfgBindingRules {
public:
    SPluginInterface plugin{};
    // Only this entry is set; the braces on the member give the others defined values instead of
    // garbage.
    CFactoryRules() { plugin.InputGetBindingFormat = [] { return 77; }; }
    const SPluginInterface* InputPlugin() override { return &plugin; }
    // The answer false stands for the missing mapping slots. The test then expects no
    // BuildDefaults call with the plug-in, although its binding format 77 still ends up in the
    // settings.
    bool MapsControls(const SPluginInterface*) override { return false; }
    void BuildDefaults(const SPluginInterface* p, u32 port) override {
        g_calls.push_back((p == nullptr ? "defaults" : "plugin") + std::to_string(port));
    }
};

class CRestartShell final : public ICfgShell {
public:
    void RequestRestart(s32 level) override { g_calls.push_back("restart" + std::to_string(level)); }
};

}  // namespace

TEST_F(ConfigTest, FactoryDefaultRestoresSettingsStringsAndBindings) {
    std::vector<std::string>& calls = g_calls;
    calls.clear();
    std::string dir = korvtest::ScratchDir("config_factory");
    std::string path = dir + "/KorvaneConfig.korvcfg";
    WriteText(path, R"({"KorvaneConfig": {"VideoPlugin": "Other", "ScreenEffect": "crt",
        "ScreenEffectOptions": [{"Name": "a", "Value": 1}], "System": {"StateSlot": 9}}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    // These changes exist only in memory, while StateSlot 9 and the effect came from the file; the
    // reset has to undo both kinds.
    g_settings.RecentFiles = {L"a", L"b"};
    g_settings.DevMode.AppIntro = 0;
    CFactoryRules rules;
    CRestartShell shell;
    Cfg_SetBindingRules(&rules);
    Cfg_SetShell(&shell);

    Cfg_FactoryDefault();
    EXPECT_EQ(g_settings.System.StateSlot, 0);
    EXPECT_EQ(g_settings.DevMode.AppIntro, 1);
    EXPECT_TRUE(g_settings.RecentFiles.empty());
    EXPECT_EQ(g_settings.Input.InputPluginVer, 77);
    // Eight ports give one BuildDefaults call each and the restart request comes last, 8 + 1 = 9.
    // The assertion ends the test before the indexing below could run past a shorter list.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], "defaults0");  // the plug-in lacks the mapping slots: built-in defaults only
    EXPECT_EQ(calls[7], "defaults7");
    EXPECT_EQ(calls[8], "restart3");

    // The test never calls Save, so the defaults are found here only because Cfg_FactoryDefault
    // writes the current configuration's file itself.
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& root = doc["KorvaneConfig"];
    EXPECT_STREQ(root["VideoPlugin"].GetString(), "Korvane_Video_OpenGL");
    EXPECT_STREQ(root["InputPlugin"].GetString(), "Korvane_Input_DirectInput");
    EXPECT_STREQ(root["StringsPath"].GetString(), "strings_en.txt");
    EXPECT_STREQ(root["ScreenEffect"].GetString(), "");
    EXPECT_EQ(root["ScreenEffectOptions"].Size(), 0u);
    EXPECT_EQ(root["RecentFiles"].Size(), 0u);
    EXPECT_EQ(root["System"]["StateSlot"].GetInt(), 0);
}

TEST_F(ConfigTest, ScreenEffectOptionsWrittenWhenChangedAndAppliedByType) {
    // Storage: current values at 0..15, defaults at 16..31 (uint, int, bool, float).
    static u8 storage[32];
    // Static because a member function of a local class, such as Options below, may not use the
    // automatic variables of the enclosing function.
    static SCfgScreenEffectOption options[5];
    // Static storage keeps its contents if the test is repeated in one process, so it is cleared
    // before it is filled.
    std::memset(storage, 0, sizeof(storage));
    u32 u = 7, ud = 7;
    s32 i = -3, id = 0;
    f32 f = 0.5f, fd = 1.0f;
    std::memcpy(storage + 0, &u, 4), std::memcpy(storage + 16, &ud, 4);
    std::memcpy(storage + 4, &i, 4), std::memcpy(storage + 20, &id, 4);
    storage[8] = 1, storage[24] = 0;
    std::memcpy(storage + 12, &f, 4), std::memcpy(storage + 28, &fd, 4);
    // The last two numbers are byte offsets into storage, current value first, then default. For
    // "Shift" that is -3 at offset 4 against 0 at offset 20, so it counts as changed.
    options[0] = {"Gain", kFxOption_Uint, storage, 0, 16};
    options[1] = {"Shift", kFxOption_Int, storage, 4, 20};
    options[2] = {"Scan", kFxOption_Bool, storage, 8, 24};
    options[3] = {"Glow", kFxOption_Float, storage, 12, 28};
    options[4] = {"", kFxOption_Int, storage, 4, 20};  // no name: never addressed
    class CEffects final : public ICfgScreenEffects {
    public:
        SCfgScreenEffectOption* Options(u32* count) override {
            *count = 5;
            return options;
        }
    } effects;
    Cfg_SetScreenEffects(&effects);
    std::string path = korvtest::ScratchDir("config_fx") + "/c.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& written = doc["KorvaneConfig"]["ScreenEffectOptions"];
    ASSERT_EQ(written.Size(), 4u);  // "Gain" equals its default; the nameless one differs
    EXPECT_STREQ(written[0]["Name"].GetString(), "Shift");
    EXPECT_EQ(written[0]["Value"].GetInt(), -3);
    // With "Gain" left out the others move up by one: index 1 is "Scan" and index 2 is "Glow".
    EXPECT_TRUE(written[1]["Value"].GetBool());
    EXPECT_EQ(written[2]["Value"].GetDouble(), 0.5);

    WriteText(path, R"({"KorvaneConfig": {"ScreenEffectOptions": [
        {"Name": "Gain", "Value": 4294967295}, {"Name": "Shift", "Value": 4294967295},
        {"Name": "Scan", "Value": 0}, {"Name": "Glow", "Value": 2}, {"Name": "Glow", "Value": 2.5},
        {"Name": "", "Value": 9}, {"Value": 1}, 5]}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    g_currentConfig->ApplyScreenEffectOptions();
    u32 gain;
    s32 shift;
    f32 glow;
    std::memcpy(&gain, storage + 0, 4);
    std::memcpy(&shift, storage + 4, 4);
    std::memcpy(&glow, storage + 12, 4);
    EXPECT_EQ(gain, 0xFFFFFFFFu);
    // As a signed value 4294967295 exceeds the limit of 2147483647, while "Gain" takes it whole.
    // The line also covers the entry with the empty name: the nameless option shares these four
    // bytes, so applying its 9 would show up here.
    EXPECT_EQ(shift, -3);         // does not fit a signed option
    EXPECT_EQ(storage[8], 1);     // an integer is not a boolean
    EXPECT_EQ(glow, 2.5f);        // 2 (an integer) was refused, 2.5 taken
}
