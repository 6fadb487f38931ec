// The menu's lists: the handler walking a fake browser, the list kinds' start folders and accept operations
// against a fake program, the content tests, plug-in probing with fixture libraries, the network entries and
// peer lists, and the file browser on drive paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <rapidjson/document.h>

#include "app/paths.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_module.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/platform.h"
#include "tests/common/test_paths.h"
#include "tests/ui/menu/menu_test_support.h"
#include "tests/ui/synthetic_font.h"
#include "ui/menu/browser_handler.h"
#include "ui/menu/browser_lists.h"
#include "ui/menu/menu_handlers.h"
#include "ui/menu/menu_prefs.h"
#include "ui/ui_manager.h"

using namespace menutest;
namespace fs = std::filesystem;

namespace {

// The conversion goes through the configuration's own UTF-8 routine, so a path built here from a
// narrow string can be compared with text the program keeps in its settings. The length is passed
// explicitly.
std::wstring BrowserWide(const std::string& s)
{
    std::wstring w;
    Cfg_Utf8ToWide(s.data(), s.size(), w);
    return w;
}

// Takes the path by value, so the caller's string keeps its slashes. The tests compare whole path
// strings character by character, so "dir/Games" must become "dir\Games" before it is stored as a
// setting or compared with a handler's folder.
std::wstring Native(std::wstring p)
{
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    return p;
}

// A path of the program's form ('\\' separators) for the file-system library of this platform.
fs::path Fs(std::wstring w)
{
#ifndef _WIN32
    // Outside Windows a backslash is an ordinary character in a file name, so without this step
    // "a\b" would name a single file instead of b inside a.
    for (wchar_t& c : w)
        if (c == L'\\') c = L'/';
#endif
    return fs::path(w);
}

// The rows a test hands the handler; Populate records its requests.
class CFakeBrowser : public CKorvaneBrowserInterface {
public:
    // Constructing a std::wstring from a null pointer is undefined, so a null path is recorded as
    // the text "(null)". Populate leaves rows alone: a test that expects a different listing after
    // a request has to replace rows itself, as the ".." and script tests do.
    void Populate(const wchar_t* path, const wchar_t*) override { requests.push_back(path ? path : L"(null)"); }
    s32 Poll() override { return state; }
    // Hands out a reference to rows, so a test that assigns g_fake->rows changes the listing an
    // open handler sees on its next input or frame.
    std::vector<SBrowserEntry>& Entries() override { return rows; }
    std::vector<SBrowserEntry> rows;
    std::vector<std::wstring> requests;
    // Starts as done, so a handler gets its rows at the first Poll and the tests need no waiting
    // loop. The tests of real folder browsers further down do need one.
    s32 state = kBrowseState_Done;
};
// Points at the browser made last and owns nothing; the handler holds the unique_ptr. It is valid
// while that handler's list is open, and opening a second handler's list redirects it to the new
// browser.
CFakeBrowser* g_fake = nullptr;
std::vector<SBrowserEntry> g_fakeRows;

// The default tag of -1 stands for a row without a tag. Tests of plug-in and device lists pass
// one, because their accept operations read the kind bits or the device index from it.
SBrowserEntry Row(const std::wstring& name, s32 kind, s32 tag = -1)
{
    SBrowserEntry e;
    e.name = name;
    e.kind = kind;
    e.tag = tag;
    return e;
}

// The fake program of the menu tests, with the lists' answers.
class CBrowseHost : public CFakeHost {
public:
    std::wstring LoadedSoftwarePath() override { return loadedPath; }
    s32 OpenSoftware(const wchar_t* path) override
    {
        // The path is recorded before the error is returned, so a test can check what was
        // attempted even when openError makes the load fail.
        opened.push_back(path);
        return openError;
    }
    void SetPluginSetting(const char* key, const wchar_t* name) override
    {
        // Copies each wide character into one char, which keeps ASCII names such as the plug-in
        // names used here intact but would mangle others. The result is one string per call, for
        // example "VideoPlugin=Korvane_Video_Software".
        pluginSettings.push_back(std::string(key) + "=" + std::string(name, name + wcslen(name)));
    }
    void RequestRestart(s32 level) override { restarts.push_back(level); }
    void ScreenEffectChosen(const wchar_t* name) override { effects.push_back(name); }
    std::vector<std::wstring> NetPeerLabels() override { return peers; }
    bool NetKickPeer(const std::wstring& label, bool ban) override
    {
        // Ban and kick share one log with a prefix, so a single comparison checks the action, the
        // peer's label and that no other call was made.
        kicks.push_back((ban ? L"ban " : L"kick ") + label);
        return true;
    }
    void RemountDisc() override { Called("RemountDisc"); }
    void ReloadScripts() override { Called("ReloadScripts"); }
    std::vector<std::wstring> PhysicalDriveLabels() override { return drives; }
    s32 SetPhysicalDrive(s32 index) override
    {
        // Returns the index that was in use before the call. A caller can keep it and pass it back
        // when opening the new drive fails, which the device list test checks through driveIndex.
        const s32 previous = driveIndex;
        driveIndex = index;
        return previous;
    }
    void SetSysAudioDevice(s32 index) override { captureIndex = index; }
    std::vector<std::wstring> drives;
    // captureIndex starts at -1, which no device row uses, so a test can tell "never chosen" from
    // a choice of device 0.
    s32 driveIndex = 0, captureIndex = -1;

