// ".cdi" images built by a small fixture writer from the format's layout, for the three
// table versions (4, 5 and 6 in the footer's low word).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cd/disc_description.h"
#include "cd/image_generic.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// One track as the table describes it. start and count include the pregap, whose length is the
// first entry of indexes: {2, 0, 1000, {150, 0}} loads as a track at address 150 with 850 sectors.
// extraBlock affects only version 4 files and typeWord only version 6 files.
struct SCdiTrackSpec {
    s32 type;     // 1: 2336, 2: 2352 audio, 4: 2448
    s32 start;    // block start address
    s32 count;    // sectors, pregap included
    std::vector<s32> indexes;
    bool extraBlock = false;  // version 4: s32 at 76 negative, 9 more bytes
    u16 typeWord = 0x0098;
    s32 afterIndexes = 0;
};

s32 SizeOfType(s32 type) { return type == 1 ? 2336 : type == 2 ? 2352 : type == 4 ? 2448 : type == 3 ? 2368 : 2048; }

void Put32(std::string& out, u32 v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

// Writes data for every track, the table and the footer.
std::string BuildCdi(u32 version, const std::vector<std::vector<SCdiTrackSpec>>& sessions, u8 sessionCountOverride = 0,
                     bool shortData = false) {
    std::string out;
    u32 seed = 10;
    // Tracks follow each other without padding, so a track's data begins at the sum of the sizes
    // before it. Each has its own seed, so that data taken from another track shows up in a
    // comparison.
    for (const auto& s : sessions)
        for (const SCdiTrackSpec& t : s) out += PatternBytes(u64(SizeOfType(t.type)) * u64(t.count), seed++);
    // Cuts the data but not the counts in the table: ten audio sectors need 23520 bytes, while the
    // table then starts at 19424.
    if (shortData) out.resize(out.size() - 4096);
    const u64 tablePos = out.size();
    // An override of 0 means none. A count above the real one announces session blocks that the
    // table does not hold.
    out += char(sessionCountOverride ? sessionCountOverride : sessions.size());
    for (const auto& s : sessions) {
        std::string block(15, '\0');
        block[1] = char(s.size());
        out += block;
        for (const SCdiTrackSpec& t : s) {
            std::string a(17, '\0');
            a[16] = 5;
            out += a + "name!";
            // Only the version 6 form carries the type word, in the last two of its 31 bytes.
            if (version >= 6) {
                std::string b(31, '\0');
                b[29] = char(t.typeWord);
                b[30] = char(t.typeWord >> 8);
                out += b;
            } else {
                out += std::string(23, '\0');
            }
            const u16 n = u16(t.indexes.size());
            out += char(n);
            out += char(n >> 8);
            for (s32 len : t.indexes) Put32(out, u32(len));
            Put32(out, u32(t.afterIndexes));
            const u32 blockBytes = version >= 6 ? 174 : version == 5 ? 96 : 87;
            std::string f(blockBytes, '\0');
            auto set = [&](u32 at, s32 v) {
                for (int i = 0; i < 4; ++i) f[at + i] = char(u32(v) >> (8 * i));
            };
            set(18, t.start);
            set(22, t.count);
            set(42, t.type);
            // The negative word at 76 announces nine more bytes after the 87, which makes 96, the
            // fixed size of a version 5 block.
            if (blockBytes == 87 && t.extraBlock) set(76, -1);
            out += f;
            if (blockBytes == 87 && t.extraBlock) out += std::string(9, '\0');
        }
        // Old tables overlap the next session block by one byte.
        if (version <= 4) out.pop_back();
    }
    // Each session gave up its last byte to the overlap, but the last one has no successor, so its
    // byte is put back before the footer. Two sessions thus lose one byte in total.
    if (version <= 4) out += '\0';
    Put32(out, 0x80000000u | version);
    // Version 6 stores the table's distance from the end of the file, versions 4 and 5 its
    // absolute position. The distance has to include the four locator bytes about to be appended.
    const u64 size = out.size() + 4;
    Put32(out, u32(version > 5 ? size - tablePos : tablePos));
    return out;
}

// Track a fills addresses 0 to 999, b 1000 to 1099 and c 12000 to 12049. The address gap between
// the sessions takes no space in the file.
std::vector<std::vector<SCdiTrackSpec>> TwoSessions() {
    SCdiTrackSpec a{2, 0, 1000, {150, 0}};
    SCdiTrackSpec b{1, 1000, 100, {0}};
    b.extraBlock = true;
    SCdiTrackSpec c{4, 12000, 50, {}};
    return {{a, b}, {c}};
}

TEST(CdiImage, VersionsFourFiveSix) {
    const std::string dir = korvtest::ScratchDir("cdi_versions");
    for (u32 version : {4u, 5u, 6u}) {
        const std::string path = dir + "/v" + std::to_string(version) + ".cdi";
        const std::string bytes = BuildCdi(version, TwoSessions());
        ASSERT_TRUE(WriteFile(path, bytes));
        SDiscDescription d;
        CLogRecorder log;
        ASSERT_TRUE(d.LoadFromFile(Wide(path).c_str())) << version << log.All();
        ASSERT_EQ(d.sessions.size(), 2u);
        ASSERT_EQ(d.tracks.size(), 3u);
        EXPECT_EQ(d.sessions[0].firstTrack, 1);
        EXPECT_EQ(d.sessions[0].lastTrack, 2);
        EXPECT_EQ(d.sessions[1].firstTrack, 3) << "track numbers run on across sessions";
        const SDiscTrack& t1 = d.tracks[0];
        EXPECT_EQ(t1.startAddress, 150);
        EXPECT_EQ(t1.sectorCount, 850);
        // The pregap sectors are stored in the file too, so the offset skips 150 * 2352 = 352800
        // bytes.
        EXPECT_EQ(t1.fileOffset, 150u * 2352);
        EXPECT_EQ(t1.audio, 1);
        EXPECT_EQ(d.tracks[1].sectorSize, 2336);
        EXPECT_EQ(d.tracks[1].audio, 0);
        EXPECT_EQ(d.tracks[1].fileOffset, 1000u * 2352) << "the next track's data begins after all 1000 sectors";
        EXPECT_EQ(d.tracks[2].sectorSize, 2448);
        EXPECT_EQ(d.tracks[2].session, 1);
        EXPECT_EQ(d.tracks[2].fileOffset, 1000u * 2352 + 100 * 2336);
        // The lead-out is the address after the session's last sector: 1000 + 100 here, 12000 + 50
        // for the second session.
        EXPECT_EQ(d.sessions[0].leadOut, 1100);
        EXPECT_EQ(d.sessions[1].leadOut, 12050);

        // Served through the Generic image, each sector comes from its place in the file.
        CKorvaneCDImageGeneric image(d);
        // The first and last sector of each track, where an offset wrong by one sector or a wrong
        // track choice would show.
        for (u32 a : {150u, 999u, 1000u, 1099u, 12000u, 12049u}) {
            image.SeekSector(a);
            const SDiscTrack& t = a >= 12000 ? d.tracks[2] : a >= 1000 ? d.tracks[1] : d.tracks[0];
            const u64 off = t.fileOffset + u64(a - t.startAddress) * u64(t.sectorSize);
            // Compares main data only: all 2336 bytes of a short sector, but 2352 of a 2448-byte
            // one, whose other 96 are subchannel.
            EXPECT_EQ(0, std::memcmp(image.GetSectorData(), bytes.data() + off, size_t(t.sectorSize) < 2352 ? t.sectorSize : 2352))
                << "version " << version << " address " << a;
            if (t.sectorSize == 2448) {
                EXPECT_EQ(0, std::memcmp(image.GetSubchannelData(), bytes.data() + off + 2352, 96));
            }
        }
    }
}

TEST(CdiImage, RefusedFiles) {
    const std::string dir = korvtest::ScratchDir("cdi_refused");
    auto withTrack = [](SCdiTrackSpec t) { return std::vector<std::vector<SCdiTrackSpec>>{{t}}; };
    SCdiTrackSpec badType{2, 0, 10, {}};
    badType.typeWord = 0x1234;
    SCdiTrackSpec positive{2, 0, 10, {}};
    positive.afterIndexes = 5;
    std::string locatorZero = BuildCdi(6, withTrack({2, 0, 10, {}}));
    // In version 6 a distance of 0 puts the table at the very end of the file.
    std::memset(&locatorZero[locatorZero.size() - 4], 0, 4);
    std::string locatorPast = BuildCdi(5, withTrack({2, 0, 10, {}}));
    // Version 5 is used because its locator is absolute: 0x7F7F7F7F lies far past this small file.
    std::memset(&locatorPast[locatorPast.size() - 4], 0x7F, 4);
    SCdiTrackSpec negativeIndexes{2, 0, 10, {}};
    std::string negIdx = BuildCdi(6, withTrack(negativeIndexes));
    struct SCase {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"24 bytes", std::string(24, '\1'), nullptr},
        {"locator 0", locatorZero, nullptr},
        {"locator past the file", locatorPast, nullptr},
        {"2048-byte sectors", BuildCdi(6, withTrack({0, 0, 10, {}})), "Unsupported track mode in CDI."},
        {"2368-byte sectors", BuildCdi(5, withTrack({3, 0, 10, {}})), "Unsupported track mode in CDI."},
        {"bad type word", BuildCdi(6, withTrack(badType)), "Bad type in CDI track header: 1234"},
        {"positive word after indexes", BuildCdi(6, withTrack(positive)), "Unsupported data in CDI track header."},
        {"data into the table", BuildCdi(6, withTrack({2, 0, 10, {}}), 0, true),
         "CDI track data would extend beyond footer."},
        // A version-6 table is located from the end, so leading bytes keep it valid.
        {"no tracks", std::string(100, '\0') + BuildCdi(6, {{}}), "no session or no track"},
        {"sessions missing", BuildCdi(6, withTrack({2, 0, 10, {}}), 3), "CDI session table ends early."},
    };
    for (const SCase& c : cases) {
        const std::string path = dir + "/bad.cdi";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        // A new recorder for each case empties the log, so a message from the previous case cannot
        // satisfy this one.
        CLogRecorder log;
        SDiscDescription d;
        EXPECT_FALSE(d.LoadFromFile(Wide(path).c_str())) << c.name;
        // A null message means that only the refusal is checked, not what was logged.
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
        }
    }
}

}  // namespace
