// The emulated sound path: block lengths, catch-up, silence, low-pass, rewind, the skip rules, the
// script event and the wave dump (read back by soxi).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "audio/resamp.h"
#include "tests/common/test_paths.h"
#include "app/config/settings.h"
#include "core/text.h"

namespace {

// The neighbours as one fake: a runner, run flags and an audio plug-in recording what it was given.
struct SFakeHost {
    u32 framesPerStep = 1;
    bool is50Hz = false, speculative = false, fastForward = false, rewinding = false, fullSpeed = false;
    u32 rewindSlots = 0, netRewindTarget = 0;
    bool outputOpen = true, pluginLoaded = true, loopback = false;
    u32 lagFrames = 0, lagAsked = 0, stopCalls = 0;
    // One entry per block handed to the plug-in, so queued.size() counts blocks and queued.at(n)
    // is the n-th since the last clear().
    std::vector<std::vector<s16>> queued;
    // Script VM with a small guest memory.
    bool scriptWants = false;
    // Empty by default, so guestAlloc fails until a test assigns some bytes here.
    std::vector<u8> guest;
    u32 allocs = 0, frees = 0;
    void (*script)(u8* mem, u32 address) = nullptr;
};
// The hook lambdas capture nothing and reach the fake through this global, so a test changes the
// host's answers by writing its fields between submits.
SFakeHost g_host;

void FakeQueue(const s16* samples, u32 count) { g_host.queued.emplace_back(samples, samples + count); }
// Counts its calls as well as answering, which lets a test tell "never asked" apart from "asked
// and got 0".
u32 FakeLag() {
    ++g_host.lagAsked;
    return g_host.lagFrames;
}
void FakeStop() { ++g_host.stopCalls; }
const SAudioPluginOut kFakePlugin = {FakeQueue, FakeLag, FakeStop};

void InstallFakeHost() {
    g_audioHooks.framesPerStep = [](CKorvaneEmuRunner*) { return g_host.framesPerStep; };
    g_audioHooks.is50Hz = [](CKorvaneEmuRunner*) { return g_host.is50Hz; };
    g_audioHooks.isSpeculativeFrame = [](CKorvaneEmuRunner*) { return g_host.speculative; };
    g_audioHooks.isFastForward = [] { return g_host.fastForward; };
    g_audioHooks.isRewinding = [] { return g_host.rewinding; };
    g_audioHooks.rewindFilledSlots = [] { return g_host.rewindSlots; };
    g_audioHooks.isFullSpeed = [] { return g_host.fullSpeed; };
    g_audioHooks.netRewindTarget = [] { return g_host.netRewindTarget; };
    g_audioHooks.isOutputOpen = [] { return g_host.outputOpen; };
    g_audioHooks.getAudioPlugin = []() -> const SAudioPluginOut* { return g_host.pluginLoaded ? &kFakePlugin : nullptr; };
    g_audioHooks.isLoopbackCapture = [] { return g_host.loopback; };
    g_audioHooks.scriptWantsAudio = [] { return g_host.scriptWants; };
    // Places each block at address 64 and tracks nothing, so two blocks held at once would
    // overlap. A request fits when bytes + 64 is within the guest memory; otherwise it returns
    // 0xFFFFFFFF, the failure value. Failed requests are counted in allocs too.
    g_audioHooks.guestAlloc = [](u32 bytes) -> u32 {
        ++g_host.allocs;
        return bytes + 64 <= g_host.guest.size() ? 64u : 0xFFFFFFFFu;
    };
    g_audioHooks.guestFree = [](u32, u32) { ++g_host.frees; };
    g_audioHooks.guestMemory = [](u32* size) -> u8* {
        *size = (u32)g_host.guest.size();
        return g_host.guest.data();
    };
    // Runs the script at once on the guest memory itself, so what it writes is already there when
    // the hook returns.
    g_audioHooks.broadcastAudioFrame = [](u32 address) {
        if (g_host.script) g_host.script(g_host.guest.data(), address);
    };
}

// Settings, hooks and the sound path's state are all global, so each test starts by resetting
// them. The fakes go in after Audio_ResetHooks, which would otherwise remove them, and on the way
// out the path state is dropped while the fakes are still installed.
class AudioOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cfg_InitDefaults(&g_settings);
        // Also drops the blocks, counters, guest memory and script pointer of the test before.
        g_host = SFakeHost();
        Audio_ResetHooks();
        InstallFakeHost();
        Audio_ResetPathState();
    }
    void TearDown() override {
        Audio_ResetPathState();
        Audio_SetDacDumpPath(nullptr);
        Audio_ResetHooks();
    }
};

