// Cue sheets: layout rules, line ends, quoting, sessions, and refused sheets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cd/disc_description.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// Each test gets a scratch folder holding both its sheets and their data files, so a sheet can
// name its data by bare file name.
struct SCueFixture {
    std::string dir;
    SCueFixture(const char* name) : dir(korvtest::ScratchDir(name)) {}
    std::string Path(const std::string& file) const { return dir + "/" + file; }
    // Writes sectors of 2352 bytes, plus extra bytes that leave a partial sector at the end: 10
    // sectors with extra 100 make 23620 bytes. A failed write ends only this helper, and the test
    // goes on without the file.
    void Data(const std::string& file, u32 sectors, u32 seed = 1, u32 extra = 0) {
        ASSERT_TRUE(WriteFile(Path(file), PatternBytes(u64(sectors) * 2352 + extra, seed)));
    }
    // Writes the sheet beside the data and returns the loader's answer, so refused sheets can be
    // tested too. ASSERT_TRUE can't be used in a function that returns a value, so a failed write
    // is recorded and the load is still tried.
    bool Parse(const std::string& sheetName, const std::string& text, SDiscDescription& desc) {
        EXPECT_TRUE(WriteFile(Path(sheetName), text));
        return desc.LoadFromFile(Wide(Path(sheetName)).c_str());
    }
};

// Expects text with bare '\n' ends. A text that already had "\r\n" would come out with "\r\r\n".
std::string ToCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The two size checks come first because the loops index b by a's counts. They end only this
// helper, so the caller carries on after a mismatch. Flags and subchannel bytes are not compared.
void ExpectSameLayout(const SDiscDescription& a, const SDiscDescription& b) {
    ASSERT_EQ(a.sessions.size(), b.sessions.size());
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (size_t i = 0; i < a.sessions.size(); ++i) {
        EXPECT_EQ(a.sessions[i].firstTrack, b.sessions[i].firstTrack);
        EXPECT_EQ(a.sessions[i].lastTrack, b.sessions[i].lastTrack);
        EXPECT_EQ(a.sessions[i].leadOut, b.sessions[i].leadOut);
    }
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        const SDiscTrack &x = a.tracks[i], &y = b.tracks[i];
        EXPECT_EQ(x.startAddress, y.startAddress);
        EXPECT_EQ(x.number, y.number);
        EXPECT_EQ(x.sectorSize, y.sectorSize);
        EXPECT_EQ(x.session, y.session);
        EXPECT_EQ(x.audio, y.audio);
        EXPECT_EQ(x.sectorCount, y.sectorCount);
        EXPECT_EQ(x.pregap, y.pregap);
        EXPECT_EQ(x.fileOffset, y.fileOffset);
    }
}

// Times count 75 frames to the second, so INDEX 01 at 03:00:00 is frame 13500 of the file. Track 2
// names two different pregaps on purpose: PREGAP 00:01:00 is 75 frames and INDEX 00 at 00:02:00 is
// 150.
const char* const kTwoTracks =
    "FILE \"my disc.bin\" BINARY\n"
    "  TRACK 01 MODE1/2352\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    PREGAP 00:01:00\n"
    "    INDEX 00 00:02:00\n"
    "    INDEX 01 03:00:00\n";

TEST(CueSheet, SingleFileTwoTracksInLfAndCrlf) {
    SCueFixture fx("cue_two_tracks");
    fx.Data("my disc.bin", 20000);
    SDiscDescription lf, crlf;
    ASSERT_TRUE(fx.Parse("lf.cue", kTwoTracks, lf));
    ASSERT_TRUE(fx.Parse("crlf.cue", ToCrlf(kTwoTracks), crlf));
    ExpectSameLayout(lf, crlf);
    ASSERT_EQ(lf.tracks.size(), 2u);
    // The first frame of the file sits at address 150, so every start on this disc is its file
    // frame plus 150.
    EXPECT_EQ(lf.tracks[0].startAddress, 150);
    EXPECT_EQ(lf.tracks[0].sectorCount, 13500);
    EXPECT_EQ(lf.tracks[0].fileOffset, 0u);
    // File frame 13500 plus 150. Track 1 ends where this INDEX 01 begins, which gives it 13500
    // sectors, and track 2 takes the 6500 left in the file.
    EXPECT_EQ(lf.tracks[1].startAddress, 13650);
    EXPECT_EQ(lf.tracks[1].sectorCount, 20000 - 13500);
    EXPECT_EQ(lf.tracks[1].fileOffset, 13500u * 2352);
    // The PREGAP line alone would have left 75 here.
    EXPECT_EQ(lf.tracks[1].pregap, 150) << "INDEX 00 after PREGAP wins";
    EXPECT_EQ(lf.tracks[1].audio, 1);
    EXPECT_EQ(lf.sessions[0].leadOut, 13650 + 6500);
}

