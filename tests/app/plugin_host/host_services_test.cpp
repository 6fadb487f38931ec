// The host services the shell implements: result holders, shader includes, FNV-1a, shared values,
// recent files, UI scale, text input, window placement and PNG decoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/log.h"
#include "core/platform.h"
#include "app/config/settings.h"
#include "plugin_test_support.h"
#include "tests/common/test_paths.h"

using plugtest::CLogCapture;

namespace {

// Calls the host services directly, without loading a plug-in, and checks results, sizes, log
// lines and what stays untouched on failure. Text results come in SHostBuffer holders, which are
// read first and then released through the holder's own function. Tests replace parts of the shell
// through hooks in g_pluginShell; the lambdas capture nothing and reach test data through static
// locals. Hooks, settings and shared values are global, so tests reset or restore what they
// change. The ShaderIncludes fixture expands texts against files written to a scratch folder.
std::wstring HolderText(const SHostBuffer& b) {
    return b.data ? std::wstring(static_cast<const wchar_t*>(b.data)) : L"<null>";
}

TEST(HostServices, TableEntriesAreAllFilledExceptTheReservedOnes) {
    SPluginHostServices table;
    HostServices_Fill(&table);
    // Reads the table as an array of pointers, which holds as long as its members are all function
    // pointers of that size. An entry added to the table without being filled shows up here by its
    // index.
    void* const* entries = reinterpret_cast<void* const*>(&table);
    for (u32 i = 0; i < kPluginHostServiceEntries; ++i) {
        const bool reserved = i == 45 || (i >= 49 && i <= 51);
        EXPECT_EQ(entries[i] == nullptr, reserved) << "entry " << i;
    }
    EXPECT_STREQ(table.Plugin_GetProductName(), "Korvane");
    EXPECT_EQ(std::wstring(table.Plugin_GetProductNameWide()), L"Korvane");
    EXPECT_EQ(table.Unnamed56(), 16384u);
}

TEST(HostServices, PathHoldersCarryTheTerminatorAndTheirOwnAllocator) {
    struct SCase {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* fileName;
        const wchar_t* stem;
    };
    // The directory keeps its last separator and is empty when there is none. The stem keeps the
    // directory and loses just the last extension, and a dot in a folder name does not count.
    const SCase cases[] = {
        {L"folder\\file.png", L"folder\\", L"file.png", L"folder\\file"},
        {L"file.png", L"", L"file.png", L"file"},
        {L"a/b.c/d", L"a/b.c/", L"d", L"a/b.c/d"},
        {L"C:\\x\\y.tar.gz", L"C:\\x\\", L"y.tar.gz", L"C:\\x\\y.tar"},
    };
    for (const SCase& c : cases) {
        SHostBuffer b{reinterpret_cast<void*>(1), 99, nullptr, nullptr};  // whatever the holder held is ignored
        Plugin_GetPathDirectory(&b, c.path);
        EXPECT_EQ(HolderText(b), c.directory);
        // The size is in bytes and includes the terminator: "folder\" has 7 units, so 8 times
        // sizeof(wchar_t).
        EXPECT_EQ(b.size, (std::wcslen(c.directory) + 1) * sizeof(wchar_t));
        ASSERT_NE(b.release, nullptr);
        // The next call overwrites the holder without looking at it, so the text must be released
        // first or it leaks.
        b.Release();
        Plugin_GetPathFileName(&b, c.path);
        EXPECT_EQ(HolderText(b), c.fileName);
        b.Release();
        Plugin_GetPathWithoutExtension(&b, c.path);
        EXPECT_EQ(HolderText(b), c.stem);
        b.Release();
    }
    SHostBuffer empty{};
    Plugin_GetPathDirectory(&empty, L"bare");
    EXPECT_EQ(empty.size, sizeof(wchar_t)) << "an empty text still has its terminator";
    empty.Release();
}

// Keeps the same scratch folder in two forms: dir for writing files, and wdir, wide and ending in
// a slash, as the folder in which includes are looked up and which they may not leave.
class ShaderIncludes : public ::testing::Test {
protected:
    void SetUp() override {
        dir = korvtest::ScratchDir("shader_includes");
        wdir.assign(dir.begin(), dir.end());
        wdir += L"/";
        const std::wstring sub = wdir + L"sub";
        ASSERT_TRUE(Plat_CreateDirectory(sub.c_str()));
    }
    void Write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/" + name, text));
    }
    std::string Expand(const char* source) { return Shader_ExpandIncludes(source, wdir); }
    std::string dir;
    std::wstring wdir;
};