// A rising ramp: each value differs from its neighbours, so swapped, shifted or reversed samples
// show up in a comparison. It stays within s16 up to 11,590 values; 1600 values run from -2000 to
// 2797.
std::vector<s16> OutRamp(u32 values) {
    std::vector<s16> v(values);
    for (u32 i = 0; i < values; ++i) v[i] = (s16)(i * 3 - 2000);
    return v;
}

std::wstring Wide(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

// The length is in values, not frames: left and right alternate, so 1600 values are 800 stereo
// frames. An empty vector goes in as a null pointer. The runner can be null because the fake hooks
// ignore it.
void Submit(const std::vector<s16>& s, u32 rate = 48000) {
    Audio_SubmitFrame(nullptr, s.empty() ? nullptr : s.data(), (u32)s.size(), rate);
}

}  // namespace

// Blocks are queued at 48000 Hz: 48000 / 60 = 800 frames or 1600 values, and 48000 / 50 = 960
// frames or 1920 values for a 50 Hz machine. That is divided by the frames per step, as in 1920 /
// 3 = 640. The input stays the same length throughout, so only the flags can change the result.
TEST_F(AudioOutTest, ValuesPerFrameFollowTheMachineAndStepping) {
    struct Case {
        bool pal;
        u32 framesPerStep;
        size_t values;
    } cases[] = {{false, 1, 1600}, {true, 1, 1920}, {false, 2, 800}, {true, 3, 640}, {false, 8, 200}};
    const auto input = OutRamp(1470);  // a field at 44100 Hz
    for (const Case& c : cases) {
        g_host.is50Hz = c.pal;
        g_host.framesPerStep = c.framesPerStep;
        g_host.queued.clear();
        Submit(input, 44100);
        ASSERT_EQ(g_host.queued.size(), 1u);
        EXPECT_EQ(g_host.queued[0].size(), c.values) << c.pal << " " << c.framesPerStep;
    }
}

// Three kinds of unusable input: a null pointer with a length, a single value (less than one
// stereo frame), and a length of 0. Each must still queue a full block of zeros and clear the
// filter and converter history.
TEST_F(AudioOutTest, ShortOrMissingInputStillQueuesSilence) {
    const std::vector<s16> loud(1600, 12000);
    for (int variant = 0; variant < 3; ++variant) {
        Submit(loud);  // leaves low-pass history behind
        // Switches the filter on so the next loud block moves its state away from 0: the first
        // step alone gives 12000 * 30000 >> 16 = 5493. The exact zeros expected below then also
        // show that no fading tail of that history is heard.
        g_settings.Audio.LowPassCutoff = 30000;
        Submit(loud);
        g_host.queued.clear();
        if (variant == 0) Audio_SubmitFrame(nullptr, nullptr, 1600, 48000);
        if (variant == 1) Audio_SubmitFrame(nullptr, loud.data(), 1, 48000);
        if (variant == 2) Audio_SubmitFrame(nullptr, loud.data(), 0, 48000);
        ASSERT_EQ(g_host.queued.size(), 1u);
        EXPECT_EQ(g_host.queued[0], std::vector<s16>(1600, 0)) << variant;
        s32 l, r;
        Audio_GetLowPassState(&l, &r);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(Audio_IsResamplerResetRequested());
        g_settings.Audio.LowPassCutoff = 0;
    }
}

