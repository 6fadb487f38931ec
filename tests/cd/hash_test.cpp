// The disc identity hash, pinned to values computed by tests/cd/tools/disc_hash_ref.py, an
// independent Python implementation over the same fixture bytes and hand-laid tables.
#include <gtest/gtest.h>

#include "cd/disc_description.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// Failures here are recorded without stopping, and a failed hash is then returned as 0, so the
// caller's comparison with a pinned value fails as well.
u64 HashOf(const std::string& dir, const std::string& sheet) {
    SDiscDescription d;
    EXPECT_TRUE(d.LoadFromFile(Wide(dir + "/" + sheet).c_str()));
    u64 hash = 0, bytes = 0;
    EXPECT_TRUE(Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &d, d, d.tracks, kDiscHashMaxBytesFile));
    // The reported byte count must cover the full size of the tracks, whatever part of the data
    // goes into the hash. For a.cue that is 1500 * 2352 = 3528000.
    u64 expectBytes = 0;
    for (const SDiscTrack& t : d.tracks) expectBytes += u64(t.sectorCount) * u64(t.sectorSize);
    EXPECT_EQ(bytes, expectBytes);
    return hash;
}

TEST(DiscHash, PinnedValues) {
    const std::string dir = korvtest::ScratchDir("disc_hash");
    // The pinned values depend on these seeds, sizes and sheets, so changing one means computing
    // the value again with the reference script.
    ASSERT_TRUE(WriteFile(dir + "/my disc.bin", PatternBytes(1500 * 2352, 1)));
    ASSERT_TRUE(WriteFile(dir + "/a.cue",
                          "FILE \"my disc.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                          "  TRACK 02 AUDIO\r\n    INDEX 00 00:06:00\r\n    INDEX 01 00:08:00\r\n"
                          "  TRACK 03 AUDIO\r\n    INDEX 00 00:14:00\r\n    INDEX 01 00:15:00\r\n"));
    EXPECT_EQ(HashOf(dir, "a.cue"), 0xCDF22A3032A59F5Dull);

    ASSERT_TRUE(WriteFile(dir + "/one.bin", PatternBytes(300 * 2352, 2)));
    ASSERT_TRUE(WriteFile(dir + "/two.bin", PatternBytes(200 * 2352, 3)));
    ASSERT_TRUE(WriteFile(dir + "/b.cue",
                          "REM SESSION 01\nFILE one.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                          "REM SESSION 02\nFILE two.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n"));
    EXPECT_EQ(HashOf(dir, "b.cue"), 0x2DB4E6CB44D6FEB8ull);

    // All zeros: the kept range shrinks to one byte of the data.
    ASSERT_TRUE(WriteFile(dir + "/zero.bin", std::string(4 * 2352, '\0')));
    ASSERT_TRUE(WriteFile(dir + "/c.cue", "FILE zero.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\n"));
    EXPECT_EQ(HashOf(dir, "c.cue"), 0x148A53999E65F804ull);
}

TEST(DiscHash, RefusesTablesItCannotHash) {
    SDiscDescription d;
    u64 hash = 0, bytes = 0;
    // An empty description has no session to take tracks from.
    EXPECT_FALSE(Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &d, d, d.tracks, kDiscHashMaxBytesFile));
    d.sessions.push_back({3, 3, 500});
    d.tracks.resize(2);
    EXPECT_FALSE(Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &d, d, d.tracks, kDiscHashMaxBytesFile))
        << "first track 3 of the last session lies past the track list";
    // Track 1 is inside the list of two, so the call now gets past the range check and fails at
    // the next step, reading the data.
    d.sessions.back().firstTrack = 1;
    EXPECT_FALSE(Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &d, d, d.tracks, kDiscHashMaxBytesFile))
        << "a track without a data file reads nothing";
}

}  // namespace
