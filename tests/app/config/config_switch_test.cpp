// The per-title switch, driven through a recording fake of the neighbours' hooks.
#include <algorithm>

#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {

// What the neighbours saw, in order, and the answers they give.
struct SFakeWorld {
    std::vector<std::string> calls;
    std::wstring userDir;
    s32 pendingRestart = 0;
    bool scriptHost = true;
    bool perTitleModule = false;
    bool netplay = false;
    bool effectManager = true;
    bool effectLoaded = false;
    bool effectLoadWorks = true;
    bool vrActive = false;
    std::wstring loadedEffect;
    std::vector<std::wstring> modulesLoaded;  // the last list given ("<enabled>" for none)
    std::wstring notification;
    u32 lensBytes = 0xFFFFFFFF;
    s32 restartRequestedBySettings = 0;  // a restart that reading the settings provokes
};
SFakeWorld* g_world = nullptr;

void Call(const std::string& what) { g_world->calls.push_back(what); }

void InstallFake(SFakeWorld& w) {
    g_world = &w;
    SCfgHooks& h = g_cfgHooks;
    h.getUserDataPath = [](const wchar_t* name) { return g_world->userDir + name; };
    h.getPendingRestart = [] { return g_world->pendingRestart; };
    h.setPendingRestart = [](s32 level) {
        Call("restart" + std::to_string(level));
        g_world->pendingRestart = level;
    };
    h.resetTitleRunState = [] { Call("resetRunState"); };
    h.applyDisplayMode = [] { Call("applyDisplayMode"); };
    h.isVrActive = [] { return g_world->vrActive; };
    h.hasScreenEffectManager = [] { return g_world->effectManager; };
    h.loadScreenEffect = [](const wchar_t* name) {
        Call(name != nullptr ? "loadEffect" : "unloadEffect");
        if (!g_world->effectLoadWorks) return false;
        g_world->effectLoaded = name != nullptr;
        g_world->loadedEffect = name != nullptr ? name : L"";
        return true;
    };
    h.isScreenEffectLoaded = [] { return g_world->effectLoaded; };
    h.clearScriptLayers = [] { Call("clearScriptLayers"); };
    h.hasVrLensApi = [] { return true; };
    h.setVrLensData = [](const void* data, u32 size) {
        Call(data == nullptr ? "lensClear" : "lensSet");
        g_world->lensBytes = size;
    };
    h.fftFreeBuffers = [] { Call("fftFree"); };
    h.hasUiManager = [] { return true; };
    h.uiLoadGameImages = [](const wchar_t* path) { Call(path != nullptr ? "gameImages" : "gameImagesNull"); };
    h.uiNotify = [](const wchar_t* text) {
        Call("notify");
        g_world->notification = text;
    };
    h.localise = [](const char*) -> const wchar_t* { return nullptr; };
    h.netClearSerialLinkActive = [] { Call("serialLinkOff"); };
    h.netClearRewindRing = [] { Call("rewindEmpty"); };
    h.netSessionActive = [] { return g_world->netplay; };
    h.hasScriptHost = [] { return g_world->scriptHost; };
    h.vmHasPerTitleModule = [] { return g_world->perTitleModule; };
    h.vmUnloadAllModules = [] { Call("unloadModules"); };
    h.vmLoadEnabledModules = [](const std::vector<std::wstring>* list) {
        Call(list != nullptr ? "loadModule" : "loadEnabled");
        g_world->modulesLoaded = list != nullptr ? *list : std::vector<std::wstring>{L"<enabled>"};
        g_world->perTitleModule = list != nullptr;
    };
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
    // The per-title run state is reset before anything is loaded.
    std::vector<std::string> head(world.calls.begin(), world.calls.begin() + 6);
    EXPECT_EQ(head, (std::vector<std::string>{"resetRunState", "serialLinkOff", "fftFree", "rewindEmpty",
                                              "gameImages", "clearScriptLayers"}));
    EXPECT_TRUE(Called("loadEnabled"));  // a configuration was loaded: the enabled scripts again

    // A menu change goes into the title's file; the main file stays as it was.
    g_settings.System.StateSlot = 6;
    ASSERT_TRUE(g_currentConfig->Save());
    EXPECT_EQ(ReadText(mainPath), mainBefore);

    // A second title without a file of its own: the first one's file is saved, the main one reloaded.
    std::string other = dir + "/other.rom";
    WriteText(other, "cart");
    g_settings.System.StateSlot = 7;
    Cfg_SwitchSoftware(Wide(other).c_str());
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_EQ(g_currentConfig->path, Wide(mainPath));
    EXPECT_EQ(g_settings.System.StateSlot, 1);
    rapidjson::Document doc;
    ParseFile(dir + "/game.korvcfg", doc);
    EXPECT_EQ(doc["KorvaneConfig"]["System"]["StateSlot"].GetInt(), 7);
    EXPECT_EQ(doc["KorvaneConfig"]["RecentFiles"][0].GetString(), std::string("x"));
    EXPECT_EQ(ReadText(mainPath), mainBefore);
}