    std::wstring loadedPath;
    s32 openError = 0;
    std::vector<std::wstring> opened, effects, peers, kicks;
    std::vector<std::string> pluginSettings;
    std::vector<s32> restarts;
};

// Each test gets a new fixture object with its own configuration, strings, menu and fake program.
// Handlers are built separately from the menu tree, so a test can drive one directly without
// navigating to it.
class Browsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings();
        config.CreateDocument();
        // The settings helpers work on the global current configuration, so it is pointed at this
        // fixture's document. TearDown puts the old pointer back before the config member is
        // destroyed, or later tests would use a dead object.
        previousConfig = g_currentConfig;
        g_currentConfig = &config;
        strings = ShippedStrings(&glyphs);
        ui = std::make_unique<CKorvaneUIManager>(strings.get());
        // The flag is set directly instead of calling OpenMenu, so the menu counts as open without
        // running the opening steps. The key path test clears it again because it needs a real
        // opening.
        ui->stateFlags |= kUiState_MenuOpen;
    }
    void TearDown() override { g_currentConfig = previousConfig; }

    // A handler of the type over a fake browser with the given rows, selected in the tree.
    std::unique_ptr<CKorvaneMenuBrowserHandler> Handler(const char* type, std::vector<SBrowserEntry> rows = {})
    {
        rapidjson::Document item;
        const std::string json = std::string("{\"BrowserType\":\"") + type + "\"}";
        item.Parse(json.c_str());
        // The node number 7 has to agree in three places: here, in the tree's selection below and
        // in the node that Frame passes. A handler whose node is not selected closes its list and
        // leaves the input alone.
        auto h = std::make_unique<CKorvaneMenuBrowserHandler>(strings.get(), 7, item);
        // The makeBrowser lambda captures nothing, so the rows reach it through this global. They
        // are read when the list opens, not here: calling Handler again before the first list is
        // opened replaces that list's rows too.
        g_fakeRows = std::move(rows);
        h->makeBrowser = [](CKorvaneMenuBrowserHandler* handler) -> std::unique_ptr<CKorvaneBrowserInterface> {
            auto b = std::make_unique<CFakeBrowser>();
            // The handler's fixed rows come first, then the test's rows, so row numbers shift by
            // the number of fixed rows. For SetCartImage, with one fixed row, the first row passed
            // in has index 1.
            b->rows = handler->fixedEntries;
            b->rows.insert(b->rows.end(), g_fakeRows.begin(), g_fakeRows.end());
            g_fake = b.get();
            return b;
        };
        ui->tree->selection = 7;
        return h;
    }
    bool Press(CKorvaneMenuBrowserHandler& h, u32 pressed, u32 held = 0)
    {
        // A key pressed in this frame is also reported as held, as real input would be. The held
        // argument adds modifiers such as Accelerate that are down without being newly pressed.
        return h.HandleInput(ui.get(), nullptr, held | pressed, pressed);
    }
    // Runs the handler's frame (cursor placement) without drawing.
    void Frame(CKorvaneMenuBrowserHandler& h)
    {
        // The cursor moves to the current value or to the folder just left during Update, not
        // during input. A test therefore has to call Frame after opening or refilling a list
        // before it checks the cursor; the draw items collected here are thrown away.
        std::vector<CKorvaneUIManager::SDrawItem> items;
        SKorvMenuNode node;
        node.index = 7;
        SKorvMenuDrawPass pass;
        pass.ui = ui.get();
        pass.strings = strings.get();
        pass.node = &node;
        h.Update(&items, &pass);
    }
    std::wstring Text(const wchar_t* key) { return strings->GetString(key, true); }
    std::wstring Setting(const char* key) { return Browse_CurrentStringSetting(key); }
    void Set(const char* key, const std::wstring& v) { Cfg_SetString(config.document, key, v.c_str()); }

    // The order of these members matters, since they are destroyed in reverse: the menu goes
    // before the strings it was built with, and the strings before the glyphs they were given.
    synthetic_font::CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> strings;
    std::unique_ptr<CKorvaneUIManager> ui;
    CKorvaneConfig config;
    CKorvaneConfig* previousConfig = nullptr;
    CBrowseHost host;
    // Declared after host because it takes its address. It is constructed once host exists and
    // destroyed while host is still alive.
    CHostScope scope{&host};
};

// Returns n rows in total, the ".." row included: Files(11) gives ".." and f1 to f10. Nothing is
// created on disk, since the fake browser hands the rows out as they are.
std::vector<SBrowserEntry> Files(int n)
{
    std::vector<SBrowserEntry> rows = {Row(L"..", kBrowserEntry_Directory)};
    for (int i = 1; i < n; ++i) rows.push_back(Row(L"D:\\f" + std::to_wstring(i) + L".j64", kBrowserEntry_File));
    return rows;
}

}  // namespace

TEST_F(Browsers, EveryBrowserTypeOfTheMenuDefinitionGetsItsOperations)
{
    int browsers = 0;
    for (SKorvMenuNode& n : ui->tree->nodes) {
        auto* h = dynamic_cast<CKorvaneMenuBrowserHandler*>(n.handler.get());
        // Nodes of other item types are skipped, but a file browser node without the browser
        // handler fails the assertion, so the menu definition and the handler types cannot drift
        // apart unnoticed.
        if (n.itemType != kMenuItem_FileBrowser) continue;
        ASSERT_NE(h, nullptr) << n.index;
        EXPECT_NE(h->startDir, nullptr) << n.index;
        EXPECT_NE(h->accept, nullptr) << n.index;
        EXPECT_NE(h->browserKind, EBrowserKind::None) << n.index;
        ++browsers;
    }
    // The exact count keeps the loop from passing with nothing checked, for example when the menu
    // definition fails to load. It has to change together with the number of file browser items in
    // the menu.
    EXPECT_EQ(browsers, 24);

    CLogCapture log;
    rapidjson::Document item;
    item.Parse("{\"BrowserType\":\"Nope\"}");
    // An unknown type still yields a constructed handler, with no operations set. Accept must then
    // be refused rather than call a missing function, and the log line names the type so that a
    // typing error in the menu definition can be found.
    CKorvaneMenuBrowserHandler unknown(strings.get(), 1, item);
    EXPECT_EQ(log.Count("Unknown BrowserType: Nope"), 1u);
    EXPECT_EQ(unknown.startDir, nullptr);
    EXPECT_FALSE(unknown.HandleInput(ui.get(), nullptr, kMenuInput_Accept, kMenuInput_Accept));
}

