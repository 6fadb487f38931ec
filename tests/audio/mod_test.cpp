// The MOD player: module checks, the row clock, effects, the mix and modules that lie about their size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "audio/hrtf.h"
#include "audio/mixer.h"
#include "audio/mod.h"
#include "mod_builder.h"

namespace {

using namespace modtest;

// Frames per tick at the default tempo (20 ms at 48000 Hz). Tick 0 runs before frame 0, tick k >= 1
// before frame 960 k - 1. The clock starts with its tick counter at 0, so the first row lasts one tick
// less than the speed: row r >= 1 is read on tick 5 + 6 (r - 1) at speed 6.
constexpr u32 kTick = 960;

void RenderFrames(CKorvaneMODSource& src, u32 frames) {
    std::vector<s16> buf(2 * 1024);
    while (frames) {
        const u32 n = std::min<u32>(frames, 1024);
        src.Render(buf.data(), n);
        frames -= n;
    }
}

TEST(ModTest, RefusedModulesRenderNothingAndLeaveTheMixer) {
    ModBuilder m;
    m.samples.push_back(Square(64));
    Bytes good = m.Build();
    Bytes badTag = good;
    std::memcpy(badTag.data() + 1080, "FLT4", 4);
    const Bytes shortOne(good.begin(), good.begin() + 1083);
    for (const Bytes* b : std::vector<const Bytes*>{&badTag, &shortOne}) {
        for (bool loop : {false, true}) {
            CKorvaneMODSource src(Share(*b), b->size(), loop, nullptr);
            s16 buf[8];
            EXPECT_EQ(src.Render(buf, 4), 0u);
            EXPECT_TRUE(src.IsFinished()) << "loop " << loop;
        }
    }
    CKorvaneMODSource ok(Share(good), good.size(), false, nullptr);
    EXPECT_FALSE(ok.IsFinished());
    EXPECT_NE(ok.Context().m_valid, 0u);
}

TEST(ModTest, TagsGiveTheChannelCount) {
    const std::pair<const char*, u32> cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"6CHN", 6}, {"8CHN", 8}, {"28CH", 28}};
    for (const auto& [tag, n] : cases) {
        ModBuilder m;
        m.tag = tag;
        m.channels = n;
        const Bytes b = m.Build();
        CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
        EXPECT_EQ(src.Context().Channels(), n) << tag;
    }
}

TEST(ModTest, SongLengthAndPatternCount) {
    ModBuilder m;
    m.songLengthByte = 200;  // plays 128 orders
    m.orders.assign(128, 0);
    m.orders[1] = 2;
    Bytes b = m.Build();
    b[952 + 127] = 0;
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    EXPECT_EQ(src.Context().SongLength(), 128u);
    EXPECT_EQ(src.Context().PatternCount(), 3u);

    // Order entries past the song length never count.
    ModBuilder n;
    n.orders = {1, 0, 9};
    n.songLengthByte = 2;
    const Bytes c = n.Build();
    CKorvaneMODSource src2(Share(c), c.size(), false, nullptr);
    EXPECT_EQ(src2.Context().PatternCount(), 2u);
}

TEST(ModTest, PeriodTableRowsAndEnds) {
    const s16* t = Mod_PeriodTable();
    const s16 row0[] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856};
    const s16 row8[] = {1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(t[i], row0[i]) << i;
        EXPECT_EQ(t[8 * 60 + i], row8[i]) << i;
    }
    const s16 end0[] = {71, 67, 63, 60, 56};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[55 + i], end0[i]);
    // Every entry lies within 1 % of the equal-tempered curve of its finetune.
    for (int r = 0; r < 16; ++r) {
        const int ft = r < 8 ? r : r - 16;
        for (int n = 12; n < 48; ++n) {
            const f64 ideal = 1712.0 * std::pow(2.0, -(n + ft / 8.0) / 12.0);
            EXPECT_NEAR(t[r * 60 + n], ideal, ideal * 0.01) << "row " << r << " note " << n;
        }
    }
}

