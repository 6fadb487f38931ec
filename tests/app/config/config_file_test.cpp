// The configuration file as a whole: its shape on disk, round trips, broken files, strings, overrides,
// the main file's location and the version migrations.
#include <cstdlib>
#include <cstring>

#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {

// The prefix is part of the folder name on disk; the test of the path options spells it out again
// to make a subfolder.
std::string Dir(const char* name) { return korvtest::ScratchDir(std::string("config_file_") + name); }

// A shell whose user-data folder is a scratch directory.
class CDirShell final : public ICfgShell {
public:
    // Must end in a slash, because UserDataPath joins the name straight onto it.
    std::wstring dir;
    std::wstring UserDataPath(const wchar_t* name) override { return dir + name; }
};

void LoadMainFrom(const std::string& dir) {
    // The configuration code is given this object's address, so it has to outlive the call. Later
    // calls only point it at another folder.
    static CDirShell s_shell;
    s_shell.dir = Wide(dir + "/");
    Cfg_SetShell(&s_shell);
    Cfg_LoadMain();
}

}  // namespace

TEST_F(ConfigTest, SavedFileIsPrettyJsonThatRoundTrips) {
    std::string dir = Dir("roundtrip");
    std::string path = dir + "/KorvaneConfig.korvcfg";
    g_settings.System.StateSlot = 42;
    g_settings.Video.ContentScale = 1.5f;
    g_settings.RecentFiles = {L"C:\\games\\a.j64", L"C:\\games\\\u00e9t\u00e9.cue"};
    // Nothing exists at this path yet. The load still sets up g_currentConfig with the path that
    // Save writes to, and it leaves the settings made above as they are.
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    std::string first = ReadText(path);

    // Groups in writer order under "KorvaneConfig", four-space indent, no final newline.
    rapidjson::Document doc;
    ParseFile(path, doc);
    ASSERT_TRUE(doc.HasMember("KorvaneConfig"));
    const auto& root = doc["KorvaneConfig"];
    // RapidJSON keeps members in the order they were added, so walking them shows the order in
    // which the groups were written.
    std::vector<std::string> names;
    for (auto it = root.MemberBegin(); it != root.MemberEnd(); ++it) names.push_back(it->name.GetString());
    std::vector<std::string> expected = {"System", "Video", "Audio", "Input", "Network", "DevMode",
                                         "RecentFiles", "ScriptsEnabled", "ScriptSettings", "ScreenEffectOptions"};
    EXPECT_EQ(names, expected);
    // The 23 characters are brace, newline, four spaces, the quoted 13-letter name, colon and
    // space. The comparison stops just before the inner brace.
    EXPECT_EQ(first.compare(0, 23, "{\n    \"KorvaneConfig\": "), 0) << first.substr(0, 40);
    EXPECT_NE(first.find("\n        \"System\": {\n            \"FFSpeed\": 0,"), std::string::npos);
    EXPECT_NE(first.back(), '\n');
    EXPECT_EQ(root["System"]["StateSlot"].GetInt(), 42);
    EXPECT_STREQ(root["RecentFiles"][1].GetString(), "C:\\games\\\xc3\xa9t\xc3\xa9.cue");

#if !defined(_WIN32)
    // An outside parser agrees that the file is JSON and re-indents it to the same text.
    std::string cmd = "/usr/bin/python3 -c \"import json,sys; t=open(sys.argv[1]).read(); "
                      "sys.exit(0 if json.dumps(json.loads(t), indent=4, ensure_ascii=False) == t else 1)\" '" +
                      path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
#endif

    // Read back into a changed record and write again: the same bytes.
    g_settings.System.StateSlot = 7;
    // Both values now differ from the file, so the checks after the load can pass only if the file
    // was read.
    g_settings.RecentFiles.clear();
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(g_settings.System.StateSlot, 42);
    EXPECT_EQ(g_settings.Video.ContentScale, 1.5f);
    ASSERT_EQ(g_settings.RecentFiles.size(), 2u);
    ASSERT_TRUE(g_currentConfig->Save());
    // Comparing bytes, not values, also catches changes in member order, spacing or number format
    // between two saves.
    EXPECT_EQ(ReadText(path), first);
}