// The reverse order of kTwoTracks: here PREGAP follows INDEX 00 and replaces its 150 with 30.
// Together the two tests pin that the later line decides, whichever kind it is.
TEST(CueSheet, PregapAfterIndexZeroWins) {
    SCueFixture fx("cue_pregap_order");
    fx.Data("a.bin", 400);
    SDiscDescription d;
    ASSERT_TRUE(fx.Parse("a.cue",
                         "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nTRACK 2 AUDIO\n"
                         "INDEX 00 00:02:00\nPREGAP 00:00:30\nINDEX 01 00:03:00\n",
                         d));
    EXPECT_EQ(d.tracks[1].pregap, 30);
    // The synthesized subchannel marks the pregap frames with P.
    EXPECT_EQ(d.tracks[1].subchannel[29 * 96] & 0x80, 0x80);
    // Each frame has 96 subchannel bytes with P in the top bit. With a pregap of 30, frames 0 to
    // 29 carry P, so frame 30 is the first one without it.
    EXPECT_EQ(d.tracks[1].subchannel[30 * 96] & 0x80, 0);
}

TEST(CueSheet, SheetWrittenByToc2cue) {
    // The tool is optional on a build machine, so its absence skips the test instead of failing
    // it.
    if (std::system("test -x /usr/bin/toc2cue") != 0) GTEST_SKIP() << "toc2cue not available";
    SCueFixture fx("cue_toc2cue");
    fx.Data("my disc.bin", 1500);
    ASSERT_TRUE(WriteFile(fx.Path("a.toc"),
                          "CD_ROM\n\nTRACK MODE1_RAW\nDATAFILE \"my disc.bin\" 00:06:00\n\n"
                          "TRACK AUDIO\nDATAFILE \"my disc.bin\" #846720 00:08:00\nSTART 00:02:00\n\n"
                          "TRACK AUDIO\nDATAFILE \"my disc.bin\" #1975680 00:04:00\nSTART 00:01:00\n"));
    // The toc names its data file without a folder, so the tool runs inside the scratch folder.
    // The && makes a failed cd show up in the exit status too.
    const std::string cmd = "cd '" + fx.dir + "' && /usr/bin/toc2cue a.toc a.cue >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    SDiscDescription d;
    // Loads directly, since fx.Parse would write its own text over the sheet the tool has just
    // made.
    ASSERT_TRUE(d.LoadFromFile(Wide(fx.Path("a.cue")).c_str()));
    ASSERT_EQ(d.tracks.size(), 3u);
    // INDEX 00 stores its time as given (frames from the start of the file).
    const s32 starts[] = {150, 750, 1275}, counts[] = {600, 525, 375}, pregaps[] = {0, 450, 1050};
    for (int i = 0; i < 3; ++i) {
        // Track 2 has its INDEX 01 at frame 600 and so starts at 750. Its pregap is 450, the file
        // time of INDEX 00, and not the 150 frames between the two indexes.
        EXPECT_EQ(d.tracks[i].startAddress, starts[i]);
        // The counts 600, 525 and 375 add up to the 1500 sectors of the file, so the pregap frames
        // belong to the track before them.
        EXPECT_EQ(d.tracks[i].sectorCount, counts[i]);
        EXPECT_EQ(d.tracks[i].pregap, pregaps[i]);
    }
    EXPECT_EQ(d.sessions[0].leadOut, 1650);
}

TEST(CueSheet, SessionsAndTheirTracks) {
    SCueFixture fx("cue_sessions");
    fx.Data("one.bin", 300, 2);
    fx.Data("two.bin", 200, 3);
    SDiscDescription d;
    // REM SESSION before any track adds nothing; two in a row add one session.
    ASSERT_TRUE(fx.Parse("s.cue",
                         "REM SESSION 01\nFILE \"one.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                         "REM SESSION 02\nREM SESSION 02\nFILE \"two.bin\" BINARY\nTRACK 02 MODE1/2352\n"
                         "INDEX 01 00:00:00\nREM SESSION 03\n",
                         d));
    // Stops the test before sessions[1] and tracks[1] are indexed.
    ASSERT_EQ(d.sessions.size(), 2u) << "the trailing empty session is dropped";
    // Sessions are counted from 0 here, while the sheet counts them from 1.
    EXPECT_EQ(d.tracks[0].session, 0);
    EXPECT_EQ(d.tracks[1].session, 1);
    EXPECT_EQ(d.tracks[0].startAddress, 150);
    // The second session starts 11400 addresses after the first one's lead-out: 450 + 11400 =
    // 11850. Its 200 sectors then put its own lead-out at 12050.
    EXPECT_EQ(d.tracks[1].startAddress, 11850);
    EXPECT_EQ(d.sessions[0].leadOut, 450);
    EXPECT_EQ(d.sessions[1].leadOut, 12050);
    // The subchannel INDEX field (Q byte 2) carries the session number plus one.
    u8 index = 0;
    // Bit 6 of each subchannel byte is one Q bit, highest bit first, so Q byte 2 is spread over
    // bytes 16 to 23 and has to be gathered bit by bit.
    for (u32 k = 16; k < 24; ++k) index = u8(index << 1 | ((d.tracks[1].subchannel[k] >> 6) & 1));
    EXPECT_EQ(index, 0x02);
}

