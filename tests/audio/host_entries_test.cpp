// Host audio as plug-ins reach it: through the host services table the program hands them (the
// program's template with host audio's entries put in, copied as the loader copies it).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin_host/host_services.h"
#include "audio/host_entries.h"
#include "audio/hrtf.h"
#include "audio/mixer.h"
#include "audio/mod.h"
#include "audio/resamp.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "core/util.h"
#include "hrir_header.h"
#include "mod_builder.h"
#include "plugins/common/plugin_api.h"
#include "tests/common/test_paths.h"

namespace {

// The table a plug-in receives.
SPluginHostServices PluginTable() {
    HostAudio_FillServices(HostServices_Template());
    SPluginHostServices table;
    HostServices_Fill(&table);
    return table;
}

std::vector<f32> Ramps(const SHrirHeader& h) {
    std::vector<f32> r((size_t)h.azimuthCount * h.elevationCount * 2 * h.taps);
    for (size_t i = 0; i < r.size(); ++i) r[i] = 0.3f * std::sin(0.37f * (f32)i) / (1.0f + (f32)(i % h.taps));
    return r;
}

std::mutex g_logLock;
std::vector<std::string> g_logLines;
void CaptureLog(s32 level, const char*, const char* text) {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logLines.push_back(std::to_string(level) + ":" + text);
}

class HostAudioEntries : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        Mixer_ResetForTests();
        Hrtf_ResetForTests();
        g_settings.Audio.AudioSpatial = 0;
    }
};

TEST_F(HostAudioEntries, ImpulseResponseSetsAndResampler) {
    const SPluginHostServices t = PluginTable();
    const std::vector<u8>& builtin = Hrtf_BuiltinBlob();
    // No set yet: the default is the built-in set, and the same blob later finds it again.
    EXPECT_EQ(t.Hrtf_LoadIRSet(nullptr, 0, 0), 0);
    EXPECT_EQ(t.Hrtf_LoadIRSet(builtin.data(), (u32)builtin.size(), 0), 0);
    const s32 copy = t.Hrtf_LoadIRSet(nullptr, 0, 44100);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(Hrtf_Set((u32)copy)->header.taps, 118u);
    std::vector<u8> broken(builtin.begin(), builtin.begin() + 100);
    EXPECT_EQ(t.Hrtf_LoadIRSet(broken.data(), (u32)broken.size(), 0), -1);
    EXPECT_EQ(t.Hrtf_LoadIRSet(builtin.data(), 75, 0), -1);

    // The resampler is the one the audio setting picks, not the table's stand-in.
    std::vector<s16> src(2 * 441);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (s16)(12000 * std::sin(0.05 * (f64)(i / 2)));
    std::vector<s16> viaTable(2 * 480), direct(2 * 480);
    t.Resamp_Resample(viaTable.data(), (s32)viaTable.size(), src.data(), (s32)src.size());
    Resamp_FreeAllSrcStates();
    Resamp_Resample(direct.data(), (s32)direct.size(), src.data(), (s32)src.size());
    Resamp_FreeAllSrcStates();
    EXPECT_EQ(viaTable, direct);

    struct Sum {
        s16 a, b, sum;
    };
    const Sum sums[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {5, -7, -2}, {32767, -32768, -1}};
    for (const Sum& s : sums) {
        s16 dst[2] = {s.a, s.b};
        const s16 add[2] = {s.b, s.a};
        t.Mixer_AddSaturate16(dst, add, 2);
        EXPECT_EQ(dst[0], s.sum) << s.a << "+" << s.b;
        EXPECT_EQ(dst[1], s.sum) << s.a << "+" << s.b;
    }
}