TEST_F(ConfigTest, FloatIsWrittenAsTheWidenedFloat) {
    std::string path = Dir("float") + "/c.korvcfg";
    // 1.1 has no exact float; the nearest is about 1.1000000238. Widening to double keeps that
    // value, so the file shows its digits and not 1.1, and narrowing on reading gives the same
    // float back.
    g_settings.Video.UIScale = 1.1f;
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    EXPECT_NE(ReadText(path).find("\"UIScale\": 1.100000023841858"), std::string::npos);
}

TEST_F(ConfigTest, UnusableFilesAreReportedKeptAsCopiesAndReplacedOnSave) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"syntax", "{\"KorvaneConfig\": {\"System\": {\"StateSlot\": 5,}}}", "Error parsing config: Error "},
        {"trailing", "{\"KorvaneConfig\": {}} {}", "Error parsing config: Error "},
        {"empty_object", "{}", "Invalid configuration file."},
        {"array", "[1, 2, 3]", "Invalid configuration file."},
        {"root_not_object", "{\"KorvaneConfig\": 3}", "Invalid configuration file."},
    };
    // The first two texts fail as JSON: a comma before a closing brace, and a second value after
    // the first. The other three parse well but have no object named KorvaneConfig, which gives a
    // different message. Both kinds must be handled alike from there on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetConfigState();
        std::string path = Dir(c.name) + "/KorvaneConfig.korvcfg";
        WriteText(path, c.text);
        // Differs from the 5 in the first broken text, so a reader that applied members before
        // meeting the error would be noticed.
        g_settings.System.StateSlot = 9;
        Cfg_LoadFile(Wide(path).c_str(), false);
        EXPECT_TRUE(LogContains(c.message));
        EXPECT_EQ(g_settings.System.StateSlot, 9);  // settings untouched
        EXPECT_EQ(ReadText(path), c.text);           // nothing written at load time
        EXPECT_EQ(ReadText(path + ".bad"), c.text);  // the unreadable bytes are kept
        // Only this explicit save replaces the bad file, and it writes the settings held in
        // memory, hence the 9 below.
        ASSERT_TRUE(g_currentConfig->Save());
        rapidjson::Document doc;
        ParseFile(path, doc);
        EXPECT_EQ(doc["KorvaneConfig"]["System"]["StateSlot"].GetInt(), 9);
    }
}

TEST_F(ConfigTest, MissingFileGivesEmptyDocumentWithoutMessageOrCopy) {
    std::string path = Dir("missing") + "/none.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    // Both pointers must be set even without a file, since other code goes through document->root
    // directly. A missing file is a normal first start, so unlike a broken one it logs nothing and
    // leaves no .bad copy.
    ASSERT_NE(g_currentConfig->document, nullptr);
    ASSERT_NE(g_currentConfig->document->root, nullptr);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(FileExists(path + ".bad"));
}

TEST_F(ConfigTest, SaveToUnwritablePathFailsAndLeavesNothing) {
    std::string path = Dir("unwritable") + "/no/such/dir/c.korvcfg";
    // Loading from a folder that does not exist counts as a missing file; the trouble shows only
    // in the result of Save, which does not create the folders.
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_FALSE(g_currentConfig->Save());
    EXPECT_FALSE(FileExists(path));
}

