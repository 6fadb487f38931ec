// The virtual file layer over the disk: paths, file objects, whole-file reads and writes.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/platform.h"
#include "tests/core/base/base_helpers.h"

using basetest::W;

namespace {

TEST(FilePaths, AppendPath) {
    struct Case {
        const wchar_t* dst;
        const wchar_t* tail;
        const wchar_t* result;
    } cases[] = {
        {L"C:\\a\\", L"b", L"C:\\a\\b"},
        {L"", L"b", L"b"},
        {L"C:\\a", L"b", L"C:\\a\\b"},
        {L"C:/a/", L"b", L"C:/a/b"},
        {L"C:\\a", L"", L"C:\\a\\"},
    };
    for (const Case& c : cases) {
        wchar_t buf[kKorvPathMax];
        std::wcscpy(buf, c.dst);
        EXPECT_TRUE(File_AppendPath(buf, c.tail));
        EXPECT_STREQ(buf, c.result);
    }
}

// A result that would not fit the 4,096-character buffer is refused and dst kept.
TEST(FilePaths, AppendPathRefusesOverflow) {
    std::vector<wchar_t> buf(kKorvPathMax + 8, L'#');
    std::wmemset(buf.data(), L'a', 4000);
    buf[4000] = 0;
    EXPECT_TRUE(File_AppendPath(buf.data(), std::wstring(94, L'b').c_str()));  // 4095 characters and the terminator
    EXPECT_EQ(std::wcslen(buf.data()), 4095u);
    buf[4000] = 0;
    EXPECT_FALSE(File_AppendPath(buf.data(), std::wstring(95, L'b').c_str()));
    EXPECT_EQ(std::wcslen(buf.data()), 4000u);
    EXPECT_EQ(buf[kKorvPathMax], L'#');
}

TEST(FilePaths, ExeDirAndExePath) {
    const std::wstring dir = File_GetExeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(dir.back() == L'\\' || dir.back() == L'/');
    EXPECT_EQ(File_GetExeDir(), File_GetExeDir());  // cached
    wchar_t buf[kKorvPathMax];
    ASSERT_TRUE(File_MakeExePath(buf, L"Plugins/x.dll"));
    std::wstring expect = dir + L"Plugins\\x.dll";
    for (wchar_t& c : expect)
        if (c == L'/') c = L'\\';
    EXPECT_EQ(std::wstring(buf), expect);
    EXPECT_TRUE(File_IsDirectory(dir.c_str()));
    // The program file itself lies in that directory.
    wchar_t self[kKorvPathMax];
    ASSERT_GT(Plat_GetProgramPath(self, kKorvPathMax), dir.size());
    EXPECT_EQ(std::wstring(self).compare(0, dir.size(), dir), 0);
    EXPECT_TRUE(File_Exists(self));

    wchar_t slashes[] = L"a/b/c\\d";
    EXPECT_EQ(File_ToBackslashes(slashes), 0);
    EXPECT_STREQ(slashes, L"a\\b\\c\\d");
}

class FileDisk : public ::testing::Test {
protected:
    void SetUp() override { dir = korvtest::ScratchDir("file_disk"); }
    std::wstring P(const std::string& name) const { return W(dir + "/" + name); }
    std::string dir;
};

TEST_F(FileDisk, ModesReadWriteUpdate) {
    const std::wstring path = P("modes.bin");
    {
        CKorvaneFile f;
        f.Open(path.c_str(), kFileMode_Write);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_FALSE(f.IsArchiveEntry());
        EXPECT_EQ(f.Write("hello world", 11), 11u);
        char c;
        EXPECT_EQ(f.Read(&c, 1), 0u);  // write-only
        EXPECT_TRUE(f.Close());
    }
    CKorvaneFile f;
    f.Open(path.c_str(), kFileMode_Read);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("x", 1), 0u);  // read-only
    char buf[32] = {};
    EXPECT_EQ(f.Read(buf, 5), 5u);
    EXPECT_EQ(f.Tell(), 5u);
    EXPECT_EQ(f.GetSize(), 11u);
    EXPECT_EQ(f.Tell(), 5u);  // size leaves the position alone
    EXPECT_TRUE(f.Seek(6));
    EXPECT_EQ(f.Read(buf, 32), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Read(buf, 32), 0u);

