// The keys of the settings groups: names and order in the file, clamping on read and on write, flags,
// missing keys and values of the wrong JSON type.
#include <cfloat>
#include <cmath>
#include <functional>

#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {

// Each test passes a name of its own, so no test loads a c.korvcfg that another one saved.
std::string KeysDir(const char* name) { return korvtest::ScratchDir(std::string("settings_keys_") + name); }

// Builds a document with one group under the root object. The members text is pasted in as raw
// JSON without escaping, so the caller supplies the quotes and any JSON escapes. The group arrives
// alone: settings of the other groups keep what they had before the call.
void LoadGroup(const std::string& path, const std::string& group, const std::string& members) {
    WriteText(path, "{\"KorvaneConfig\": {\"" + group + "\": {" + members + "}}}");
    Cfg_LoadFile(Wide(path).c_str(), false);
    g_currentConfig->ReadSettings(true);
}

// RapidJSON iterates members in the order they stand in the document, so comparing the result with
// a list checks order as well as presence. The value must be a JSON object.
std::vector<std::string> MemberNames(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) names.push_back(it->name.GetString());
    return names;
}

}  // namespace

// Whole lists are compared, so a key that is added, removed, renamed or moved in a saved group
// fails here until the list is changed in the same place.
TEST_F(ConfigTest, GroupsHoldEveryKeyInTableOrder) {
    const std::vector<std::string> system = {
        "FFSpeed", "LoopbackMute", "SysAudSampleScale", "ResetMode", "StateSlot", "StateUndoCount", "PerGameSlots",
        "SaveAutoIncr", "RewindCount", "RewindSkip", "ShowTitleInfo", "RunAhead", "RunForward", "LowEnergyMode",
        "FullImageCache", "RISCClock", "M68KClock", "LockMode", "PipelineEnabled", "BlitterSpeed",
        "BlitterOverlapMode", "OPPriorityScaling", "AlwaysRunOP", "AltSched", "RandomizeStartCycle",
        "PreserveCDEEPROM", "PALMode", "ForceLoadAddr", "ForceRunAddr", "AttachButch", "AttachMT", "ShareMT",
        "CDSeekSpeed", "ForceJGD"};
    const std::vector<std::string> video = {
        "Display", "DisplayWidth", "DisplayHeight", "DisplayBitDepth", "DisplayFrequency", "FirstColNTSC",
        "WidthNTSC", "FirstLineNTSC", "HeightNTSC", "FirstColPAL", "WidthPAL", "FirstLinePAL", "HeightPAL",
        "DisplayMode", "VSync", "ContentScale", "ScreenScaling", "ScreenAnchor", "ScreenAnchorPort",
        "ScreenAnchorLand", "ScreenFilter", "ScreenAspect", "LockAspect", "UIScale", "ScreenXOffset",
        "ScreenYOffset", "ScreenXZoom", "ScreenYZoom", "ScreenIgnoreSafeArea", "ScreenEffectForceHDR", "HDROutput",
        "HDRGamma", "HDRScale", "EnableVR", "VRSubCount", "YawOffset", "EyeOffsetX", "EyeOffsetY",
        "EyeSpaceImageSize", "AnaFilter", "SwapEyes", "SwapEyeColors", "LeftRed", "LeftGreen", "LeftBlue",
        "RightRed", "RightGreen", "RightBlue", "ForceHorizontalOverscan", "DisableScreensaver", "ShowStatusBar",
        "ShittyFreqWarn", "ForceGPUSync", "MSAAPref", "DispVer"};
    const std::vector<std::string> audio = {"VolumeAtten", "BufferSize", "BufferCatchUp", "LowPassCutoff",
                                            "AudioCat", "AudioInterpolation", "AudioSpatial"};
    // The eight DeviceN objects stand among the plain keys, after AutoConflictResDisabled and
    // before InputVer, so their position is checked too. Their own keys are checked once below, on
    // Device3.
    std::vector<std::string> input = {
        "DeviceCount", "AnalDeadMice", "AnalToDigi", "AnalExpo", "ConflictingPad", "XboxAnus", "AutoAssign",
        "TouchUI", "TouchOverlay", "TouchSwipe", "SwipeSens", "AcceptOnTap", "SwipeFriction", "SwipeExponent",
        "ScrollFriction", "TouchOLDeviceIndex", "SystemGestures", "TouchOLShowLabels", "TouchOLShadows",
        "TouchOLOpacityPort", "TouchOLOpacityLand", "IdleTouchHideTime", "ConnTouchHideTime",
        "DefaultBgGammaCurve", "TouchOLShadowSize", "TouchOLShadowPasses", "TouchOLShadowBorder",
        "TouchOLShadowRed", "TouchOLShadowGreen", "TouchOLShadowBlue", "TouchOLShadowAlpha", "TouchOLHighlightRed",
        "TouchOLHighlightGreen", "TouchOLHighlightBlue", "TOLScale", "TOLOffsetH", "TOLOffsetV", "TouchScale",
        "TapRadius", "PadDown_Int", "PadDown_Shrp", "PadUp_Int", "PadUp_Shrp", "BigDown_Int", "BigDown_Shrp",
        "BigUp_Int", "BigUp_Shrp", "LilDown_Int", "LilDown_Shrp", "LilUp_Int", "LilUp_Shrp", "HapticFeedback",
        "GyroPitch", "GyroRoll", "GyroPitchEx", "GyroRollEx", "GyroPitchDead", "GyroRollDead", "OLAnchor",
        "OLScale", "PWAnchor", "PWScale", "PWOpacity", "MouseInput", "MouseSens", "MouseThresh",
        "AutoConflictResDisabled", "Device0", "Device1", "Device2", "Device3", "Device4", "Device5", "Device6",
        "Device7", "InputVer", "InputPluginVer"};
    const std::vector<std::string> network = {
        "NetDevice", "SockMode", "NetName", "NameRed", "NameGreen", "NameBlue", "NetNoPause", "NetRewind",
        "NetSvFilter", "NetStateSyncDelay", "NetStateSyncRemap", "MaxClientCount", "AdvertiseServer",
        "RichPresence", "HostName", "Port", "Password"};
    const std::vector<std::string> devMode = {
        "LocalEEPROM", "SaveWindowPos", "AlwaysOnTop", "LaunchPaused", "FTDisp", "ScriptsAutoReload",
        "ScriptsPreserveState", "PreserveState", "PreserveSubChannel", "CompPrePass", "GeneralFlags",
        "DefaultAssetsVer", "WindowX", "WindowY"};

    // Nothing is written to this path before the load, so the keys in the saved file come from the
    // writer itself and not from members that an earlier file already had.
    std::string path = KeysDir("order") + "/c.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& root = doc["KorvaneConfig"];
    EXPECT_EQ(MemberNames(root["System"]), system);
    EXPECT_EQ(MemberNames(root["Video"]), video);
    EXPECT_EQ(MemberNames(root["Audio"]), audio);
    EXPECT_EQ(MemberNames(root["Input"]), input);
    EXPECT_EQ(MemberNames(root["Network"]), network);
    EXPECT_EQ(MemberNames(root["DevMode"]), devMode);
    EXPECT_EQ(MemberNames(root["Input"]["Device3"]),
              (std::vector<std::string>{"DeviceType", "InvertAnally", "RotaryScale", "HeadTrackerScale",
                                        "HeadTrackerSpring", "Bindings"}));
    // Defaults as stored: texts as UTF-8, floats as numbers, integers as integers.
    EXPECT_STREQ(root["Network"]["NetName"].GetString(), "KorPlayer");
    EXPECT_STREQ(root["Network"]["HostName"].GetString(), "localhost");
    // GetInt accepts only a number stored as an integer, so this checks the JSON type together
    // with the value.
    EXPECT_EQ(root["Network"]["Port"].GetInt(), 44666);
    // RapidJSON parses a number without fraction or exponent as an integer, so IsDouble shows that
    // the setting was written as a floating-point number. 3.75 is exact in binary, which makes the
    // plain equality on the next line sound.
    EXPECT_TRUE(root["Video"]["HDRScale"].IsDouble());
    EXPECT_EQ(root["Video"]["HDRScale"].GetDouble(), 3.75);
    EXPECT_EQ(root["Input"]["InputVer"].GetInt(), 2);
}

