// The hidden tracks: what they ask of the mixer (through a recording mixer and a fake source), the lyric
// lines of the embedded text, and the visualiser's gradient and lyrics.
#include <cstring>

#include "audio/mixer.h"
#include "tests/ui/ui_fixture.h"

namespace {

// A source the recording mixer hands to the UI's callbacks: it records Control and the metering flag.
class CFakeSource : public CKorvaneAudioSource {
public:
    u32 Render(s16*, u32) override { return 0; }
    bool IsFinished() override { return false; }
    void Control(s32 code, u64 value) override { controls.push_back({code, value}); }
    std::vector<std::pair<s32, u64>> controls;
};

struct SMixerLog {
    std::vector<std::string> calls;
    std::vector<u8> midi;
    CFakeSource* source = nullptr;
    bool finished = false;
};
SMixerLog* g_log = nullptr;

SUiMixer HiddenTrackMixer() {
    SUiMixer m;
    m.playWaveCopy = [](const void*, u64) -> u64 { return 0; };
    m.playMidi = [](std::shared_ptr<const std::vector<u8>> data, u32 size) -> u64 {
        g_log->calls.push_back("midi " + std::to_string(size));
        g_log->midi = *data;
        return 77;
    };
    m.stopSound = [](u64 id) { g_log->calls.push_back("stop " + std::to_string(id)); };
    m.isSoundFinished = [](u64 id) { return id == 0 || g_log->finished; };
    m.withSource = [](u64 id, void (*fn)(CKorvaneAudioSource*, void*), void* user) {
        if (id != 77 || !g_log->source) return false;
        fn(g_log->source, user);
        return true;
    };
    return m;
}

const void* MissingBlob(u32* unpacked, u32* stored) {
    static const u8 junk[2] = {0, 0};
    *unpacked = 64;
    *stored = 2;
    return junk;
}

class HiddenTrackTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_log = &log;
        log.source = &source;
        g_uiMixer = HiddenTrackMixer();
        ui->lastFrameMs = 5000.0;
    }
    void TearDown() override {
        ui.reset();
        g_log = nullptr;
        UiTest::TearDown();
    }
    void DrawAt(f64 ms) {
        ui->lastFrameMs = ms;
        video.Clear();
        ui->DrawHiddenTrack(&video.record);
    }
    SMixerLog log;
    CFakeSource source;
};

TEST_F(HiddenTrackTest, TrackOnePlaysTheMusicWithoutItsLeadVoicesAndSplitsTheLyrics) {
    UseStrings(L"STR_X \"x\"\n");
    ui->PlayHiddenTrack(1);
    ASSERT_EQ(log.calls.size(), 1u);
    ASSERT_GE(log.midi.size(), 14u);
    EXPECT_EQ(log.calls[0], "midi " + std::to_string(log.midi.size()));
    EXPECT_EQ(std::memcmp(log.midi.data(), "MThd", 4), 0);
    EXPECT_EQ(source.controls, (std::vector<std::pair<s32, u64>>{{0, 0x538}}));
    EXPECT_FALSE(source.Metered());
    EXPECT_EQ(ui->trackKind, 1);
    EXPECT_EQ(ui->trackSoundId, 77u);
    EXPECT_EQ(ui->trackStartTime, 5000.0);
    ASSERT_GE(ui->lyricLines.size(), 3u);
    for (size_t i = 1; i < ui->lyricLines.size(); ++i)
        EXPECT_GT(ui->lyricLines[i].lineIndex, ui->lyricLines[i - 1].lineIndex);
    EXPECT_GT(ui->lyricLines[0].inkMaxX, ui->lyricLines[0].inkMinX);

    ui->StopHiddenTrack();
    EXPECT_EQ(log.calls.back(), "stop 77");
    EXPECT_EQ(ui->trackKind, 0);
    EXPECT_TRUE(ui->lyricLines.empty());
    ui->StopHiddenTrack();  // nothing plays: no second stop
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(HiddenTrackTest, TrackTwoIsMeteredFlashesWithItsLevelAndEndsWithItsSound) {
    ui->PlayHiddenTrack(2);
    EXPECT_TRUE(source.Metered());
    EXPECT_TRUE(ui->lyricLines.empty());
    // Fading in over 1.5 s on black.
    DrawAt(5750.0);
    const SRecordedCall* quad = video.Last("DrawQuad");
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->values, std::vector<float>({0, 0, 640, 480, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}));
    // Silence: dark red above, black below.
    DrawAt(7000.0);
    quad = video.Last("DrawQuad");
    EXPECT_EQ(std::vector<float>(quad->values.begin() + 4, quad->values.end()),
              std::vector<float>({0.25f, 0, 0, 1, 0, 0, 0, 1}));
    // Loud: the top goes dark and the bottom takes three random bytes of the shared generator.
    source.SetLevel(-1.0f / 32.0f);
    g_uiRandomSeed = 0;
    DrawAt(7016.0);
    quad = video.Last("DrawQuad");
    EXPECT_EQ(quad->values[4], 0.0f);
    g_uiRandomSeed = 0;
    const f32 b1 = (Ui_Random() & 0xFF) / 255.0f;
    EXPECT_EQ(quad->values[8], b1);
    EXPECT_EQ(ui->trackKind, 2);
    // The sound's end stops the track.
    log.finished = true;
    DrawAt(7032.0);
    EXPECT_EQ(ui->trackKind, 0);
    EXPECT_EQ(log.calls.back(), "stop 77");
}

