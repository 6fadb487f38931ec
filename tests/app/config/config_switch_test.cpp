// The per-title switch, driven through a recording fake of the neighbours and of a layer's reactions.
#include <algorithm>

#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {

// What the neighbours saw, in order, and the answers they give.
struct SFakeWorld {
    std::vector<std::string> calls;
    std::wstring userDir;
    s32 pendingRestart = 0;
    bool effectManager = true;
    bool effectLoaded = false;
    bool effectLoadWorks = true;
    bool displayModeAsksRestart = false;  // setting the display mode asks for a restart
    std::wstring loadedEffect;
    std::vector<std::wstring> stems;  // the stem each reaction was given
};
SFakeWorld* g_world = nullptr;

void Call(const std::string& what) { g_world->calls.push_back(what); }

// A reaction records its point, whether a file was loaded so far and whether a title's own file is current.
template <int kPoint>
void React(const SCfgTitleSwitch& sw) {
    static const char* const kNames[] = {"leaving", "titleFileLoaded", "filesSwitched", "entered"};
    const bool perTitle = g_currentConfig != nullptr && g_currentConfig->perTitle;
    Call(std::string(kNames[kPoint]) + (sw.configLoaded ? " loaded" : "") + (perTitle ? " perTitle" : ""));
    g_world->stems.push_back(sw.stem);
}

// A UI that exists and records its game-image loads with the switch's other calls.
class CRecordingUi final : public ICfgUi {
public:
    bool Exists() override { return true; }
    void LoadGameImages(const wchar_t* path) override { Call(path != nullptr ? "gameImages" : "gameImagesNull"); }
};
CRecordingUi g_recordingUi;

// The shell and the screen effect manager of the fake world.
class CRecordingShell final : public ICfgShell {
public:
    std::wstring UserDataPath(const wchar_t* name) override { return g_world->userDir + name; }
    s32 PendingRestart() override { return g_world->pendingRestart; }
    void RequestRestart(s32 level) override {
        Call("restart" + std::to_string(level));
        g_world->pendingRestart = level;
    }
    void ResetTitleRunState() override { Call("resetRunState"); }
    void ApplyDisplayMode() override {
        Call("applyDisplayMode");
        if (g_world->displayModeAsksRestart) g_world->pendingRestart = 1;
    }
};
CRecordingShell g_recordingShell;

class CRecordingEffects final : public ICfgScreenEffects {
public:
    bool Exists() override { return g_world->effectManager; }
    bool Load(const wchar_t* name) override {
        Call(name != nullptr ? "loadEffect" : "unloadEffect");
        if (!g_world->effectLoadWorks) return false;
        g_world->effectLoaded = name != nullptr;
        g_world->loadedEffect = name != nullptr ? name : L"";
        return true;
    }
    bool Loaded() override { return g_world->effectLoaded; }
};
CRecordingEffects g_recordingEffects;

void InstallFake(SFakeWorld& w) {
    g_world = &w;
    Cfg_SetShell(&g_recordingShell);
    Cfg_SetScreenEffects(&g_recordingEffects);
    Cfg_SetUi(&g_recordingUi);
    SCfgSwitchReactions r;
    r.leaving = React<0>;
    r.titleFileLoaded = React<1>;
    r.filesSwitched = React<2>;
    r.entered = React<3>;
    Cfg_AddSwitchReactions(r);
}

bool Called(const std::string& what) {
    return std::find(g_world->calls.begin(), g_world->calls.end(), what) != g_world->calls.end();
}

class SwitchTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        dir = korvtest::ScratchDir(std::string("config_switch_") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        world.userDir = Wide(dir + "/");
        InstallFake(world);
        mainPath = dir + "/KorvaneConfig.korvcfg";
        WriteText(mainPath, R"({"KorvaneConfig": {"System": {"StateSlot": 1}, "RecentFiles": ["r1"]}})");
        Cfg_LoadMain();
        g_currentConfig->ReadSettings(true);
        world.calls.clear();
    }
    void TearDown() override {
        ConfigTest::TearDown();
        g_world = nullptr;
    }
    std::string dir, mainPath;
    SFakeWorld world;
};

}  // namespace