TEST_F(Browsers, HandlerWalksRowsWrapsAndBacksOutToTheFirstRowThenCloses)
{
    auto h = Handler("SetCartImage", Files(11));  // one fixed row + 11 = 12 rows
    EXPECT_FALSE(Press(*h, kMenuInput_Down));      // closed: nothing consumed but Accept
    ASSERT_TRUE(Press(*h, kMenuInput_Accept));
    ASSERT_TRUE(h->open);
    EXPECT_TRUE(h->IsActive());
    Frame(*h);
    EXPECT_EQ(h->cursor, 1);  // no current value: the first row after the fixed row

    // The 12 rows have indices 0 to 11, so a step down from 11 gives 12, which wraps to 0. Going
    // up by ten from 3 gives -7, and adding 12 makes 5, so the fast step wraps by the row count
    // instead of stopping at the first row.
    h->cursor = 11;
    Press(*h, kMenuInput_Down);
    EXPECT_EQ(h->cursor, 0) << "Down on the last row wraps to the first";
    h->cursor = 3;
    Press(*h, kMenuInput_Up, kMenuInput_Accelerate);
    EXPECT_EQ(h->cursor, 5) << "Up by ten from row 3 of 12";

    // Back has two stages. From row 7 it returns to the start row, here 1 because row 0 is the
    // fixed row; pressed again on that row it closes the list and releases the browser.
    h->cursor = 7;
    EXPECT_TRUE(Press(*h, kMenuInput_Back));
    EXPECT_EQ(h->cursor, 1);
    EXPECT_TRUE(h->open);
    EXPECT_TRUE(Press(*h, kMenuInput_Back));
    EXPECT_FALSE(h->open);
    EXPECT_EQ(h->browser, nullptr);

    // Another node selected: the list closes and the input is left to the tree.
    Press(*h, kMenuInput_Accept);
    ui->tree->selection = 3;
    // Down returns false here although the list was open, so the tree can act on the same key
    // press. The handler notices the changed selection when it next gets input.
    EXPECT_FALSE(Press(*h, kMenuInput_Down));
    EXPECT_FALSE(h->open);
}

TEST_F(Browsers, DotDotListsTheParentAndLandsOnTheFolderLeft)
{
    const std::string dir = korvtest::ScratchDir("browse_parent");
    fs::create_directories(dir + "/Games/Jag");
    const std::wstring games = Native(BrowserWide(dir + "/Games")), jag = games + L"\\Jag";
    // The folder has to exist for the list to start in it: a ROMPath that names a missing folder
    // falls back to another start folder, as the start folder test shows.
    Set("ROMPath", jag);
    auto h = Handler("LoadCartROM", {Row(L"..", kBrowserEntry_Directory)});
    Press(*h, kMenuInput_Accept);
    EXPECT_EQ(h->curDir, jag);
    Frame(*h);
    ASSERT_EQ(h->cursor, 0);
    // The parent's rows are put in place before Accept, because the fake's Populate does not list
    // anything. Row 0 is ".." both before and after the swap, so the key press still acts on the
    // parent row, and the folder just left now sits at index 2.
    g_fake->rows = {Row(L"..", kBrowserEntry_Directory), Row(games + L"\\Another", kBrowserEntry_Directory),
                    Row(jag, kBrowserEntry_Directory), Row(games + L"\\x.j64", kBrowserEntry_File)};
    Press(*h, kMenuInput_Accept);
    EXPECT_EQ(h->curDir, games);
    EXPECT_EQ(g_fake->requests.back(), games);
    Frame(*h);
    EXPECT_EQ(h->cursor, 2) << "the cursor lands on the folder that was left";

    // With a fixed row the directory search stops at it: the cursor lands on "..".
    auto fixed = Handler("SetCartImage");
    Set("SetCart", jag + L"\\a.j64");
    fs::create_directories(dir + "/Games/Jag");
    Press(*fixed, kMenuInput_Accept);
    Frame(*fixed);
    // Index 0 is the fixed row, 1 is ".." and 2 is the folder being left. Without a fixed row the
    // cursor would follow the folder, to index 2 here; with one it stays at 1.
    g_fake->rows = {fixed->fixedEntries[0], Row(L"..", kBrowserEntry_Directory), Row(jag, kBrowserEntry_Directory)};
    fixed->cursor = 1;
    Press(*fixed, kMenuInput_Accept);
    Frame(*fixed);
    EXPECT_EQ(fixed->cursor, 1);
}

TEST_F(Browsers, LoadCartRomStoresItsFolderOnlyWhenTheLoadSucceeds)
{
    const std::string dir = korvtest::ScratchDir("browse_load");
    const std::wstring roms = Native(BrowserWide(dir));
    Set("ROMPath", roms);
    // The loaded software, not a setting, decides where this list puts its cursor: b.j64 is at
    // index 2, after ".." and a.j64.
    host.loadedPath = roms + L"\\b.j64";
    auto h = Handler("LoadCartROM", {Row(L"..", kBrowserEntry_Directory), Row(roms + L"\\a.j64", kBrowserEntry_File),
                                     Row(roms + L"\\b.j64", kBrowserEntry_File),
                                     Row(roms + L"\\***(bad).j64", kBrowserEntry_File)});
    Press(*h, kMenuInput_Accept);
    Frame(*h);
    EXPECT_EQ(h->cursor, 2) << "the list lands on the loaded software";

    // ROMPath is changed to an unrelated folder while the list is open. Were it still the listed
    // folder, a store after a failed load would go unseen; this way a failure must leave
    // "D:\Elsewhere" and a success must replace it with the listed folder.
    Set("ROMPath", L"D:\\Elsewhere");
    host.openError = 1;
    h->cursor = 3;
    Press(*h, kMenuInput_Accept);
    EXPECT_TRUE(h->open) << "a failed load keeps the list";
    EXPECT_EQ(Setting("ROMPath"), L"D:\\Elsewhere");
    ASSERT_FALSE(ui->notifications.empty());
    const std::wstring notice = ui->notifications.back().text;
    EXPECT_EQ(notice.find(L"***("), std::wstring::npos) << "the path is defused in the notice";
    EXPECT_NE(notice.find(Text(L"STR_BADROM1")), std::wstring::npos);
    // The return value of OpenSoftware selects the notice: 1 gives the bad ROM text and 3 the text
    // about the missing BIOS. The cursor is still on row 3, since the failed load kept the list as
    // it was.
    host.openError = 3;
    Press(*h, kMenuInput_Accept);
    EXPECT_NE(ui->notifications.back().text.find(Text(L"STR_AUDIO_CD_NO_BIOS")), std::wstring::npos);

    host.openError = 0;
    h->cursor = 1;
    Press(*h, kMenuInput_Accept);
    EXPECT_FALSE(h->open);
    EXPECT_EQ(Setting("ROMPath"), roms);
    EXPECT_EQ(host.opened.back(), roms + L"\\a.j64");
    EXPECT_TRUE(ui->stateFlags & kUiState_Closing) << "the menu closes after a load";
}

