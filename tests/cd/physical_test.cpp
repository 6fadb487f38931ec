// The physical drive image over fake CD-ROM controls that serve a full table of contents and raw 2,448-byte
// sectors from a file, with injectable failures and short reads; and the mount of "*VirtualDisc_SystemPath".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cd/cdrom_device.h"
#include "cd/disc_description.h"
#include "cd/disc_mount.h"
#include "cd/disc_writer.h"
#include "cd/image_cache.h"
#include "cd/image_physical.h"
#include "core/file.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// The drive: raw sectors by block number in a file, a full table, and the failures to inject.
struct SFakeDrive {
    std::vector<u8> toc;  // header and descriptors as the drive returns them
    u32 tocReturned = 0;  // 0: the whole buffer
    std::shared_ptr<CKorvaneFile> raw;
    bool failOpen = false, failToc = false, failTocEx = false, failSpeed = false, failRead = false;
    u32 shortRead = 0;  // bytes a raw read returns when not 0
    std::vector<u64> readOffsets;
    std::vector<std::wstring> opened;
    u32 drives = 2;
    int openHandles = 0;
};
SFakeDrive g_drive;

bool FakeIsCdrom(const wchar_t* root) { return static_cast<u32>(root[0] - L'D') < g_drive.drives; }
void* FakeOpen(const wchar_t* path) {
    g_drive.opened.push_back(path);
    if (g_drive.failOpen) return nullptr;
    g_drive.openHandles++;
    return &g_drive;
}
void FakeClose(void*) { g_drive.openHandles--; }
bool FakeToc(void*, u8* out, u32 capacity) {
    std::memset(out, 0, capacity);
    return !g_drive.failToc;
}
bool FakeFullToc(void*, u8* out, u32 capacity, u32* returned) {
    if (g_drive.failTocEx) return false;
    const u32 n = std::min<u32>(capacity, static_cast<u32>(g_drive.toc.size()));
    std::memcpy(out, g_drive.toc.data(), n);
    *returned = g_drive.tocReturned ? g_drive.tocReturned : n;
    return true;
}
bool FakeSpeed(void*) { return !g_drive.failSpeed; }
bool FakeRawRead(void*, u64 offset, u32 count, u8* out, u32 capacity, u32* returned) {
    g_drive.readOffsets.push_back(offset);
    *returned = 0;
    if (g_drive.failRead) return false;
    std::memset(out, 0xEE, capacity);
    const u64 block = offset / 2048;
    if (!g_drive.raw->Seek(block * 2448)) return false;
    const u32 want = std::min<u32>(capacity, count * 2448);
    *returned = static_cast<u32>(g_drive.raw->Read(out, want));
    if (g_drive.shortRead) *returned = std::min(*returned, g_drive.shortRead);
    return true;
}
u32 FakeError() { return 0x15; }
const SCdromDeviceApi kFake = {FakeIsCdrom, FakeOpen, FakeClose, FakeToc, FakeFullToc, FakeSpeed, FakeRawRead, FakeError};

// A descriptor {session, control, reserved, point, 3 bytes, zero, minutes, seconds, frames}.
void Descriptor(std::vector<u8>& toc, u8 session, u8 point, u32 address) {
    s32 m, s, f;
    Disc_AddressToMsf(address, &m, &s, &f);
    const u8 d[11] = {session, 0x10, 0, point, 0, 0, 0, 0, u8(m), u8(s), u8(f)};
    toc.insert(toc.end(), d, d + 11);
}
void FinishToc(std::vector<u8>& toc) {
    const u32 len = static_cast<u32>(toc.size()) - 2;
    toc[0] = u8(len >> 8);
    toc[1] = u8(len);
}

class PhysicalDrive : public ::testing::Test {
protected:
    void SetUp() override {
        g_drive = SFakeDrive();
        Cdrom_SetDeviceApi(&kFake);
        Disc_ForgetPhysicalDrives();
        dir = korvtest::ScratchDir("physical_drive");
        // 400 blocks of 2,448 bytes: block b holds the bytes of address b + 150.
        raw = PatternBytes(400 * 2448, 9);
        ASSERT_TRUE(WriteFile(dir + "/raw.bin", raw));
        g_drive.raw = std::make_shared<CKorvaneFile>();
        g_drive.raw->Open(Wide(dir + "/raw.bin").c_str(), 0);
        ASSERT_TRUE(g_drive.raw->IsOpen());
        // Session 2 comes first in the table: tracks 1-2 in session 1 (lead-out 300), track 3 in session 2.
        std::vector<u8>& t = g_drive.toc;
        t = {0, 0, 1, 2};
        Descriptor(t, 2, 0xA0, 3 * 4500);
        Descriptor(t, 2, 0xA1, 3 * 4500);
        Descriptor(t, 2, 3, 400);
        Descriptor(t, 2, 0xA2, 550);
        Descriptor(t, 1, 0xA0, 1 * 4500);
        Descriptor(t, 1, 0xA1, 2 * 4500);
        Descriptor(t, 1, 1, 150);
        Descriptor(t, 1, 2, 200);
        Descriptor(t, 1, 0xA2, 300);
        Descriptor(t, 0, 5, 1234);  // session 0: skipped
        Descriptor(t, 1, 0xB0, 9999);  // other points: ignored
        FinishToc(t);
    }
    void TearDown() override {
        Cdrom_SetDeviceApi(nullptr);
        Disc_ForgetPhysicalDrives();
        g_drive.raw.reset();
    }
    const u8* RawBlock(u32 block) const { return reinterpret_cast<const u8*>(raw.data()) + size_t(block) * 2448; }
    std::string dir, raw;
};