TEST_F(AudioOutTest, CatchUpLimits) {
    // The extra values are the smaller of twice the lag in frames and a cap: 0, 8, 32 or 128 for
    // settings 0 to 3, and 512 in fast-forward. With setting 2 in fast-forward and a lag of 100,
    // min(200, 512) gives 1600 + 200 = 1800.
    struct Case {
        s32 catchUpSetting;
        bool fastForward;
        u32 lag;
        size_t values;
        bool lagAsked;
    } cases[] = {
        {0, false, 300, 1600, false},       // the lag is never asked
        {1, false, 300, 1608, true},        // min(600, 8)
        {2, false, 300, 1632, true},        // a lag of 300 frames adds 32 values, not 600
        {3, false, 10, 1620, true},         // min(20, 128)
        {3, false, 300, 1728, true},
        {0, true, 1000, 1600 + 512, true},  // fast-forward: 512 whatever the setting says
        {2, true, 100, 1800, true},
        {9, false, 300, 1728, true},        // an out-of-range setting is held to the table
    };
    const auto input = OutRamp(1600);
    for (const Case& c : cases) {
        g_settings.Audio.BufferCatchUp = c.catchUpSetting;
        g_host.fastForward = c.fastForward;
        g_host.lagFrames = c.lag;
        g_host.lagAsked = 0;
        g_host.queued.clear();
        Submit(input);
        ASSERT_EQ(g_host.queued.size(), 1u);
        EXPECT_EQ(g_host.queued[0].size(), c.values) << c.catchUpSetting << " " << c.lag;
        EXPECT_EQ(g_host.lagAsked != 0, c.lagAsked) << c.catchUpSetting;
    }
    // No open output: nothing asked, nothing queued.
    g_host.outputOpen = false;
    g_host.lagAsked = 0;
    g_host.queued.clear();
    g_settings.Audio.BufferCatchUp = 3;
    Submit(input);
    EXPECT_EQ(g_host.lagAsked, 0u);
    EXPECT_TRUE(g_host.queued.empty());
}

TEST_F(AudioOutTest, LowPassFilter) {
    // Already 1600 values at 48000 Hz, the length of an output block, so no conversion alters it
    // and the output can be compared value for value.
    const auto input = OutRamp(1600);
    // 65536 passes the input through unchanged, and so does anything above it (held to 65536); 0 and
    // negative values switch the filter off.
    for (s32 k : {65536, 100000, 0, -5}) {
        g_settings.Audio.LowPassCutoff = k;
        g_host.queued.clear();
        Submit(input);
        EXPECT_EQ(g_host.queued.at(0), input) << k;
    }
    // A half-way coefficient against an independent model, with the state carried into the next call.
    Audio_ResetPathState();
    g_settings.Audio.LowPassCutoff = 20000;
    std::vector<s16> step(1600);
    // Each channel gets a constant input at opposite ends of the range: left (even index) 32767,
    // right (odd) -32768. Mixing up the two channel states would show at once.
    for (size_t i = 0; i < step.size(); ++i) step[i] = (i & 1) ? -32768 : 32767;
    // Declared outside the call loop because the filter must carry on between blocks. The left
    // channel starts the first block at 9999 and settles at 32764, since the shift rounds down; a
    // filter that restarted would give 9999 again in the second block.
    s64 state[2] = {0, 0};
    for (int call = 0; call < 2; ++call) {
        g_host.queued.clear();
        Submit(step);
        const auto& out = g_host.queued.at(0);
        for (size_t i = 0; i < step.size(); ++i) {
            s64& s = state[i & 1];
            // The model: the old state weighted by 65536 - k plus the input weighted by k, shifted
            // down by 16. On the left the first two results are 32767 * 20000 >> 16 = 9999 and
            // then 16947.
            s = (s * (65536 - 20000) + (s64)step[i] * 20000) >> 16;
            ASSERT_EQ(out[i], (s16)s) << call << " " << i;
        }
    }
}

TEST_F(AudioOutTest, RewindReversesFramesAndStartsSilent) {
    const auto input = OutRamp(1600);
    g_host.rewinding = true;
    // With a single filled slot the block is silent; from the second slot on, sound is expected.
    g_host.rewindSlots = 1;
    Submit(input);
    EXPECT_EQ(g_host.queued.at(0), std::vector<s16>(1600, 0));
    g_host.rewindSlots = 2;
    g_host.queued.clear();
    Submit(input);
    const auto& out = g_host.queued.at(0);
    // Frames are reversed but the channels inside a frame are not: output frame 0 is input frame
    // 799, values 1598 and 1599 in that order. Reversing value by value would swap left and right.
    for (size_t f = 0; f < 800; ++f) {
        EXPECT_EQ(out[2 * f], input[2 * (799 - f)]);
        EXPECT_EQ(out[2 * f + 1], input[2 * (799 - f) + 1]);
    }
}

TEST_F(AudioOutTest, LoopbackCaptureMutesWhenAsked) {
    const auto input = OutRamp(1600);
    g_host.loopback = true;
    g_settings.System.LoopbackMute = 0;
    Submit(input);
    EXPECT_EQ(g_host.queued.at(0), input);  // "LoopbackMute" 0
    g_settings.System.LoopbackMute = 1;
    Submit(input);
    // Index 1 because the queue was not cleared: entry 0 is the block that went through unmuted.
    EXPECT_EQ(g_host.queued.at(1), std::vector<s16>(1600, 0));
}