TEST_F(Browsers, StartFolders)
{
    const std::wstring exeDir = File_GetExeDir();
    const std::wstring romDir = Native(exeDir + L"ROM");
    const std::string scratch = korvtest::ScratchDir("browse_start");
    const std::wstring media = Native(BrowserWide(scratch));
    const std::wstring loadedDir = Native(BrowserWide(korvtest::ScratchDir("browse_start_loaded")));
    // Some start folders end in a separator and others do not, so both sides are stripped before
    // they are compared. The test is about which folder is chosen, not how it is spelled.
    auto strip = [](std::wstring s) {
        while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
        return s;
    };
    struct Case {
        const char* what;
        bool romFolder;
        std::wstring romPath, setCart, bootRom, loaded;
        // A plain function pointer, so the lambdas in the table must not capture anything. They
        // are called after the settings of their case have been stored, not while the table is
        // being built.
        std::wstring (*start)();
        std::wstring expected;
    };
    // The ROM folder lies beside the test executable and would survive an earlier, aborted run. It
    // is removed first so that the round without it really has none, and again at the end so that
    // other tests start without it.
    fs::remove_all(Fs(romDir));
    // The order matters: the folder made in the second round is not removed until after the loop.
    // The expected fallback moves with it, from the executable's folder to the ROM folder.
    for (bool withRomFolder : {false, true}) {
        if (withRomFolder) fs::create_directories(Fs(romDir));
        const std::wstring fallback = strip(withRomFolder ? romDir : exeDir);
        const Case cases[] = {
            {"ROMPath names a folder", withRomFolder, media, L"", L"", L"", [] { return Browse_RomStartDir(nullptr); },
             media},
            {"ROMPath missing", withRomFolder, media + L"\\gone", L"", L"", L"",
             [] { return Browse_RomStartDir(nullptr); }, fallback},
            {"cart folder", withRomFolder, L"", media + L"\\x.j64", L"", L"",
             [] { return Browse_MediaStartDir("SetCart", true); }, media + L"\\"},
            {"no cart, loaded software", withRomFolder, L"", L"", L"", loadedDir + L"\\game.j64",
             [] { return Browse_MediaStartDir("SetCart", true); }, loadedDir + L"\\"},
            {"no cart, nothing loaded", withRomFolder, L"", L"", L"", L"",
             [] { return Browse_MediaStartDir("SetCart", true); }, fallback},
            {"boot ROM ignores the loaded software", withRomFolder, L"", L"", L"", loadedDir + L"\\game.j64",
             [] { return Browse_MediaStartDir("BootROM", false); }, fallback},
        };
        for (const Case& c : cases) {
            // All four inputs are set for each case, empty ones included, so that nothing from the
            // case before can decide the start folder. The cases show the order: the configured
            // path first, then the loaded software where the list allows it, then the fallback.
            Set("ROMPath", c.romPath);
            Set("SetCart", c.setCart);
            Set("BootROM", c.bootRom);
            host.loadedPath = c.loaded;
            EXPECT_EQ(strip(c.start()), strip(c.expected)) << c.what << (withRomFolder ? " (ROM folder)" : "");
        }
    }
    fs::remove_all(Fs(romDir));
}

TEST_F(Browsers, ChoicesThatAreAlreadyConfiguredChangeNothing)
{
    // Each row: the list kind, the configured value, the accepted row, and what the program must be asked.
    Set("StringsPath", L"strings_en.txt");
    Set("ScreenEffect", L"Glow.sstack");
    Set("VRLens", L"Lens.vrlens");
    struct Case {
        const char* type;
        SBrowserEntry row;
        int restarts, effects;
        const char* setting;
        std::wstring stored;
    };
    // The rows build on each other, because an accepted choice stays stored. For the screen
    // effect, Glow matches the setting and does nothing, Scan replaces it, and the clear row then
    // empties it, which the program is told about as well. Reordering the rows changes the
    // expected counts.
    const Case cases[] = {
        {"Strings", Row(L"strings_en.txt", 0), 0, 0, "StringsPath", L"strings_en.txt"},
        {"Strings", Row(L"strings_de.txt", 0), 1, 0, "StringsPath", L"strings_de.txt"},
        {"ScreenFX", Row(L"Glow.sstack", 0), 0, 0, "ScreenEffect", L"Glow.sstack"},
        {"ScreenFX", Row(L"Scan.sstack", 0), 0, 1, "ScreenEffect", L"Scan.sstack"},
        {"ScreenFX", Row(Text(L"STR_CLEARSEL"), kBrowserEntry_Command), 0, 1, "ScreenEffect", L""},
        {"VRLens", Row(L"Lens.vrlens", 0), 0, 0, "VRLens", L"Lens.vrlens"},
        {"VRLens", Row(L"Other.vrlens", 0), 0, 0, "VRLens", L"Other.vrlens"},
    };
    for (const Case& c : cases) {
        host.restarts.clear();
        host.effects.clear();
        auto h = Handler(c.type);
        EXPECT_TRUE(h->accept(ui.get(), &h->curDir, &c.row)) << c.type;
        EXPECT_EQ(static_cast<int>(host.restarts.size()), c.restarts) << c.type;
        // A new strings file asks for a restart of level 2. The check is guarded because restarts
        // is empty in the other cases.
        if (c.restarts) EXPECT_EQ(host.restarts[0], 2);
        EXPECT_EQ(static_cast<int>(host.effects.size()), c.effects) << c.type;
        EXPECT_EQ(Setting(c.setting), c.stored) << c.type;
    }
    // Plug-in rows go to the program's plug-in setting under each key of the row's kinds.
    auto video = Handler("VideoPlugin");
    SBrowserEntry row = Row(L"Korvane_Video_Software", 0, 1);
    video->accept(ui.get(), &video->curDir, &row);
    // The tag is a bit mask of plug-in kinds, and two bits are set, so one accept writes two
    // settings: bit 2 the audio key and bit 0x20 the VR key. With the earlier tag of 1 that makes
    // three entries, in this order.
    row.tag = 2 | 0x20;
    video->accept(ui.get(), &video->curDir, &row);
    EXPECT_EQ(host.pluginSettings, (std::vector<std::string>{"VideoPlugin=Korvane_Video_Software",
                                                             "AudioPlugin=Korvane_Video_Software",
                                                             "VRPlugin=Korvane_Video_Software"}));
}

