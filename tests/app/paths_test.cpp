// Path services: normalisation, names and extensions, parents, the user-data path and whole-file reads.
#include <cstdlib>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "app/paths.h"
#include "core/file.h"
#include "tests/app/app_test_util.h"

namespace {

// Checks the path helpers with fixed strings and small scratch files, comparing exact results.
// Canon wraps the canonicaliser, which writes into a caller's buffer, so that a table of cases can
// compare whole strings. The helpers that build a name fill a caller's string and return a
// pointer, which is why the checks dereference the call. Two tests change the process-wide
// user-data directory and put the saved value back at their end. The read test carries one buffer
// through a chain of calls, so its steps depend on their order.
std::wstring Canon(const wchar_t* src) {
    // The buffer has room for the input and its terminator, so a result may not be longer than its
    // input. The '#' fill makes a missing terminator show as stray characters.
    std::wstring dst(std::wcslen(src) + 1, L'#');
    Plugin_CanonicalizePath(dst.data(), src);
    // Copying from c_str() stops at the terminator; dst itself would keep its unused tail and fail
    // the comparisons.
    return std::wstring(dst.c_str());
}

TEST(AppPaths, CanonicalizeCases) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"a/b/../c", L"a/c"},
        {L"a/./b", L"a/b"},
        {L"a//b", L"a/b"},
        {L"/a/../b", L"/b"},
        {L"C:/x/../y", L"C:/y"},
        {L"C:\\x\\..\\y", L"C:\\y"},
        {L"file.", L"file"},
        {L"..", L""},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\\\server", L"\\\\server"},
        {L"a\\/b", L"a\\b"},  // a run of mixed separators keeps its first one
        {L"a/.hidden/b", L"a/.hidden/b"},
        {L"a..b/c", L"a..b/c"},
        // A relative path whose parent references remove everything before them stays relative.
        {L"a/../x", L"x"},
        {L"../x", L"x"},
        {L"../../x/y", L"x/y"},
        {L"C:/a/b/../../c", L"C:/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(Canon(c.in), c.out) << "input: " << std::string(c.in, c.in + std::wcslen(c.in));
}

TEST(AppPaths, NamesExtensionsAndMarks) {
    std::wstring out;
    // The dot belongs to a folder name before the last separator, so it starts no extension.
    EXPECT_EQ(*App_GetPathWithoutExtension(&out, L"C:/games.ver2/rom"), L"C:/games.ver2/rom");
    EXPECT_EQ(*App_GetPathWithoutExtension(&out, L"rom.tar.gz"), L"rom.tar");
    // A leading dot counts as the start of the extension, so nothing is left of the name.
    EXPECT_EQ(*App_GetPathWithoutExtension(&out, L".hidden"), L"");
    EXPECT_EQ(*App_GetPathWithoutExtension(&out, L"dir\\game.j64"), L"dir\\game");
    EXPECT_EQ(*App_GetPathFileName(&out, L"a/b\\c.rom"), L"c.rom");
    EXPECT_EQ(*App_GetPathFileName(&out, L"plain"), L"plain");
    EXPECT_EQ(*App_GetPathFileName(&out, L"dir/"), L"");
    const wchar_t* p = L"dir/name";
    // The mark is the last separator or dot: the slash at index 3 here, the dot at index 3 in
    // "a/b.c". With neither, the start of the text comes back.
    EXPECT_EQ(Plugin_FindLastPathMark(p), p + 3);
    const wchar_t* q = L"name";
    EXPECT_EQ(Plugin_FindLastPathMark(q), q);
    const wchar_t* r = L"a/b.c";
    EXPECT_EQ(Plugin_FindLastPathMark(r), r + 3);
}

TEST(AppPaths, ExistingParent) {
    const std::string dir = korvtest::ScratchDir("app_paths_parent");
    std::wstring parent;
    // The last component need not exist and its trailing slash is ignored; the parent comes back
    // without a separator at its end.
    EXPECT_TRUE(App_PathHasExistingParent(&parent, apptest::Wide(dir + "/y/")));
    EXPECT_EQ(parent, apptest::Wide(dir));
    EXPECT_FALSE(App_PathHasExistingParent(&parent, apptest::Wide(dir + "/missing/y")));
    EXPECT_FALSE(App_PathHasExistingParent(&parent, L"name"));
    EXPECT_FALSE(App_PathHasExistingParent(&parent, L"///"));
}