TEST_F(ShaderIncludes, CommentsAndDirectivesFollowTheByteRules) {
    Write("common.glsl", "float k;");
    // The name is resolved from sub, the folder of the file that holds the include, so one step up
    // reaches common.glsl. The comment in the middle of a word checks that included text is
    // stripped too.
    Write("sub/inner.glsl", "in /* c */ner #include \"../common.glsl\"");
    struct SCase {
        const char* source;
        const char* expanded;
    };
    // A line comment goes but its newline stays, while a block comment takes the newlines inside
    // it along. An unclosed block comment runs to the end of the text. Lines with other directives
    // pass through unchanged.
    const SCase cases[] = {
        {"// only a comment\n", "\n"},
        {"a/*x\ny*/b", "ab"},
        {"a /* open to the end", "a "},
        {"#include common.glsl\nnext", "float k;next"},          // unquoted: the newline goes with it
        {"#include \"common.glsl\"\nnext", "float k;\nnext"},    // quoted: the newline stays
        {"#includex common.glsl", "#includex common.glsl"},      // no whitespace after "include"
        {"#define X 1\n#version 130", "#define X 1\n#version 130"},
        {"#include\t \"sub/inner.glsl\"!", "in ner float k;!"},  // nested, own directory
        {"x #include common.glsl", "x float k;"},                // the end of the text ends the name
        {"#include \"com\"mon.glsl\"", "mon.glsl\""},             // a quote ends a quoted name
    };
    CLogCapture log;
    for (const SCase& c : cases) EXPECT_EQ(Expand(c.source), c.expanded) << c.source;
    // The quoted "com" does not exist: logged, expands to nothing.
    EXPECT_TRUE(log.Has(2, "Failed to open shader include: com\n"));
}

TEST_F(ShaderIncludes, MissingCyclicDeepAndOverlongIncludesAreBounded) {
    CLogCapture log;
    EXPECT_EQ(Expand("a#include \"none.glsl\"b"), "ab");
    EXPECT_TRUE(log.Has(2, "Failed to open shader include: none.glsl\n"));

    // The source text is not a file itself, so self.glsl is read once and the include inside it is
    // the cycle: "s", nothing, "e".
    Write("self.glsl", "s#include \"self.glsl\"e");
    Write("ping.glsl", "p#include \"pong.glsl\"");
    Write("pong.glsl", "q#include \"ping.glsl\"");
    log.Clear();
    EXPECT_EQ(Expand("#include \"self.glsl\""), "se");
    EXPECT_TRUE(log.Has(2, "Shader include cycle at: self.glsl\n"));
    // ping.glsl includes pong.glsl, which includes ping.glsl again. The cycle is found because the
    // whole chain of open files is compared, not just the direct parent.
    EXPECT_EQ(Expand("#include \"ping.glsl\""), "pq");

    // A chain deeper than the cap stops at the cap.
    for (int i = 0; i < 20; ++i)
        Write("d" + std::to_string(i) + ".glsl", std::to_string(i) + " #include \"d" + std::to_string(i + 1) + ".glsl\"");
    Write("d20.glsl", "end");
    log.Clear();
    const std::string deep = Expand("#include \"d0.glsl\"");
    EXPECT_EQ(deep.find("end"), std::string::npos);
    // The files d0 to d15 are read, sixteen levels, and d16 is refused. The numbers already
    // expanded stay in the result.
    EXPECT_NE(deep.find("15 "), std::string::npos);
    EXPECT_EQ(deep.find("16 "), std::string::npos);
    EXPECT_TRUE(log.Has(2, "Shader includes nested too deeply at: d16.glsl\n"));

    log.Clear();
    const std::string longName(5000, 'n');
    // The overlong name is dropped like a missing file, and the text around it is kept.
    EXPECT_EQ(Expand(("a#include \"" + longName + "\"b").c_str()), "ab");
    EXPECT_TRUE(log.Has(2, "Shader include name too long (5000 bytes)\n"));

    SHostBuffer b{};
    Plugin_LoadShaderSource(&b, "x//y", wdir);
    // The comment is stripped, leaving "x" and its terminator, so the size is 2 bytes.
    EXPECT_EQ(b.size, 2u);
    EXPECT_STREQ(static_cast<const char*>(b.data), "x");
    b.Release();
}