TEST_F(Browsers, MediaSettingsClearStoreAndIgnoreVanishedFiles)
{
    const std::string dir = korvtest::ScratchDir("browse_media");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/boot.rom", "x"));
    const std::wstring boot = Native(BrowserWide(dir + "/boot.rom"));
    auto h = Handler("SetBootROM");
    // Only boot.rom was written, so the ".gone" row stands for a file deleted between listing and
    // choosing. Accept still returns true for it; the unchanged setting is what shows that it was
    // ignored.
    const SBrowserEntry file = Row(boot, 0), gone = Row(boot + L".gone", 0), clear = h->fixedEntries[0];
    EXPECT_EQ(h->valueText(strings.get()), Text(L"STR_UNSET"));
    h->accept(ui.get(), &h->curDir, &file);
    EXPECT_EQ(Setting("BootROM"), boot);
    EXPECT_EQ(h->valueText(strings.get()), Text(L"STR_SET"));
    EXPECT_TRUE(h->accept(ui.get(), &h->curDir, &gone));
    EXPECT_EQ(Setting("BootROM"), boot) << "a vanished file changes nothing";
    h->accept(ui.get(), &h->curDir, &clear);
    EXPECT_EQ(Setting("BootROM"), L"");
    EXPECT_EQ(h->valueText(strings.get()), Text(L"STR_UNSET"));

    auto disc = Handler("SetDiscImage");
    disc->accept(ui.get(), &disc->curDir, &file);
    // The count of one shows that storing a disc image also asks the program to mount the disc
    // again, once per choice.
    EXPECT_EQ(host.Calls("RemountDisc"), 1);
}

TEST(BrowserContent, TestsOfStringsEffectsAndLenses)
{
    // Resizing pads a short text with spaces and cuts a long one. Both happen in the table: the
    // effect text is filled up to 63 bytes, and a key placed too far right loses its end.
    auto bytes = [](std::string s, size_t size) {
        s.resize(size, ' ');
        return s;
    };
    const std::string effect = "{ \"SornPostStack\": {} }";
    // The length is given because the data contains zero bytes; a string built from a C string
    // would stop at the first one. The wrong lens below differs in byte 4 alone, so it fails on
    // the second word although the first still matches.
    std::string lens(16, '\0');
    const u8 words[8] = {0x74, 0x94, 0x53, 0x00, 0x10, 0x10, 0x00, 0x00};
    std::memcpy(&lens[0], words, 8);
    std::string wrongLens = lens;
    wrongLens[4] = 0x11;  // 4113
    struct Case {
        const char* what;
        bool (*test)(const u8*, u64, u64);
        std::string head;
        u64 size;
        bool taken;
    };
    // head holds the bytes the test may read and size is the length of the whole file, so the two
    // can differ: the same 63 bytes pass as an effect at size 64 and fail at 63. With the quote at
    // 49 the 13 letters of the key fill bytes 50 to 62, the last ones present; with the quote at
    // 50 they would need byte 63.
    const Case cases[] = {
        {"strings with BOM", Browse_IsStringsFile, "\xFF\xFE", 40, true},
        {"strings of 2 bytes", Browse_IsStringsFile, "\xFF\xFE", 2, false},
        {"strings without BOM", Browse_IsStringsFile, "ab", 40, false},
        {"strings big-endian", Browse_IsStringsFile, "\xFE\xFF", 40, false},
        {"effect of 64 bytes", Browse_IsScreenEffectFile, bytes(effect, 63), 64, true},
        {"effect of 63 bytes", Browse_IsScreenEffectFile, bytes(effect, 63), 63, false},
        {"effect, other root key", Browse_IsScreenEffectFile, bytes("{ \"Other\": \"SornPostStack\" }", 63), 64, false},
        {"effect, quote past 51", Browse_IsScreenEffectFile, bytes(std::string(51, ' ') + "\"SornPostStack\"", 63), 64,
         false},
        {"effect, quote at 49", Browse_IsScreenEffectFile, bytes(std::string(49, ' ') + "\"SornPostStack\"", 63), 64,
         true},
        // Its key would end past the 63 bytes read: never compared beyond them.
        {"effect, quote at 50", Browse_IsScreenEffectFile, bytes(std::string(50, ' ') + "\"SornPostStack\"", 63), 64,
         false},
        {"lens", Browse_IsLensFile, lens, 16, true},
        {"lens, second word 4113", Browse_IsLensFile, wrongLens, 16, false},
        {"lens of 15 bytes", Browse_IsLensFile, lens, 15, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(reinterpret_cast<const u8*>(c.head.data()), c.head.size(), c.size), c.taken) << c.what;
}

TEST_F(Browsers, FolderListsTestEachFileUnderTheProgramDirectory)
{
    const std::wstring lenses = Native(std::wstring(File_GetExeDir()) + L"Data/Lenses");
    fs::create_directories(Fs(lenses));
    // Both files begin with the same eight bytes. The short one is cut to 12 of 16 bytes, so its
    // length alone must keep it out of the list.
    std::string good(16, '\0');
    const u8 words[8] = {0x74, 0x94, 0x53, 0x00, 0x10, 0x10, 0x00, 0x00};
    std::memcpy(&good[0], words, 8);
    const std::string base = Fs(lenses).string();
    ASSERT_TRUE(korvtest::WriteFileBytes(base + "/zz_test_good.vrlens", good));
    ASSERT_TRUE(korvtest::WriteFileBytes(base + "/zz_test_short.vrlens", good.substr(0, 12)));
    std::vector<SBrowserEntry> fixed = {Row(L"clear", kBrowserEntry_Command)};
    CKorvaneVRLensBrowser browser(fixed);
    browser.Populate(nullptr, nullptr);
    s32 state = browser.Poll();
    // The folder is listed in the background, so the test polls for up to 400 times 5 ms, about
    // two seconds. The assertion after the loop separates a listing that never finished from one
    // with wrong rows.
    for (int i = 0; i < 400 && state != kBrowseState_Done; ++i) {
        Plat_SleepMs(5);
        state = browser.Poll();
    }
    ASSERT_EQ(state, kBrowseState_Done);
    std::vector<std::wstring> names;
    // The lens folder may hold other files, so the test looks for its own two names instead of
    // comparing the whole list. The names are bare file names without the folder, unlike the rows
    // of the recent files list.
    for (const SBrowserEntry& e : browser.Entries()) names.push_back(e.name);
    EXPECT_EQ(names.front(), L"clear");
    EXPECT_NE(std::find(names.begin(), names.end(), L"zz_test_good.vrlens"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), L"zz_test_short.vrlens"), names.end());
    fs::remove(base + "/zz_test_good.vrlens");
    fs::remove(base + "/zz_test_short.vrlens");
}