TEST_F(ConfigTest, SavingDropsForeignGroupKeysButKeepsForeignTopLevelMembers) {
    std::string path = Dir("foreign") + "/c.korvcfg";
    WriteText(path, R"({"Other": 1, "KorvaneConfig": {"Mine": [1, 2], "VideoPlugin": "X",
        "Video": {"FirstColNTSC": 170, "Foreign": 3, "DispVer": 1}}})");
    // DispVer 1 in the text marks the file as current, so the column migration stays out of this
    // test.
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(g_settings.Video.FirstColNTSC, 170);
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    EXPECT_TRUE(doc.HasMember("Other"));
    const auto& root = doc["KorvaneConfig"];
    EXPECT_TRUE(root.HasMember("Mine"));
    EXPECT_STREQ(root["VideoPlugin"].GetString(), "X");
    // A group is written afresh from the settings it knows, which loses unknown keys inside it.
    // Members beside the groups are not touched, whether within KorvaneConfig or outside it.
    EXPECT_FALSE(root["Video"].HasMember("Foreign"));
    EXPECT_EQ(root["Video"]["FirstColNTSC"].GetInt(), 170);
    // Existing members keep their place: "Mine" and "VideoPlugin" still come before "Video".
    auto it = root.MemberBegin();
    EXPECT_STREQ(it->name.GetString(), "Mine");
    // Position 2 shows that the group was replaced where it stood. Removing and adding it again
    // would have put it at the end.
    EXPECT_STREQ((it + 2)->name.GetString(), "Video");
}

TEST_F(ConfigTest, GetStringSuppliesDefaultsAndRotatesItsBuffers) {
    std::string path = Dir("strings") + "/c.korvcfg";
    WriteText(path, "{\"KorvaneConfig\": {\"Bad\": \"\xc0\x80\", \"Num\": 3, \"Pair\": \"\xf0\x9f\x98\x80\"}}");
    Cfg_LoadFile(Wide(path).c_str(), false);
    CKorvaneConfigDoc* doc = g_currentConfig->document;

    const wchar_t* text = nullptr;
    // A missing member without a default is the failing case. With a default, the call succeeds
    // and also adds the member, so a read can change what the next save writes.
    EXPECT_FALSE(Cfg_GetString(&text, doc, "VideoPlugin", nullptr));
    ASSERT_TRUE(Cfg_GetString(&text, doc, "VideoPlugin", L"Korvane_Video_OpenGL"));
    EXPECT_EQ(std::wstring(text), L"Korvane_Video_OpenGL");
    EXPECT_TRUE(doc->root->HasMember("VideoPlugin"));  // the default is now in the document

    // The default stands in only for a missing member. One that is present but malformed or of
    // another type makes the call fail, default or not.
    EXPECT_FALSE(Cfg_GetString(&text, doc, "Bad", L"x"));  // overlong zero is not UTF-8
    EXPECT_TRUE(LogContains("UTF-8 to UTF-16 encoding error."));
    EXPECT_FALSE(Cfg_GetString(&text, doc, "Num", L"x"));
    ASSERT_TRUE(Cfg_GetString(&text, doc, "Pair", nullptr));
    // U+1F600 comes back as two UTF-16 units even where wchar_t has 32 bits, so the length of such
    // text is not its number of characters.
    EXPECT_EQ(std::wstring(text), std::wstring({(wchar_t)0xD83D, (wchar_t)0xDE00}));

    const wchar_t* early = nullptr;
    // The returned pointer refers to one of 256 shared buffers used in turn. This call takes one,
    // the 255 calls in the loop take the others, and the next call comes round to it again.
    // Callers that keep a text longer must copy it. Cfg_SetString takes no buffer, or the count
    // would be off by one.
    ASSERT_TRUE(Cfg_GetString(&early, doc, "VideoPlugin", nullptr));
    Cfg_SetString(doc, "Other", L"other text");
    for (int i = 0; i < 255; ++i) Cfg_GetString(&text, doc, "Other", nullptr);
    EXPECT_EQ(std::wstring(early), L"Korvane_Video_OpenGL");
    Cfg_GetString(&text, doc, "Other", nullptr);  // the 256th call reuses the early buffer
    EXPECT_EQ(std::wstring(early), L"other text");

    // A broken surrogate pair stores the empty string.
    const wchar_t broken[] = {(wchar_t)0xD800, L'a', 0};
    Cfg_SetString(doc, "Broken", broken);
    EXPECT_TRUE(LogContains("UTF-16 to UTF-8 encoding error."));
    // One bad unit discards the whole text, including the valid letter after it, but the member is
    // still created.
    EXPECT_STREQ((*doc->root)["Broken"].GetString(), "");
}