TEST(CueSheet, LeadOutGivenShortensTheGap) {
    SCueFixture fx("cue_leadout");
    fx.Data("one.bin", 300, 2);
    fx.Data("two.bin", 200, 3);
    SDiscDescription d;
    ASSERT_TRUE(fx.Parse("s.cue",
                         "FILE one.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nREM LEAD-OUT 00:03:00\n"
                         "REM SESSION 02\nFILE two.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
                         d));
    // 00:03:00 is 225 frames, and the usual 150 is added to make an address. Without the REM line
    // the 300 sectors of one.bin would put the lead-out at 450.
    EXPECT_EQ(d.sessions[0].leadOut, 225 + 150);
    EXPECT_EQ(d.tracks[0].sectorCount, 375) << "the lead-out ends the session's last track";
    // Comes to 11775, which is 11400 past the lead-out at 375. The start moves with the lead-out,
    // 75 addresses earlier than the 11850 it would have without the REM line.
    EXPECT_EQ(d.tracks[1].startAddress, 375 + 11400 - 150 + 150);
}

TEST(CueSheet, TrackOutsideEverySessionKeepsSessionZero) {
    SCueFixture fx("cue_outside");
    fx.Data("a.bin", 100);
    SDiscDescription d;
    // Track -1 opens the second session's range as 999..-1 (unsigned minimum and maximum),
    // which holds no number: that session is dropped and the track keeps session 0.
    ASSERT_TRUE(fx.Parse("a.cue",
                         "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nREM SESSION 02\n"
                         "TRACK -1 AUDIO\nINDEX 01 00:00:05\n",
                         d));
    ASSERT_EQ(d.sessions.size(), 1u);
    // Dropping the session doesn't drop its track, so the list still has two entries and tracks[1]
    // can be read.
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[1].session, 0);
}

TEST(CueSheet, PathsAreRelativeToTheSheet) {
    SCueFixture fx("cue_paths");
    fx.Data("a.bin", 10);
    SDiscDescription d;
    // Has to exist before the load, because it is what catches the messages logged meanwhile.
    CLogRecorder log;
    // The file does exist at this path, so the refusal comes from how the loader builds the path
    // and not from missing data.
    const std::string absolute = fx.Path("a.bin");
    EXPECT_FALSE(fx.Parse("abs.cue", "FILE \"" + absolute + "\" BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n", d));
    EXPECT_TRUE(log.Contains("Failed to open FILE: '"));
}

