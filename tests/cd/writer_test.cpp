// The disc image writer: round trips through the ".korvimg" reader and an independent
// Python reader, the dictionary, pregap detection, aborts, write failures and ripping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cd/disc_writer.h"
#include "cd/image_generic.h"
#include "cd/image_kvi.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

using namespace cdtest;

namespace {

// A disc served from memory: sessions and tracks as given, sector bytes from a function of
// the address, subchannel from another; reads can be held at a gate.
class CFakeDisc final : public CKorvaneCDImageBase {
public:
    struct STrack {
        // The session is a zero-based index into sessions, while firstTrack and lastTrack there
        // hold track numbers that start at 1.
        u32 session, start;
    };
    std::vector<SDiscSession> sessions;
    std::vector<STrack> tracks;
    // Both functions may stay null, which gives zeros. They receive a cleared buffer, so they can
    // return early for addresses they do not cover.
    void (*dataFn)(u32 address, u8* out) = nullptr;
    void (*subFn)(u32 address, u8* out) = nullptr;
    // Atomic because the test thread opens the gate while the job's thread is waiting on it.
    std::atomic<bool> gateOpen{true};
    std::atomic<u32> reads{0};

    u32 GetTrackSectorSize(u32) override { return 2352; }
    u32 GetTrackCount() override { return u32(tracks.size()); }
    u32 GetSessionCount() override { return u32(sessions.size()); }
    bool IsReady() override { return true; }
    void GetSessionTracks(s32* first, s32* last, u32 s) override {
        *first = sessions[s].firstTrack;
        *last = sessions[s].lastTrack;
    }
    void GetSessionLeadOutMsf(s32* m, s32* s, s32* f, u32 session) override {
        Disc_AddressToMsf(u32(sessions[session].leadOut), m, s, f);
    }
    void GetTrackStartMsf(s32* m, s32* s, s32* f, u32 t) override { Disc_AddressToMsf(tracks[t].start, m, s, f); }
    u32 GetTrackSession(u32 t) override { return tracks[t].session; }
    // Accepts any address; GetSectorData deals with those past the lead-out.
    bool SeekSector(u32 a) override {
        m_current = a;
        return true;
    }
    u32 GetCurrentSector() override { return m_current; }
    // Blocks while the gate is closed, which freezes a job at its next sector read. The result
    // points into the disc's own buffer and is overwritten by the next call.
    const u8* GetSectorData() override {
        while (!gateOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++reads;
        std::memset(m_data, 0, 2352);
        // Past the lead-out the disc reads as zeros.
        if (dataFn && s32(m_current) < sessions.back().leadOut) dataFn(m_current, m_data);
        return m_data;
    }
    const u8* GetSubchannelData() override {
        std::memset(m_sub, 0, 96);
        if (subFn) subFn(m_current, m_sub);
        return m_sub;
    }

private:
    u32 m_current = 0;
    u8 m_data[2352] = {};
    u8 m_sub[96] = {};
};

// True means that the job ended, whether well or badly, so callers still have to check
// DiscImg_HasFailed. False comes after at least a minute of polling.
bool WaitForJob() {
    for (int i = 0; i < 60000; ++i) {
        if (DiscImg_IsFinished() || DiscImg_HasFailed()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Sends an input to the job's prompt as the menu would. The prompt must take it and close; the
// closing notices are looked for after this.
void EndJob(CFakeUi& ui, u32 input = kMenuInput_Back) {
    ASSERT_NE(ui.inputFn, nullptr);
    EXPECT_TRUE(ui.inputFn(&ui, nullptr, input, ui.user));
    EXPECT_FALSE(ui.open);
}

// The two preferences a job reads through its host, as the application's menu would set them.
struct SSettingsScope {
    // Static because the hooks are lambdas without captures and cannot reach a member of the
    // object.
    static inline bool s_keepSub = false, s_prePass = false;
    SDiscWriterHost saved;
    // The host is copied in the initializer list, before the body replaces its hooks, so the
    // destructor restores the earlier ones. A value of 1 turns a setting on; other values turn it
    // off.
    SSettingsScope(s32 keepSub, s32 prePass) : saved(g_discWriterHost) {
        s_keepSub = keepSub == 1;
        s_prePass = prePass == 1;
        g_discWriterHost.KeepsSubchannel = [] { return s_keepSub; };
        g_discWriterHost.CompressionPrePass = [] { return s_prePass; };
    }
    ~SSettingsScope() { g_discWriterHost = saved; }
};

// The cue source: two data files, a stored-subchannel track, and a run of repeated sectors.
class WriterRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        dir = korvtest::ScratchDir("writer_round_trip");
        ASSERT_TRUE(WriteFile(dir + "/d.bin", PatternBytes(400 * 2352, 5)));
        // These sectors are 2448 bytes long: 2352 of data followed by 96 of subchannel, as the
        // AUDIOWITHSUB track needs.
        ASSERT_TRUE(WriteFile(dir + "/e.bin", PatternBytes(60 * 2448, 6)));
        // r.bin: content X eleven times, Y ten times, then zeros.
        std::string r;
        const std::string x = PatternBytes(2352 + 5000, 7).substr(2000, 2352);
        const std::string y = PatternBytes(2352 + 5000, 8).substr(2000, 2352);
        // Eleven copies against ten straddle the limit for entering the dictionary, so the
        // expected count of 1 pins down that limit.
        for (int i = 0; i < 11; ++i) r += x;
        for (int i = 0; i < 10; ++i) r += y;
        r += std::string(5 * 2352, '\0');
        ASSERT_TRUE(WriteFile(dir + "/r.bin", r));
        ASSERT_TRUE(WriteFile(dir + "/g.cue",
                              "FILE d.bin BINARY\nTRACK 1 MODE1/2352\nINDEX 01 00:00:00\nTRACK 2 AUDIO\n"
                              "INDEX 01 00:03:00\nFILE e.bin BINARY\nTRACK 3 AUDIOWITHSUB\nINDEX 01 00:00:10\n"
                              "FILE r.bin BINARY\nTRACK 4 AUDIO\nINDEX 01 00:00:00\n"));
    }

    // Runs one conversion to its end and returns the output path, which is the cue sheet's path
    // with its extension replaced. The expectations in here do not stop the calling test.
    std::string Convert(CFakeUi& ui) {
        EXPECT_TRUE(Disc_ConvertImage(&ui, nullptr, Wide(dir + "/g.cue").c_str()));
        EXPECT_TRUE(WaitForJob());
        EXPECT_FALSE(DiscImg_HasFailed());
        EndJob(ui);
        EXPECT_TRUE(ui.HasNote(L"STR_CREATE_DONE ")) << "done notice";
        return dir + "/g.korvimg";
    }

    std::string dir;
};

TEST_F(WriterRoundTrip, EverySectorAndSubchannelReadsBack) {
    SSettingsScope settings(1, 1);
    CFakeUi ui;
    const std::string out = Convert(ui);
    EXPECT_EQ(ui.hint, kPromptHint_CancelOnly);
    ASSERT_TRUE(ui.HasNote(L"STR_CREATE_STATUS ***(color=[1.0,1.0,0.0])*"));

    SDiscDescription desc;
    ASSERT_TRUE(desc.LoadFromFile(Wide(dir + "/g.cue").c_str()));
    u64 hash = 0, bytes = 0;
    ASSERT_TRUE(Disc_ComputeHash(&hash, &bytes, Disc_ReadTrackBytes, &desc, desc, desc.tracks, kDiscHashMaxBytesFile));
    u64 probedHash = 0, probedSize = 0;
    ASSERT_TRUE(DiscImg_ProbeKvi(&probedHash, &probedSize, Wide(out).c_str()));
    EXPECT_EQ(probedHash, hash);

    CKorvaneCDImageGeneric source(desc);
    auto kvi = CKorvaneCDImageKVI::Open(Wide(out).c_str());
    ASSERT_NE(kvi, nullptr);
    const SKviFileHeader& h = kvi->GetHeader();
    const u32 leadOut = source.GetTotalSectors();
    // 6750 sectors are 90 seconds at 75 a second, added past the lead-out of a disc with one
    // session.
    EXPECT_EQ(h.sectorCount, u64(leadOut) + 6750);
    // 3 with both settings on; the run with both off expects 2, so bit 0 depends on them.
    EXPECT_EQ(h.flags, 3u);
    // X (11 copies) enters the dictionary, Y (10 copies) does not; nor do the zero sectors
    // that the source repeats for every address past its end.
    EXPECT_EQ(h.dictionaryCount, 1u);
    ASSERT_EQ(kvi->GetTrackCount(), 4u);
    // The index counts from 0, so 2 is track 3, whose sectors carry 96 bytes of subchannel after
    // the 2352 of data.
    EXPECT_EQ(kvi->GetTrackSectorSize(2), 2448u);

    std::vector<u8> a, as, b, bs;
    // Both images are read over the full stored length, so the area past the lead-out is compared
    // as well.
    ReadAll(source, u32(h.sectorCount), a, as);
    ReadAll(*kvi, u32(h.sectorCount), b, bs);
    EXPECT_TRUE(a == b) << "sector data differs";
    EXPECT_TRUE(as == bs) << "subchannel differs";

    // The independent reader decodes the same stored sectors.
    if (std::system("test -x /usr/bin/python3") != 0) GTEST_SKIP() << "no python3";
    const std::string raw = dir + "/decoded.raw";
    const std::string cmd = std::string("/usr/bin/python3 ") + KORV_CD_TEST_TOOLS + "/kvi_read.py '" + out + "' '" + raw + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string decoded;
    ASSERT_TRUE(korvtest::ReadFileBytes(raw, decoded));
    // The script writes 2448 bytes per sector, data first and subchannel after it; the loop
    // compares the two parts separately.
    ASSERT_EQ(decoded.size(), size_t(h.sectorCount) * 2448);
    for (u32 i = 0; i < u32(h.sectorCount); ++i) {
        ASSERT_EQ(0, std::memcmp(decoded.data() + size_t(i) * 2448, &a[size_t(i) * 2352], 2352)) << i;
        ASSERT_EQ(0, std::memcmp(decoded.data() + size_t(i) * 2448 + 2352, &as[size_t(i) * 96], 96)) << i;
    }
}

TEST_F(WriterRoundTrip, WithoutSubchannelOrDictionary) {
    SSettingsScope settings(0, 0);
    CFakeUi ui;
    const std::string out = Convert(ui);
    SDiscDescription desc;
    ASSERT_TRUE(desc.LoadFromFile(Wide(dir + "/g.cue").c_str()));
    CKorvaneCDImageGeneric source(desc);
    auto kvi = CKorvaneCDImageKVI::Open(Wide(out).c_str());
    ASSERT_NE(kvi, nullptr);
    EXPECT_EQ(kvi->GetHeader().dictionaryCount, 0u);
    EXPECT_EQ(kvi->GetHeader().flags, 2u);
    std::vector<u8> a, as, b, bs;
    const u32 count = u32(kvi->GetHeader().sectorCount);
    ReadAll(source, count, a, as);
    ReadAll(*kvi, count, b, bs);
    // Only the data is compared with the source. The subchannel was not kept, so the reader builds
    // its own, which is checked below.
    EXPECT_TRUE(a == b);
    // Synthesized subchannel: zero before the first track, the track's own Q inside it.
    for (u32 i = 0; i < 150 * 96; ++i) ASSERT_EQ(bs[i], 0);
    u8 block[96];
    // Track 2 starts three seconds into the first file, at 150 + 3 * 75 = 375, so address 385 is
    // relative position 10.
    CKorvaneCDImageBase::EncodeSubchannel(block, 2, 1, 10, 385, false);
    EXPECT_EQ(0, std::memcmp(&bs[385 * 96], block, 96));
    // A second conversion stops at the existing file.
    CFakeUi again;
    Disc_ConvertImage(&again, nullptr, Wide(dir + "/g.cue").c_str());
    EXPECT_TRUE(again.HasNote(L"STR_CREATE_EXISTS "));
    EXPECT_FALSE(DiscImg_IsJobActive());
}

TEST(DiscWriter, UnreadableSourceIsReported) {
    CFakeUi ui;
    const std::string dir = korvtest::ScratchDir("writer_bad_source");
    // A track line with no FILE before it; the second path names a file that was never created.
    ASSERT_TRUE(WriteFile(dir + "/x.cue", "TRACK 1 AUDIO\n"));
    // The call returns true even though the source cannot be opened; the failure shows up as a
    // notice and no job is started.
    EXPECT_TRUE(Disc_ConvertImage(&ui, nullptr, Wide(dir + "/x.cue").c_str()));
    EXPECT_TRUE(Disc_ConvertImage(&ui, nullptr, Wide(dir + "/x.j64").c_str()));
    ASSERT_EQ(ui.notes.size(), 2u);
    EXPECT_EQ(ui.notes[0], L"STR_CREATE_FAILED_MOUNT");
    EXPECT_FALSE(DiscImg_IsJobActive());
}

// Seven distinct contents repeating from address 150 on.
void RepeatData(u32 a, u8* out) {
    if (a < 150) return;
    for (u32 i = 0; i < 2352; ++i) out[i] = u8((a % 7) + 1 + i);
}

TEST(DiscWriter, SectorCountAndAbortDuringPrePass) {
    SSettingsScope settings(0, 1);
    const std::string dir = korvtest::ScratchDir("writer_abort");
    auto disc = std::make_shared<CFakeDisc>();
    disc->sessions = {{1, 1, 1000}, {2, 2, 2000}};
    disc->tracks = {{0, 150}, {1, 1500}};
    disc->dataFn = RepeatData;
    // Closed before the start, so the job cannot finish a sector and the progress must still read
    // 0.00%.
    disc->gateOpen = false;
    CFakeUi ui;
    const std::string out = dir + "/abort.korvimg";
    DiscImg_StartWrite(&ui, disc, 0x1234, Wide(out).c_str());
    ASSERT_TRUE(ui.open);
    u64 progress = 0, total = 0;
    // The total is published by the running job, so it may still be 0 just after the start.
    for (int i = 0; i < 5000 && total == 0; ++i) {
        DiscImg_GetProgress(&progress, &total);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(total, 2000u + 2250) << "two sessions add 2250 sectors past the largest lead-out";
    EXPECT_NE(ui.PromptText().find(L"0.00%"), std::wstring::npos) << "nothing done yet";
    // A false return means that the input was not taken; the job must carry on.
    EXPECT_FALSE(ui.inputFn(&ui, nullptr, 0x01, ui.user)) << "other input leaves the prompt";
    // A job waiting at the gate cannot notice the abort until its read returns, so the gate has to
    // open first.
    disc->gateOpen = true;
    EndJob(ui, kMenuInput_Leave);
    EXPECT_TRUE(ui.HasNote(L"STR_CREATE_ABORT"));
    std::string bytes;
    EXPECT_FALSE(korvtest::ReadFileBytes(out, bytes)) << "the partial file is deleted";
}

// 260 contents of 11 copies each from address 150, then one more copy of contents 250..259.
u32 ContentAt(u32 a) {
    const u32 i = a - 150;
    return i < 2860 ? i / 11 : 250 + (i - 2860);
}
void DictionaryData(u32 a, u8* out) {
    if (a < 150) return;
    const u32 c = ContentAt(a);
    for (u32 i = 0; i < 2352; ++i) out[i] = u8(c * 31 + i * 7 + 1);
    out[0] = u8(c);
    // The fill pattern depends on the low byte of c, so contents 0 and 256 would look alike. The
    // first two bytes tell them apart: 00 80 against 00 81.
    out[1] = u8(0x80 | c >> 8);
}

TEST(DiscWriter, DictionaryKeepsThe250MostRepeatedContents) {
    SSettingsScope settings(0, 1);
    const std::string dir = korvtest::ScratchDir("writer_dictionary");
    auto disc = std::make_shared<CFakeDisc>();
    // 2860 + 10 sectors after address 150 put the lead-out at 3020.
    disc->sessions = {{1, 1, 150 + 2870}};
    disc->tracks = {{0, 150}};
    disc->dataFn = DictionaryData;
    CFakeUi ui;
    const std::string out = dir + "/dict.korvimg";
    DiscImg_StartWrite(&ui, disc, 0, Wide(out).c_str());
    ASSERT_TRUE(WaitForJob());
    EndJob(ui);
    std::string file;
    ASSERT_TRUE(korvtest::ReadFileBytes(out, file));
    auto kvi = CKorvaneCDImageKVI::Open(Wide(out).c_str());
    ASSERT_NE(kvi, nullptr);
    EXPECT_EQ(kvi->GetHeader().dictionaryCount, 250u);
    const size_t mapOffset = kvi->GetHeader().sectorMapOffset;
    // The map holds one little-endian 16-bit code per address, starting at address 0.
    auto code = [&](u32 a) { return u16(u8(file[mapOffset + 2 * a]) | u8(file[mapOffset + 2 * a + 1]) << 8); };
    // Contents with 12 copies come first (earliest first use first), then those of 11 copies
    // by first use; contents 240..249 are left out. A hit without subchannel stores nothing.
    EXPECT_EQ(code(150 + 250 * 11), 0x8000);
    EXPECT_EQ(code(150 + 259 * 11), 0x8000 | 9 << 7);
    EXPECT_EQ(code(150), 0x8000 | 10 << 7);
    // The last copy of content 239, at address 2789, uses the last entry: 0x8000 | 249 << 7 =
    // 0xFC80.
    EXPECT_EQ(code(150 + 239 * 11 + 10), 0x8000 | 249 << 7);
    EXPECT_LT(code(150 + 240 * 11), 0x8000);
    EXPECT_LT(code(150 + 249 * 11), 0x8000);
    // An all-zero sector before the first track has a code of its own.
    EXPECT_EQ(code(149), 0xFFFF);
    // Chosen to cover both ways of storing: 150 and 3019 are dictionary hits, while 2790 and 2800
    // are the first and last copies of content 240, which was left out.
    for (u32 a : {150u, 2790u, 2800u, 3019u}) {
        u8 expect[2352] = {};
        DictionaryData(a, expect);
        kvi->SeekSector(a);
        EXPECT_EQ(0, std::memcmp(kvi->GetSectorData(), expect, 2352)) << a;
    }
}

// INDEX 0 from 350 up to track 2's start at 400.
void PregapSub(u32 a, u8* out) {
    // Outside the track area the cleared buffer is left as it is, so no Q record is found there.
    if (a < 150 || a >= 600) return;
    // The relative address counts down through the pregap, from 50 at address 350 to 1 at address
    // 399, and the pause flag is set.
    if (a >= 350 && a < 400)
        CKorvaneCDImageBase::EncodeSubchannel(out, 2, 0, 400 - a, a, true);
    else
        CKorvaneCDImageBase::EncodeSubchannel(out, a < 400 ? 1 : 2, 1, a < 400 ? a - 150 : a - 400, a, false);
}

TEST(DiscWriter, PregapsFoundInRecordedSubchannel) {
    // With subchannel keeping off, the recorded blocks still have to be examined for pregaps,
    // although the file does not keep them.
    SSettingsScope settings(0, 0);
    const std::string dir = korvtest::ScratchDir("writer_pregap");
    auto disc = std::make_shared<CFakeDisc>();
    disc->sessions = {{1, 2, 600}};
    disc->tracks = {{0, 150}, {0, 400}};
    disc->dataFn = RepeatData;
    disc->subFn = PregapSub;
    CFakeUi ui;
    const std::string out = dir + "/pregap.korvimg";
    DiscImg_StartWrite(&ui, disc, 0, Wide(out).c_str());
    ASSERT_TRUE(WaitForJob());
    EXPECT_NE(ui.PromptText().find(L"100.00%"), std::wstring::npos);
    EndJob(ui);
    auto kvi = CKorvaneCDImageKVI::Open(Wide(out).c_str());
    ASSERT_NE(kvi, nullptr);
    EXPECT_EQ(kvi->GetHeader().sectorCount, 600u + 6750);
    // Index 1 is track 2: its pregap runs from 350 to its start at 400.
    EXPECT_EQ(kvi->GetTrack(1).pregap, 50u);
    EXPECT_EQ(kvi->GetTrack(0).pregap, 0u);
    // The synthesized subchannel marks the pregap of track 2 at the end of track 1.
    kvi->SeekSector(349);
    // Address 349 is the last sector before the pregap, so its P bit must be clear, while address
    // 350 must have it set.
    EXPECT_EQ(kvi->GetSubchannelData()[0] & 0x80, 0);
    kvi->SeekSector(350);
    EXPECT_EQ(kvi->GetSubchannelData()[0] & 0x80, 0x80);
}

#if !defined(_WIN32)
TEST(DiscWriter, WriteFailureDeletesThePartialFile) {
    SSettingsScope settings(1, 0);
    const std::string dir = korvtest::ScratchDir("writer_fail");
    auto disc = std::make_shared<CFakeDisc>();
    disc->sessions = {{1, 1, 3000}};
    disc->tracks = {{0, 150}};
    disc->dataFn = RepeatData;
    CFakeUi ui;
    const std::string out = dir + "/fail.korvimg";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the job can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process can raise it again up to the hard
    // limit, which a lowered hard limit would prevent.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    DiscImg_StartWrite(&ui, disc, 0, Wide(out).c_str());
    const bool ended = WaitForJob();
    // The limit and the handler are restored before the first assertion that could leave the test;
    // otherwise the small limit would apply to later tests too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(DiscImg_HasFailed());
    EXPECT_NE(ui.PromptText().find(L"STR_CREATE_WRITEFAIL"), std::wstring::npos);
    // The failure can be visible before the file is gone, so the deletion gets at least two
    // seconds.
    for (int i = 0; i < 2000 && File_Exists(Wide(out).c_str()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(File_Exists(Wide(out).c_str())) << "deleted before the prompt closes";
    EndJob(ui, 0);
    EXPECT_TRUE(ui.HasNote(L"STR_CREATE_WRITEFAIL "));
    EXPECT_FALSE(ui.HasNote(L"STR_CREATE_DONE"));
    std::string bytes;
    EXPECT_FALSE(korvtest::ReadFileBytes(out, bytes));
}
#endif

// The drive support as the rip sees it.
std::shared_ptr<CFakeDisc> g_writerDrive;
// OpenDrive hands out pointers into this object, so it must outlive the job that uses them.
SDiscDescription g_driveDesc;
std::string g_userDir;

// Ignores the track and the position, and returns at most 4096 bytes, so the hash code has to cope
// with short reads. Its bytes differ from the sectors of g_writerDrive, which ties the expected
// hash to the reader rather than the image.
s64 DriveReader(u8* dst, const SDiscTrack*, s64, s64 bytes, s64 max, void*) {
    const s64 n = std::min<s64>(std::min<s64>(bytes, max), 4096);
    for (s64 i = 0; i < n; ++i) dst[i] = u8(i * 3 + 1);
    return n;
}
u32 OneDrive() { return 1; }
bool OpenDrive(u32, SDiscPhysicalDrive* out) {
    out->image = g_writerDrive;
    out->reader = DriveReader;
    out->description = &g_driveDesc;
    out->tracks = &g_driveDesc.tracks;
    return true;
}
std::wstring UserData(const wchar_t* name) { return Wide(g_userDir) + L"/" + name; }

TEST(DiscWriter, RipPhysicalDriveNamesTheFileByHash) {
    SSettingsScope settings(0, 0);
    g_userDir = korvtest::ScratchDir("writer_rip");
    g_writerDrive = std::make_shared<CFakeDisc>();
    g_writerDrive->sessions = {{1, 1, 400}};
    g_writerDrive->tracks = {{0, 150}};
    g_writerDrive->dataFn = RepeatData;
    g_driveDesc = SDiscDescription{};
    g_driveDesc.sessions = {{1, 1, 400}};
    SDiscTrack t;
    t.startAddress = 150;
    t.number = 1;
    t.sectorSize = 2352;
    // The track runs from its start at 150 to the lead-out at 400.
    t.sectorCount = 250;
    g_driveDesc.tracks = {t};
    const SDiscPhysicalDriveHooks oldHooks = g_discPhysicalHooks;
    const auto oldUserData = g_discWriterHost.UserDataPath;
    g_discPhysicalHooks = {OneDrive, OpenDrive};
    g_discWriterHost.UserDataPath = UserData;

    CFakeUi ui;
    // With one drive, -1 and 1 are both out of range. They return different codes, but neither
    // shows a notice; index 0 starts the rip.
    EXPECT_EQ(Disc_RipPhysicalDrive(&ui, nullptr, -1), 0x2001u);
    EXPECT_EQ(Disc_RipPhysicalDrive(&ui, nullptr, 1), 1u);
    EXPECT_TRUE(ui.notes.empty());
    EXPECT_EQ(Disc_RipPhysicalDrive(&ui, nullptr, 0), 1u);
    ASSERT_TRUE(WaitForJob());
    EndJob(ui);
    u64 hash = 0, bytes = 0;
    // The context is null because DriveReader does not use it; the rest repeats what the rip
    // hashes.
    ASSERT_TRUE(Disc_ComputeHash(&hash, &bytes, DriveReader, nullptr, g_driveDesc, g_driveDesc.tracks, kDiscHashMaxBytesDrive));
    char name[64];
    // The name holds the hash as 16 uppercase hexadecimal digits, padded with zeros.
    std::snprintf(name, sizeof name, "/phys_disc_%016llX.korvimg", static_cast<unsigned long long>(hash));
    u64 stored = 0, size = 0;
    EXPECT_TRUE(DiscImg_ProbeKvi(&stored, &size, Wide(g_userDir + name).c_str()));
    EXPECT_EQ(stored, hash);
    CFakeUi second;
    // The same disc gives the same hash and so the same file name, which now exists.
    Disc_RipPhysicalDrive(&second, nullptr, 0);
    EXPECT_TRUE(second.HasNote(L"STR_CREATE_EXISTS "));

    // The hooks are global and would otherwise keep pointing later tests at this drive; the job is
    // over, so nothing still uses them.
    g_discPhysicalHooks = oldHooks;
    g_discWriterHost.UserDataPath = oldUserData;
    g_writerDrive.reset();
}

}  // namespace