TEST_F(ConfigTest, CommandLineOverridesFollowTheMemberType) {
    std::string dir = Dir("overrides");
    WriteText(dir + "/KorvaneConfig.korvcfg", R"({"KorvaneConfig": {"TopInt": 1, "TopBool": false,
        "TopFloat": 0.5, "TopText": "a", "TopArray": [], "System": {"StateSlot": 3, "PALMode": 0},
        "Audio": {"BufferSize": 1}}})");
    g_cfgOverrides = {
        {"", "TopInt", "true"},            // an integer member parses the text as an integer: 0
        {"", "TopBool", "YES"},            // true for true/yes/1/on/enabled, any case
        {"", "TopFloat", "2.25"},
        {"", "TopText", "b\xc3\xa9"},
        {"", "TopArray", "1"},             // not a settable type
        {"", "Missing", "1"},              // no such member
        {"System", "StateSlot", "12x"},    // the integer parse stops at the first non-digit
        {"Nope", "BufferSize", "3"},       // unknown category: looked up at the top, not found
        {"Audio", "BufferSize", "3"},
        {"", "TopFloat2", "nan"},
    };
    // The load reads the settings first, then changes the document by the overrides and empties
    // the list, so they are applied once.
    LoadMainFrom(dir);
    EXPECT_TRUE(g_cfgOverrides.empty());
    const CfgJsonValue& root = *g_currentConfig->document->root;
    EXPECT_TRUE(root["TopInt"].IsInt64());
    // The member's type in the file decides how the text is read, and it does not change. "true"
    // has no leading digits, so as an integer it is 0, and the member stays an integer.
    EXPECT_EQ(root["TopInt"].GetInt64(), 0);
    EXPECT_TRUE(root["TopBool"].GetBool());
    EXPECT_EQ(root["TopFloat"].GetDouble(), 2.25);
    EXPECT_STREQ(root["TopText"].GetString(), "b\xc3\xa9");
    EXPECT_TRUE(root["TopArray"].IsArray());
    EXPECT_EQ(root["System"]["StateSlot"].GetInt(), 12);
    EXPECT_EQ(root["Audio"]["BufferSize"].GetInt(), 3);
    // The BufferSize message comes from the entry with the unknown category; the one under Audio
    // succeeded. A failed entry does not stop those after it, as the 3 checked above shows.
    for (const char* property : {"TopArray", "Missing", "BufferSize", "TopFloat2"})
        EXPECT_TRUE(LogContains(std::string("Invalid config property (or bad category) specified: ") + property))
            << property;
    // Overrides reach the record only at the next read of the settings.
    EXPECT_EQ(g_settings.System.StateSlot, 3);
    g_currentConfig->ReadSettings(true);
    EXPECT_EQ(g_settings.System.StateSlot, 12);
    EXPECT_EQ(g_settings.Audio.BufferSize, 3);
}

