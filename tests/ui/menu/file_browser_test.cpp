// The file browser on real folders: filtering, order, fixed rows, failed and repeated requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>

#include "app/config/config.h"
#include "core/platform.h"
#include "tests/common/test_paths.h"
#include "ui/menu/file_browser.h"

namespace {

std::wstring Wide(const std::string& s)
{
    std::wstring w;
    Cfg_Utf8ToWide(s.data(), s.size(), w);
    return w;
}

// Polls up to 800 times with 5 ms sleeps, so a stuck worker costs about four seconds instead of
// hanging the run. Idle also ends the wait, because no listing is pending then. After a timeout
// the last state is returned and the caller's ASSERT_EQ reports it.
s32 WaitDone(CKorvaneBrowserInterface& b)
{
    for (int i = 0; i < 800; ++i) {
        const s32 state = b.Poll();
        if (state == kBrowseState_Done || state == kBrowseState_Idle) return state;
        Plat_SleepMs(5);
    }
    return b.Poll();
}

SBrowserEntry Entry(const wchar_t* name, s32 kind)
{
    SBrowserEntry e;
    e.name = name;
    e.kind = kind;
    return e;
}

}  // namespace

TEST(FileBrowser, ExtensionMatching)
{
    const std::set<std::wstring> set = {L".j64", L".cof"};
    struct Case {
        const wchar_t* name;
        bool match;
    };
    // Case is ignored and only the text from the last dot counts, so archive.tar.cof matches and
    // demo.j64.bak does not. A dot in a parent folder's name is no extension. A dot at the very
    // start of the string does not count, yet the same name after a separator does: .j64 fails,
    // dir/.j64 passes.
    const Case cases[] = {
        {L"C:\\games\\demo.j64", true}, {L"demo.J64", true},   {L"demo.CoF", true},     {L"demo.j64.bak", false},
        {L"C:\\dir.j64\\file", false},  {L".j64", false},      {L"dir/.j64", true},    {L"noext", false},
        {L"a.b/c", false},              {L"x.rom", false},     {L"archive.tar.cof", true},
    };
    for (const Case& c : cases) EXPECT_EQ(FileBrowse_MatchesExtension(c.name, set), c.match) << std::string(c.name, c.name + wcslen(c.name));
}

TEST(FileBrowser, EntryOrder)
{
    // Kind 2 sorts first, then 1, then 0, and names within a kind compare without regard to case.
    // A.j64 and a.j64 differ only in case, so the comparison itself must separate them: std::sort
    // promises no order for equal elements.
    std::vector<SBrowserEntry> v = {Entry(L"b.j64", 0),  Entry(L"Zeta", 1), Entry(L"A.j64", 0), Entry(L"..", 1),
                                    Entry(L"note", 2),   Entry(L"alpha", 1), Entry(L"a.j64", 0), Entry(L"a", 0)};
    std::sort(v.begin(), v.end(), FileBrowse_EntryLess);
    const wchar_t* expected[] = {L"note", L"..", L"alpha", L"Zeta", L"a", L"A.j64", L"a.j64", L"b.j64"};
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].name, expected[i]) << i;
}

TEST(FileBrowser, ListsAFolderOnItsWorkerThread)
{
    namespace fs = std::filesystem;
    const std::string dir = korvtest::ScratchDir("file_browser");
    fs::create_directories(dir + "/Sub");
    fs::create_directories(dir + "/another.j64");  // a directory is never filtered out
    for (const char* f : {"b.J64", "a.cof", "skip.txt", "c.j64"}) ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/" + f, "x"));

    // Declared before the browser that gets its address, so it is destroyed after it.
    std::vector<SBrowserEntry> fixed = {Entry(L"STR_CLEARSEL", kBrowserEntry_Command)};
    CKorvaneFileBrowser browser(&fixed);
    EXPECT_EQ(browser.Poll(), kBrowseState_Idle);
    const std::wstring path = Wide(dir) + L"\\\\";  // trailing separators are dropped
    // The empty item between the semicolons must not let skip.txt through.
    browser.Populate(path.c_str(), L".J64;;.cof");
    ASSERT_EQ(WaitDone(browser), kBrowseState_Done);
    const std::vector<SBrowserEntry>& e = browser.Entries();
    std::vector<std::wstring> shown;
    // A listed file's name is its full path; nameOffset marks where the displayed part starts.
    for (const SBrowserEntry& x : e) shown.push_back(x.name.substr(size_t(x.nameOffset)));
    const std::vector<std::wstring> expected = {L"STR_CLEARSEL", L"..", L"another.j64", L"Sub", L"a.cof", L"b.J64", L"c.j64"};
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(e.size(), expected.size());
    // Row 4 follows the fixed row, the parent row and two folders.
    EXPECT_EQ(e[4].name, Wide(dir) + L"\\a.cof");
    EXPECT_EQ(e[4].kind, kBrowserEntry_File);
    EXPECT_EQ(e[3].kind, kBrowserEntry_Directory);
    EXPECT_EQ(e[4].tag, -1);

    // A second request replaces the first listing; no filter lists every file.
    browser.Populate(Wide(dir + "/Sub").c_str(), nullptr);
    // Issued without waiting for the request above.
    browser.Populate(Wide(dir).c_str(), nullptr);
    ASSERT_EQ(WaitDone(browser), kBrowseState_Done);
    // Fixed row, parent row, two folders and four files, skip.txt now included: 8.
    EXPECT_EQ(browser.Entries().size(), 1u + 1u + 2u + 4u);

    // A missing folder and a null path request nothing.
    browser.Populate(Wide(dir + "/missing").c_str(), nullptr);
    EXPECT_EQ(browser.Poll(), kBrowseState_Idle);
    // Even the fixed row is absent here.
    EXPECT_TRUE(browser.Entries().empty());
    browser.Populate(nullptr, nullptr);
    EXPECT_EQ(browser.Poll(), kBrowseState_Idle);
}