TEST_F(ShaderIncludes, NamesStayInsideTheFolderAndTheExpansionIsBounded) {
    // Names may not leave the folder the expansion started in, by parent references, roots or drives.
    Write("sub/up.glsl", "#include \"../../outside.glsl\"u");
    CLogCapture log;
    // Refused includes expand to nothing and the rest goes on: "a", "b", then "u" from
    // sub/up.glsl, "c" and "d".
    EXPECT_EQ(Expand("a#include \"../x.glsl\"b#include \"sub/up.glsl\"c#include \"/etc/hosts\"d"), "abucd");
    EXPECT_TRUE(log.Has(2, "Shader include leaves the effect folder: ../x.glsl\n"));
    EXPECT_TRUE(log.Has(2, "Shader include leaves the effect folder: ../../outside.glsl\n"));
    EXPECT_TRUE(log.Has(2, "Shader include leaves the effect folder: /etc/hosts\n"));

    // No cycle, but three includes per level over fifteen levels would read 3^15 files: the text is
    // refused once the expansion has read its bound of files.
    for (int i = 0; i < 15; ++i) {
        // Three includes of the same file in a row are no cycle, because the file is finished
        // before it is included again.
        const std::string next = "#include \"f" + std::to_string(i + 1) + ".glsl\"";
        Write("f" + std::to_string(i) + ".glsl", next + next + next);
    }
    // The chain f0 to f15 is sixteen files deep, which the nesting cap still allows, so the bound
    // on the number of files is what stops it.
    Write("f15.glsl", "x");
    log.Clear();
    // Unlike a missing file or a cycle, passing a bound gives up the whole text; no partial result
    // comes back.
    EXPECT_EQ(Expand("#include \"f0.glsl\""), "");
    u32 refusals = 0;
    for (const plugtest::SLogLine& l : log.Lines())
        refusals += l.text.rfind("Shader text refused: it includes more than 1024 files, at: f", 0) == 0;
    // The refusal is logged once, although many includes are still waiting at the outer levels
    // when it happens.
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(log.Lines().size(), 1u);

    // A few includes of a large file pass the size bound: refused as well.
    Write("big.glsl", std::string(4u << 20, 'x'));
    log.Clear();
    EXPECT_EQ(Expand("#include big.glsl #include big.glsl #include big.glsl #include big.glsl #include big.glsl"), "");
    EXPECT_TRUE(log.Has(2, "Shader text refused: its includes expand to more than 16777216 bytes\n"));
}

TEST(HostServices, Fnv1aMatchesThePublishedVectors) {
    struct SCase {
        const char* text;
        u64 hash;
    };
    // The empty text gives the FNV offset basis, since no byte is mixed in. The lengths come from
    // strlen, so the terminator is not hashed.
    const SCase cases[] = {
        {"", 0xcbf29ce484222325ull},       {"a", 0xaf63dc4c8601ec8cull},
        {"b", 0xaf63df4c8601f1a5ull},      {"foobar", 0x85944171f73967e8ull},
        {"chongo was here!\n", 0x46810940eff5f915ull},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Plugin_HashFnv1a64(reinterpret_cast<const u8*>(c.text), std::strlen(c.text)), c.hash) << c.text;
    // With a length of zero the pointer is not read, so null gives the same value as the empty
    // text.
    EXPECT_EQ(Plugin_HashFnv1a64(nullptr, 0), 0xcbf29ce484222325ull);
}

