// The software video plug-in's slots through its record, with the window side faked.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/video_software/soft_video.h"
#include "tests/plugins/video_software/fake_platform.h"

namespace {

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242)); }

class SoftSlots : public ::testing::Test {
protected:
    SPluginInterface r{};
    void SetUp() override {
        std::memset(&r, 0xAB, sizeof r);
        SoftVid_SetHost(nullptr);
        SoftVid_FillRecord(&r);
        g_fakeWindows = SFakeWindowSystem();
        g_fakeWindows.clientWidth = 64;
        g_fakeWindows.clientHeight = 48;
        r.SetWindow(FakeWindow(), 0, nullptr);
        ASSERT_TRUE(r.CreateDevice(0, false, false));
    }
    void TearDown() override {
        r.SetScriptLayers(nullptr, nullptr, false);
        r.DestroyDevice();
        r.SetWindow(nullptr, 0, nullptr);
        EXPECT_EQ(g_fakeWindows.dcsTaken, g_fakeWindows.dcsReleased) << "every device context taken is given back";
        EXPECT_EQ(g_fakeWindows.surfacesMade, g_fakeWindows.surfacesFreed);
    }
    u32 Pixel(s32 x, s32 y) {
        const SSoftSurface s = SoftVid_Surface();
        const u8* p = s.pixels + (static_cast<size_t>(s.height - 1 - y) * s.width + x) * 4;
        return p[2] | p[1] << 8 | p[0] << 16 | static_cast<u32>(p[3]) << 24;
    }
};

TEST_F(SoftSlots, RecordIdentityAndEmptyRanges) {
    EXPECT_EQ(r.GetKind(), 129);
    EXPECT_EQ(r.GetGraphicsApi(), 4);
    EXPECT_STREQ(r.GetDescription(), "Stock software video component.");
    EXPECT_FALSE(r.SupportsShaders());
    EXPECT_FALSE(r.SupportsRenderTargets());
    EXPECT_FALSE(r.LoadScreenEffect(nullptr, false));
    EXPECT_EQ(r.AudioOpen, nullptr);
    EXPECT_EQ(r.InputOpen, nullptr);
    EXPECT_EQ(r.GetExtension, nullptr);
    EXPECT_EQ(r.PumpEvents, nullptr);
    EXPECT_NE(r.SetScriptLayers, nullptr);
    EXPECT_NE(r.SetMultisample, nullptr);
}

}  // namespace
