// Korvane_Other_MMDev under Wine against a PulseAudio null sink: the record, Wine's endpoints, the
// reference-counted open, and capture of a tone that the DirectSound plug-in plays in the same process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

#include "cd/capture_api.h"
#include "tests/plugins/audio_dsound/plugin_host.h"

namespace {

STestPluginHost g_mm;
STestPluginHost g_ds;
const SMMDevAPI* g_api = nullptr;

class MMDevTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(g_mm.Load(L"Korvane_Other_MMDev"));
        g_api = (const SMMDevAPI*)g_mm.record.GetExtension("MMDev_GetMMDevAPI", 0);
    }
};

// Plays a tone through the DirectSound plug-in for ms milliseconds, paced like the host (60 blocks a second).
void PlayTone(double hz, int ms) {
    SPluginInterface& r = g_ds.record;
    std::vector<s16> block(1600);
    u64 frame = 0;
    const DWORD start = GetTickCount();
    for (int b = 0; b < ms * 60 / 1000; ++b) {
        while ((GetTickCount() - start) * 60 < (DWORD)b * 1000) Sleep(1);
        for (int f = 0; f < 800; ++f, ++frame)
            block[2 * f] = block[2 * f + 1] = (s16)lround(12000.0 * sin(2.0 * M_PI * hz * frame / 48000.0));
        r.AudioQueueSamples(block.data(), 1600);
    }
}