TEST(HostServices, SharedValuesOfEveryTypeAreCheckedForTypeAndSize) {
    App_ClearSharedValues();
    u8 source[64];
    // The bytes run from 1 to 64, so none is zero and a copied value can't be mistaken for zeroed
    // output.
    for (int i = 0; i < 64; ++i) source[i] = static_cast<u8>(i + 1);
    for (s32 type = 0; type < kFxType_Count; ++type) {
        const std::string name = "value" + std::to_string(type);
        const u32 bytes = kFxTypeBytes[type];
        App_SetSharedValue(name, source, static_cast<s32>(bytes));
        // The array is larger than the largest value and filled with 0xEE, so a write past the end
        // of a type shows in the byte after it.
        u8 out[80];
        std::memset(out, 0xEE, sizeof(out));
        Plugin_GetSharedValue(out, name, type);
        EXPECT_EQ(std::memcmp(out, source, bytes), 0) << "type " << type;
        EXPECT_EQ(out[bytes], 0xEE) << "type " << type << " wrote past its size";
    }
    // Asked for more than it holds: zeros (at most 64 bytes).
    u8 out[80];
    std::memset(out, 0xEE, sizeof(out));
    Plugin_GetSharedValue(out, "value2", kFxType_Float4x4);  // a 1-byte value read as 64 bytes
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[64], 0xEE);
    std::memset(out, 0xEE, sizeof(out));
    // An unknown name gives zeros for the size of the type asked for: the two floats end at index
    // 7, and index 8 keeps its fill.
    Plugin_GetSharedValue(out, "missing", kFxType_Float2);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[8], 0xEE);
    // Unknown types and negative sizes are refused; nothing is written or stored.
    CLogCapture log;
    std::memset(out, 0xEE, sizeof(out));
    Plugin_GetSharedValue(out, "value0", 9);
    Plugin_GetSharedValue(out, "value0", -1);
    EXPECT_EQ(out[0], 0xEE);
    // A negative size and a null source both store nothing, so reading "bad" afterwards gives the
    // zeros of an unknown name.
    App_SetSharedValue("bad", source, -4);
    App_SetSharedValue("bad", nullptr, 4);
    Plugin_GetSharedValue(out, "bad", kFxType_Uint32);
    EXPECT_EQ(out[0], 0);
    // Two refused reads and two refused writes log one line each; reading the unknown name logs
    // nothing.
    EXPECT_EQ(log.Lines().size(), 4u);
    // A value written again with another size takes the new size.
    App_SetSharedValue("value0", source, 1);
    // One stored byte is too few for a 4-byte read, so zeros come back. A leftover of the old
    // value would show as 1, the first source byte.
    Plugin_GetSharedValue(out, "value0", kFxType_Uint32);
    EXPECT_EQ(out[0], 0);
    App_ClearSharedValues();
}

TEST(HostServices, RecentFilesMoveToTheEndAndKeepFifty) {
    g_settings.RecentFiles.clear();
    for (int i = 0; i < 50; ++i) App_AddRecentFile((L"file" + std::to_wstring(i)).c_str());
    ASSERT_EQ(g_settings.RecentFiles.size(), 50u);
    App_AddRecentFile(L"file3");
    EXPECT_EQ(g_settings.RecentFiles.size(), 50u);
    EXPECT_EQ(g_settings.RecentFiles.back(), L"file3");
    // file3 left index 3 and went to the end, so file4 moved up into its place.
    EXPECT_EQ(g_settings.RecentFiles[3], L"file4");
    // A new name on a full list pushes out the front entry, file0, which leaves file1 first.
    App_AddRecentFile(L"file50");
    EXPECT_EQ(g_settings.RecentFiles.size(), 50u);
    EXPECT_EQ(g_settings.RecentFiles.front(), L"file1") << "the oldest went";
    // The capital makes this a different path, so it is added as new and pushes out file1.
    App_AddRecentFile(L"File1");  // paths compare by exact units
    EXPECT_EQ(g_settings.RecentFiles.front(), L"file2");
    g_settings.RecentFiles.clear();
}