TEST_F(ConfigTest, CfgPathOptionsChooseTheFileAndStartFromTheDefault) {
    std::string dir = Dir("cfgpath");
    WriteText(dir + "/KorvaneConfig.korvcfg", R"({"KorvaneConfig": {"System": {"StateSlot": 4}}})");
    struct Case {
        const char* given;
        bool absolute;
        const char* file;
    } cases[] = {
        {"mine.json", false, "mine.json.korvcfg"},
        {"mine.KORVCFG", false, "mine.KORVCFG"},
        {"sub.d/name", false, "sub.d/name.korvcfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The folder has to exist beforehand, because saving does not make one.
        if (std::string(c.given).find('/') != std::string::npos) korvtest::ScratchDir("config_file_cfgpath/sub.d");
        // Zero here means that the 4 below can only have come through the new file.
        g_settings.System.StateSlot = 0;
        g_cfgPathOption.path = Wide(c.given);
        g_cfgPathOption.absolute = c.absolute;
        LoadMainFrom(dir);
        // The suffix is appended, not swapped in: mine.json becomes mine.json.korvcfg. A name that
        // already ends in it, in either letter case, is kept, and relative names are placed in the
        // user-data folder.
        EXPECT_EQ(g_currentConfig->path, Wide(dir + "/" + c.file));
        EXPECT_EQ(g_settings.System.StateSlot, 4);  // copied from the default file
        // The copy is on disk straight after the load, without a call to Save.
        EXPECT_TRUE(FileExists(dir + "/" + c.file));
    }
    // An absolute path is taken as it is, and an existing file is not replaced by the default.
    std::string other = korvtest::ScratchDir("config_file_cfgpath_abs") + "/abs.korvcfg";
    WriteText(other, R"({"KorvaneConfig": {"System": {"StateSlot": 8}}})");
    g_cfgPathOption.path = Wide(other);
    g_cfgPathOption.absolute = true;
    LoadMainFrom(dir);
    EXPECT_EQ(g_currentConfig->path, Wide(other));
    // 8 is the file's own value; a copy of the default would have given 4.
    EXPECT_EQ(g_settings.System.StateSlot, 8);
}

TEST_F(ConfigTest, DisplayMigrationOfOldFiles) {
    struct Case {
        const char* video;
        s32 ntsc, pal;
    } cases[] = {
        {R"({"FirstColNTSC": 184, "FirstColPAL": 204})", 176, 196},               // version 0: moved
        {R"({"FirstColNTSC": 184, "FirstColPAL": 204, "DispVer": 1})", 184, 204}, // already current
        {R"({"FirstColNTSC": 185, "FirstColPAL": 204, "DispVer": 0})", 185, 196}, // only exact values move
        {R"({"FirstColNTSC": 184, "DispVer": 7})", 184, 196},                     // unknown version: no move
    };
    std::string path = Dir("dispver") + "/c.korvcfg";
    // The migration moves 184 to 176 and 204 to 196, eight less each, and tests each column on its
    // own: with 185 and 204 only the second moves. The last case has no PAL column in its file, so
    // its 196 is the value the settings already held and no result of a move.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        ResetConfigState();
        WriteText(path, std::string(R"({"KorvaneConfig": {"Video": )") + c.video + "}}");
        Cfg_LoadFile(Wide(path).c_str(), false);
        EXPECT_EQ(g_settings.Video.FirstColNTSC, c.ntsc);
        EXPECT_EQ(g_settings.Video.FirstColPAL, c.pal);
        EXPECT_EQ(g_settings.Video.DispVer, 1);
        ASSERT_TRUE(g_currentConfig->Save());
        rapidjson::Document doc;
        ParseFile(path, doc);
        // The version is stored with the moved values, so the shift happens once. A user who later
        // picks 184 again keeps it, as in the second case.
        EXPECT_EQ(doc["KorvaneConfig"]["Video"]["DispVer"].GetInt(), 1);
    }
}

namespace {
// A group another layer owns, as the script host keeps its modules' settings.
s32 g_scriptValues[3] = {5, -2, 9};
// The entries hold pointers into the array, so one table serves both writing the group and reading
// it back. The array lies outside the test because the callbacks capture nothing.
std::vector<SCfgNamedInt> ScriptValues() {
    return {{"Speed Up", &g_scriptValues[0]}, {"it's \"q\"", &g_scriptValues[1]}, {"Absent", &g_scriptValues[2]}};
}
}  // namespace