TEST_F(AudioOutTest, NothingQueuedForFullSpeedReplayOrSpeculativeFrames) {
    const auto input = OutRamp(1600);
    const std::wstring dump = Wide(korvtest::ScratchDir("audio_skip") + "/skip.wav");
    Audio_SetDacDumpPath(dump.c_str());
    // The same command turns the dump on and then off again, so the second call below ends it. No
    // submit follows that one, hence the explicit close.
    Audio_DacDumpCommand(false, 0);
    for (int variant = 0; variant < 3; ++variant) {
        g_host.fullSpeed = variant == 0;
        g_host.netRewindTarget = variant == 1 ? 77 : 0;
        g_host.speculative = variant == 2;
        Submit(input);
        Audio_SubmitFrame(nullptr, nullptr, 0, 48000);  // not even silence
    }
    EXPECT_TRUE(g_host.queued.empty());
    EXPECT_EQ(g_host.lagAsked, 0u);
    Audio_DacDumpCommand(false, 0);
    Audio_CloseDacDump();
}

TEST_F(AudioOutTest, StopOutputStopsThePluginAndDropsConverterHistory) {
    CAsyncAudioContext context(nullptr);
    // With the output closed, neither the stop nor the samples may reach the plug-in.
    g_host.outputOpen = false;
    context.StopOutput();
    context.SubmitSamples(OutRamp(1600).data(), 1600, 48000);
    EXPECT_EQ(g_host.stopCalls, 0u);
    EXPECT_TRUE(g_host.queued.empty());
    g_host.outputOpen = true;
    context.StopOutput();
    EXPECT_EQ(g_host.stopCalls, 1u);
    EXPECT_TRUE(Audio_IsResamplerResetRequested());
    // The next block drops the converter that a sinc mode had made.
    g_settings.Audio.AudioInterpolation = 4;
    // 735 frames at 44100 Hz have to become 800 at 48000 Hz, which makes the stream create its
    // converter.
    context.SubmitSamples(OutRamp(1470).data(), 1470, 44100);
    EXPECT_TRUE(Resamp_EmuStream()->HasConverter());
    context.StopOutput();
    // StopOutput only requests the reset; the next block carries it out. This one needs no
    // conversion, so no new converter can hide whether the old one was dropped.
    context.SubmitSamples(OutRamp(1600).data(), 1600, 48000);  // same length: no converter needed
    EXPECT_FALSE(Resamp_EmuStream()->HasConverter());
}

TEST_F(AudioOutTest, ScriptsSeeAndReplaceTheFrame) {
    g_host.scriptWants = true;
    g_host.guest.assign(64 * 1024, 0);
    // The script checks the block, then hands back 801 values (odd: 800 are taken) of its own.
    g_host.script = [](u8* mem, u32 address) {
        // Block layout as checked here: the value count at offset 0, the rate at 4, the guest
        // address of the samples at 16, and the samples themselves from offset 20.
        u32 n, rate, addr;
        memcpy(&n, mem + address, 4);
        memcpy(&rate, mem + address + 4, 4);
        memcpy(&addr, mem + address + 16, 4);
        // On a mismatch the script leaves the block alone, so the ramp is queued and the
        // comparison with 1000 below fails.
        if (n != 1470 || rate != 44100 || addr != address + 20) return;
        const u32 c = 801;
        memcpy(mem + address, &c, 4);
        for (u32 i = 0; i < c; ++i) {
            const s16 v = 1000;
            memcpy(mem + addr + i * 2, &v, 2);
        }
    };
    Submit(OutRamp(1470), 44100);
    ASSERT_EQ(g_host.queued.size(), 1u);
    // The 800 values taken are stretched to the usual 1600, so a script changes the sound but not
    // the block length. A constant signal keeps its value through the conversion.
    EXPECT_EQ(g_host.queued[0], std::vector<s16>(1600, 1000));
    EXPECT_EQ(g_host.allocs, 1u);
    EXPECT_EQ(g_host.frees, 1u);

    // An address outside guest memory is ignored: the frame goes on as the script saw it.
    g_host.script = [](u8* mem, u32 address) {
        // Close enough to the top of the 32-bit range that adding the 3200 sample bytes in 32 bits
        // would wrap to 0xB80, which lies inside the guest memory. A bounds check has to hold
        // against that.
        const u32 bad = 0xFFFFFF00u;
        memcpy(mem + address + 16, &bad, 4);
    };
    const auto input = OutRamp(1600);
    Submit(input);
    EXPECT_EQ(g_host.queued.at(1), input);
    // A failed allocation skips the event.
    g_host.guest.assign(100, 0);
    Submit(input);
    EXPECT_EQ(g_host.queued.at(2), input);
    EXPECT_EQ(g_host.frees, 2u);
}

