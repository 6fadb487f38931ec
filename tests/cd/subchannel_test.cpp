// The Q record, its CRC and the empty tray.
#include <gtest/gtest.h>

#include <cstring>

#include "cd/disc_image.h"

namespace {

// Bit 6 of each byte carries one Q bit, and the 96 bits are packed into 12 bytes with the highest
// bit first. Byte 13, for example, lands in q[1] as 0x80 >> 5 = 0x04.
void CollectQ(const u8* block, u8 q[12]) {
    std::memset(q, 0, 12);
    for (u32 k = 0; k < 96; ++k)
        if (block[k] & 0x40) q[k >> 3] |= u8(0x80 >> (k & 7));
}

TEST(Subchannel, Crc16MatchesXmodemCheckValue) {
    const u8 text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Disc_Crc16(text, 9), 0x31C3);
}

TEST(Subchannel, QRecordsOfKnownPositions) {
    struct SCase {
        u32 track, index, rel, abs;
        // The ten bytes before the CRC: control and mode, track, index, relative minute, second
        // and frame, a zero, then the absolute minute, second and frame, with the numbers in BCD.
        u8 expect[10];
    };
    const SCase cases[] = {
        {1, 1, 0, 150, {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
        // 61:23:74 absolute and 10:59:01 relative.
        {12, 2, 10 * 4500 + 59 * 75 + 1, 61 * 4500 + 23 * 75 + 74,
         {0x01, 0x12, 0x02, 0x10, 0x59, 0x01, 0x00, 0x61, 0x23, 0x74}},
        // Values above 99 are stored as their low byte.
        {100, 150, 0, 0, {0x01, 0x64, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const SCase& c : cases) {
        u8 block[96];
        CKorvaneCDImageBase::EncodeSubchannel(block, c.track, c.index, c.rel, c.abs, false);
        u8 q[12];
        CollectQ(block, q);
        EXPECT_EQ(0, std::memcmp(q, c.expect, 10)) << "track " << c.track;
        // The record stores the complement of the CRC, high byte first.
        const u16 crc = u16(~Disc_Crc16(c.expect, 10));
        EXPECT_EQ(q[10], u8(crc >> 8));
        EXPECT_EQ(q[11], u8(crc));
        for (u32 k = 0; k < 96; ++k) EXPECT_EQ(block[k] & 0xBF, 0) << "only Q bits without pause";
    }
    u8 q[12];
    CKorvaneCDImageBase::BuildQRecord(q, 1, 1, 0, 150);
    // Fixed CRC bytes check the record without going through Disc_Crc16, which the loop above uses
    // for its own expectation.
    EXPECT_EQ(q[10], 0x5A);
    EXPECT_EQ(q[11], 0x28);
}

TEST(Subchannel, PauseSetsEveryPBit) {
    u8 block[96];
    CKorvaneCDImageBase::EncodeSubchannel(block, 3, 1, 5, 500, true);
    for (u32 k = 0; k < 96; ++k) {
        EXPECT_EQ(block[k] & 0x80, 0x80);
        // The six low bits stay clear; bit 6 is left out of the check because it carries the
        // varying Q data.
        EXPECT_EQ(block[k] & 0x3F, 0);
    }
}

TEST(NullImage, EmptyTrayAnswers) {
    CKorvaneCDImageNull tray;
    EXPECT_EQ(tray.GetSessionCount(), 0u);
    EXPECT_EQ(tray.GetTrackCount(), 0u);
    EXPECT_FALSE(tray.IsReady());
    EXPECT_EQ(tray.GetSectorData(), nullptr);
    // There is no sector buffer until this call; afterwards it exists and is zero-filled.
    tray.PrepareSectorBuffer();
    ASSERT_EQ(tray.GetBufferSize(), 2352u);
    const u8* data = tray.GetSectorData();
    ASSERT_NE(data, nullptr);
    for (u32 i = 0; i < 2352; ++i) ASSERT_EQ(data[i], 0);
    EXPECT_EQ(tray.GetSubchannelData(), nullptr);
    // The seek reports success, yet the position stays at 0.
    EXPECT_TRUE(tray.SeekSector(12345));
    EXPECT_EQ(tray.GetCurrentSector(), 0u);

    // The fallback block: track 1, index 0 (no session), address 0, every P bit set.
    const u8* block = tray.BuildSubchannel();
    // Two calls return the same pointer, so a caller must not expect an earlier block to survive a
    // later call.
    EXPECT_EQ(block, tray.BuildSubchannel());
    u8 q[12], expect[12];
    CollectQ(block, q);
    CKorvaneCDImageBase::BuildQRecord(expect, 1, 0, 0, 0);
    EXPECT_EQ(0, std::memcmp(q, expect, 12));
    for (u32 k = 0; k < 96; ++k) EXPECT_EQ(block[k] & 0x80, 0x80);
}

// An image whose track table can change after the buffer was prepared.
class CTableImage final : public CKorvaneCDImageNull {
public:
    u32 size = 2352;
    u32 GetTrackCount() override { return 2; }
    // The larger size belongs to the second track, so the buffer must be sized from the whole
    // table and not from the first track alone.
    u32 GetTrackSectorSize(u32 t) override { return t == 1 ? size : 2352; }
};

TEST(NullImage, SecondPrepareChangesNothing) {
    CTableImage image;
    image.size = 2448;
    image.PrepareSectorBuffer();
    const u8* first = image.GetSectorData();
    EXPECT_EQ(image.GetBufferSize(), 2448u);
    // A size above the allocated one would tempt a second call to reallocate, which would
    // invalidate the pointer already handed out.
    image.size = 4000;
    image.PrepareSectorBuffer();
    EXPECT_EQ(image.GetBufferSize(), 2448u);
    EXPECT_EQ(image.GetSectorData(), first);
}

TEST(Msf, AddressesConvertBothWays) {
    s32 m, s, f;
    Disc_AddressToMsf(150, &m, &s, &f);
    // Folds the three parts into one number: 0 minutes, 2 seconds and 0 frames give 20.
    EXPECT_EQ(m * 100 + s * 10 + f, 20);
    // The last address that fits two-digit minutes: 99 * 4500 + 59 * 75 + 74 = 449999.
    Disc_AddressToMsf(449999, &m, &s, &f);
    EXPECT_EQ(m, 99);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(f, 74);
    EXPECT_EQ(Disc_MsfToAddress(99, 59, 74), 449999);
}

}  // namespace