TEST_F(ConfigTest, ScriptSettingsUseCleanedNamesAndOnlyKnownMembers) {
    s32* values = g_scriptValues;
    // The first callback fills the group when the file is saved, the second takes values from it
    // when the settings are read. Both get the same names, so the cleaning of a name matches in
    // both directions.
    Cfg_SetOwnedGroup({"ScriptSettings",
                       [](CKorvaneConfigDoc* doc, CfgJsonValue& group) { Cfg_WriteNamedInts(doc, group, ScriptValues()); },
                       [](const CfgJsonValue& group) { Cfg_ReadNamedInts(group, ScriptValues()); }});
    std::string path = Dir("scripts") + "/c.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& s = doc["KorvaneConfig"]["ScriptSettings"];
    EXPECT_EQ(s["SpeedUp"].GetInt(), 5);
    // Spaces and both kinds of quote are removed from the name to form the key: it's "q" becomes
    // itsq. Names that differ only in those characters would share one key.
    EXPECT_EQ(s["itsq"].GetInt(), -2);

    WriteText(path, R"({"KorvaneConfig": {"ScriptSettings": {"SpeedUp": 11, "itsq": "x"}}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    g_currentConfig->ReadSettings(false);
    // This holds after the load as well, so loading a file does not by itself bring in script
    // values.
    EXPECT_EQ(values[0], 5);  // script settings are read only with the input part
    g_currentConfig->ReadSettings(true);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], -2);  // not an integer: kept
    EXPECT_EQ(values[2], 9);   // no member: kept
}

TEST_F(ConfigTest, RepeatedSavesDoNotGrowTheDocument) {
    std::string path = Dir("compact") + "/c.korvcfg";
    MakePortTables(51);
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());
    // RapidJSON's pool allocator does not give back the memory of single replaced values, so
    // rewriting groups in one document would add to this size with every save.
    size_t first = g_currentConfig->document->dom.GetAllocator().Size();
    std::string text = ReadText(path);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(g_currentConfig->Save());
    // After 41 saves the size must still be under three times that of the first, so the bound
    // allows some leftover but no steady growth.
    EXPECT_LT(g_currentConfig->document->dom.GetAllocator().Size(), first * 3);
    EXPECT_EQ(ReadText(path), text);
}

TEST_F(ConfigTest, TextConversionRejectsMalformedUtf8AndUtf16) {
    struct Case {
        const char* bytes;
        bool ok;
    } utf8[] = {
        {"plain", true},          {"\xc3\xa9", true},         {"\xf4\x8f\xbf\xbf", true},
        {"\xc0\x80", false},      {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
        {"\x80", false},          {"\xe2\x82", false},        {"a\xff", false},
    };
    for (const Case& c : utf8) {
        std::wstring out;
        EXPECT_EQ(Cfg_Utf8ToWide(c.bytes, std::strlen(c.bytes), out), c.ok) << c.bytes;
    }
    std::wstring pair;
    ASSERT_TRUE(Cfg_Utf8ToWide("\xf4\x8f\xbf\xbf", 4, pair));
    // 0x10FFFF less 0x10000 is 0xFFFFF, ten set bits for each half: D800 + 3FF = DBFF and DC00 +
    // 3FF = DFFF.
    EXPECT_EQ(pair, std::wstring({(wchar_t)0xDBFF, (wchar_t)0xDFFF}));
    std::string back;
    ASSERT_TRUE(Cfg_WideToUtf8(pair.c_str(), back));
    EXPECT_EQ(back, "\xf4\x8f\xbf\xbf");
    // Both halves are present here but in the wrong order, so a check that merely counted them
    // would accept this.
    const wchar_t lowFirst[] = {(wchar_t)0xDC00, (wchar_t)0xD800, 0};
    EXPECT_FALSE(Cfg_WideToUtf8(lowFirst, back));
    // The high half is followed by the terminator, so the converter must check the next unit
    // before it treats the two as a pair.
    const wchar_t highAlone[] = {L'x', (wchar_t)0xD800, 0};
    EXPECT_FALSE(Cfg_WideToUtf8(highAlone, back));
}