// Each row loads a single key and then looks at the one member it feeds. Most limits are tried
// just outside the range, such as 4 for FFSpeed with a top of 3, so a limit that is off by one
// shows up.
TEST_F(ConfigTest, ReadClampsEveryRangeBothWays) {
    struct Case {
        const char* group;
        const char* member;  // "Key": value
        // A function instead of a value, because the member has to be read after the row's file is
        // loaded, while the table is built before the first load. Returning double lets integer
        // and float settings share one table.
        std::function<double()> get;
        double expected;
    };
    // A reference and not a copy: the getters capture it and must see what each load writes to
    // g_settings.
    const SKorvSettings& s = g_settings;
    // Negative input does not end at the same side everywhere. DeviceCount -1 becomes 4294967295
    // when compared unsigned, which is above 8 and gives 8, while TouchOLDeviceIndex -1 is below
    // its range and gives 1. In the rows with a wrong JSON type the expected number is the
    // member's value after the reset: StateSlot 2.5 is not rounded to 2 but ignored, which leaves
    // 0.
    const Case cases[] = {
        {"System", "\"StateSlot\": 150", [&] { return s.System.StateSlot; }, 99},
        {"System", "\"StateSlot\": -3", [&] { return s.System.StateSlot; }, 0},
        {"System", "\"StateSlot\": 50", [&] { return s.System.StateSlot; }, 50},
        {"System", "\"StateSlot\": 10000000000", [&] { return s.System.StateSlot; }, 99},  // beyond 32 bits
        {"System", "\"StateUndoCount\": 101", [&] { return s.System.StateUndoCount; }, 100},
        {"System", "\"FFSpeed\": 4", [&] { return s.System.FFSpeed; }, 3},
        {"System", "\"CDSeekSpeed\": 6", [&] { return s.System.CDSeekSpeed; }, 5},
        {"System", "\"RewindCount\": -5", [&] { return s.System.RewindCount; }, 0},  // the menu's range too
        {"Video", "\"ScreenAspect\": 13", [&] { return s.Video.ScreenAspect; }, 12},
        {"Video", "\"AnaFilter\": -1", [&] { return s.Video.AnaFilter; }, 0},
        {"Video", "\"MSAAPref\": 5", [&] { return s.Video.MSAAPref; }, 4},
        {"Video", "\"UIScale\": 1e300", [&] { return s.Video.UIScale; }, 2},  // past the float range, then held
        {"Audio", "\"AudioInterpolation\": 6", [&] { return s.Audio.AudioInterpolation; }, 5},
        {"Audio", "\"VolumeAtten\": -20", [&] { return s.Audio.VolumeAtten; }, -20},
        {"Input", "\"DeviceCount\": 0", [&] { return s.Input.DeviceCount; }, 1},
        {"Input", "\"DeviceCount\": 9", [&] { return s.Input.DeviceCount; }, 8},
        {"Input", "\"DeviceCount\": -1", [&] { return s.Input.DeviceCount; }, 8},  // compared unsigned
        {"Input", "\"TouchOLDeviceIndex\": -1", [&] { return s.Input.TouchOLDeviceIndex; }, 1},
        {"Input", "\"TouchOLDeviceIndex\": 9", [&] { return s.Input.TouchOLDeviceIndex; }, 8},
        {"Input", "\"TOLScale\": 0", [&] { return s.Input.TOLScale; }, 0.01f},
        {"Input", "\"TapRadius\": 1", [&] { return s.Input.TapRadius; }, 3},
        {"Input", "\"TapRadius\": 40.5", [&] { return s.Input.TapRadius; }, 32},
        {"Input", "\"TOLOffsetH\": -2", [&] { return s.Input.TOLOffsetH; }, -1},
        {"Input", "\"SwipeSens\": 95", [&] { return s.Input.SwipeSens; }, 90},
        {"Input", "\"TouchOLShadowAlpha\": 3.5", [&] { return s.Input.TouchOLShadowAlpha; }, 3},
        {"Input", "\"PWOpacity\": 7", [&] { return s.Input.PWOpacity; }, 1},
        {"Input", "\"Device2\": {\"DeviceType\": -1}", [&] { return s.Input.devices[2].DeviceType; }, 5},
        {"Input", "\"Device2\": {\"DeviceType\": 6}", [&] { return s.Input.devices[2].DeviceType; }, 5},
        {"Input", "\"Device2\": {\"HeadTrackerScale\": 91}", [&] { return s.Input.devices[2].HeadTrackerScale; },
         90},
        {"Input", "\"Device2\": {\"RotaryScale\": -1}", [&] { return s.Input.devices[2].RotaryScale; }, 0},
        {"Network", "\"NetDevice\": 4", [&] { return s.Network.NetDevice; }, 3},
        {"Network", "\"NameRed\": 1.5", [&] { return s.Network.NameRed; }, 1},
        {"Network", "\"Port\": 70000", [&] { return s.Network.Port; }, 65535},  // no socket port above
        // Flags: greater than 0 reads as 1, anything else as 0.
        {"System", "\"ResetMode\": 7", [&] { return s.System.ResetMode; }, 1},
        {"Video", "\"VSync\": -1", [&] { return s.Video.VSync; }, 0},
        {"Audio", "\"AudioSpatial\": 1", [&] { return s.Audio.AudioSpatial; }, 1},
        {"DevMode", "\"LocalEEPROM\": 2", [&] { return s.DevMode.LocalEEPROM; }, 1},
        // Values of another JSON type count as missing; a float key takes an integer.
        {"System", "\"StateSlot\": \"5\"", [&] { return s.System.StateSlot; }, 0},
        {"System", "\"StateSlot\": 2.5", [&] { return s.System.StateSlot; }, 0},
        {"System", "\"PALMode\": true", [&] { return s.System.PALMode; }, 0},
        {"Video", "\"ContentScale\": 2", [&] { return s.Video.ContentScale; }, 2},
        {"Video", "\"ContentScale\": \"2\"", [&] { return s.Video.ContentScale; }, 1},
        // Settings without a range keep any value.
        {"Video", "\"DisplayWidth\": -5", [&] { return s.Video.DisplayWidth; }, -5},
    };
    std::string path = KeysDir("clamp") + "/c.korvcfg";
    for (const Case& c : cases) {
        // All rows fail at the same source line, so the trace is what names the group and key in
        // the message.
        SCOPED_TRACE(std::string(c.group) + " " + c.member);
        // Must come before each load, because a key that counts as missing leaves the member
        // alone. Without it the row with StateSlot "5" would still see the 99 left by the row with
        // 10000000000 instead of 0.
        ResetConfigState();
        LoadGroup(path, c.group, c.member);
        // Both sides are narrowed to float, since limits such as 0.01f have no exact binary form.
        // The integers in the table go up to 65535 and fit a float exactly, so nothing is lost for
        // them.
        EXPECT_FLOAT_EQ((float)c.get(), (float)c.expected);
    }
}

