// The command line: splitting, number forms, option values and the configuration overrides.
#include <string>

#include <gtest/gtest.h>

#include "app/app_options.h"
#include "app/cmdline.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/config/config.h"
#include "app/config/settings.h"

namespace {

// Parsing writes into these globals and leaves options that are not on the line as they were, so a
// test that checks defaults must start here. g_appArgs is not cleared because each split replaces
// it, and g_cmdLineHooks is not touched, so tests that change the hooks restore them on their own.
void Reset() {
    g_cmdOptions = SAppCmdOptions();
    g_appOptions = SAppOptions();
    g_pluginCmdOptions = SPluginCmdOptions();
    g_cfgOverrides.clear();
}

TEST(AppCmdLine, SplitsQuotedAndPlainTokens) {
    // Quotes group only when they open a token, and are then dropped. Inside a plain token they
    // stay, as in -x"y". An empty pair still yields an empty token, and a quote left open runs to
    // the end of the line.
    App_SplitCommandLine(L"  \"C:\\My Games\\blit cook.cof\" -fullspeed\t-x\"y\" \"\" \"open");
    ASSERT_EQ(g_appArgs.size(), 5u);
    EXPECT_EQ(g_appArgs[0], L"C:\\My Games\\blit cook.cof");
    EXPECT_EQ(g_appArgs[1], L"-fullspeed");
    EXPECT_EQ(g_appArgs[2], L"-x\"y\"");
    EXPECT_EQ(g_appArgs[3], L"");
    EXPECT_EQ(g_appArgs[4], L"open");
    // A null line is accepted and also drops the five tokens of the split before it.
    App_SplitCommandLine(nullptr);
    EXPECT_TRUE(g_appArgs.empty());
}

TEST(AppCmdLine, LongTokenIsCut) {
    const std::wstring longToken(5000, L'a');
    App_SplitCommandLine((longToken + L" -fullspeed").c_str());
    ASSERT_EQ(g_appArgs.size(), 2u);
    // The 905 characters beyond the limit are thrown away. They do not become a token of their
    // own, or the count above would be 3 and the option would move.
    EXPECT_EQ(g_appArgs[0].size(), 4095u);
    EXPECT_EQ(g_appArgs[1], L"-fullspeed");
}

TEST(AppCmdLine, NumberForms) {
    const struct {
        const wchar_t* text;
        u32 value;
    } cases[] = {{L"0x280", 640}, {L"0X280", 640}, {L"$280", 640}, {L"640x", 640}, {L"640", 640}, {L"", 0}};
    for (const auto& c : cases) {
        Reset();
        // An empty text goes in as a pair of quotes, so that the option has a value that is empty
        // instead of no value at all. In hex, 280 is 2*256 + 8*16 = 640, and in "640x" the number
        // ends at the x.
        App_SplitCommandLine((std::wstring(L"game.cof -forcewidth ") + (*c.text ? c.text : L"\"\"")).c_str());
        ASSERT_TRUE(App_ParseCommandLine());
        EXPECT_EQ(static_cast<u32>(g_pluginCmdOptions.forceWidth), c.value) << c.text;
    }
}

TEST(AppCmdLine, OptionValues) {
    Reset();
    App_SplitCommandLine(
        L"game.cof -eeprombits 20 -forcerunaddr $802000 -windowx -12 -windowy 40 -uiscale 1.5 -netmax 7 "
        L"-netconnect host.example -netport 6000 -localdata -FULLSPEED -playmovie -playbackexit -forceheight");
    ASSERT_TRUE(App_ParseCommandLine());
    // The 20 asked for is out of range and comes back as 14.
    EXPECT_EQ(g_appOptions.eepromBits, 14u);
    EXPECT_TRUE(g_appOptions.hasForceRunAddr);
    EXPECT_EQ(g_appOptions.forceRunAddr, 0x802000u);
    EXPECT_TRUE(g_cmdOptions.windowPosGiven);
    // A value may begin with a dash: -12 is read as the number for -windowx and not as the next
    // option.
    EXPECT_EQ(g_cmdOptions.windowX, -12);
    EXPECT_EQ(g_cmdOptions.windowY, 40);
    EXPECT_FLOAT_EQ(g_cmdOptions.uiScale, 1.5f);
    EXPECT_EQ(g_cmdOptions.netHost, L"host.example");
    // No option on the line names a mode; giving a host to connect to sets it.
    EXPECT_EQ(g_cmdOptions.netMode, 2);
    EXPECT_EQ(g_cmdOptions.netPort, 6000);
    EXPECT_TRUE(g_appOptions.localData);
    EXPECT_FALSE(g_cmdOptions.fullSpeed);  // other letter case is not an option
    EXPECT_TRUE(g_cmdOptions.playMovie);
    EXPECT_TRUE(g_cmdOptions.playbackExit);
    EXPECT_EQ(g_pluginCmdOptions.forceHeight, 0);  // no value: ignored
    // "-netmax" wins over the configuration read after it.
    g_settings.Network.MaxClientCount = 3;
    App_ApplyCmdOverrides();
    EXPECT_EQ(g_settings.Network.MaxClientCount, 7);
}

TEST(AppCmdLine, DebugPort) {
    // The machine's debug server port: a TCP port number in any number form; anything else keeps the default.
    const struct {
        // 0xAFC8 is 40960 + 3840 + 192 + 8 = 45000. 65535 is the highest port, so 65536 falls back
        // to 0, the same value that text without a number gives.
        const wchar_t* text;
        u32 port;
    } cases[] = {{L"45000", 45000}, {L"0xAFC8", 45000}, {L"65535", 65535}, {L"0", 0}, {L"65536", 0}, {L"port", 0}};
    for (const auto& c : cases) {
        Reset();
        App_SplitCommandLine((std::wstring(L"game.cof -debugport ") + c.text).c_str());
        ASSERT_TRUE(App_ParseCommandLine());
        EXPECT_EQ(g_cmdOptions.debugPort, c.port) << c.text;
    }
}

TEST(AppCmdLine, OnlyAnOptionIsTheSoftwareName) {
    Reset();
    App_SplitCommandLine(L"-fullspeed");
    ASSERT_TRUE(App_ParseCommandLine());
    // The first token is taken as the software name even when it looks like an option, which is
    // why the other tests begin their lines with game.cof.
    EXPECT_FALSE(g_cmdOptions.fullSpeed);
    ASSERT_EQ(g_appArgs.size(), 1u);
}

TEST(AppCmdLine, SetCfgProp) {
    Reset();
    App_SplitCommandLine(L"game.cof -setcfgprop VSync 0 -setcfgpropcat UIScale 2 Video -setcfgprop Last");
    ASSERT_TRUE(App_ParseCommandLine());
    // The third option has a name but no value and adds no entry. -setcfgprop takes two values and
    // leaves the category empty, while -setcfgpropcat takes the category as a third.
    ASSERT_EQ(g_cfgOverrides.size(), 2u);
    EXPECT_EQ(g_cfgOverrides[0].property, "VSync");
    EXPECT_EQ(g_cfgOverrides[0].value, "0");
    EXPECT_EQ(g_cfgOverrides[0].category, "");
    EXPECT_EQ(g_cfgOverrides[1].property, "UIScale");
    EXPECT_EQ(g_cfgOverrides[1].value, "2");
    EXPECT_EQ(g_cfgOverrides[1].category, "Video");
    g_cfgOverrides.clear();
}

TEST(AppCmdLine, SingleInstanceHandOverStopsParsing) {
    Reset();
    const SCmdLineHooks saved = g_cmdLineHooks;
    // Static because the lambda below captures nothing and could not reach an ordinary local.
    static std::wstring handed;
    g_cmdLineHooks.singleInstance = [](const std::wstring& software) {
        handed = software;
        return false;
    };
    App_SplitCommandLine(L"game.cof -singleinst -fullspeed");
    // The hook's false makes the parse itself return false at once, so -fullspeed after it is
    // never read. The software name is already known by then, since the hook receives it.
    EXPECT_FALSE(App_ParseCommandLine());
    EXPECT_EQ(handed, L"game.cof");
    EXPECT_FALSE(g_cmdOptions.fullSpeed);
    g_cmdLineHooks = saved;
}

TEST(AppCmdLine, HrirFileIsHandedToHostAudioWhileParsing) {
    const SCmdLineHooks saved = g_cmdLineHooks;
    static std::vector<std::wstring> handed;
    // A static keeps its content when the tests are repeated in one process, and the counts below
    // need an empty start.
    handed.clear();
    g_cmdLineHooks.loadHrir = [](const wchar_t* path) {
        // Read as the line is parsed: the options after it are not read yet.
        EXPECT_FALSE(g_cmdOptions.fullSpeed);
        handed.push_back(path);
    };
    Reset();
    App_SplitCommandLine(L"game.cof -hrir \"C:\\sets\\my head.hrir\" -fullspeed");
    EXPECT_TRUE(App_ParseCommandLine());
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], L"C:\\sets\\my head.hrir");
    EXPECT_TRUE(g_cmdOptions.fullSpeed);
    // Without its path the option is ignored.
    Reset();
    App_SplitCommandLine(L"game.cof -hrir");
    EXPECT_TRUE(App_ParseCommandLine());
    // The count is still the one from the first line, so the hook was not called with an empty or
    // null path.
    EXPECT_EQ(handed.size(), 1u);
    g_cmdLineHooks = saved;
}

}  // namespace