// Peak frequency of the left channel (Hann window, parabolic interpolation).
double PeakHz(const std::vector<s16>& interleaved, double rate) {
    size_t n = 1;
    while (n * 2 <= interleaved.size() / 2) n *= 2;
    if (n < 1024) return 0.0;
    std::vector<std::complex<double>> a(n);
    const size_t first = interleaved.size() / 2 - n;
    for (size_t i = 0; i < n; ++i)
        a[i] = interleaved[2 * (first + i)] * (0.5 - 0.5 * cos(2.0 * M_PI * i / (n - 1)));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> wl(cos(-2.0 * M_PI / len), sin(-2.0 * M_PI / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t j = 0; j < len / 2; ++j, w *= wl) {
                const auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
    size_t k = 1;
    for (size_t i = 1; i < n / 2; ++i)
        if (std::abs(a[i]) > std::abs(a[k])) k = i;
    const double l = log(std::abs(a[k - 1]) + 1e-9), c = log(std::abs(a[k]) + 1e-9), r = log(std::abs(a[k + 1]) + 1e-9);
    return (k + 0.5 * (l - r) / (l - 2 * c + r)) * rate / n;
}

// Opens index, plays a tone and gathers what the system-audio disc would read: a sector's worth at a
// time (rate / 75, plus 8 spare, fixed count).
std::vector<s16> CaptureWhilePlaying(s32 index, bool* loopback, u32* rate) {
    std::vector<s16> got;
    if (!g_api->OpenDevice(index)) return got;
    *loopback = g_api->IsLoopback();
    *rate = g_api->GetSampleRate();
    const s32 wanted = (s32)((*rate + 37) / 75);
    std::vector<s16> sector(2 * (wanted + 8));
    std::atomic<bool> done{false};
    std::thread player([&] {
        PlayTone(1000.0, 1500);
        done = true;
    });
    while (!done) {
        Sleep(13);
        const u32 n = g_api->ReadFrames(sector.data(), wanted, wanted + 8, true);
        EXPECT_LE(n, (u32)wanted);
        got.insert(got.end(), sector.begin(), sector.begin() + 2 * n);
    }
    player.join();
    g_api->CloseDevice();
    return got;
}

}  // namespace

TEST_F(MMDevTest, RecordAndExtensionTable) {
    EXPECT_EQ(g_mm.version, 5);
    EXPECT_TRUE(g_mm.initOk);
    EXPECT_EQ(g_mm.record.GetKind(), 16);
    EXPECT_STREQ(g_mm.record.GetDescription(), "MM device extension component.");
    const void* const* slots = reinterpret_cast<const void* const*>(&g_mm.record);
    for (size_t offset = 0; offset < sizeof(SPluginInterface); offset += 8) {
        const bool served = offset <= 24 || offset == 744 || offset == 752;
        EXPECT_EQ(slots[offset / 8] != nullptr, served) << "slot " << offset;
    }
    ASSERT_NE(g_api, nullptr);
    EXPECT_EQ(g_mm.record.GetExtension("VR_GetVRAPI", 0), nullptr);
    EXPECT_EQ(g_mm.record.GetExtension(nullptr, 0), nullptr);
    // Before enumeration nothing is listed and nothing opens.
    EXPECT_EQ(g_api->GetDeviceCount(), -1);
    EXPECT_STREQ(g_api->GetDeviceName(0), L"<invalid index>");
    std::vector<s16> out(8, 3);
    EXPECT_EQ(g_api->ReadFrames(out.data(), 2, 4, false), 0u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(g_api->GetSampleRate(), 0u);
}

TEST_F(MMDevTest, EnumeratesWinesEndpoints) {
    ASSERT_TRUE(g_api->EnumerateDevices());
    ASSERT_TRUE(g_api->EnumerateDevices());  // once built, later calls only report
    const s32 count = g_api->GetDeviceCount();
    ASSERT_GE(count, 1);
    for (s32 i = 0; i < count; ++i) {
        const std::wstring name = g_api->GetDeviceName(i);
        EXPECT_NE(name, L"<error>") << i;
        EXPECT_NE(name.find(L" ("), std::wstring::npos) << i;
    }
    EXPECT_STREQ(g_api->GetDeviceName(count), L"<invalid index>");
    const s32 def = g_api->GetDefaultDeviceIndex();
    ASSERT_GE(def, 0);
    EXPECT_EQ(std::wstring(g_api->GetDeviceName(-1)), std::wstring(g_api->GetDeviceName(def)));
    int logged = 0;
    for (const SLoggedLine& line : TestHost_TakeLog())
        if (line.text.rfind("Audio capture device ", 0) == 0) ++logged;
    EXPECT_EQ(logged, count);
}

TEST_F(MMDevTest, OpenIsReferenceCounted) {
    ASSERT_TRUE(g_api->EnumerateDevices());
    ASSERT_TRUE(g_api->OpenDevice(-5));  // out of range: the default device
    EXPECT_GT(g_api->GetSampleRate(), 0u);
    EXPECT_FALSE(g_api->IsLoopback());   // the default is a capture endpoint
    EXPECT_TRUE(g_api->OpenDevice(12345));
    g_api->CloseDevice();
    EXPECT_GT(g_api->GetSampleRate(), 0u);  // one reference left
    g_api->CloseDevice();
    EXPECT_EQ(g_api->GetSampleRate(), 0u);
    std::vector<s16> out(8, 3);
    EXPECT_EQ(g_api->ReadFrames(out.data(), 2, 4, false), 0u);
    EXPECT_EQ(out[0], 3);
}

TEST_F(MMDevTest, CapturesWhatThePCPlays) {
    ASSERT_TRUE(g_ds.Load(L"Korvane_Audio_DirectSound"));
    g_ds.record.SetWindow(STestPluginHost::TestWindow(), 0, nullptr);
    ASSERT_TRUE(g_ds.record.AudioOpen(16, 48000, 2, 100, 30, 0));
    ASSERT_TRUE(g_api->EnumerateDevices());
    const s32 count = g_api->GetDeviceCount();
    bool sawCapture = false, sawLoopback = false;
    for (s32 i = 0; i < count; ++i) {
        bool loopback = false;
        u32 rate = 0;
        const std::vector<s16> got = CaptureWhilePlaying(i, &loopback, &rate);
        const double peak = PeakHz(got, rate);
        printf("device %d (%ls): loopback %d, rate %u, %zu frames, peak %.2f Hz\n", (int)i, g_api->GetDeviceName(i),
               (int)loopback, rate, got.size() / 2, peak);
        if (got.size() / 2 < 4096) continue;
        // The tone within 1% (a wrong rate is 8.8% off or more): a loaded machine drops pieces of the
        // capture, which moves the peak by a hertz or two, and a short capture cannot place it finer than
        // one bin of its spectrum.
        size_t window = 1;
        while (window * 2 <= got.size() / 2) window *= 2;  // PeakHz's transform length
        const double bin = static_cast<double>(rate) / static_cast<double>(window);
        EXPECT_NEAR(peak, 1000.0, std::max(10.0, bin)) << i;
        (loopback ? sawLoopback : sawCapture) = true;
    }
    g_ds.record.AudioClose();
    g_ds.Unload();
    EXPECT_TRUE(sawCapture) << "no capture endpoint delivered the tone";
    // Wine 8.0 accepts the loopback flag when it initialises a render endpoint's client, but then refuses
    // the capture client service (AUDCLNT_E_WRONG_ENDPOINT_TYPE), so a render endpoint does not open in
    // loopback under Wine; the ring and reader behind it are covered by the fake capture client tests.
    if (!sawLoopback) printf("note: no render endpoint delivered the tone in loopback\n");
}
