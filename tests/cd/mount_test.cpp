// The disc mount's names and paths, and the system-audio disc over a fake capture table that plays a known
// sine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <vector>

#include "cd/disc_mount.h"
#include "cd/disc_writer.h"
#include "cd/image_cache.h"
#include "cd/image_generic.h"
#include "cd/image_kvi.h"
#include "cd/image_sysaudio.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// The capture side: a stereo sine at a chosen rate; each read hands out the next frames.
struct SFakeCapture {
    u32 rate = 44100;
    bool openOk = true;
    int opens = 0, closes = 0, reads = 0;
    u32 supply = 0;  // frames a read answers; 0 = as many as wanted
    u64 position = 0;
    int lastWanted = 0, lastMax = 0;
    // At 44100 the 441 Hz wave repeats after 100 frames: Left(25) is 10000 and Right(25) is -5000.
    // The channels differ in sign and size, so swapped channels show up in a comparison.
    s16 Left(u64 n) const { return s16(std::lround(10000 * std::sin(2 * M_PI * 441.0 * double(n) / rate))); }
    s16 Right(u64 n) const { return s16(-Left(n) / 2); }
};
SFakeCapture g_cap;

bool FakeEnumerate() { return true; }
int FakeCount() { return 1; }
const wchar_t* FakeName(int) { return L"Loopback (fake)"; }
int FakeDefault() { return 0; }
bool FakeOpen(int) {
    g_cap.opens++;
    return g_cap.openOk;
}
void FakeClose() { g_cap.closes++; }
bool FakeLoopback() { return true; }
u32 FakeRate() { return g_cap.rate; }
// Writes maxFrames frames but reports, and advances by, the wanted count or the fixed supply. With
// 588 wanted and 596 allowed, frames 588 to 595 are written too, and the next read starts at 588
// again.
u32 FakeRead(s16* out, int wanted, int maxFrames, bool fixedCount) {
    g_cap.reads++;
    g_cap.lastWanted = wanted;
    g_cap.lastMax = maxFrames;
    for (int i = 0; i < maxFrames; i++) {
        out[2 * i] = g_cap.Left(g_cap.position + u64(i));
        out[2 * i + 1] = g_cap.Right(g_cap.position + u64(i));
    }
    const u32 got = g_cap.supply ? g_cap.supply : u32(wanted);
    g_cap.position += got;
    return got;
}
// The initializer is positional, so the functions must stay in the order of the table's members.
const SMMDevAPI kFakeApi = {FakeEnumerate, FakeCount, FakeName, FakeDefault, FakeOpen,
                            FakeClose,     FakeLoopback, FakeRate, FakeRead};

// The preferences the mount reads through its host, as the application's menu would set them.
f32 g_sampleScale = 1.0f;
bool g_cacheWholeImages = false;

class SysAudio : public ::testing::Test {
protected:
    // The capture state is global and starts afresh for each test. The host is saved before its
    // hook is replaced. The hook reads g_sampleScale when called, so a test can change the scale
    // by assigning the global.
    void SetUp() override {
        g_cap = SFakeCapture();
        saved = g_discMountHost;
        g_sampleScale = 1.0f;
        g_discMountHost.SystemAudioScale = [] { return g_sampleScale; };
    }
    // Putting back the whole struct also undoes hooks that a test body replaced, such as
    // GetCaptureApi.
    void TearDown() override { g_discMountHost = saved; }
    SDiscMountHost saved{};
    // A frame is two 16-bit samples, left then right, so 588 frames fill 2352 bytes; frame 587,
    // channel 1 lies at offset 2350. The memcpy reads the sample without needing aligned data.
    static s16 Sample(const u8* sector, u32 frame, u32 channel) {
        s16 v;
        std::memcpy(&v, sector + frame * 4 + channel * 2, 2);
        return v;
    }
};