TEST_F(Browsers, RecentFilesNewestFirstAndOnlyThoseThatExist)
{
    const std::string dir = korvtest::ScratchDir("browse_recent");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/A.j64", "x"));
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/C.j64", "x"));
    const std::wstring a = Native(BrowserWide(dir + "/A.j64")), b = Native(BrowserWide(dir + "/B.j64")), c = Native(BrowserWide(dir + "/C.j64"));
    // The setting keeps the oldest file first, and B.j64 is never written. The list must therefore
    // read: the clear row, C, A. Each row holds the full path, and nameOffset marks where the file
    // name starts in it.
    g_settings.RecentFiles = {a, b, c};
    std::vector<SBrowserEntry> fixed = {Row(Text(L"STR_CLEARHIS"), kBrowserEntry_Command)};
    CKorvaneHistoryBrowser history(fixed);
    history.Populate(nullptr, nullptr);
    ASSERT_EQ(history.Entries().size(), 3u);
    EXPECT_EQ(history.Entries()[1].name, c);
    EXPECT_EQ(history.Entries()[1].name.substr(size_t(history.Entries()[1].nameOffset)), L"C.j64");
    EXPECT_EQ(history.Entries()[2].name, a);

    auto h = Handler("RecentFiles");
    // Row 0 is the clear command. It empties the history and must not be taken for a path to load,
    // hence the check that nothing was opened.
    EXPECT_TRUE(h->accept(ui.get(), &h->curDir, &history.Entries()[0]));
    EXPECT_TRUE(g_settings.RecentFiles.empty());
    EXPECT_TRUE(host.opened.empty());
}

TEST_F(Browsers, ScriptsToggleAndTheRefreshedListLandsOnTheSameScript)
{
    g_settings.ScriptsEnabled = {L"alpha", L"beta"};
    // The star is rebuilt from the enabled set and not carried over: "alpha" is enabled and gains
    // it, while "* gamma" is not enabled and loses it. This is how a row's text is corrected after
    // a toggle.
    EXPECT_EQ(Browse_MarkEnabledScript(Browse_EnabledScriptSet(), L"alpha"), L"* alpha");
    EXPECT_EQ(Browse_MarkEnabledScript(Browse_EnabledScriptSet(), L"* gamma"), L"gamma");

    auto h = Handler("Scripts", {Row(L"* alpha", 0), Row(L"* beta", 0), Row(L"gamma", 0)});
    Press(*h, kMenuInput_Accept);
    Frame(*h);
    h->cursor = 0;
    Press(*h, kMenuInput_Accept);  // no game loaded: at once
    EXPECT_EQ(g_settings.ScriptsEnabled, (std::vector<std::wstring>{L"beta"}));
    EXPECT_NE(ui->notifications.back().text.find(Text(L"STR_SCRIPT_DISABLED") + L" alpha"), std::wstring::npos);
    EXPECT_TRUE(h->open) << "the script list stays open";
    // Replaced before Frame because the fake does not list anything by itself. The first Frame
    // reloads the scripts and makes the second request, the first having come from opening the
    // list; the next Frame places the cursor. The match has to ignore the star, since "* alpha" is
    // now "alpha".
    g_fake->rows = {Row(L"alpha", 0), Row(L"* beta", 0), Row(L"gamma", 0)};
    Frame(*h);  // the refresh: scripts reloaded, the list asked again
    EXPECT_EQ(host.Calls("ReloadScripts"), 1);
    EXPECT_EQ(g_fake->requests.size(), 2u);
    Frame(*h);
    EXPECT_EQ(h->cursor, 0) << "lands on the same script, now without the star";

    // With a game loaded the toggle asks first; Back changes nothing.
    host.loaded = true;
    h->cursor = 2;
    Press(*h, kMenuInput_Accept);
    ASSERT_TRUE(ui->stateFlags & kUiState_PromptOpen);
    // Calls the prompt's input function directly with Back. Had the toggle been applied before the
    // answer, gamma would already be in the enabled list next to beta.
    ui->promptInput(ui.get(), kMenuInput_Back, kMenuInput_Back, ui->promptUser);
    EXPECT_EQ(g_settings.ScriptsEnabled, (std::vector<std::wstring>{L"beta"}));
}

