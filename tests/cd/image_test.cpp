// The Generic image over cue sheets, and the whole-image cache over it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cd/disc_description.h"
#include "cd/image_cache.h"
#include "cd/image_generic.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// Two files: d.bin (600 sectors of 2352, two tracks) and e.bin (100 sectors of 2448 with
// stored subchannel, INDEX 01 ten sectors in).
class GenericImage : public ::testing::Test {
protected:
    // The two files lie end to end on the disc: d.bin fills addresses 150 to 749 and e.bin 750 to
    // 849. INDEX 01 at 00:04:00 is frame 300, so track 2 starts at 450.
    void SetUp() override {
        dir = korvtest::ScratchDir("generic_image");
        d = PatternBytes(600 * 2352, 5);
        e = PatternBytes(100 * 2448, 6);
        ASSERT_TRUE(WriteFile(dir + "/d.bin", d));
        ASSERT_TRUE(WriteFile(dir + "/e.bin", e));
        ASSERT_TRUE(WriteFile(dir + "/g.cue",
                              "FILE d.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 01 00:00:00\nTRACK 2 AUDIO\n"
                              "INDEX 01 00:04:00\nFILE e.bin BINARY\nTRACK 3 AUDIOWITHSUB\nINDEX 01 00:00:10\n"));
        ASSERT_TRUE(desc.LoadFromFile(Wide(dir + "/g.cue").c_str()));
    }

    // The sector and subchannel expected at an address.
    void Expected(u32 a, u8* data, u8* sub) const {
        std::memset(data, 0, 2352);
        // The fill stays in place wherever no track covers the address: P set in each byte and the
        // other channels clear, beside zeroed data.
        std::memset(sub, 0x80, 96);
        if (a >= 150 && a < 750) {
            // Address 500 belongs to track 2, which starts at 450 and at sector 300 of d.bin, so
            // its data is sector 300 + 50 = 350.
            const u32 track = a < 450 ? 1 : 2, start = a < 450 ? 150 : 450, first = a < 450 ? 0 : 300;
            std::memcpy(data, d.data() + size_t(first + a - start) * 2352, 2352);
            CKorvaneCDImageBase::EncodeSubchannel(sub, track, 1, a - start, a, false);
        } else if (a >= 750 && a < 850) {
            const size_t off = size_t(a - 750) * 2448;
            std::memcpy(data, e.data() + off, 2352);
            // The ten sectors before INDEX 01 do give their data from e.bin, but their stored
            // subchannel is not used and the 0x80 fill is expected.
            if (a >= 760) std::memcpy(sub, e.data() + off + 2352, 96);
        }
    }

    // Works out the answer from the fixture's own bytes, apart from the image under test. A
    // mismatch ends only this call, so a loop over addresses goes on and reports each bad one.
    void ExpectAt(CKorvaneCDImageBase& image, u32 a) {
        u8 data[2352], sub[96];
        Expected(a, data, sub);
        image.SeekSector(a);
        ASSERT_EQ(0, std::memcmp(image.GetSectorData(), data, 2352)) << "address " << a;
        ASSERT_EQ(0, std::memcmp(image.GetSubchannelData(), sub, 96)) << "address " << a;
    }

    std::string dir, d, e;
    SDiscDescription desc;
};

TEST_F(GenericImage, LayoutOfMixedTracks) {
    ASSERT_EQ(desc.tracks.size(), 3u);
    EXPECT_EQ(desc.tracks[2].startAddress, 760);
    // The 100 sectors of e.bin less the ten before INDEX 01.
    EXPECT_EQ(desc.tracks[2].sectorCount, 90);
    CKorvaneCDImageGeneric image(desc);
    EXPECT_EQ(image.GetTotalSectors(), 850u);
    // Takes the largest sector size on the disc, that of track 3, although the first two tracks
    // use 2352.
    EXPECT_EQ(image.GetBufferSize(), 2448u);
    EXPECT_TRUE(image.IsReady());
    s32 m, s, f;
    image.GetTrackStartMsf(&m, &s, &f, 2);
    // Tracks and sessions are numbered from 0 in these calls. Converting back to an address checks
    // the three parts together.
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 760);
    image.GetSessionLeadOutMsf(&m, &s, &f, 0);
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 850);
    EXPECT_EQ(image.GetSessionTrackCount(0), 3u);
}