TEST_F(SysAudio, A44100StreamIsCopiedUnchanged) {
    CJaguarButchImageSysAudio image(&kFakeApi, 0);
    ASSERT_TRUE(image.DeviceOpen());
    image.SeekSector(150);
    const u8* s = image.GetSectorData();
    // 75 sectors a second at 44100 frames a second make 588 frames a sector; the upper bound
    // leaves room for eight more.
    EXPECT_EQ(g_cap.lastWanted, 588);
    EXPECT_EQ(g_cap.lastMax, 596);
    for (u32 i = 0; i < 588; i++) {
        ASSERT_EQ(Sample(s, i, 0), g_cap.Left(i));
        ASSERT_EQ(Sample(s, i, 1), g_cap.Right(i));
    }
    // The same address again captures nothing new; the next address reads on.
    image.SeekSector(150);
    image.GetSectorData();
    EXPECT_EQ(g_cap.reads, 1);
    image.SeekSector(151);
    s = image.GetSectorData();
    EXPECT_EQ(g_cap.reads, 2);
    // Frame 588 is 88 frames into a 100-frame period, so its value differs from frame 0 and a
    // replayed first sector would fail here.
    EXPECT_EQ(Sample(s, 0, 0), g_cap.Left(588));
}

TEST_F(SysAudio, A48000StreamIsStretchedTo588Frames) {
    g_cap.rate = 48000;
    CJaguarButchImageSysAudio image(&kFakeApi, 0);
    // DeviceOpen was not called: the sector read goes through the table without it.
    image.SeekSector(0);
    const u8* s = image.GetSectorData();
    // 48000 / 75 = 640 captured frames cover the time of one sector.
    EXPECT_EQ(g_cap.lastWanted, 640);
    // First and last frames meet the first and last captured frames; the middle follows the sine.
    EXPECT_EQ(Sample(s, 0, 0), g_cap.Left(0));
    EXPECT_EQ(Sample(s, 587, 0), g_cap.Left(639));
    for (u32 i = 0; i < 588; i += 49) {
        // Output frames 0..587 are spread over captured frames 0..639, a step of about 1.089;
        // output frame 49 falls at about 53.34, between two captured frames.
        const double p = double(i) / 587.0 * 639.0;
        // The wave moves by up to about 577 from one captured frame to the next, so a tolerance of
        // 60 allows roughly a tenth of a frame.
        EXPECT_NEAR(Sample(s, i, 0), 10000 * std::sin(2 * M_PI * 441.0 * p / 48000), 60) << i;
    }
}

TEST_F(SysAudio, SampleScaleAndSilence) {
    // So close to 1 that the sample cannot change: frame 10 is 5878, and 5878 * 1.00005 = 5878.29
    // is still 5878 as an integer.
    g_sampleScale = 1.00005f;
    {
        CJaguarButchImageSysAudio image(&kFakeApi, 0);
        image.SeekSector(1);
        EXPECT_EQ(Sample(image.GetSectorData(), 10, 0), g_cap.Left(10));
    }
    // The first image advanced the capture by a sector; rewinding makes frame i of the next sector
    // equal Left(i) again.
    g_cap.position = 0;
    g_sampleScale = 4.0f;
    {
        CJaguarButchImageSysAudio image(&kFakeApi, 0);
        image.SeekSector(1);
        const u8* s = image.GetSectorData();
        for (u32 i = 0; i < 588; i++) {
            // The product is an int, so it can pass the 16-bit range before it is clamped. Frame
            // 25 gives 40000 and must come out as 32767; wrapping would give -25536.
            const s32 want = std::max(-32768, std::min(32767, g_cap.Left(i) * 4));
            ASSERT_EQ(Sample(s, i, 0), want) << i;
        }
    }
    g_cap.supply = 0;
    g_cap.rate = 0;  // the device stopped: silence
    // A fresh image has no earlier captured sector to hand out, so the zeros must come from this
    // request.
    CJaguarButchImageSysAudio image(&kFakeApi, 0);
    image.SeekSector(5);
    const u8* s = image.GetSectorData();
    EXPECT_TRUE(std::all_of(s, s + 2352, [](u8 b) { return b == 0; }));
}