TEST(HostServices, UiScaleTakesItsFactorInOrderOfPrecedence) {
    PluginShell_ResetHooks();
    const f32 savedScale = g_settings.Video.UIScale;
    const s32 savedTouch = g_settings.Input.TouchUI;
    g_settings.Video.UIScale = 2.0f;
    g_settings.Input.TouchUI = 1;
    // Touch is on but no layout can be measured, so the fixed touch factor 2.1875 is used: times
    // the user's 2, that is 4.375.
    EXPECT_FLOAT_EQ(App_GetUiScale(), 2.1875f * 2.0f);
    static f32 measure = 0.25f;
    g_pluginShell.uiTouchLayoutSize = [](f32* m) {
        *m = measure;
        return true;
    };
    // A measured layout scales the normal factor 1.25 by its size relative to 0.5622189: 0.25
    // gives about 0.445, so about 1.11 in all.
    EXPECT_FLOAT_EQ(App_GetUiScale(), 0.25f / 0.5622189f * 1.25f * 2.0f);
    measure = 0.6f;
    // 0.6 is above the reference size, and the ratio is capped at 1, leaving 1.25 times 2.
    EXPECT_FLOAT_EQ(App_GetUiScale(), 1.25f * 2.0f);
    // A scale given for the menu node goes before touch and layout, but is still multiplied by the
    // user's scale: 3 times 2.
    g_pluginCmdOptions.menuNodeGiven = true;
    g_pluginCmdOptions.menuNodeScale = 3.0f;
    EXPECT_FLOAT_EQ(App_GetUiScale(), 6.0f);
    // The reset clears the command options as well as the hooks; otherwise the menu node's scale
    // would still give 6 below.
    PluginShell_ResetHooks();
    g_settings.Input.TouchUI = 0;
    EXPECT_FLOAT_EQ(App_GetUiScale(), 2.5f);
    g_settings.Video.UIScale = savedScale;
    g_settings.Input.TouchUI = savedTouch;
}

TEST(HostServices, TextInputConvertsExactlyCountBytes) {
    PluginShell_ResetHooks();
    static std::wstring queued;
    queued.clear();
    // The hook gets a count along with the units, so the text is appended by length and needs no
    // terminator.
    g_pluginShell.uiQueueText = [](const wchar_t* units, u32 n) { queued.append(units, n); };
    Plugin_QueueTextInput("abcdef", 3);
    EXPECT_EQ(queued, L"abc");
    // The count is in bytes: it covers the two bytes of the accented letter and leaves out the
    // "z".
    Plugin_QueueTextInput("\xC3\xA9z", 2);  // one two-byte character
    EXPECT_EQ(queued, L"abc\u00E9");
    Plugin_QueueTextInput("\b", 1);
    Plugin_QueueTextInput("\r", 1);
    EXPECT_EQ(queued, L"abc\u00E9\b\r");
    queued.clear();
    Plugin_QueueTextInput("\xC3", 1);  // a cut sequence converts to nothing
    Plugin_QueueTextInput("", 0);
    Plugin_QueueTextInput(nullptr, 3);
    const std::string big(4095, 'x');
    // A text of 4095 bytes is refused as a whole, not cut; 4094 is the longest that goes through.
    Plugin_QueueTextInput(big.c_str(), 4095);
    EXPECT_EQ(queued, L"");
    const std::string fits(4094, 'y');
    Plugin_QueueTextInput(fits.c_str(), 4094);
    EXPECT_EQ(queued.size(), 4094u);
    PluginShell_ResetHooks();
}