TEST_F(HiddenTrackTest, StartingATrackStopsThePlayingOneAndMissingMusicStaysSilent) {
    ui->PlayHiddenTrack(2);
    ui->PlayHiddenTrack(1);
    EXPECT_EQ(log.calls, std::vector<std::string>({log.calls[0], "stop 77", log.calls[2]}));
    ui->StopHiddenTrack();

    g_introBlobs.hiddenMusic2 = MissingBlob;
    log.calls.clear();
    ui->PlayHiddenTrack(2);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(ui->trackSoundId, 0u);
    EXPECT_EQ(ui->trackKind, 2);
    DrawAt(5016.0);  // an unknown sound counts as finished: the track ends at its first frame
    EXPECT_EQ(ui->trackKind, 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(HiddenTrackTest, VisualiserHidesInPortraitAndScrollsTheLyricsUp) {
    UseStrings(L"STR_X \"x\"\n");
    ui->PlayHiddenTrack(1);
    ui->portrait = 1;
    DrawAt(6000.0);
    EXPECT_TRUE(video.calls.empty());
    ui->portrait = 0;
    // At the start the text sits 48 units below the bottom edge, nothing of it shown, and it is transparent.
    DrawAt(5000.0);
    EXPECT_EQ(video.Last("DrawQuad")->values[7], 0.0f);
    EXPECT_EQ(video.Count("DrawChars"), 0u);
    // It rises 25 units a second.
    DrawAt(7000.0);
    ASSERT_GT(video.Count("DrawChars"), 0u);
    const f32 startY = video.Calls("DrawChars").front()->values[1];
    DrawAt(9000.0);
    EXPECT_NEAR(video.Calls("DrawChars").front()->values[1], startY - 50.0f, 1e-3f);
    // Long after, the first lines have left the top and are skipped.
    DrawAt(5000.0 + 1000.0 * (480 + 48 + 200) / 25.0);
    for (const SRecordedCall* c : video.Calls("DrawChars")) EXPECT_GT(c->values[1], -100.0f);
    EXPECT_EQ(video.Last("SetFontStyle")->values, std::vector<float>({0.4f, 0.75f, 0.8f, 0.9f}));
}

TEST(LyricSplitting, LinesStartAtInkAndCountTheLineFeedsBeforeThem) {
    struct SCase {
        std::u16string text;  // the first unit is skipped
        std::vector<std::pair<u32, std::wstring>> lines;
    };
    const std::wstring longLine(5000, L'z');
    const SCase cases[] = {
        {u"\xFEFF" u"one\r\ntwo", {{0, L"one"}, {1, L"two"}}},
        {u"\xFEFF" u"\n\n  \tx y\t\r\n\r\nz", {{2, L"x y\t"}, {4, L"z"}}},
        {u"Xa", {{0, L"a"}}},  // whatever the first unit is, it is skipped; a one-character line is a line
        {u"\xFEFF \r\n\t", {}},
        {u"\xFEFF", {}},
        {u"\xFEFF" + std::u16string(longLine.begin(), longLine.end()), {{0, std::wstring(4095, L'z')}}},
    };
    for (const SCase& c : cases) {
        std::vector<u8> bytes;
        for (char16_t u : c.text) bytes.insert(bytes.end(), {static_cast<u8>(u & 0xFF), static_cast<u8>(u >> 8)});
        EXPECT_EQ(Ui_SplitLyrics(bytes.data(), static_cast<u32>(bytes.size())), c.lines) << bytes.size();
    }
    // An odd length: the half unit at the end is not read.
    const u8 odd[] = {0xFF, 0xFE, 'a', 0, 'b'};
    EXPECT_EQ(Ui_SplitLyrics(odd, sizeof(odd)), (std::vector<std::pair<u32, std::wstring>>{{0, L"a"}}));
}

}  // namespace