TEST(CueSheet, RefusedSheets) {
    SCueFixture fx("cue_refused");
    // Ten sectors are few enough that an INDEX 01 at 00:01:00, frame 75, lies past the end of the
    // data. The 100 spare bytes of odd.bin are for the warning case at the end.
    fx.Data("a.bin", 10);
    fx.Data("odd.bin", 10, 1, 100);
    // Well over the 4095-byte limit, and used both bare and in quotes, as the two forms are
    // separate cases.
    const std::string longToken(5000, 'x');
    struct SCase {
        const char* name;
        std::string text;
        const char* message;  // null: refused without a message
    } cases[] = {
        {"no tracks", "FILE a.bin BINARY\nREM nothing\n", nullptr},
        {"path on the next line", "FILE\n\"a.bin\" BINARY\nTRACK 1 AUDIO\n",
         "Unsupported convention: Endline before path following FILE entry."},
        {"track without file", "TRACK 1 AUDIO\n", "Unsupported convention: Encountered TRACK without active FILE."},
        {"index before track", "FILE a.bin BINARY\nINDEX 01 00:00:00\n",
         "Unsupported convention: Encountered INDEX before TRACK."},
        {"pregap before track", "FILE a.bin BINARY\nPREGAP 00:02:00\n",
         "Unsupported convention: Encountered PREGAP before TRACK."},
        {"unknown mode", "FILE a.bin BINARY\nTRACK 1 MODE9/1234\n", "Unsupported track type: MODE9/1234"},
        {"track without a mode", "FILE a.bin BINARY\nTRACK 1\nINDEX 01 00:00:00\n", "without a track type"},
        {"token over 4095 bytes", "FILE a.bin BINARY\nTRACK 1 " + longToken + "\n", "token longer than"},
        {"quoted token over 4095 bytes", "FILE \"" + longToken + "\" BINARY\n", "token longer than"},
        {"missing file", "FILE missing.bin BINARY\nTRACK 1 AUDIO\n", "Failed to open FILE: '"},
        {"missing subcode", "FILE a.bin BINARY\nTRACK 1 AUDIO\nREM DIX_SUBCODE nope.sub\n",
         "Failed to open DIX_SUBCODE: '"},
        {"negative time", "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 -1:00:00\n", "Bad time in cue sheet"},
        {"index past the data", "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:01:00\n", "ends before it starts"},
    };
    // A new recorder and description for each case keep an earlier message or layout from making a
    // later case pass. The case name is printed on failure, since every sheet has the same file
    // name.
    for (const SCase& c : cases) {
        CLogRecorder log;
        SDiscDescription d;
        EXPECT_FALSE(fx.Parse("bad.cue", c.text, d)) << c.name;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
        }
    }
    // Warnings that do not refuse the sheet.
    CLogRecorder log;
    SDiscDescription d;
    // early.sub is never written, and yet the sheet loads: a DIX_SUBCODE line ahead of the first
    // track is reported and passed over, whereas after a track a missing subcode file refuses the
    // sheet.
    EXPECT_TRUE(fx.Parse("warn.cue",
                         "REM DIX_SUBCODE early.sub\nFILE odd.bin BINARY\nTRACK 7 AUDIO\nINDEX 01 00:00:00\n", d));
    EXPECT_TRUE(log.Contains("Unsupported convention: DIX_SUBCODE entry before track entry."));
    EXPECT_TRUE(log.Contains("Track 7 isn't evenly divisible by sector size"));
    // The 23620 bytes hold ten whole sectors and 100 bytes over, and the remainder is left out of
    // the count.
    EXPECT_EQ(d.tracks[0].sectorCount, 10);
}

TEST(CueSheet, ModeTable) {
    SCueFixture fx("cue_modes");
    fx.Data("a.bin", 30);
    // The modes fall into two sizes: 2448 for the two that store 96 subchannel bytes after each
    // sector, and 2352 for the rest, even where the mode's name says 2324 or 2336. Only flags
    // tells CDG from AudioWithSub.
    struct SCase {
        const char* mode;
        s32 audio, size;
        u32 flags;
    } cases[] = {{"audio", 1, 2352, 0},      {"CDG", 1, 2448, 1},        {"AudioWithSub", 1, 2448, 0},
                 {"MODE1/2352", 0, 2352, 0}, {"MODE2/2324", 0, 2352, 0}, {"MODE2/2336", 0, 2352, 0},
                 {"MODE2/2352", 0, 2352, 0}, {"CDI/2336", 0, 2352, 0},   {"cdi/2352", 0, 2352, 0}};
    for (const SCase& c : cases) {
        SDiscDescription d;
        // Keywords in lower case, one-digit numbers and a 0:0:0 time are deliberate, so each row
        // also checks that the parser takes these looser forms.
        ASSERT_TRUE(fx.Parse("m.cue", std::string("file a.bin binary\ntrack 1 ") + c.mode + "\nindex 1 0:0:0\n", d))
            << c.mode;
        EXPECT_EQ(d.tracks[0].audio, c.audio) << c.mode;
        EXPECT_EQ(d.tracks[0].sectorSize, c.size) << c.mode;
        EXPECT_EQ(d.tracks[0].flags, c.flags) << c.mode;
    }
}

TEST(DiscPaths, ImagePathsAndExtensions) {
    struct SCase {
        const wchar_t* path;
        bool image;
    } cases[] = {{L"GAME.CUE", true},          {L"c:\\games\\x.korvimg", true}, {L"dir/x.Cdi", true},
                 {L"folder.cue\\file", false}, {L"cue", false},                 {L"x.cue.bak", false},
                 {L"x.j64", false}};
    // Only a final extension counts, in upper or lower case. A dot in a folder name, a bare "cue"
    // or a further ".bak" is not a match. The narrowing copy of the path serves the failure
    // message and suits these ASCII names.
    for (const SCase& c : cases) EXPECT_EQ(Disc_IsImagePath(c.path), c.image) << std::string(c.path, c.path + wcslen(c.path));
    // Must stop the test on a shorter list, because building a wstring from the null returned past
    // the end would be undefined.
    ASSERT_EQ(Disc_GetExtensionCount(), 3u);
    EXPECT_EQ(std::wstring(Disc_GetExtension(0)), L".cue");
    EXPECT_EQ(std::wstring(Disc_GetExtension(2)), L".korvimg");
    EXPECT_EQ(Disc_GetExtension(3), nullptr);
}

}  // namespace