TEST_F(GenericImage, SequentialAndBackwardReads) {
    CKorvaneCDImageGeneric image(desc);
    for (u32 a = 0; a < 850; ++a) ExpectAt(image, a);
    // Backwards outside both windows, then scattered.
    for (u32 a : {10u, 500u, 499u, 151u, 849u, 755u, 0u}) ExpectAt(image, a);
    // The fixed seed gives the same 200 addresses on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) ExpectAt(image, u32(rng() % 850));
    // Past the end: clamped to the last sector, answered false.
    EXPECT_FALSE(image.SeekSector(5000));
    EXPECT_EQ(image.GetCurrentSector(), 849u);
}

TEST_F(GenericImage, CacheServesTheSameSectors) {
    auto inner = std::make_shared<CKorvaneCDImageGeneric>(desc);
    auto cached = CKorvaneCDImageCache::Create(inner, true);
    // Create returns the base type and may hand back the inner image itself, so the cast is what
    // shows that a cache was really made.
    auto* cache = dynamic_cast<CKorvaneCDImageCache*>(cached.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetSectorCount(), 850u);
    EXPECT_EQ(cache->GetInnerImage(), inner);
    // Scattered addresses are read right after Create, before the full pass in order, so the
    // result must not depend on reading from the start.
    for (u32 a : {800u, 3u, 449u}) ExpectAt(*cache, a);
    for (u32 a = 0; a < 850; ++a) ExpectAt(*cache, a);
}

TEST_F(GenericImage, CacheFallsBackWhenMemoryIsShort) {
    auto inner = std::make_shared<CKorvaneCDImageGeneric>(desc);
    CLogRecorder log;
    // The 850 sectors of 2448 bytes come to 2080800, more than the 1048576 passed here, so the
    // caller gets inner back and reads still work.
    auto image = CKorvaneCDImageCache::Create(inner, false, 1 << 20);
    EXPECT_EQ(image, inner);
    EXPECT_TRUE(log.Contains("reading it uncached"));
    ExpectAt(*image, 300);
}

TEST(CacheImage, LeadOutZeroStillHasOneSector) {
    auto cached = CKorvaneCDImageCache::Create(std::make_shared<CKorvaneCDImageNull>());
    auto* cache = dynamic_cast<CKorvaneCDImageCache*>(cached.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetSectorCount(), 1u);
    // With a single sector, address 1 is already past the end.
    EXPECT_FALSE(cache->SeekSector(1));
    EXPECT_NE(cache->GetSectorData(), nullptr);
}

TEST(CdgImage, SubcodeIsDeinterleaved) {
    const std::string dir = korvtest::ScratchDir("cdg_image");
    const std::string bytes = PatternBytes(40 * 2448, 9);
    ASSERT_TRUE(WriteFile(dir + "/k.bin", bytes));
    ASSERT_TRUE(WriteFile(dir + "/k.cue", "FILE k.bin BINARY\nTRACK 1 CDG\nINDEX 01 00:00:00\n"));
    SDiscDescription desc;
    ASSERT_TRUE(desc.LoadFromFile(Wide(dir + "/k.cue").c_str()));
    CKorvaneCDImageGeneric image(desc);
    // Numbers the 24-byte packs through the whole file, four to a sector. Pack 14 is the third
    // pack of sector 3, found 2352 + 48 bytes into that sector.
    auto raw = [&](u32 pack, u32 symbol) { return u8(bytes[size_t(pack / 4) * 2448 + 2352 + (pack % 4) * 24 + symbol]); };
    // Sector 0 can't be used, as q - 2 would wrap below zero.
    for (u32 sector : {3u, 17u}) {
        image.SeekSector(150 + sector);
        const u8* sub = image.GetSubchannelData();
        for (u32 j = 0; j < 4; ++j) {
            const u32 q = sector * 4 + j;
            // The low six bits come from an earlier pack, while the top two, P and Q, stay where
            // they are. For sector 3 and j = 0, q is 12 and pack 10 belongs to sector 2, so the
            // image has to read the sector before as well.
            EXPECT_EQ(sub[j * 24 + 18], u8((raw(q - 2, 1) & 0x3F) | (raw(q, 18) & 0xC0))) << q;
            EXPECT_EQ(sub[j * 24 + 0], raw(q, 0)) << q;
            EXPECT_EQ(sub[j * 24 + 1], u8((raw(q - 1, 18) & 0x3F) | (raw(q, 1) & 0xC0))) << q;
        }
        EXPECT_EQ(0, std::memcmp(image.GetSectorData(), bytes.data() + size_t(sector) * 2448, 2352));
    }
}

}  // namespace