TEST_F(PhysicalDrive, ReadsTheFullTable) {
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    ASSERT_TRUE(image.TableRead());
    EXPECT_EQ(image.GetSessionCount(), 2u);
    EXPECT_EQ(image.GetTrackCount(), 3u);
    s32 first, last, m, s, f;
    image.GetSessionTracks(&first, &last, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(image.GetSessionTrackCount(0), 2u);
    EXPECT_EQ(image.GetSessionFirstTrack(1), 3u);
    image.GetTrackStartMsf(&m, &s, &f, 1);
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 200);
    image.GetSessionLeadOutMsf(&m, &s, &f, 1);
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 550);
    EXPECT_EQ(image.GetTrackSession(2), 1u);
    const std::vector<SDiscTrack>& t = image.Description().tracks;
    EXPECT_EQ(t[0].sectorCount, 50);
    EXPECT_EQ(t[1].sectorCount, 100);  // to its session's lead-out
    EXPECT_EQ(t[2].sectorCount, 150);
    for (const SDiscTrack& k : t) {
        EXPECT_EQ(k.audio, 1);
        EXPECT_EQ(k.sectorSize, 2352);
        EXPECT_EQ(k.dataFile, -1);
    }
    EXPECT_EQ(image.DiscEnd(), 550u);
    EXPECT_EQ(image.GetTrackSectorSize(2), 2352u);
}

TEST_F(PhysicalDrive, RawSectorsAndTheirSubchannel) {
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    ASSERT_TRUE(image.TableRead());
    image.SeekSector(200);
    EXPECT_EQ(0, std::memcmp(image.GetSectorData(), RawBlock(50), 2352));
    EXPECT_EQ(0, std::memcmp(image.GetSubchannelData(), RawBlock(50) + 2352, 96));
    EXPECT_EQ(g_drive.readOffsets.size(), 1u);  // the buffered sector is not read again
    EXPECT_EQ(g_drive.readOffsets.back(), 50u * 2048);
    // Addresses below 150 read block 0.
    image.SeekSector(100);
    image.GetSectorData();
    EXPECT_EQ(g_drive.readOffsets.back(), 0u);
    // Past the disc end: false, parked on the last address.
    EXPECT_FALSE(image.SeekSector(600));
    EXPECT_EQ(image.GetCurrentSector(), 549u);
    EXPECT_TRUE(image.SeekSector(549));
}

TEST_F(PhysicalDrive, FailedAndShortReads) {
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    ASSERT_TRUE(image.TableRead());
    g_drive.failRead = true;
    image.SeekSector(160);
    const u8* p = image.GetSectorData();
    EXPECT_FALSE(image.IsReady());
    EXPECT_TRUE(std::all_of(p, p + 2448, [](u8 b) { return b == 0; }));
    g_drive.failRead = false;
    g_drive.shortRead = 1000;
    image.SeekSector(161);
    p = image.GetSectorData();
    EXPECT_TRUE(image.IsReady());
    EXPECT_EQ(0, std::memcmp(p, RawBlock(11), 1000));
    EXPECT_TRUE(std::all_of(p + 1000, p + 2448, [](u8 b) { return b == 0; }));
}

TEST_F(PhysicalDrive, RefusedTables) {
    CLogRecorder log;
    {
        g_drive.failToc = true;
        CJaguarButchImagePhysical image(L"\\\\.\\D:");
        EXPECT_FALSE(image.TableRead());
        EXPECT_TRUE(log.Contains("IOCTL_CDROM_READ_TOC failed: 00000015"));
        g_drive.failToc = false;
    }
    {
        g_drive.failTocEx = true;
        CJaguarButchImagePhysical image(L"\\\\.\\D:");
        EXPECT_FALSE(image.TableRead());
        EXPECT_TRUE(log.Contains("IOCTL_CDROM_READ_TOC_EX failed: 00000015"));
        g_drive.failTocEx = false;
    }
    {
        // A session without a lead-out would end nowhere: refused.
        std::vector<u8> t = {0, 0, 1, 1};
        Descriptor(t, 1, 0xA0, 4500);
        Descriptor(t, 1, 0xA1, 4500);
        Descriptor(t, 1, 1, 150);
        FinishToc(t);
        g_drive.toc = t;
        CJaguarButchImagePhysical image(L"\\\\.\\D:");
        EXPECT_FALSE(image.TableRead());
        EXPECT_TRUE(log.Contains("has no lead-out"));
    }
    {
        g_drive.failOpen = true;
        CJaguarButchImagePhysical image(L"\\\\.\\D:");
        EXPECT_FALSE(image.TableRead());
        g_drive.failOpen = false;
    }
    EXPECT_EQ(g_drive.openHandles, 0);
}