TEST_F(SysAudio, FixedTableOfContentsAndSubchannel) {
    CJaguarButchImageSysAudio image(&kFakeApi, 0);
    s32 m, s, f, first, last;
    image.GetTrackStartMsf(&m, &s, &f, 0);
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 150);
    image.GetSessionLeadOutMsf(&m, &s, &f, 0);
    // 4500 is 01:00:00, as a minute has 60 * 75 sectors.
    EXPECT_EQ(Disc_MsfToAddress(m, s, f), 4500);
    image.GetSessionTracks(&first, &last, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
    u8 expected[96];
    // Track 1, index 0, with both the relative and the absolute address at 300. The seek to 9999,
    // beyond the lead-out, shows that the block does not follow the position.
    CKorvaneCDImageBase::EncodeSubchannel(expected, 1, 0, 300, 300, false);
    image.SeekSector(9999);
    EXPECT_EQ(0, std::memcmp(image.GetSubchannelData(), expected, 96));
}

const SMMDevAPI* FakeApi() { return &kFakeApi; }
const SMMDevAPI* NoApi() { return nullptr; }
int g_restarts = 0;
void CountRestart() { g_restarts++; }

TEST_F(SysAudio, MountOpensAndReleasesTheDevice) {
    CLogRecorder log;
    std::shared_ptr<CKorvaneCDImageBase> image;
    // A nonzero start value shows whether a mount wrote the hash: both failures must leave 5, and
    // the successful mount must set 0.
    u64 hash = 5;
    g_discMountHost.GetCaptureApi = NoApi;
    g_discMountHost.RestartRunningMachine = CountRestart;
    EXPECT_FALSE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemAudio"));
    EXPECT_TRUE(log.Contains("GetMMDevAPI failed, can't create a SystemAudio image."));
    g_discMountHost.GetCaptureApi = FakeApi;
    // The fake ignores the index, so 3 serves to show that the configured number reaches the log
    // message.
    g_discCaptureDeviceIndex = 3;
    g_cap.openOk = false;
    EXPECT_FALSE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemAudio"));
    EXPECT_TRUE(log.Contains("Failed to start audio capture for device 3, 'Loopback (fake)'."));
    EXPECT_EQ(hash, 5u);
    g_cap.openOk = true;
    ASSERT_TRUE(Disc_Mount(&image, &hash, L"*VirtualDisc_SystemAudio"));
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(g_restarts, 2);
    // This drops the last reference, so the image's destruction is what closes the device.
    image.reset();
    EXPECT_EQ(g_cap.closes, 1);  // the failed open never closes; the released disc does
    // The index lies outside the saved host struct, so TearDown would not put it back.
    g_discCaptureDeviceIndex = -1;
}

class Mount : public ::testing::Test {
protected:
    void SetUp() override {
        dir = korvtest::ScratchDir("disc_mount");
        // One track of 300 sectors; the seeded pattern can be generated again later to check what
        // a mounted image returns.
        ASSERT_TRUE(WriteFile(dir + "/t.bin", PatternBytes(300 * 2352, 3)));
        ASSERT_TRUE(WriteFile(dir + "/t.cue", "FILE t.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 01 00:00:00\n"));
        saved = g_discMountHost;
        g_cacheWholeImages = false;
        g_discMountHost.CachesWholeImages = [] { return g_cacheWholeImages; };
    }
    void TearDown() override { g_discMountHost = saved; }
    std::string dir;
    SDiscMountHost saved{};
};