TEST_F(SwitchTest, TitleWithItsOwnFileAndBack) {
    std::string game = dir + "/game.j64";
    WriteText(game, "cart");
    WriteText(dir + "/game.korvcfg", R"({"KorvaneConfig": {"System": {"StateSlot": 5}, "RecentFiles": ["x"]}})");
    std::string mainBefore = ReadText(mainPath);

    Cfg_SwitchSoftware(Wide(game).c_str());
    ASSERT_NE(g_currentConfig, nullptr);
    EXPECT_TRUE(g_currentConfig->perTitle);
    EXPECT_EQ(g_currentConfig->path, Wide(dir + "/game.korvcfg"));
    EXPECT_EQ(g_settings.System.StateSlot, 5);
    EXPECT_EQ(g_settings.RecentFiles, std::vector<std::wstring>{L"r1"});  // not taken from a title's file
    // The per-title run state is reset and the layers leave the title before anything is loaded; they see
    // the title's file current once it is loaded, and that a file was loaded from then on.
    std::vector<std::string> head(world.calls.begin(), world.calls.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"resetRunState", "leaving", "gameImages",
                                              "titleFileLoaded loaded perTitle"}));
    EXPECT_TRUE(Called("filesSwitched loaded perTitle"));
    EXPECT_TRUE(Called("entered loaded perTitle"));
    EXPECT_EQ(world.stems, std::vector<std::wstring>(4, Wide(dir + "/game")));

    // A menu change goes into the title's file; the main file stays as it was.
    g_settings.System.StateSlot = 6;
    ASSERT_TRUE(g_currentConfig->Save());
    EXPECT_EQ(ReadText(mainPath), mainBefore);

    // A second title without a file of its own: the first one's file is saved, the main one reloaded.
    std::string other = dir + "/other.rom";
    WriteText(other, "cart");
    g_settings.System.StateSlot = 7;
    world.calls.clear();
    Cfg_SwitchSoftware(Wide(other).c_str());
    // The layers leave while the first title's file is current, before the main one comes back.
    EXPECT_EQ(world.calls.front(), "resetRunState");
    EXPECT_TRUE(Called("leaving perTitle"));
    EXPECT_TRUE(Called("titleFileLoaded perTitle"));
    EXPECT_TRUE(Called("filesSwitched loaded"));
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_EQ(g_currentConfig->path, Wide(mainPath));
    EXPECT_EQ(g_settings.System.StateSlot, 1);
    rapidjson::Document doc;
    ParseFile(dir + "/game.korvcfg", doc);
    EXPECT_EQ(doc["KorvaneConfig"]["System"]["StateSlot"].GetInt(), 7);
    EXPECT_EQ(doc["KorvaneConfig"]["RecentFiles"][0].GetString(), std::string("x"));
    EXPECT_EQ(ReadText(mainPath), mainBefore);
}

TEST_F(SwitchTest, ResetInPlaceReturnsToTheMainFile) {
    std::string game = dir + "/game.v2.cdi";
    WriteText(dir + "/game.v2.korvcfg", R"({"KorvaneConfig": {"VRLens": "lens.bin"}})");
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_TRUE(g_currentConfig->perTitle);
    EXPECT_EQ(world.stems.back(), Wide(dir + "/game.v2"));  // only the last extension goes
    world.calls.clear();
    world.stems.clear();
    Cfg_SwitchSoftware(nullptr);
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_TRUE(Called("gameImagesNull"));
    EXPECT_TRUE(Called("filesSwitched loaded"));
    EXPECT_EQ(world.stems, std::vector<std::wstring>(4));  // no software: no stem
}

TEST_F(SwitchTest, NoFileAndNoModuleChangesNothing) {
    std::string game = dir + "/plain.j64";
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"resetRunState", "leaving", "gameImages", "titleFileLoaded",
                                                     "filesSwitched", "entered"}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SwitchTest, DisplayEffectAndRestartFollowTheTitleFile) {
    std::string game = dir + "/fx.j64";
    WriteText(dir + "/fx.korvcfg", R"({"KorvaneConfig": {"ScreenEffect": "crt.fx",
        "Video": {"DisplayWidth": 1024}}})");
    // Reading the settings provokes a restart request, which the switch must cancel.
    world.effectLoadWorks = true;
    world.displayModeAsksRestart = true;
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_TRUE(Called("applyDisplayMode"));
    EXPECT_EQ(world.loadedEffect, L"crt.fx");
    EXPECT_EQ(world.pendingRestart, 0);
    EXPECT_TRUE(LogContains("Config change tried to force a restart"));

    // Back to the main file: no effect named, so the loaded one is unloaded.
    LogLines().clear();
    world.calls.clear();
    world.effectLoadWorks = false;
    Cfg_SwitchSoftware(nullptr);
    EXPECT_TRUE(Called("unloadEffect"));
    EXPECT_TRUE(LogContains("Failed to load selected screen effect: (null)"));
    // The main file has no "Video" group, so the title's DisplayWidth stays and the mode is not switched.
    EXPECT_FALSE(Called("applyDisplayMode"));
    EXPECT_EQ(g_settings.Video.DisplayWidth, 1024);
}

TEST_F(SwitchTest, BrokenTitleFileKeepsTheRecordAndIsNotOverwrittenAtLoad) {
    std::string game = dir + "/bad.j64";
    WriteText(dir + "/bad.korvcfg", "{not json");
    g_settings.System.StateSlot = 3;
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_TRUE(g_currentConfig->perTitle);
    EXPECT_EQ(g_settings.System.StateSlot, 3);
    EXPECT_EQ(ReadText(dir + "/bad.korvcfg"), "{not json");
    EXPECT_EQ(ReadText(dir + "/bad.korvcfg.bad"), "{not json");
}
