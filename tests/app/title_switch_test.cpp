// What the program's neighbours do when the configuration switches software: netplay and the plug-ins
// leave the title, the script host's modules follow the title, and the VR plug-in gets the title's lens.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "app/title_switch.h"
#include "core/log.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;
using apptest::Wide;

// The fakes record the calls a software switch makes and answer from plain flags; the fixture
// hangs them into g_appNeighbours and then installs the switch reactions. A test writes a title's
// files, renews g_currentConfig, resets the fakes and calls Cfg_SwitchSoftware, then compares what
// was recorded with the expected lists. Notices and log lines gather in globals that outlive a
// fixture, so SetUp clears them.
class CModuleScripts final : public IAppScriptHost {
public:
    bool Exists() override { return exists; }
    void LoadTitleModule(const std::wstring& path) override {
        loads.push_back(path);
        titleModule = true;
    }
    // The marker shares one list with the module paths, so a single comparison shows which kind of
    // load ran, how often and in what order.
    void LoadEnabledModules() override {
        loads.push_back(L"<enabled>");
        titleModule = false;
    }
    bool TitleModuleLoaded() override { return titleModule; }
    bool exists = true;
    bool titleModule = false;
    std::vector<std::wstring> loads;
};

// With settled true, a switch that would load modules is expected to load nothing and to show the
// refusal instead.
class CFakeNetplay final : public IAppNetplay {
public:
    bool SessionSettled() override { return settled; }
    void LeaveTitle() override { ++leaves; }
    bool settled = false;
    int leaves = 0;
};

class CLensPlugins final : public IAppPluginHost {
public:
    void LeaveTitle() override { ++leaves; }
    bool TakesVrLens() override { return vr; }
    // Keeps only whether data came, never the pointer, so the buffer may go away after the call.
    void SetVrLensData(const void* data, u32) override { lens.push_back(data != nullptr ? "set" : "clear"); }
    bool vr = false;
    int leaves = 0;
    std::vector<std::string> lens;
};

std::vector<std::wstring> g_notices;
// A UI that exists and keeps its notices.
class CNoticeUi final : public ICfgUi {
public:
    bool Exists() override { return true; }
    void Notify(const wchar_t* text) override { g_notices.push_back(text); }
};
std::wstring g_userDir;
// A shell whose user-data folder is the test's.
class CUserDirShell final : public ICfgShell {
public:
    // Appends the name directly, so g_userDir must end in a slash, as SetUp makes it.
    std::wstring UserDataPath(const wchar_t* name) override { return g_userDir + name; }
};
CUserDirShell g_userDirShell;
std::vector<std::string> g_logLines;
void KeepLine(s32, const char*, const char* text) { g_logLines.push_back(text); }