TEST_F(PhysicalDrive, DescriptorCountStopsAtTheBytesReturned) {
    // The header claims far more descriptors than the drive returned: only the returned ones are read.
    g_drive.toc[0] = 0x03;
    g_drive.toc[1] = 0x20;
    g_drive.tocReturned = 4 + 8 * 11;  // the second session's four, then session 1 up to its track 2
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    // Session 1's lead-out was not among them: the table is refused rather than read past the data.
    EXPECT_FALSE(image.TableRead());
    g_drive.tocReturned = 4 + 11 * 11;
    CJaguarButchImagePhysical whole(L"\\\\.\\D:");
    EXPECT_TRUE(whole.TableRead());
    EXPECT_EQ(whole.GetTrackCount(), 3u);
}

TEST_F(PhysicalDrive, SpeedFailureIsOnlyLogged) {
    CLogRecorder log;
    g_drive.failSpeed = true;
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    EXPECT_TRUE(image.TableRead());
    EXPECT_TRUE(log.Contains("IOCTL_CDROM_SET_SPEED failed: 00000015"));
}

TEST_F(PhysicalDrive, HashReaderStartsSixSectorsEarly) {
    CJaguarButchImagePhysical image(L"\\\\.\\D:");
    ASSERT_TRUE(image.TableRead());
    image.SeekSector(170);
    const SDiscTrack& t = image.Description().tracks[0];
    std::vector<u8> buf(3 * 2352);
    EXPECT_EQ(CJaguarButchImagePhysical::ReadHashBytes(buf.data(), &t, 2352, buf.size(), 1 << 20, &image),
              s64(buf.size()));
    // Track 1 starts at 150: reading begins at 144, which is block 0 (below 150).
    EXPECT_EQ(0, std::memcmp(buf.data(), RawBlock(0), 2352));
    EXPECT_EQ(image.GetCurrentSector(), 170u);
}

TEST_F(PhysicalDrive, DriveListAndMount) {
    const std::vector<SDiscPhysicalDriveRecord>& drives = Disc_ListPhysicalDrives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].label, L"D:");
    EXPECT_EQ(drives[1].devicePath, L"\\\\.\\E:");

    // The hash the drive's own reader gives, worked out before the cache's thread reads the drive.
    u64 expected = 0, bytes = 0;
    {
        CJaguarButchImagePhysical direct(L"\\\\.\\D:");
        ASSERT_TRUE(Disc_ComputeHash(&expected, &bytes, CJaguarButchImagePhysical::ReadHashBytes, &direct,
                                     direct.Description(), direct.Description().tracks, kDiscHashMaxBytesDrive));
    }
    g_discPhysDriveIndex = 5;
    std::shared_ptr<CKorvaneCDImageBase> image;
    u64 hash = 1;
    ASSERT_TRUE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemPath"));
    EXPECT_EQ(g_discPhysDriveIndex, 0);
    EXPECT_EQ(g_drive.opened.back(), L"\\\\.\\D:");
    // Always cached, whatever the setting says.
    ASSERT_NE(dynamic_cast<CKorvaneCDImageCache*>(image.get()), nullptr);
    EXPECT_NE(hash, 0u);
    EXPECT_EQ(g_discPendingPhysicalNotice, hash);
    EXPECT_EQ(hash, expected);
    image->SeekSector(210);
    EXPECT_EQ(0, std::memcmp(image->GetSectorData(), RawBlock(60), 2352));
    image.reset();
    g_discPendingPhysicalNotice = 0;

    // The writer's drive hooks open the same drives.
    SDiscPhysicalDrive d;
    EXPECT_EQ(g_discPhysicalHooks.getDriveCount(), 2u);
    ASSERT_TRUE(g_discPhysicalHooks.openDrive(1, &d));
    EXPECT_EQ(d.tracks->size(), 3u);
}

TEST_F(PhysicalDrive, MountFailures) {
    CLogRecorder log;
    std::shared_ptr<CKorvaneCDImageBase> image;
    u64 hash = 77;
    g_drive.failTocEx = true;
    EXPECT_FALSE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemPath"));
    EXPECT_TRUE(log.Contains("Failed to mount device path: \\\\.\\D:"));
    g_drive.drives = 0;
    Disc_ForgetPhysicalDrives();
    EXPECT_FALSE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemPath"));
    EXPECT_TRUE(log.Contains("No eligible physical drives."));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(hash, 77u);
}

}  // namespace