TEST(HostServices, DisplayRequestFollowsModeOptionsAndSettings) {
    PluginShell_ResetHooks();
    const SKorvVideoSettings savedVideo = g_settings.Video;
    const SKorvDevSettings savedDev = g_settings.DevMode;
    g_settings.Video.DisplayWidth = 800;
    g_settings.Video.DisplayHeight = 600;
    g_settings.Video.DisplayBitDepth = 32;
    g_settings.Video.DisplayFrequency = 60;
    g_settings.Video.VSync = 1;
    g_settings.DevMode.SaveWindowPos = 1;
    g_settings.DevMode.WindowX = 11;
    g_settings.DevMode.WindowY = 22;
    struct SCase {
        s32 mode;
        bool noBorder;
        s32 forceWidth;
        u32 flags;
        s32 x;
    };
    // Mode 0 asks for the desktop, but a forced width turns it into an exclusive request. Mode 2
    // is exclusive unless noBorder is set, which makes it a window. The windowed rows carry
    // neither the desktop nor the exclusive flag, and they alone use the saved window position.
    const SCase cases[] = {
        {0, false, 0, kDisplayRequest_Desktop | kDisplayRequest_VSync, kDisplayRequest_AnyPos},
        {0, false, 1024, kDisplayRequest_Exclusive | kDisplayRequest_VSync, kDisplayRequest_AnyPos},
        {2, false, 0, kDisplayRequest_Exclusive | kDisplayRequest_VSync, kDisplayRequest_AnyPos},
        {1, false, 0, kDisplayRequest_VSync, 11},
        {2, true, 0, kDisplayRequest_VSync, 11},
    };
    for (const SCase& c : cases) {
        g_settings.Video.DisplayMode = c.mode;
        g_pluginCmdOptions.noBorder = c.noBorder;
        g_pluginCmdOptions.forceWidth = c.forceWidth;
        SDisplayRequest r;
        // The fill makes a field that the call does not write show up, including the reserved tail
        // checked below.
        std::memset(&r, 0x55, sizeof(r));
        Plugin_GetDisplayRequest(&r);
        EXPECT_EQ(r.flags, c.flags) << c.mode << c.noBorder << c.forceWidth;
        EXPECT_EQ(r.x, c.x);
        // A forced width replaces the configured 800 while the height stays at 600, so the two are
        // independent.
        EXPECT_EQ(r.width, c.forceWidth ? c.forceWidth : 800);
        EXPECT_EQ(r.height, 600);
        EXPECT_EQ(r.bitsPerPixel, 32);
        EXPECT_EQ(r.refreshRate, 60);
        EXPECT_EQ(r.reserved[15], 0);
    }
    g_settings.Video = savedVideo;
    g_settings.DevMode = savedDev;
    PluginShell_ResetHooks();
}

TEST(HostServices, PngDecodesIntoMallocMemoryAndRefusesJunk) {
    const std::string png = plugtest::MakePng(3, 2);
    s32 w = -1, h = -1;
    u8* pixels = Plugin_DecodePng(&w, &h, png.data(), static_cast<s32>(png.size()));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The offset is row 1, column 2 of an image 3 pixels wide: (1 * 3 + 2) * 4 = 20. The test
    // image holds the column in the first byte and the row in the second, so swapped axes would be
    // noticed.
    EXPECT_EQ(pixels[(1 * 3 + 2) * 4 + 0], 2);
    EXPECT_EQ(pixels[(1 * 3 + 2) * 4 + 1], 1);
    EXPECT_EQ(pixels[(1 * 3 + 2) * 4 + 3], 0xFF);
    // The pixels belong to the caller and go back through the host's own free function, which
    // accepts null as well.
    Plugin_FreeMemory(pixels);
    Plugin_FreeMemory(nullptr);
    w = h = -1;
    EXPECT_EQ(Plugin_DecodePng(&w, &h, "not a png", 9), nullptr);
    // A negative length must not be taken as a sign that the data is a file name.
    EXPECT_EQ(Plugin_DecodePng(&w, &h, "/etc/passwd", -1), nullptr) << "never a path";
    EXPECT_EQ(w, -1) << "outputs untouched on failure";
}