class TitleSwitchTest : public CAppTest {
protected:
    void SetUp() override {
        CAppTest::SetUp();
        g_appNeighbours.scripts = &moduleScripts;
        g_appNeighbours.netplay = &netplay;
        g_appNeighbours.plugins = &lensPlugins;
        Cfg_SetScreenEffects(nullptr);
        Cfg_SetBindingRules(nullptr);
        g_userDir = Wide(userData + "/");
        Cfg_SetShell(&g_userDirShell);
        Cfg_SetUi(&noticeUi);
        g_notices.clear();
        g_logLines.clear();
        Log_SetSink(KeepLine);
        // Comes last, when the neighbours, the shell, the UI and the log sink are all in place.
        App_InstallTitleSwitch();
    }
    // noticeUi is a member and dies with the fixture, so the UI pointer has to be withdrawn here
    // or a later test would reach a dead object.
    void TearDown() override {
        Cfg_ClearSwitchReactions();
        Cfg_SetShell(nullptr);
        Cfg_SetUi(nullptr);
        Log_SetSink(nullptr);
        CAppTest::TearDown();
    }
    // A fresh main configuration, as after start-up.
    void FreshConfig() {
        // Nothing an earlier case read from its title file may carry over. Deleting null does
        // nothing, so this also works when no configuration exists.
        delete g_currentConfig;
        g_currentConfig = new CKorvaneConfig();
        g_currentConfig->CreateDocument();
    }
    bool Logged(const std::string& fragment) {
        for (const std::string& line : g_logLines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    CModuleScripts moduleScripts;
    CFakeNetplay netplay;
    CLensPlugins lensPlugins;
    CNoticeUi noticeUi;
};

// Compared whole, colour marks and string key included, so a change to either fails the refused
// cases.
const wchar_t* const kRefusal = L"***(color=[1.0,1.0,0.0])*STR_NET_VM_CONFIG_WARN***(color=default)*";

TEST_F(TitleSwitchTest, ModulesFollowTheTitleUnlessANetplaySessionRuns) {
    struct Case {
        const char* what;
        bool moduleFile, configFile, titleModuleBefore, settled, scriptHost;
        std::vector<std::wstring> loads;  // "<module>" stands for the title's own module
        bool refused;
    };
    // The rows show the precedence: a module file wins over a configuration file; a configuration
    // file alone, or leaving a title that ran its module, brings back the enabled modules; with
    // neither, nothing is loaded.
    const Case cases[] = {
        {"own module", true, false, false, false, true, {L"<module>"}, false},
        {"own module and own file", true, true, false, false, true, {L"<module>"}, false},
        {"own module during netplay", true, false, false, true, true, {}, true},
        {"own file: the enabled modules again", false, true, false, false, true, {L"<enabled>"}, false},
        {"own file during netplay", false, true, false, true, true, {}, true},
        {"leaving a title that ran its own module", false, false, true, false, true, {L"<enabled>"}, false},
        {"no files, no title module", false, false, false, false, true, {}, false},
        {"no script host", true, true, false, false, false, {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stem for each row keeps the files of earlier rows from matching: the first row
        // uses t0.j64 with t0.korvcvm, the second t1.j64.
        const std::string stem = "t" + std::to_string(n++);
        if (c.moduleFile) WriteFile(stem + ".korvcvm", "module");
        if (c.configFile) WriteFile(stem + ".korvcfg", R"({"KorvaneConfig": {}})");
        const std::string game = WriteFile(stem + ".j64", "cart");
        FreshConfig();
        moduleScripts.exists = c.scriptHost;
        // Set by hand, as if the title before had loaded its own module; the fake's loads change
        // this flag, so each row must set it anew.
        moduleScripts.titleModule = c.titleModuleBefore;
        moduleScripts.loads.clear();
        netplay.settled = c.settled;
        g_notices.clear();

        Cfg_SwitchSoftware(Wide(game).c_str());
        std::vector<std::wstring> expected = c.loads;
        // The stem is not known when the table is built, so the marker is replaced in a copy: in
        // the first row it becomes t0.korvcvm in the user-data folder.
        for (std::wstring& e : expected)
            if (e == L"<module>") e = Wide(userData + "/" + stem + ".korvcvm");
        EXPECT_EQ(moduleScripts.loads, expected);
        EXPECT_EQ(g_notices, c.refused ? std::vector<std::wstring>{kRefusal} : std::vector<std::wstring>{});
    }
}

TEST_F(TitleSwitchTest, NetplayAndPluginsLeaveEveryTitle) {
    const std::string game = WriteFile("plain.j64", "cart");
    Cfg_SwitchSoftware(Wide(game).c_str());
    Cfg_SwitchSoftware(nullptr);
    // One departure for the switch to the game and one for the switch to no software.
    EXPECT_EQ(netplay.leaves, 2);
    EXPECT_EQ(lensPlugins.leaves, 2);
}

TEST_F(TitleSwitchTest, TheLensComesFromTheTitleFileAndStaysInsideTheLensFolder) {
    struct Case {
        const char* what;
        const char* file;  // the title's configuration; null: none
        bool vr;
        std::vector<std::string> lens;
        bool refusedName;
    };
    // No row writes a lens file, so "set" is never expected. The doubled backslashes are JSON
    // escapes: the climbing name is read as ..\..\secret.txt.
    const Case cases[] = {
        {"no VR", R"({"KorvaneConfig": {"VRLens": "lens.bin"}})", false, {}, false},
        {"a lens file that does not exist: cleared only", R"({"KorvaneConfig": {"VRLens": "lens.bin"}})", true,
         {"clear"}, false},
        {"no lens named", R"({"KorvaneConfig": {}})", true, {"clear"}, false},
        {"a name climbing out of the folder", R"({"KorvaneConfig": {"VRLens": "..\\..\\secret.txt"}})", true,
         {"clear"}, true},
        {"a name with a drive", R"({"KorvaneConfig": {"VRLens": "C:secret.txt"}})", true, {"clear"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = "vr" + std::to_string(n++);
        WriteFile(stem + ".korvcfg", c.file);
        const std::string game = WriteFile(stem + ".j64", "cart");
        FreshConfig();
        lensPlugins.vr = c.vr;
        lensPlugins.lens.clear();
        g_logLines.clear();
        Cfg_SwitchSoftware(Wide(game).c_str());
        EXPECT_EQ(lensPlugins.lens, c.lens);
        // A missing file and a refused name both give just "clear"; the log line alone tells them
        // apart, so its absence is checked too.
        EXPECT_EQ(Logged("Ignored a VR lens name"), c.refusedName);
    }

    // Back to no software (a reset in place): the lens is left alone.
    lensPlugins.vr = true;
    // The last row left its "clear" in the list; without this the check for an untouched lens
    // would fail.
    lensPlugins.lens.clear();
    Cfg_SwitchSoftware(nullptr);
    EXPECT_FALSE(g_currentConfig->perTitle);
    EXPECT_TRUE(lensPlugins.lens.empty());
}

}  // namespace