TEST_F(Mount, VirtualNamesAndPaths) {
    std::shared_ptr<CKorvaneCDImageBase> image;
    u64 hash = 9;
    ASSERT_TRUE(Disc_Mount(&image, &hash, L"*VirtualDisc_EmptyTray"));
    EXPECT_NE(dynamic_cast<CKorvaneCDImageNull*>(image.get()), nullptr);
    EXPECT_EQ(hash, 0u);
    // Names are compared exactly: another case is a path, and no such file exists.
    hash = 9;
    EXPECT_FALSE(Disc_Mount(&image, &hash, L"*virtualdisc_emptytray"));
    EXPECT_EQ(hash, 9u);
    EXPECT_FALSE(Disc_Mount(&image, &hash, Wide(dir + "/missing.cue").c_str()));
    EXPECT_FALSE(Disc_Mount(&image, &hash, nullptr));

    g_cacheWholeImages = false;
    ASSERT_TRUE(Disc_Mount(&image, &hash, Wide(dir + "/t.cue").c_str()));
    ASSERT_NE(dynamic_cast<CKorvaneCDImageGeneric*>(image.get()), nullptr);
    SDiscDescription desc;
    ASSERT_TRUE(desc.LoadFromFile(Wide(dir + "/t.cue").c_str()));
    u64 expected = 0, bytes = 0;
    // The hash is worked out separately from the same cue sheet, with the same byte limit for
    // files, so the mount must agree with a direct computation.
    ASSERT_TRUE(Disc_ComputeHash(&expected, &bytes, Disc_ReadTrackBytes, &desc, desc, desc.tracks, kDiscHashMaxBytesFile));
    EXPECT_EQ(hash, expected);
    // The virtual discs above report 0, so a file-backed disc must be distinguishable from them.
    EXPECT_NE(hash, 0u);

    g_cacheWholeImages = true;
    ASSERT_TRUE(Disc_Mount(&image, &hash, Wide(dir + "/t.cue").c_str()));
    EXPECT_NE(dynamic_cast<CKorvaneCDImageCache*>(image.get()), nullptr);
}

TEST_F(Mount, OwnFormatImagesMountWithTheirStoredHash) {
    // Convert the cue disc into ".korvimg" with a known hash.
    std::shared_ptr<CKorvaneCDImageBase> source;
    u64 hash = 0;
    g_cacheWholeImages = false;
    ASSERT_TRUE(Disc_Mount(&source, &hash, Wide(dir + "/t.cue").c_str()));
    const std::string out = dir + "/t.korvimg";
    CFakeUi ui;
    // The hash is an arbitrary constant, not the one computed from the disc, so finding it again
    // after the mount proves that it was read from the file.
    DiscImg_StartWrite(&ui, source, 0xABCDEF0123456789ull, Wide(out).c_str());
    // Polls for at least a minute before giving up, so a stuck job ends in a failed assertion
    // instead of a hang.
    for (int i = 0; i < 60000 && !DiscImg_IsFinished() && !DiscImg_HasFailed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(DiscImg_IsFinished() && !DiscImg_HasFailed());
    ASSERT_NE(ui.inputFn, nullptr);
    // The job's prompt is still open after the work is done; the Back input closes it.
    ui.inputFn(&ui, nullptr, kMenuInput_Back, ui.user);
    source.reset();

    std::shared_ptr<CKorvaneCDImageBase> image;
    ASSERT_TRUE(Disc_Mount(&image, &hash, Wide(out).c_str()));
    EXPECT_EQ(hash, 0xABCDEF0123456789ull);
    ASSERT_NE(dynamic_cast<CKorvaneCDImageKVI*>(image.get()), nullptr);  // not cached with the setting off
    image->SeekSector(160);
    const std::string t = PatternBytes(300 * 2352, 3);
    // Address 150 is the first sector of the track, so address 160 is sector 10 of the source
    // file.
    EXPECT_EQ(0, std::memcmp(image->GetSectorData(), t.data() + 10 * 2352, 2352));
    g_cacheWholeImages = true;
    ASSERT_TRUE(Disc_Mount(&image, &hash, Wide(out).c_str()));
    EXPECT_NE(dynamic_cast<CKorvaneCDImageCache*>(image.get()), nullptr);
    image.reset();

    // The probe knows the format by its ".korvimg" name: the same bytes under another name are refused.
    std::string bytes;
    ASSERT_TRUE(korvtest::ReadFileBytes(out, bytes));
    ASSERT_TRUE(WriteFile(dir + "/t.img", bytes));
    hash = 1;
    EXPECT_FALSE(Disc_Mount(&image, &hash, Wide(dir + "/t.img").c_str()));
    EXPECT_EQ(hash, 1u);
}

}  // namespace