TEST(ModTest, RowsAdvanceEverySixTicksAndBreaksContinueAtTheNextOrder) {
    ModBuilder m;
    m.orders = {0, 1, 0};
    m.Put(0, 63, 1, {0, 0, 0xD, 0x05});  // break on the last row: next order, row 5
    m.Put(1, 6, 2, {0, 0, 0xD, 0x99});   // row 99 does not exist: the next pattern from its top
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    const CKorvaneMODContext& c = src.Context();
    RenderFrames(src, 1);
    EXPECT_EQ(c.Row(), 1u);  // row 0 was processed on the first tick
    RenderFrames(src, 6 * kTick);
    EXPECT_EQ(c.Row(), 2u);
    RenderFrames(src, 62 * 6 * kTick);  // row 63 processed
    EXPECT_EQ(c.OrderPosition(), 1u);
    EXPECT_EQ(c.Row(), 5u);
    EXPECT_EQ(c.Pattern(), 1);
    RenderFrames(src, 2 * 6 * kTick);  // rows 5 and 6
    EXPECT_EQ(c.OrderPosition(), 2u);
    EXPECT_EQ(c.Row(), 0u);
    EXPECT_FALSE(src.IsFinished());
    // The last row starts (the order position passes the end) and still plays all its ticks.
    RenderFrames(src, 64 * 6 * kTick);  // order 2 begins on tick 395, its row 63 on tick 773
    EXPECT_EQ(c.OrderPosition(), 3u);
    EXPECT_FALSE(src.IsFinished());
    RenderFrames(src, 4 * kTick);
    EXPECT_FALSE(src.IsFinished());
    RenderFrames(src, 2 * kTick);
    EXPECT_TRUE(src.IsFinished());
}

TEST(ModTest, VolumeEffectsPerTick) {
    ModBuilder m;
    m.samples.push_back(Square(4096, 10));
    m.Put(0, 0, 0, {1, 428, 0xA, 0x10});  // +1 every tick including the first
    m.Put(0, 1, 0, {0, 0, 0xA, 0x10});
    m.Put(0, 0, 1, {1, 428, 0xE, 0xC1});  // cut on the row's own tick
    m.Put(0, 0, 2, {1, 428, 0xE, 0xD0});  // delay 0: silent until the next note
    m.Put(0, 0, 3, {1, 428, 0xE, 0x91});  // retrigger on every tick
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    const CKorvaneMODContext& c = src.Context();
    RenderFrames(src, 1);
    EXPECT_EQ(c.Channel(0).volume, 11);
    EXPECT_EQ(c.Channel(1).volume, 0);
    EXPECT_EQ(c.Channel(2).playing, 0);
    RenderFrames(src, 5 * kTick - 2);  // ticks 0-4, just before the second row
    EXPECT_EQ(c.Channel(0).volume, 15);
    EXPECT_LT(c.Channel(3).position, 200.0);  // back at the start on every tick (800 without)
    EXPECT_EQ(c.Channel(3).playing, 1);
    RenderFrames(src, 5 * kTick + kTick / 2);  // ticks 5-10, the second row
    EXPECT_EQ(c.Channel(0).volume, 21);
    EXPECT_EQ(c.Channel(2).playing, 0);
}

TEST(ModTest, TonePortamentoWithANoteOnlySetsTheTarget) {
    ModBuilder m;
    m.samples.push_back(Square(8192));
    m.Put(0, 0, 0, {1, 428, 0, 0});
    m.Put(0, 1, 0, {0, 214, 3, 0x10});
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    const CKorvaneMODContext& c = src.Context();
    RenderFrames(src, 5 * kTick - 1);
    const f64 before = c.Channel(0).position;
    RenderFrames(src, 1);  // row 1: the note does not restart the sample
    EXPECT_GT(c.Channel(0).position, before);
    EXPECT_EQ(c.Channel(0).portaTarget, 214);
    EXPECT_EQ(c.Channel(0).period, 428 - 16);  // the first tick already slides
    RenderFrames(src, 5 * kTick + kTick / 2);  // ticks 6-10
    EXPECT_EQ(c.Channel(0).period, 428 - 16 * 6);
}

TEST(ModTest, LoopsAndOneShotSamples) {
    ModBuilder m;
    Smp once = Square(64);
    once.loopWords = 1;  // one word means no loop
    Smp looped = Square(64);
    looped.loopStartWords = 16;
    looped.loopWords = 100;  // ends beyond the sample: cut at its end
    m.samples = {once, looped};
    m.Put(0, 0, 0, {1, 428, 0, 0});
    m.Put(0, 0, 1, {2, 428, 0, 0});
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    const CKorvaneMODContext& c = src.Context();
    RenderFrames(src, 2000);
    EXPECT_EQ(c.Channel(0).playing, 0);
    EXPECT_EQ(c.Channel(1).playing, 1);
    EXPECT_GE(c.Channel(1).position, 32.0);
    EXPECT_LT(c.Channel(1).position, 64.0);
}

TEST(ModTest, AmigaStereoAndCentredMix) {
    ModBuilder m;
    Smp dc;
    dc.data.assign(256, 100);
    dc.loopWords = 128;
    m.samples = {dc};
    m.Put(0, 0, 0, {1, 428, 0, 0});  // channel 0: hard left on an Amiga
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    s16 f[2 * 16];
    src.Render(f, 16);
    // u = 64 * (228 / 255 * 2 - 1) / 64 on the left, half of it on the right, both divided by 4 channels.
    const f32 u = (228.0f / 255.0f) * 2.0f - 1.0f;
    auto expect = [](f32 x) { return (s16)std::trunc((x * 0.5f + 0.5f) * 65535.0f - 32768.0f); };
    EXPECT_EQ(f[30], expect(u / 4));
    EXPECT_EQ(f[31], expect(u / 2 / 4));
    src.Control(2, 1);
    src.Render(f, 16);
    EXPECT_EQ(f[30], f[31]);
    EXPECT_EQ(f[30], expect(u / 4));
    src.Control(2, 0);
    src.Render(f, 16);
    EXPECT_EQ(f[31], expect(u / 2 / 4));
}