// A module playing in the mixer, pulled the way an audio plug-in pulls host sound on its own thread,
// gives the samples the mixer renders when asked directly.
TEST_F(HostAudioEntries, PluginPullsAModuleFromTheMixer) {
    using namespace modtest;
    ModBuilder m;
    m.samples.push_back(Square(2048));
    m.samples.push_back(Square(512, 40));
    m.samples[0].loopWords = 1024;
    m.Put(0, 0, 0, {1, 428, 0, 0});
    m.Put(0, 0, 1, {2, 214, 0, 0});
    m.Put(0, 4, 0, {1, 320, 0, 0});
    m.Put(0, 8, 3, {2, 190, 0xC, 20});
    m.Put(0, 12, 1, {0, 0, 0xD, 0});
    const Bytes b = m.Build();
    constexpr u32 kBlock = 480, kBlocks = 20;
    const SPluginHostServices t = PluginTable();

    EXPECT_FALSE(t.Mixer_IsActive());
    ASSERT_NE(Mixer_PlayMod(Share(b), (s32)b.size(), false, nullptr), 0u);
    EXPECT_TRUE(t.Mixer_IsActive());
    // The first pull names the rate; nothing has been mixed ahead for it yet, so it is silence.
    std::vector<s16> block(2 * kBlock, 0x55);
    t.Mixer_RenderForPlugin(block.data(), kBlock, (s32)kMixerRate);
    for (s16 v : block) ASSERT_EQ(v, 0);
    std::vector<s16> pulled;
    for (u32 k = 0; k < kBlocks; ++k) {
        // The mix thread keeps the ring ahead; wait until it holds the next block.
        for (int wait = 0; wait < 5000 && Mixer_RingFill() < kBlock; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(Mixer_RingFill(), kBlock) << "block " << k;
        t.Mixer_RenderForPlugin(block.data(), kBlock, (s32)kMixerRate);
        pulled.insert(pulled.end(), block.begin(), block.end());
    }

    Reset();
    Mixer_PlayMod(Share(b), (s32)b.size(), false, nullptr);
    Mixer_StopThread();
    std::vector<s16> direct(2 * kBlock * kBlocks);
    for (u32 k = 0; k < kBlocks; ++k) Mixer_Mix(direct.data() + 2 * kBlock * k, kBlock, kMixerRate);
    s32 peak = 0;
    for (s16 v : direct) peak = std::max(peak, std::abs((s32)v));
    EXPECT_GT(peak, 1000);
    ASSERT_EQ(pulled.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) ASSERT_EQ(pulled[i], direct[i]) << "value " << i;
}

TEST_F(HostAudioEntries, SpatialRecordsAndBlocks) {
    const SPluginHostServices t = PluginTable();
    const SHrirHeader h = hrirtest::Header(64, 4);
    const std::vector<u8> blob = Hrtf_MakeBlob(h, Ramps(h), true);
    const s32 set = t.Hrtf_LoadIRSet(blob.data(), (u32)blob.size(), 0);
    ASSERT_GE(set, 0);

    SAudioSpatialParam* p = t.Plugin_NewSpatialParam();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 0.0f);
    EXPECT_EQ(p->falloffDistance, 0.0f);
    EXPECT_EQ(p->gain, 1.0f);
    EXPECT_TRUE(p->squaredFalloff);
    EXPECT_EQ(p->setIndex, -1);
    EXPECT_EQ(p->previousGain, 1.0f);
    EXPECT_EQ(p->historySize, 0u);

    std::vector<s16> mono(300);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = (s16)(9000 * std::sin(0.11 * (f64)i));
    const size_t frames = mono.size() + Hrtf_FftSizeFor(64) - 64;

    // Without a set the block is left alone.
    std::vector<s16> out(2 * frames, 0x1234);
    s32 tail = 99;
    t.Plugin_SpatializeBlock(out.data(), &tail, p, mono.data(), (s32)mono.size());
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(out[0], 0x1234);

    const f32 ahead[3] = {2.0f, 0.0f, 0.0f};
    t.Plugin_SetSpatialParam(p, ahead, 8.0f, 0.5f, set);
    EXPECT_EQ(p->x, 2.0f);
    EXPECT_EQ(p->falloffDistance, 8.0f);
    EXPECT_EQ(p->gain, 0.5f);
    EXPECT_EQ(p->setIndex, set);
    EXPECT_TRUE(p->squaredFalloff);

    // The same rendering a record of the spatial part's own gives.
    SAudioSpatialParam own;
    own.x = 2.0f;
    own.falloffDistance = 8.0f;
    own.gain = 0.5f;
    own.setIndex = set;
    std::vector<s16> expect(2 * frames);
    s32 expectTail = 0;
    for (int round = 0; round < 2; ++round) {
        t.Plugin_SpatializeBlock(out.data(), &tail, p, mono.data(), (s32)mono.size());
        Hrtf_SpatializeBlock(expect.data(), &expectTail, &own, mono.data(), (u32)mono.size());
        EXPECT_EQ(tail, 2 * (s32)(Hrtf_FftSizeFor(64) - 64));
        EXPECT_EQ(tail, expectTail);
        EXPECT_EQ(out, expect) << "round " << round;
    }
    s32 peak = 0;
    for (s16 v : out) peak = std::max(peak, std::abs((s32)v));
    EXPECT_GT(peak, 100);
    // The record keeps what the rendering left in it; setting the placement again keeps that.
    EXPECT_EQ(p->historySize, Hrtf_FftSizeFor(64));
    EXPECT_NE(p->previousGain, 1.0f);
    const f32 left[3] = {0.0f, -2.0f, 0.0f};
    t.Plugin_SetSpatialParam(p, left, 8.0f, 0.5f, set);
    EXPECT_EQ(p->historySize, Hrtf_FftSizeFor(64));
    EXPECT_TRUE(p->historyLeft != nullptr);

    // A negative count renders nothing.
    std::fill(out.begin(), out.end(), (s16)0x1234);
    tail = 99;
    t.Plugin_SpatializeBlock(out.data(), &tail, p, mono.data(), -5);
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(out[0], 0x1234);

    t.Plugin_FreeSpatialParam(p);  // with its shared histories (the leak checker watches)
    t.Plugin_FreeSpatialParam(nullptr);
    t.Plugin_SetSpatialParam(nullptr, ahead, 1.0f, 1.0f, 0);
}