// An absent key does not reset its member to a default, but the range is applied to whatever the
// member holds. RunAhead 9 comes out as 3 and TapRadius 100 as 32, while StateSlot 17 lies within
// 0 to 99 and stays.
TEST_F(ConfigTest, MissingKeysKeepTheMemberButRangesStillApply) {
    std::string path = KeysDir("missing") + "/c.korvcfg";
    g_settings.System.StateSlot = 17;
    g_settings.System.RunAhead = 9;  // out of range already
    g_settings.Input.TapRadius = 100.0f;
    g_settings.System.PALMode = 1;
    g_settings.Audio.BufferSize = 9;  // its group is missing from the file: untouched
    // System and Input are present but empty, which is enough for their ranges to be applied.
    // Audio is left out altogether, which is the other case checked below.
    WriteText(path, R"({"KorvaneConfig": {"System": {}, "Input": {}}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(g_settings.System.StateSlot, 17);
    EXPECT_EQ(g_settings.System.RunAhead, 3);
    EXPECT_EQ(g_settings.Input.TapRadius, 32.0f);
    EXPECT_EQ(g_settings.System.PALMode, 1);
    EXPECT_EQ(g_settings.Audio.BufferSize, 9);
}

// Menus and other code can put any number into g_settings, so the writer applies the ranges itself
// and does not count on an earlier read having done so.
TEST_F(ConfigTest, WriteClampsAndStoresFlagsAsZeroOrOne) {
    std::string path = KeysDir("write") + "/c.korvcfg";
    g_settings.System.StateSlot = 500;
    g_settings.System.PALMode = 7;
    g_settings.System.AttachButch = -3;
    g_settings.Video.VSync = 2;
    g_settings.Input.DeviceCount = -1;
    g_settings.Input.devices[1].DeviceType = -2;
    g_settings.Input.TapRadius = 100.0f;
    g_settings.Input.TOLOffsetV = -5.0f;
    g_settings.Video.ContentScale = NAN;  // only a direct change can make this; the file must stay JSON
    g_settings.DevMode.SaveWindowPos = 1;
    g_settings.System.RewindCount = -9;
    Cfg_LoadFile(Wide(path).c_str(), false);
    // Loading an empty file changes nothing; set the values again as a menu would.
    g_settings.System.StateSlot = 500;
    // Only these values are set a second time. PALMode, AttachButch, VSync, DeviceType,
    // ContentScale and RewindCount are not, so for them the checks below test the writer only as
    // long as the load leaves members alone when there is no file.
    g_settings.Input.DeviceCount = -1;
    g_settings.Input.TapRadius = 100.0f;
    g_settings.Input.TOLOffsetV = -5.0f;
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& root = doc["KorvaneConfig"];
    EXPECT_EQ(root["System"]["StateSlot"].GetInt(), 99);
    // A flag is stored as 1 only when it is greater than 0, which is not the C++ rule for truth:
    // PALMode 7 gives 1, but AttachButch -3 gives 0 although it is not zero.
    EXPECT_EQ(root["System"]["PALMode"].GetInt(), 1);
    EXPECT_EQ(root["System"]["AttachButch"].GetInt(), 0);
    EXPECT_EQ(root["Video"]["VSync"].GetInt(), 1);
    // The write treats negatives as the read does: DeviceCount -1 and DeviceType -2 end at the
    // upper limits 8 and 5, whereas RewindCount -9 further down ends at 0.
    EXPECT_EQ(root["Input"]["DeviceCount"].GetInt(), 8);
    EXPECT_EQ(root["Input"]["Device1"]["DeviceType"].GetInt(), 5);
    EXPECT_EQ(root["Input"]["TapRadius"].GetDouble(), 32.0);
    EXPECT_EQ(root["Input"]["TOLOffsetV"].GetDouble(), -1.0);
    // Every ordered comparison with NaN is false, so a clamp that only tests for too low and too
    // high would let it through. JSON has no notation for NaN, so a real number has to be chosen
    // before the value reaches the file.
    EXPECT_EQ(root["Video"]["ContentScale"].GetDouble(), 0.5) << "not a number: the lowest value";
    EXPECT_EQ(root["DevMode"]["SaveWindowPos"].GetInt(), 1);
    EXPECT_EQ(root["System"]["RewindCount"].GetInt(), 0);
    // Every flag of every group is an integer 0 or 1.
    for (const char* group : {"System", "Video", "Audio", "Input", "Network", "DevMode"}) {
        // The reader counts true and false as a wrong type, as the PALMode row of the read test
        // shows, so a flag saved as a JSON boolean would be lost at the next load. Numbers, texts
        // and the DeviceN objects are no booleans either, so the check can run over all members
        // without a list of the flags.
        for (auto it = root[group].MemberBegin(); it != root[group].MemberEnd(); ++it)
            EXPECT_FALSE(it->value.IsBool()) << group << "." << it->name.GetString();
    }
}

// Lengths count UTF-16 units without the terminator: 31 for NetName and 127 for HostName. The
// loads build on each other, because nothing is reset between them.
TEST_F(ConfigTest, TextsAreCutToTheirCapacity) {
    std::string path = KeysDir("texts") + "/c.korvcfg";
    std::string longName(40, 'n');
    std::string longHost(300, 'h');
    // An emoji across the cut of NetName (31 units): the pair is not split.
    std::string name30(30, 'a');
    LoadGroup(path, "Network", "\"NetName\": \"" + longName + "\", \"HostName\": \"" + longHost + "\"");
    EXPECT_EQ(std::wstring(g_settings.Network.NetName), std::wstring(31, L'n'));
    EXPECT_EQ(std::wstring(g_settings.Network.HostName), std::wstring(127, L'h'));
    // Thirty letters and the emoji, which takes two UTF-16 units, make 32 units. A cut at 31 would
    // leave half a surrogate pair, which has no valid UTF-8 form, so the whole emoji goes and 30
    // letters remain. HostName is a number here and keeps the 127 letters of the load before, so
    // the order of the two loads matters.
    LoadGroup(path, "Network", "\"NetName\": \"" + name30 + "\xf0\x9f\x98\x80\", \"HostName\": 5");
    EXPECT_EQ(std::wstring(g_settings.Network.NetName), std::wstring(30, L'a'));
    EXPECT_EQ(std::wstring(g_settings.Network.HostName), std::wstring(127, L'h'));  // not a string: kept
    // The backslashes are escaped twice, for C++ and for JSON. The file holds four, a dot and two
    // more, and parsing halves them to the device name expected below.
    LoadGroup(path, "Video", "\"Display\": \"\\\\\\\\.\\\\DISPLAY2\"");
    EXPECT_EQ(std::wstring(g_settings.Video.Display), L"\\\\.\\DISPLAY2");
}

TEST_F(ConfigTest, ListsFollowTheMainOrPerTitleFile) {
    std::string dir = KeysDir("lists");
    std::string path = dir + "/c.korvcfg";
    // The number between the two names shows both treatments of a foreign element: skipped when
    // the list is read, kept when the file is saved without touching the list.
    WriteText(path, R"({"KorvaneConfig": {"RecentFiles": ["a", 3, "b"], "ScriptsEnabled": ["s1"]}})");
    g_settings.RecentFiles = {L"keep"};
    Cfg_LoadFile(Wide(path).c_str(), true);  // a per-title file: its recent files are ignored
    EXPECT_EQ(g_settings.RecentFiles, std::vector<std::wstring>{L"keep"});
    EXPECT_EQ(g_settings.ScriptsEnabled, std::vector<std::wstring>{L"s1"});
    // While a per-title file is loaded, the save must not put the recent files in memory into it.
    // If it did, the array would hold the single entry "keep" and not the three elements written
    // above.
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    EXPECT_EQ(doc["KorvaneConfig"]["RecentFiles"].Size(), 3u);  // left as it was in the file
    // The same file is now loaded as the main one, so its recent files do replace "keep". Only the
    // second argument differs from the first load.
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(g_settings.RecentFiles, (std::vector<std::wstring>{L"a", L"b"}));  // non-strings skipped
}