TEST(AppPaths, UserDataPathJoinsAndRefusesOverlongResults) {
    const std::wstring saved = App_GetUserDataDirectory();
    std::wstring out;
    App_SetUserDataDirectory(L"");
    EXPECT_EQ(*App_GetUserDataPath(&out, L"name.txt"), L"name.txt");
    App_SetUserDataDirectory(L"C:\\Users\\me\\Korvane");
    EXPECT_EQ(*App_GetUserDataPath(&out, L"x.korvcfg"), L"C:\\Users\\me\\Korvane\\x.korvcfg");
    App_SetUserDataDirectory(L"C:/data/");
    EXPECT_EQ(*App_GetUserDataPath(&out, L"x"), L"C:/data/x");
    // A join past the path limit is refused, never cut into another file's name.
    const std::wstring longName(kAppPathMaxChars, L'n');
    EXPECT_TRUE(App_GetUserDataPath(&out, longName.c_str())->empty());
    // "C:/data/" takes 8 characters, so this join comes to exactly kAppPathMaxChars, the longest
    // result accepted.
    const std::wstring fits(kAppPathMaxChars - 8, L'n');
    EXPECT_EQ(App_GetUserDataPath(&out, fits.c_str())->size(), kAppPathMaxChars);
    App_SetUserDataDirectory(saved);
    EXPECT_EQ(App_GetDefaultBrowseFolder(), nullptr);
}

TEST(AppPaths, WholeFileReads) {
    const std::string dir = korvtest::ScratchDir("app_paths_read");
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/empty.bin", ""));
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/text.txt", "abcdef"));

    u8* data = nullptr;
    u64 size = 99;
    ASSERT_TRUE(App_ReadFile(&data, &size, apptest::Wide(dir + "/empty.bin").c_str()));
    EXPECT_EQ(size, 0u);
    ASSERT_NE(data, nullptr);
    // An empty file still gives a buffer, holding just the two zero bytes.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0);

    // The previous buffer is replaced and freed; two zero bytes follow the data.
    ASSERT_TRUE(App_ReadFile(&data, &size, apptest::Wide(dir + "/text.txt").c_str()));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "abcdef");
    // The text fills indices 0 to 5, so the closing zeros are at 6 and 7.
    EXPECT_EQ(data[7], 0);

    // Over the limit: false with the size, buffer untouched.
    u8* before = data;
    EXPECT_FALSE(App_ReadFileLimited(&data, &size, apptest::Wide(dir + "/text.txt").c_str(), 5));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(data, before);
    // The limit is inclusive: 6 bytes pass a limit of 6.
    EXPECT_TRUE(App_ReadFileLimited(&data, &size, apptest::Wide(dir + "/text.txt").c_str(), 6));

    EXPECT_FALSE(App_ReadFile(&data, &size, apptest::Wide(dir + "/missing.bin").c_str()));
    EXPECT_EQ(size, 0u);
    delete[] data;
}

TEST(AppPaths, SetUpUserDataCreatesOneLevel) {
    const std::wstring saved = App_GetUserDataDirectory();
#ifndef _WIN32
    // The native build's application-data folder is the XDG data folder: keep it in the scratch space.
    const std::string base = korvtest::ScratchDir("app_paths_appdata");
    setenv("XDG_DATA_HOME", base.c_str(), 1);
#endif
    App_SetUpUserData();
    EXPECT_STREQ(g_buildVersionText, "1.19-DEV");
    EXPECT_FALSE(App_GetUserDataDirectory().empty());
    // dir is a reference, so the saved directory is put back after its last use.
    const std::wstring& dir = App_GetUserDataDirectory();
    EXPECT_EQ(dir.substr(dir.size() - 7), L"Korvane");
    EXPECT_TRUE(File_IsDirectory(dir.c_str()));
    App_SetUserDataDirectory(saved);
}

}  // namespace