TEST_F(SwitchTest, ResetInPlaceReturnsToTheMainFileWithoutTheLens) {
    std::string game = dir + "/game.v2.cdi";
    WriteText(dir + "/game.v2.korvcfg", R"({"KorvaneConfig": {"VRLens": "lens.bin"}})");
    korvtest::ScratchDir(std::string("config_switch_ResetInPlaceReturnsToTheMainFileWithoutTheLens/Data"));
    world.vrActive = true;
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_TRUE(g_currentConfig->perTitle);
    EXPECT_TRUE(Called("lensClear"));  // the lens file does not exist: cleared only
    EXPECT_FALSE(Called("lensSet"));
    world.calls.clear();
    Cfg_SwitchSoftware(nullptr);
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_TRUE(Called("gameImagesNull"));
    EXPECT_FALSE(Called("lensClear"));
}

TEST_F(SwitchTest, NoFileAndNoModuleChangesNothing) {
    std::string game = dir + "/plain.j64";
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_FALSE(Called("unloadModules"));
    EXPECT_FALSE(Called("loadEnabled"));
    EXPECT_FALSE(Called("applyDisplayMode"));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SwitchTest, DisplayEffectAndRestartFollowTheTitleFile) {
    std::string game = dir + "/fx.j64";
    WriteText(dir + "/fx.korvcfg", R"({"KorvaneConfig": {"ScreenEffect": "crt.fx",
        "Video": {"DisplayWidth": 1024}}})");
    // Reading the settings provokes a restart request, which the switch must cancel.
    world.effectLoadWorks = true;
    g_cfgHooks.applyDisplayMode = [] {
        Call("applyDisplayMode");
        g_world->pendingRestart = 1;
    };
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

TEST_F(SwitchTest, PerTitleModuleAndNetplayRefusal) {
    std::string game = dir + "/mod.j64";
    WriteText(dir + "/mod.korvcvm", "module");
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_EQ(world.modulesLoaded, std::vector<std::wstring>{Wide(dir + "/mod.korvcvm")});
    EXPECT_FALSE(Called("loadEnabled"));

    // Leaving the title: the host still runs the title's module, so the enabled scripts come back.
    world.calls.clear();
    Cfg_SwitchSoftware(Wide(dir + "/none.j64").c_str());
    EXPECT_EQ(world.modulesLoaded, std::vector<std::wstring>{L"<enabled>"});

    // During a netplay session modules are not changed, and the user is told.
    world.calls.clear();
    world.netplay = true;
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_FALSE(Called("unloadModules"));
    EXPECT_TRUE(Called("notify"));
    EXPECT_EQ(world.notification, L"***(color=[1.0,1.0,0.0])*STR_NET_VM_CONFIG_WARN***(color=default)*");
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

TEST_F(SwitchTest, LensNameMustStayInsideTheLensFolder) {
    std::string game = dir + "/vr.j64";
    WriteText(dir + "/vr.korvcfg", R"({"KorvaneConfig": {"VRLens": "..\\..\\secret.txt"}})");
    world.vrActive = true;
    Cfg_SwitchSoftware(Wide(game).c_str());
    EXPECT_TRUE(Called("lensClear"));
    EXPECT_FALSE(Called("lensSet"));
    EXPECT_TRUE(LogContains("Ignored a VR lens name"));
}