TEST_F(Browsers, NetworkEntriesAndPeerLists)
{
    // 31 characters is the longest name that is kept, so it must come back unchanged, while three
    // more are dropped from the end.
    std::wstring name(31, L'n');
    Menu_SetNetName(name.c_str(), ui.get(), nullptr);
    wchar_t out[kMenuValueTextUnits];
    Menu_GetNetName(out, strings.get());
    EXPECT_EQ(std::wstring(out), name);
    Menu_SetNetName((name + L"xyz").c_str(), ui.get(), nullptr);
    Menu_GetNetName(out, strings.get());
    EXPECT_EQ(std::wstring(out), name) << "a longer name is cut to 31 characters";
    Menu_SetNetPassword(L"abc", ui.get(), nullptr);
    Menu_GetNetPassword(out, strings.get());
    // The menu shows one star per character, so the length is visible but the text is not. An
    // empty password gives an empty string rather than a placeholder.
    EXPECT_EQ(std::wstring(out), L"***");
    Menu_SetNetPassword(L"", ui.get(), nullptr);
    Menu_GetNetPassword(out, strings.get());
    EXPECT_EQ(std::wstring(out), L"");

    // The password entered through the menu is written protected and read back whole.
    Menu_SetNetPassword(L"s3cretPass", ui.get(), nullptr);
    const std::string file = korvtest::ScratchDir("browse_password") + "/net.korvcfg";
    config.path = BrowserWide(file);
    ASSERT_TRUE(config.Save());
    std::string stored;
    ASSERT_TRUE(korvtest::ReadFileBytes(file, stored));
    EXPECT_EQ(stored.find("s3cretPass"), std::string::npos);
    // The second form to rule out: if the wide characters were written as raw bytes, the JSON text
    // would hold each letter followed by an escaped zero, and a search for the plain word alone
    // would miss it.
    EXPECT_EQ(stored.find("s\\u0000"), std::string::npos);
    // Emptied in memory first, so the value compared below can only have come from the file. Load
    // reads the document, and ReadSettings then copies it into the settings.
    g_settings.Network.Password[0] = 0;
    config.Load(BrowserWide(file).c_str(), false);
    config.ReadSettings(false);
    EXPECT_EQ(std::wstring(g_settings.Network.Password), L"s3cretPass");

    // The network menu's text items open the entry with the stored name, never with the password.
    Menu_SetNetPassword(L"secret", ui.get(), nullptr);
    int entries = 0;
    for (SKorvMenuNode& n : ui->tree->nodes) {
        auto* t = dynamic_cast<CKorvaneMenuTextEntryHandler*>(n.handler.get());
        if (!t || !t->beginEntry) continue;
        ++entries;
        t->beginEntry(ui.get(), t->onDone);
        EXPECT_EQ(std::wstring(ui->entryText).find(L"secret"), std::wstring::npos);
        // The entry is closed before the next item opens its own, so each check sees the text of
        // that item and not what the previous one left.
        ui->CloseTextEntry();
    }
    EXPECT_EQ(entries, 3);

    // The peer lists: a placeholder while nobody is connected, which kick and ban ignore.
    CKorvaneNetClientBrowser peers(ui.get());
    host.netActive = host.netHosting = true;
    peers.Populate(nullptr, nullptr);
    ASSERT_EQ(peers.Entries().size(), 1u);
    EXPECT_EQ(peers.Entries()[0].name, Text(L"STR_NET_CONSTAT_SV_NOCL"));
    EXPECT_TRUE(Menu_KickClient(ui.get(), nullptr, &peers.Entries()[0]));
    host.peers = {L"0 - Ann", L"1 - Bob"};
    peers.Populate(nullptr, nullptr);
    ASSERT_EQ(peers.Entries().size(), 2u);
    // The second peer's tag is 0 as well, so the tag is not the peer's position. Ban finds the
    // peer by the row's text, which is why the expected call carries the whole label "1 - Bob".
    EXPECT_EQ(peers.Entries()[1].tag, 0);
    EXPECT_TRUE(Menu_BanClient(ui.get(), nullptr, &peers.Entries()[1]));
    host.netHosting = false;
    EXPECT_TRUE(Menu_KickClient(ui.get(), nullptr, &peers.Entries()[0])) << "not hosting: nothing happens";
    // The single entry also covers the two kicks: neither the placeholder row nor the attempt
    // while not hosting reached the program, although both returned true.
    EXPECT_EQ(host.kicks, (std::vector<std::wstring>{L"ban 1 - Bob"}));
}

TEST(PluginProbe, RunningPluginIsNeverStartedOrStoppedAgainAndKindsAreChecked)
{
    ResetSettings();
    const std::wstring folder = Native(std::wstring(File_GetExeDir()) + L"TestPlugins\\");
    const std::wstring ext = L".dll";  // the plug-in file name on every platform
    auto path = [&](const wchar_t* name) { return folder + name + ext; };
    // Skipping leaves the test function at once, so it is done before the global loader is
    // replaced.
    if (!File_Exists(path(L"Korvane_Test_Counted").c_str())) GTEST_SKIP() << "fixture plug-ins not built here";

    CKorvanePluginLoader* previous = g_pluginLoader;
    CKorvanePluginLoader loader;
    loader.folder = L"TestPlugins";
    g_pluginLoader = &loader;
    SLoadedPlugin* running = loader.Load(L"Korvane_Test_Counted", kPluginKind_Video);
    ASSERT_NE(running, nullptr);
    // Matches the function table the test plug-in exports, pointer by pointer. The members are
    // called through raw pointers, so their order and signatures must stay the same as in the
    // plug-in.
    struct STable {
        bool (*Init)();
        s32 (*InitCount)();
        s32 (*ShutdownCount)();
    };
    // The counters live inside the loaded plug-in. That is why they show whether a probe of the
    // same file started or stopped the running instance: both must stay as they were after the
    // first load.
    auto table = static_cast<const STable*>(running->record.GetExtension("KorvFixture", 0));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->InitCount(), 1);

    u32 kind = 0;
    EXPECT_TRUE(Browse_ProbePlugin(path(L"Korvane_Test_Counted").c_str(), 1, false, &kind));
    EXPECT_EQ(kind, 1u);
    EXPECT_FALSE(Browse_ProbePlugin(path(L"Korvane_Test_Counted").c_str(), 2, false, &kind)) << "another kind";
    EXPECT_EQ(table->InitCount(), 1) << "the running plug-in is not started again";
    EXPECT_EQ(table->ShutdownCount(), 0) << "the running plug-in keeps running";

    // Version 4 is loaded, refused and unloaded; a developer-only video plug-in only in developer mode.
    EXPECT_FALSE(Browse_ProbePlugin(path(L"Korvane_Test_V4").c_str(), 1, true, &kind));
    EXPECT_EQ(PluginModule_FindLoaded(path(L"Korvane_Test_V4").c_str()), nullptr);
    EXPECT_TRUE(Browse_ProbePlugin(path(L"Korvane_Test_DevVideo").c_str(), 1, true, &kind));
    // The reported kind contains more than the requested bit: 0x81 is the video bit 1 plus 0x80. A
    // caller that compares the kind with 1 instead of testing the bit would miss this plug-in.
    EXPECT_EQ(kind, 0x81u);
    EXPECT_FALSE(Browse_ProbePlugin(path(L"Korvane_Test_DevVideo").c_str(), 1, false, &kind));
    EXPECT_EQ(PluginModule_FindLoaded(path(L"Korvane_Test_DevVideo").c_str()), nullptr);
    EXPECT_EQ(table->InitCount(), 1);
    // The loader is a local object, so the global must stop pointing at it before the function
    // ends.
    g_pluginLoader = previous;
}