TEST_F(HostAudioEntries, ListenerTurnsThePanning) {
    const SPluginHostServices t = PluginTable();
    auto pcm = std::make_shared<std::vector<u8>>();
    for (int i = 0; i < 64; ++i) pcm->insert(pcm->end(), {0x10, 0x27});  // 10000
    SAudioSpatialParam sp;
    sp.y = 5.0f;  // on the right of the default listener
    sp.falloffDistance = 10.0f;
    Mixer_PlayWave(pcm, pcm->size(), true, &sp);
    struct Turn {
        const char* what;
        f32 forward[3], right[3];
        s16 left, rightOut;
    };
    const Turn turns[] = {
        {"default", {1, 0, 0}, {0, 1, 0}, 0, 2500},
        {"turned around", {-1, 0, 0}, {0, -1, 0}, 2500, 0},
        {"facing it", {0, 1, 0}, {-1, 0, 0}, 1250, 1250},
    };
    const f32 origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    s16 out[2 * 16];
    for (const Turn& turn : turns) {
        t.Mixer_SetListener(origin, turn.forward, turn.right, up);
        Mixer_Mix(out, 16, kMixerRate);
        EXPECT_EQ(out[30], turn.left) << turn.what;
        EXPECT_EQ(out[31], turn.rightOut) << turn.what;
    }
    // A plug-in that passes no vector leaves the listener as it was.
    t.Mixer_SetListener(origin, nullptr, turns[0].right, up);
    Mixer_Mix(out, 16, kMixerRate);
    EXPECT_EQ(out[30], 1250);
}

TEST_F(HostAudioEntries, CommandLineHrirFile) {
    const std::string dir = korvtest::ScratchDir("host_entries_hrir");
    const SHrirHeader h = hrirtest::Header(32, 6);
    const std::vector<u8> good = Hrtf_MakeBlob(h, Ramps(h), true);
    std::vector<u8> broken = good;
    broken[8] = 0x01;  // 4097 taps
    broken[9] = 0x10;
    struct Case {
        const char* name;
        const std::vector<u8>* bytes;  // null: no such file
        bool ok;
        const char* logged;            // prefix of the one line logged, null for none
        s32 defaultSet;                // what a later request for the default set answers
    };
    const Case cases[] = {
        {"good.hrir", &good, true, nullptr, 0},
        {"broken.hrir", &broken, false, "2:Invalid HRIR: ", -1},
        {"missing.hrir", nullptr, false, "2:Failed to load HRIR: ", 0},
    };
    for (const Case& c : cases) {
        Reset();
        const std::string path = dir + "/" + c.name;
        if (c.bytes) {
            ASSERT_TRUE(korvtest::WriteFileBytes(path, std::string(c.bytes->begin(), c.bytes->end())));
        }
        const std::wstring wpath(path.begin(), path.end());
        g_logLines.clear();
        Log_SetSink(CaptureLog);
        EXPECT_EQ(HostAudio_LoadHrirFile(wpath.c_str()), c.ok) << c.name;
        Log_SetSink(nullptr);
        if (c.logged) {
            ASSERT_EQ(g_logLines.size(), 1u) << c.name;
            EXPECT_EQ(g_logLines[0], std::string(c.logged) + path + "\n");
        } else {
            EXPECT_TRUE(g_logLines.empty()) << c.name;
        }
        EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 0), c.defaultSet) << c.name;
        EXPECT_EQ(Hrtf_LoadIRSet(nullptr, 0, 0), c.defaultSet) << c.name << " (asked again)";
        if (c.defaultSet == 0) {
            // The file's set when it loaded, else the built-in one.
            const std::vector<u8>& source = c.ok ? good : Hrtf_BuiltinBlob();
            EXPECT_EQ(Hrtf_Set(0)->key, Util_Fnv1a64(source.data(), source.size())) << c.name;
        } else {
            EXPECT_EQ(Hrtf_SetCount(), 0u) << "the built-in set does not stand in for a broken file";
        }
    }
}

}  // namespace
