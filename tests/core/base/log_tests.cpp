// The log: levels and prefixes, sink and file, the 4,095-byte cut, wide text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"
#include "tests/core/base/base_helpers.h"

namespace {

// The strings are copies, so a captured line does not depend on how long the log keeps its
// buffers.
struct Captured {
    s32 level;
    std::string prefix;
    std::string text;
};
// The sink is a plain function without a user pointer, so it has to collect its lines in a global.
// Reset empties it between tests.
std::vector<Captured> g_lines;

void CaptureSink(s32 level, const char* prefix, const char* text) { g_lines.push_back({level, prefix, text}); }

// The log's settings belong to the whole process. They are therefore put back both before and
// after each test, so that no test inherits a sink, a flag or an open file from another.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        name = L"core_base_log_test.txt";
        wchar_t buf[kKorvPathMax];
        ASSERT_TRUE(File_MakeExePath(buf, name.c_str()));
        path = buf;
        // A file left by an earlier run would spoil the tests which check that no log file was
        // created.
        Plat_DeleteFile(path.c_str());
        Log_SetFileName(name.c_str());
    }
    void TearDown() override {
        Reset();
        Plat_DeleteFile(path.c_str());
    }
    static void Reset() {
        Log_CloseFile();
        Log_SetSink(nullptr);
        Log_SetVerbose(false);
        Log_SetFileLogging(false);
        g_lines.clear();
    }
    // Closes the log before reading, so that its text is complete on the disk. The next printed
    // line then has to open the file again, which starts it anew.
    std::string FileText() {
        Log_CloseFile();
        std::string s(static_cast<size_t>(File_GetSize(path.c_str())), '\0');
        File_ReadAll(s.data(), s.size(), path.c_str());
        // The file is written in text mode: line ends are CR LF on Windows.
        std::string lf;
        // Only a CR directly before an LF is dropped. "a\r\n" becomes "a\n", while a lone CR
        // stays.
        for (size_t i = 0; i < s.size(); ++i)
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf.push_back(s[i]);
        return lf;
    }
    std::wstring name;
    std::wstring path;
};

TEST_F(Log, OffUnlessAsked) {
    Log_Print(kLog_Error, "nothing %d\n", 1);
    Log_PrintW(kLog_Error, L"nothing %d\n", 2);
    EXPECT_FALSE(File_Exists(path.c_str()));
    EXPECT_FALSE(Log_IsVerbose());
    // File logging without verbose opens nothing either.
    Log_SetFileLogging(true);
    // The file flag alone is not enough, because verbose is still off after Reset.
    Log_Print(kLog_Info, "still nothing\n");
    EXPECT_FALSE(File_Exists(path.c_str()));
}

TEST_F(Log, SinkGetsLevelPrefixAndText) {
    // "-conout": a sink and verbose, no log file.
    Log_SetSink(CaptureSink);
    Log_SetVerbose(true);
    Log_Print(kLog_Info, "info %s\n", "line");
    Log_Print(kLog_Warning, "W\n");
    Log_Print(kLog_Error, "Invalid configuration file.");
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0].level, kLog_Info);
    // Plain information has an empty prefix, not a null one, since the sink builds a std::string
    // from it.
    EXPECT_EQ(g_lines[0].prefix, "");
    EXPECT_EQ(g_lines[0].text, "info line\n");
    EXPECT_EQ(g_lines[1].prefix, "Warning: ");
    EXPECT_EQ(g_lines[1].text, "W\n");
    EXPECT_EQ(g_lines[2].prefix, "Error: ");
    EXPECT_EQ(g_lines[2].text, "Invalid configuration file.");  // no line end added
    EXPECT_FALSE(File_Exists(path.c_str()));
}

TEST_F(Log, FileGetsPrefixedLinesAndEachRunTruncates) {
    Log_SetFileLogging(true);
    Log_SetVerbose(true);
    Log_Print(kLog_Info, "first %d\n", 1);
    Log_Print(kLog_Warning, "W\n");
    // The character 0xE9 is written to the file as the two UTF-8 bytes C3 A9.
    Log_PrintW(kLog_Error, L"caf%lc\n", static_cast<wint_t>(0xE9));
    EXPECT_EQ(FileText(), "first 1\nWarning: W\nError: caf\xC3\xA9\n");
    // The next open (the next run) starts a new file.
    Log_Print(kLog_Info, "second\n");
    // The first three lines are gone because FileText closed the file and the next print truncated
    // it.
    EXPECT_EQ(FileText(), "second\n");
}

TEST_F(Log, LongLinesAreCut) {
    Log_SetSink(CaptureSink);
    Log_SetVerbose(true);
    const std::string big(5000, 'n');
    Log_Print(kLog_Info, "%s", big.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].text, std::string(4095, 'n'));

    const std::wstring wideBig(5000, L'w');
    Log_PrintW(kLog_Warning, L"%ls", wideBig.c_str());
    ASSERT_EQ(g_lines.size(), 2u);
    // The limit applies to the text alone. The prefix "Warning: " reaches the sink separately and
    // takes none of the 4,095 bytes.
    EXPECT_EQ(g_lines[1].text, std::string(4095, 'w'));
    // Wide text that becomes more than 4,095 UTF-8 bytes is cut at a whole character.
    const std::wstring accents(3000, static_cast<wchar_t>(0xE9));
    Log_PrintW(kLog_Info, L"%ls", accents.c_str());
    ASSERT_EQ(g_lines.size(), 3u);
    // 3,000 characters of two bytes each make 6,000 bytes. A cut between characters can leave at
    // most 2,047 of them, or 4,094 bytes.
    EXPECT_LE(g_lines[2].text.size(), 4095u);
}

TEST_F(Log, WideTextWithBrokenSurrogateKeepsTheLine) {
    Log_SetSink(CaptureSink);
    Log_SetVerbose(true);
    std::wstring text = L"a";
    text.push_back(static_cast<wchar_t>(0xD800));
    text += L"b\n";
    Log_PrintW(kLog_Info, L"%ls", text.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // The lone surrogate becomes U+FFFD, the bytes EF BF BD. The literal is split because 'b' is a
    // hex digit and would otherwise be read as part of the \xBD escape.
    EXPECT_EQ(g_lines[0].text, "a\xEF\xBF\xBD" "b\n");
}

}  // namespace