TEST(ModTest, ModulesThatLieAboutTheirSizeStayInside) {
    ModBuilder m;
    m.orders = {0, 1};
    m.samples.push_back(Square(2048));
    m.Put(0, 0, 0, {1, 428, 0, 0});
    m.Put(0, 1, 1, {45, 428, 0, 0});  // sample 45 does not exist
    m.Put(1, 0, 0, {1, 428, 9, 0xFF});  // offset beyond the sample
    Bytes b = m.Build();
    // Cut inside the sample data, then inside the second pattern.
    for (size_t keep : {b.size() - 1000, (size_t)kModHeaderBytes + 64 * 4 * 4 + 100, (size_t)kModHeaderBytes}) {
        Bytes cut(b.begin(), b.begin() + keep);
        CKorvaneMODSource src(Share(cut), cut.size(), true, nullptr);
        ASSERT_NE(src.Context().m_valid, 0u);
        EXPECT_LE(src.Context().Sample(0).length, keep > kModHeaderBytes ? keep : 0);
        RenderFrames(src, 2 * 64 * 6 * kTick + 5000);  // the whole song and a loop restart
        EXPECT_FALSE(src.IsFinished());
    }
    // A size larger than the buffer is taken as the buffer.
    CKorvaneMODSource src(Share(b), b.size() + 100000, false, nullptr);
    RenderFrames(src, 2 * 64 * 6 * kTick + 5000);
    EXPECT_TRUE(src.IsFinished());
}

TEST(ModTest, TempoSpeedAndJump) {
    ModBuilder m;
    m.orders = {0, 0};
    m.Put(0, 0, 0, {0, 0, 0xF, 3});    // 3 ticks a row
    m.Put(0, 0, 1, {0, 0, 0xF, 150});  // 60 ticks a second
    const Bytes b = m.Build();
    CKorvaneMODSource src(Share(b), b.size(), false, nullptr);
    const CKorvaneMODContext& c = src.Context();
    RenderFrames(src, 1);
    EXPECT_EQ(c.Speed(), 3u);
    EXPECT_NEAR(c.TickDuration(), 1000000.0 / 60.0, 1e-9);
    // A jump replays the song silently up to the target: 2 s at 50 ms a row is past row 39.
    src.Control(1, 2000000);
    s16 f[2];
    src.Render(f, 1);
    EXPECT_GE(c.CurrentTime(), 2000000.0);
    EXPECT_EQ(c.Row(), 41u);
}

TEST(ModTest, PlayModThroughTheMixer) {
    Mixer_ResetForTests();
    ModBuilder m;
    m.samples.push_back(Square(4096));
    m.Put(0, 0, 0, {1, 428, 0, 0});
    m.Put(0, 0, 1, {0, 0, 0xD, 0});  // one row long
    const Bytes b = m.Build();
    const u64 id = Mixer_PlayMod(Share(b), (s32)b.size(), false, nullptr);
    ASSERT_NE(id, 0u);
    Mixer_StopThread();
    std::vector<s16> out(2 * 480);
    Mixer_Mix(out.data(), 480, kMixerRate);
    s32 peak = 0;
    for (s16 v : out) peak = std::max(peak, std::abs((s32)v));
    EXPECT_GT(peak, 1000);
    for (int i = 0; i < 20 && !Mixer_IsSoundFinished(id); ++i) Mixer_Mix(out.data(), 480, kMixerRate);
    EXPECT_TRUE(Mixer_IsSoundFinished(id));
    Mixer_ResetForTests();

    // With a placement on the listener's right (panned: no impulse-response set) the left side is silent.
    SAudioSpatialParam right;
    right.y = 3.0f;
    Mixer_PlayMod(Share(b), (s32)b.size(), true, &right);
    Mixer_StopThread();
    Mixer_Mix(out.data(), 480, kMixerRate);
    s32 peakL = 0, peakR = 0;
    for (u32 i = 0; i < 480; ++i) {
        peakL = std::max(peakL, std::abs((s32)out[2 * i]));
        peakR = std::max(peakR, std::abs((s32)out[2 * i + 1]));
    }
    EXPECT_EQ(peakL, 0);
    EXPECT_GT(peakR, 1000);
    Mixer_ResetForTests();
}

}  // namespace