TEST(HostServices, ModuleButtonsAndModuleChanges) {
    PluginShell_ResetHooks();
    App_SetModuleButton(0, L"Plain");
    App_SetModuleButton(2, L"!str_quit");
    App_SetModuleButton(7, L"ignored");
    // The count is the highest index set plus one, so the unset button 1 is included. Index 7 is
    // ignored and does not raise it.
    EXPECT_EQ(App_GetModuleButtonCount(), 3u);
    EXPECT_EQ(std::wstring(App_GetModuleButtonLabel(0)), L"Plain");
    EXPECT_EQ(std::wstring(App_GetModuleButtonLabel(2)), L"!str_quit") << "no string table: the label as given";
    EXPECT_EQ(std::wstring(App_GetModuleButtonLabel(4)), L"");
    g_pluginShell.hasStrings = [] { return true; };
    // The key arrives without the leading "!", which marks a label to be looked up. Null means
    // that there is no such string.
    g_pluginShell.localise = [](const char* key) -> const wchar_t* {
        return std::string(key) == "str_quit" ? L"Quit" : nullptr;
    };
    EXPECT_EQ(std::wstring(App_GetModuleButtonLabel(2)), L"Quit");
    // When the lookup fails, the label is shown without its mark; with no string table at all, the
    // mark stays.
    App_SetModuleButton(2, L"!STR_MISSING");
    EXPECT_EQ(std::wstring(App_GetModuleButtonLabel(2)), L"STR_MISSING") << "falls back to the key";

    static std::vector<std::string> calls;
    calls.clear();
    // With a user interface and an active network session reported, the change also has to show
    // the warning and end the session.
    g_pluginShell.hasUi = [] { return true; };
    g_pluginShell.netSessionActive = [] { return true; };
    g_pluginShell.uiNotify = [](const wchar_t* text) { calls.push_back("notify " + plugtest::Narrow(text)); };
    g_pluginShell.uiClearScriptTouchMask = [] { calls.push_back("touch"); };
    g_pluginShell.notifyBreakpointListChanged = [] { calls.push_back("breakpoints"); };
    g_pluginShell.forgetConditionModules = [] { calls.push_back("conditions"); };
    g_pluginShell.endNetSessionForModules = [] {
        calls.push_back("end session");
        return true;
    };
    const u32 one = 1;
    App_SetSharedValue("v", &one, 4);
    App_NotifyModulesChanged();
    const std::vector<std::string> expected = {
        "touch", "breakpoints", "conditions",
        "notify ***(color=[1.0,1.0,0.0])*STR_NET_VM_CHANGE_WARN***(color=default)*", "end session"};
    // The order matters as well as the set of calls: the user is warned before the session ends.
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(App_GetModuleButtonCount(), 0u);
    // Starts at 7, so the 0 below shows that the read wrote to it and did not find the old value
    // 1.
    u32 out = 7;
    Plugin_GetSharedValue(&out, "v", kFxType_Uint32);
    EXPECT_EQ(out, 0u) << "shared values are emptied";
    PluginShell_ResetHooks();
}

TEST(HostServices, NumbersAndDebugServerCountWithoutADebugger) {
    EXPECT_EQ(Plugin_ParseNumberUtf8("0x10"), 16u);
    EXPECT_EQ(Plugin_ParseNumberUtf8("$ff"), 255u);
    EXPECT_EQ(Plugin_ParseNumberWide(L"42"), 42u);
    SPluginHostServices table;
    HostServices_Fill(&table);
    // Without a debugger hook the result is null and nothing is counted, so the count is still 0
    // after the null is handed back.
    EXPECT_EQ(table.Plugin_DbgCreateServer(), nullptr);
    table.Plugin_DbgDestroyServer(nullptr);
    EXPECT_EQ(HostServices_DebugServerCount(), 0);
}

TEST(HostServices, DebugServerCountStartsAndStopsSocketsOnce) {
    PluginShell_ResetHooks();
    static int made = 0;
    g_pluginShell.dbgCreateServer = []() -> CKorvaneDebugServer* {
        ++made;
        // Made-up, distinct addresses will do: the test just passes them back, and its destroy
        // hook does not touch them.
        return reinterpret_cast<CKorvaneDebugServer*>(static_cast<uintptr_t>(0x1000 + made));
    };
    g_pluginShell.dbgDestroyServer = [](CKorvaneDebugServer*) {};
    SPluginHostServices table;
    HostServices_Fill(&table);
    CKorvaneDebugServer* a = table.Plugin_DbgCreateServer();
    CKorvaneDebugServer* b = table.Plugin_DbgCreateServer();
    EXPECT_EQ(HostServices_DebugServerCount(), 2);
    table.Plugin_DbgDestroyServer(a);
    table.Plugin_DbgDestroyServer(b);
    table.Plugin_DbgDestroyServer(b);  // an extra destroy never drives the count negative
    EXPECT_EQ(HostServices_DebugServerCount(), 0);
    PluginShell_ResetHooks();
}

}  // namespace