    // Update: positioned at the end; reads after writes see the new bytes.
    CKorvaneFile u;
    u.Open(path.c_str(), kFileMode_Update);
    ASSERT_TRUE(u.IsOpen());
    EXPECT_EQ(u.Tell(), 11u);
    EXPECT_EQ(u.Write("!!", 2), 2u);
    EXPECT_TRUE(u.Seek(0));
    EXPECT_EQ(u.Read(buf, 32), 13u);
    EXPECT_EQ(std::string(buf, 13), "hello world!!");
    EXPECT_EQ(u.Write("?", 1), 1u);  // write after read
    u.Close();
    std::string all;
    korvtest::ReadFileBytes(dir + "/modes.bin", all);
    EXPECT_EQ(all, "hello world!!?");

    CKorvaneFile missing;
    missing.Open(P("none.bin").c_str(), kFileMode_Update);  // must exist
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(buf, 4), 0u);
    EXPECT_EQ(missing.GetSize(), 0u);
    CKorvaneFile dirAsFile;
    dirAsFile.Open(W(dir).c_str(), kFileMode_Read);
    EXPECT_FALSE(dirAsFile.IsOpen());
}

TEST_F(FileDisk, WholeFileFunctions) {
    const std::wstring path = P("whole.bin");
    EXPECT_FALSE(File_Exists(path.c_str()));
    EXPECT_EQ(File_GetSize(path.c_str()), 0u);
    EXPECT_EQ(File_WriteAll("0123456789", 10, path.c_str()), 10u);
    EXPECT_TRUE(File_Exists(path.c_str()));
    EXPECT_EQ(File_GetSize(path.c_str()), 10u);
    char buf[16] = {};
    EXPECT_EQ(File_ReadAll(buf, 4, path.c_str()), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(File_ReadAll(buf, 16, path.c_str()), 10u);
    // Replacing keeps nothing of the old file and leaves no temporary behind.
    EXPECT_EQ(File_WriteAll("abc", 3, path.c_str()), 3u);
    std::string all;
    korvtest::ReadFileBytes(dir + "/whole.bin", all);
    EXPECT_EQ(all, "abc");
    std::vector<SKorvPlatDirEntry> list;
    ASSERT_TRUE(Plat_ListDirectory(W(dir).c_str(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, L"whole.bin");
}

TEST_F(FileDisk, FailedWriteKeepsTheOldFile) {
    // The target is a directory: the replace fails, is reported as failure, and nothing is lost.
    const std::wstring sub = P("taken");
    ASSERT_TRUE(Plat_CreateDirectory(sub.c_str()));
    ASSERT_EQ(File_WriteAll("keep", 4, P("taken/inner.txt").c_str()), 4u);
    EXPECT_EQ(File_WriteAll("data", 4, sub.c_str()), 0u);
    EXPECT_TRUE(Plat_IsDirectory(sub.c_str()));
    EXPECT_EQ(File_GetSize(P("taken/inner.txt").c_str()), 4u);
    // A folder that does not exist: nothing can be created.
    EXPECT_EQ(File_WriteAll("data", 4, P("no/such/dir.bin").c_str()), 0u);
    std::vector<SKorvPlatDirEntry> list;
    ASSERT_TRUE(Plat_ListDirectory(W(dir).c_str(), list));
    ASSERT_EQ(list.size(), 1u);  // no temporary file left behind
    EXPECT_EQ(list[0].name, L"taken");
}

TEST_F(FileDisk, NonAsciiNamesAndBackslashes) {
    // e-acute, a CJK letter and a character outside the BMP (a surrogate pair in UTF-16).
    const std::string name = "caf\xC3\xA9_\xE6\x97\xA5_\xF0\x9F\x98\x80.bin";
    const std::wstring path = P(name);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(File_WriteAll("x", 1, path.c_str()), 1u);
#if !defined(_WIN32)
    // The name on the disk is the UTF-8 spelling.
    std::string back;
    EXPECT_TRUE(korvtest::ReadFileBytes(dir + "/" + name, back));
    EXPECT_EQ(back, "x");
#endif
    std::vector<SKorvPlatDirEntry> list;
    ASSERT_TRUE(Plat_ListDirectory(W(dir).c_str(), list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, W(name));
    // '\' separators inside the program reach the same file.
    std::wstring back_path = path;
    for (wchar_t& c : back_path)
        if (c == L'/') c = L'\\';
    EXPECT_EQ(File_GetSize(back_path.c_str()), 1u);
}

}  // namespace