namespace {

// Returns what soxi prints for one flag, without the line end. If the tool is missing its error
// text is discarded and the result is empty, which fails the comparisons.
std::string Soxi(const std::string& flag, const std::string& path) {
    std::string cmd = "soxi " + flag + " '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[128] = {};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    pclose(p);
    std::string s(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

u32 Le32(const std::string& b, size_t at) {
    // Each char goes through u8 first, as a signed char of 0x80 or more would spread ones over the
    // higher bytes. The top byte is widened to u32 before the shift so it cannot run into the sign
    // bit of an int.
    return (u8)b[at] | (u8)b[at + 1] << 8 | (u8)b[at + 2] << 16 | (u32)(u8)b[at + 3] << 24;
}

}  // namespace

// The dump has two modes: the blocks as queued, at 48000 Hz with 800 frames a call, or the
// machine's raw samples at its own rate, here 1066 / 2 = 533 frames a call.
TEST_F(AudioOutTest, DacDumpWritesAWaveFileSoxReads) {
    const std::string dir = korvtest::ScratchDir("audio_dump");
    struct Case {
        bool raw;
        u32 machineRate;
        u32 fieldValues;
        u32 expectRate;
        u32 expectFramesPerCall;
    } cases[] = {{false, 32000, 1066, 48000, 800}, {true, 32000, 1066, 32000, 533}};
    for (const Case& c : cases) {
        const std::string path = dir + (c.raw ? "/raw.wav" : "/queued.wav");
        const std::wstring wpath = Wide(path);
        Audio_SetDacDumpPath(wpath.c_str());
        Audio_DacDumpCommand(c.raw, c.machineRate);
        ASSERT_TRUE(Audio_IsDacDumpOn());
        const auto input = OutRamp(c.fieldValues);
        for (int i = 0; i < 5; ++i) Submit(input, c.machineRate);
        Audio_DacDumpCommand(false, 0);  // off: the next call finishes the file
        EXPECT_FALSE(Audio_IsDacDumpOn());
        // This sixth block finishes the file and must not be in it, so the file can only be read
        // after this call.
        Submit(input, c.machineRate);

        std::string bytes;
        ASSERT_TRUE(korvtest::ReadFileBytes(path, bytes));
        // A 44-byte header plus 4 bytes per stereo frame: 44 + 5 * 800 * 4 = 16044 bytes for the
        // queued case and 10704 for the raw one.
        ASSERT_EQ(bytes.size(), 44u + 5u * c.expectFramesPerCall * 4u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(Le32(bytes, 24), c.expectRate);
        EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
        if (c.raw) {
            // The first stereo frame, -2000 and -1997, must arrive unconverted.
            EXPECT_EQ(bytes.substr(44, 4), std::string((const char*)input.data(), 4));
        }
#if !defined(_WIN32)
        EXPECT_EQ(Soxi("-r", path), std::to_string(c.expectRate));
        // soxi counts samples per channel, so this equals the number of frames: 4000 for the
        // queued case.
        EXPECT_EQ(Soxi("-s", path), std::to_string(5 * c.expectFramesPerCall));
        EXPECT_EQ(Soxi("-c", path), "2");
#endif
    }
}

TEST_F(AudioOutTest, DacDumpThatCannotOpenWritesNothing) {
    // The folders below the scratch directory do not exist, so the file cannot be created.
    const std::wstring bad = Wide(korvtest::ScratchDir("audio_dump_bad") + "/no/such/dir/x.wav");
    Audio_SetDacDumpPath(bad.c_str());
    Audio_DacDumpCommand(false, 0);
    Submit(OutRamp(1600));
    Submit(OutRamp(1600));
    EXPECT_EQ(g_host.queued.size(), 2u);  // the sound still plays
    Audio_DacDumpCommand(false, 0);
    Audio_CloseDacDump();
}