TEST(FileBrowserDrives, DriveRootsAndTheDriveList)
{
    CKorvaneFileBrowser browser;
    // Ends on idle as well as on done, because a request that finds nothing to list never becomes
    // done. After 400 tries it returns whatever state is left, and the caller's check then fails
    // instead of hanging.
    auto wait = [&] {
        for (int i = 0; i < 400; ++i) {
            const s32 s = browser.Poll();
            if (s == kBrowseState_Done || s == kBrowseState_Idle) return s;
            Plat_SleepMs(5);
        }
        return browser.Poll();
    };
    // An empty path asks for the drive list. Its rows are bare drive names such as "C:" without a
    // ".." row, since nothing lies above them; the root of a drive does start with "..", which
    // leads back here.
    browser.Populate(L"", nullptr);
    const s32 drives = wait();
    if (Plat_GetLogicalDriveMask() == 0) {
        EXPECT_EQ(drives, kBrowseState_Idle) << "no drive letters: nothing listed";
    } else {
        ASSERT_EQ(drives, kBrowseState_Done);
        bool hasC = false;
        for (const SBrowserEntry& e : browser.Entries()) {
            EXPECT_EQ(e.kind, kBrowserEntry_Directory);
            EXPECT_NE(e.name, L"..");
            hasC |= e.name == L"C:";
        }
        EXPECT_TRUE(hasC);
        browser.Populate(L"C:\\", nullptr);
        ASSERT_EQ(wait(), kBrowseState_Done);
        EXPECT_EQ(browser.Entries().front().name, L"..");
        std::wstring parent;
        EXPECT_FALSE(App_PathHasExistingParent(&parent, L"C:")) << "C: has no parent: '..' leads to the drives";
    }
    // A browser destroyed while it lists stops its worker.
    {
        CKorvaneFileBrowser quick;
        quick.Populate(BrowserWide(korvtest::ScratchDir("browse_quick")).c_str(), nullptr);
    }
}

TEST_F(Browsers, TheProgramChecksKeyPathsReachTheirItems)
{
    // korvane_dev_browse.py presses these keys blind: the menu opens on "Load software", and the video
    // plug-in's item is seven rows into the video page.
    host.loaded = true;
    CKorvaneMenuTree* tree = ui->tree;
    auto text = [&]() -> std::wstring {
        const auto* n = tree->Node(tree->selection);
        return n && n->text ? n->text : L"";
    };
    auto press = [&](const std::string& keys) {
        for (char k : keys) {
            // D, U and E are down, up and accept; any other letter, L in these paths, counts as
            // leave. Each letter is one separate press sent to the tree, not to a handler.
            const u32 in = k == 'D' ? kMenuInput_Down : k == 'U' ? kMenuInput_Up : k == 'E' ? kMenuInput_Accept
                                                                                    : kMenuInput_Leave;
            tree->HandleInput(ui.get(), in, in);
        }
    };
    auto handler = [&]() { return dynamic_cast<CKorvaneMenuBrowserHandler*>(tree->Node(tree->selection)->handler.get()); };
    // The flag set in SetUp is cleared so that OpenMenu goes through a real opening. The same is
    // done before the second path, so that both begin from a freshly opened menu.
    ui->stateFlags = 0;
    ui->OpenMenu();
    EXPECT_EQ(text(), Text(L"STR_MENU_LOAD_CART"));
    press("E");
    ASSERT_NE(handler(), nullptr);
    EXPECT_TRUE(handler()->open);
    press("L");
    EXPECT_FALSE(handler()->open);
    ui->stateFlags = 0;
    ui->OpenMenu();
    // One L, one D and one E lead to the video page, and the seven D that follow step down to the
    // plug-in item. Adding or removing a menu row on the way breaks this path and the script that
    // relies on it.
    press("LDEDDDDDDD");
    EXPECT_EQ(text(), Text(L"STR_PLUGIN_VIDEO"));
    press("E");
    ASSERT_NE(handler(), nullptr);
    EXPECT_TRUE(handler()->open);
    EXPECT_EQ(handler()->kindMask, 1u);
}

TEST_F(Browsers, DeviceListsAndTheDriveThatFails)
{
    // No drive: one command row whose accept only closes the list.
    auto drives = Handler("SysDiscSelectDevice");
    CKorvanePassthroughBrowser list(drives->fill, ui.get());
    list.Populate(nullptr, nullptr);
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0].name, Text(L"STR_SYSAUD_NODEVS"));
    EXPECT_EQ(list.Entries()[0].tag, -1);
    EXPECT_TRUE(drives->accept(ui.get(), &drives->curDir, &list.Entries()[0]));
    EXPECT_TRUE(host.opened.empty());

    // A drive that cannot be opened reports it and the drive in use stays chosen.
    host.drives = {L"D:", L"E:"};
    list.Populate(nullptr, nullptr);
    ASSERT_EQ(list.Entries().size(), 2u);
    // The tag is the drive's index in the program's list, so E: has 1. The current value is looked
    // up the same way: driveIndex is 0, which gives "D:".
    EXPECT_EQ(list.Entries()[1].tag, 1);
    EXPECT_EQ(drives->currentValue(strings.get()), L"D:");
    host.openError = 1;
    EXPECT_TRUE(drives->accept(ui.get(), &drives->curDir, &list.Entries()[1]));
    // The path is the same for every drive, so the choice reaches the program through the drive
    // index and not through the path. After the failed open the index must therefore read 0 again,
    // or the menu would show a drive that is not in use.
    EXPECT_EQ(host.opened.back(), L"*VirtualDisc_SystemPath");
    EXPECT_EQ(host.driveIndex, 0);
    EXPECT_TRUE(ui->stateFlags & kUiState_PromptOpen);
    ui->ClosePrompt();
    host.openError = 0;
    drives->accept(ui.get(), &drives->curDir, &list.Entries()[1]);
    EXPECT_EQ(host.driveIndex, 1);

    // The system-audio disc needs a CD BIOS before anything changes.
    auto capture = Handler("SysAudSelectDevice");
    // Tag 2 is the device index that must arrive in captureIndex. In the first try it has to stay
    // at -1: the BIOS setting is checked before the device is switched, not after.
    const SBrowserEntry device = Row(L"Mic", 0, 2);
    host.opened.clear();
    capture->accept(ui.get(), &capture->curDir, &device);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(host.captureIndex, -1);
    Set("CDBIOS", L"C:\\bios.rom");
    capture->accept(ui.get(), &capture->curDir, &device);
    EXPECT_EQ(host.captureIndex, 2);
    EXPECT_EQ(host.opened.back(), L"*VirtualDisc_SystemAudio");

    // A display name longer than the setting's 256 characters is cut, never written past it.
    auto display = Handler("Display");
    const SBrowserEntry longName = Row(std::wstring(300, L'x'), 0, 0);
    display->accept(ui.get(), &display->curDir, &longName);
    // The search is bounded by the buffer's size, so a missing terminator would give the full size
    // and fail the check instead of reading beyond the array. The 300 characters must end up as
    // 255 plus the terminator.
    EXPECT_EQ(wcsnlen(g_settings.Video.Display, kCfgDisplayNameUnits), size_t(kCfgDisplayNameUnits - 1));
    EXPECT_EQ(host.Calls("ApplyDisplayMode"), 1);
}
