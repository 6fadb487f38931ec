// Korvane_VR_OpenVR as the program uses it, over Korvane_Video_OpenGL on a real window (Mesa
// llvmpipe through Wine's WGL) and a fake openvr_api.dll: refused video plug-ins, eye targets at
// the headset's size, both eyes drawn and submitted (read back on the same context), head angles
// from poses, start failures, and lens data validated whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/common/vr_api.h"
#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"
#include "tests/plugins/vr_openvr/fake_openvr.h"

namespace {

using gltest::HostLog;
using gltest::Rgba;

// Folder of the running executable with its trailing separator, so names can be appended directly:
// "C:\t\bin\a.exe" gives "C:\t\bin\". The + 1 keeps the separator; with none in the path, npos + 1
// wraps to 0 and the result is empty.
std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// These two replace GetGraphicsApi in a copied record to pose as other video plug-ins.
s32 AnswerD3D12() { return kGfxApi_D3D12; }
s32 AnswerSoftware() { return kGfxApi_Software; }

// A lens block: header words, counts, vertices {x, y, z, u, v}, indices.
std::vector<u8> Lens(u32 version, const std::vector<std::array<f32, 5>>& vertices, const std::vector<u32>& indices) {
    // 16 bytes of header, 20 per vertex (five f32) and 4 per index: three vertices and three
    // indices make 16 + 60 + 12 = 88 bytes.
    std::vector<u8> b(16 + vertices.size() * 20 + indices.size() * 4);
    const u32 magic = 0x00539474u;
    const s32 nv = (s32)vertices.size(), ni = (s32)indices.size();
    memcpy(&b[0], &magic, 4);
    memcpy(&b[4], &version, 4);
    memcpy(&b[8], &nv, 4);
    memcpy(&b[12], &ni, 4);
    // With no vertices and no indices the block ends at byte 16, so b[16] would already be out of
    // range; empty lists must skip the copy.
    if (nv) memcpy(&b[16], vertices.data(), vertices.size() * 20);
    if (ni) memcpy(&b[16 + vertices.size() * 20], indices.data(), indices.size() * 4);
    return b;
}

// The libraries and the window are loaded once for the suite and shared. Each test resets the
// fake's state, initialises the plug-in record again and creates a fresh video device, so tests
// don't depend on each other's answers or counts.
class VrOpenVr : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded before the plug-in: Windows answers a later load by bare module name with the
        // module already in the process.
        s_fake = LoadLibraryW((BinDir() + L"testfakes\\openvr_api.dll").c_str());
        std::string error;
        s_videoLoaded = gltest::LoadVideoPlugin(&s_video, &error);
        s_window = gltest::MakeWindow(640, 480, L"Korvane VR test");
        s_vr = LoadLibraryW((BinDir() + L"Plugins\\Korvane_VR_OpenVR.dll").c_str());
    }
    void SetUp() override {
        ASSERT_NE(s_fake, nullptr);
        ASSERT_TRUE(s_videoLoaded);
        ASSERT_NE(s_vr, nullptr);
        auto state = reinterpret_cast<FnFakeVrState>(reinterpret_cast<void*>(GetProcAddress(s_fake, "FakeVR_State")));
        ASSERT_NE(state, nullptr);
        // The state lives inside the fake library and is only borrowed here, so what a test writes
        // through this pointer is what the fake's exports answer with.
        m_fake = state();
        *m_fake = SFakeVrState{};
        auto init = reinterpret_cast<FnKorvanePluginInit>(
            reinterpret_cast<void*>(GetProcAddress(s_vr, KORV_PLUGIN_EXPORT_INIT)));
        ASSERT_NE(init, nullptr);
        memset(&m_record, 0, sizeof(m_record));
        memset(&m_services, 0, sizeof(m_services));
        m_services.Log_Print = gltest::HostLogPrint;
        ASSERT_TRUE(init(&m_record, &m_services));
        m_api = static_cast<const SVRAPI*>(m_record.GetExtension(KORV_EXT_VR, 0));
        ASSERT_NE(m_api, nullptr);
        const SPluginInterface& v = s_video.record;
        v.SetWindow(s_window, 0, GetModuleHandleW(nullptr));
        ASSERT_TRUE(v.CreateDevice(0, false, false));
        v.SetViewport(0, 0, 640, 480, 1.0f, 1.0f, false);
        // Tests compare the whole log text, so lines written while the device was created must not
        // remain in it.
        HostLog().clear();
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the table may not have been
        // fetched yet. The VR side stops first, while the video device it was given still exists.
        if (m_api) m_api->Shutdown();
        s_video.record.DestroyDevice();
    }
    // The submitted texture of the k-th submit: its size and pixels (rows bottom-up).
    std::vector<u32> Submitted(int k, int* w, int* h) {
        const GLuint name = (GLuint)m_fake->submits[k].handle;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
        // One u32 holds one RGBA texel, red in the lowest byte, so red reads as 0x0000FF and blue
        // as 0xFF0000 once alpha is masked off.
        std::vector<u32> px((size_t)*w * *h);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    // One whole host frame: a red left and a blue right picture, drawing, submission, then the
    // poses for the next frame. Different colours let a test notice swapped eyes.
    void Frame() {
        const std::vector<u32> left(8 * 8, Rgba(255, 0, 0)), right(8 * 8, Rgba(0, 0, 255));
        m_api->SetEyeImage(left.data(), 8, 8, true, true);
        m_api->SetEyeImage(right.data(), 8, 8, false, true);
        m_api->RenderEyes(8, 8, 0, 0.0f, 0.0f, 1.0f);
        m_api->SubmitEyes();
        m_api->UpdatePoses();
    }

    SFakeVrState* m_fake = nullptr;
    SPluginInterface m_record{};
    SPluginHostServices m_services{};
    const SVRAPI* m_api = nullptr;
    inline static HMODULE s_fake = nullptr, s_vr = nullptr;
    inline static gltest::LoadedVideoPlugin s_video;
    inline static bool s_videoLoaded = false;
    inline static HWND s_window = nullptr;
};

TEST_F(VrOpenVr, IdentityAndTable) {
    EXPECT_EQ(m_record.GetKind(), (s32)kPluginKind_VR);
    EXPECT_STREQ(m_record.GetDescription(), "Stock OpenVR VR component.");
    EXPECT_EQ(m_record.GetExtension("VR_GetVRAPIx", 0), nullptr);
    EXPECT_EQ(m_record.GetExtension(nullptr, 0), nullptr);
    EXPECT_EQ(m_record.CreateDevice, nullptr);
    EXPECT_EQ(m_api->Entry9(), 1);
}

TEST_F(VrOpenVr, RefusesVideoPluginsThatAreNotOpenGl) {
    for (auto api : {AnswerD3D12, AnswerSoftware}) {
        // Only the API answer differs from the working record, so a refusal can come from nothing
        // else.
        SPluginInterface other = s_video.record;
        other.GetGraphicsApi = api;
        HostLog().clear();
        EXPECT_FALSE(m_api->Init(&other));
        EXPECT_EQ(HostLog(), "2:VR init failure: Selected video plugin API is not supported by the VR plugin.\n");
    }
    EXPECT_FALSE(m_api->Init(nullptr));
    // The refusal has to come before the runtime is started.
    EXPECT_EQ(m_fake->initCalls, 0);
}

TEST_F(VrOpenVr, BothEyesAreDrawnAtTheHeadsetSizeAndSubmitted) {
    m_fake->width = 96;
    m_fake->height = 64;
    ASSERT_TRUE(m_api->Init(&s_video.record)) << HostLog();
    EXPECT_EQ(m_fake->lastApplicationType, 1);
    Frame();
    ASSERT_EQ(m_fake->submitCount, 2);
    EXPECT_EQ(m_fake->handoffCalls, 1);
    for (int k = 0; k < 2; ++k) {
        const SFakeVrSubmit& s = m_fake->submits[k];
        EXPECT_EQ(s.eye, k);
        EXPECT_EQ(s.type, 1);
        EXPECT_EQ(s.colourSpace, 1);
        EXPECT_EQ(s.flags, 0x20);
        EXPECT_TRUE(s.boundsNull);
        int w = 0, h = 0;
        std::vector<u32> px = Submitted(k, &w, &h);
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 64);
        // A square source at scale 1 over a (-1, 1) view: the middle of the target is the eye's picture.
        EXPECT_EQ(px[32 * 96 + 48] & 0xFFFFFF, k == 0 ? 0x0000FFu : 0xFF0000u) << k;
    }
    // Both textures are read after both submits; one shared texture would show the same picture
    // for each eye.
    EXPECT_NE(m_fake->submits[0].handle, m_fake->submits[1].handle);
    EXPECT_EQ(m_fake->lastPoseCount, 64u);
}

TEST_F(VrOpenVr, HeadAnglesComeFromTheHeadsetPose) {
    ASSERT_TRUE(m_api->Init(&s_video.record)) << HostLog();
    // Preset to non-zero values, so the 0 below must have been written by the call.
    f32 angles[2] = {1, 1};
    m_api->GetHeadAngles(angles);
    EXPECT_EQ(angles[0], 0.0f);
    // Pitch -asin(M[1][2]); yaw atan2(M[0][2], M[0][0]).
    const f32 m[3][4] = {{1, 0, 1, 0}, {0, 1, 0.5f, 0}, {0, 0, 1, 0}};
    memcpy(m_fake->headMatrix, m, sizeof(m));
    // A changed matrix reaches the angles only through this call, which has the fake copy it into
    // pose 0. Here asin(0.5) gives -30 degrees of pitch and atan2(1, 1) gives 45 of yaw.
    m_api->UpdatePoses();
    m_api->GetHeadAngles(angles);
    EXPECT_NEAR(angles[0], -30.0f, 1e-3);
    EXPECT_NEAR(angles[1], 45.0f, 1e-3);
    // Just past 1: clamped, -90 degrees.
    m_fake->headMatrix[1][2] = 1.0000001f;
    m_api->UpdatePoses();
    m_api->GetHeadAngles(angles);
    // Without the clamp asin would return NaN, which fails this comparison.
    EXPECT_NEAR(angles[0], -90.0f, 1e-3);
    // An invalid pose keeps the angles.
    m_fake->headMatrix[1][2] = 0.0f;
    // The matrix now says pitch 0, so an angle still at -90 shows that the valid flag was obeyed.
    m_fake->headValid = false;
    m_api->UpdatePoses();
    m_api->GetHeadAngles(angles);
    EXPECT_NEAR(angles[0], -90.0f, 1e-3);
}

TEST_F(VrOpenVr, StartFailuresAreReported) {
    m_fake->initError = 108;
    EXPECT_FALSE(m_api->Init(&s_video.record));
    EXPECT_EQ(HostLog(), "2:OpenVR init failure: 108 (\"Hmd Not Found (108)\")\n");

    *m_fake = SFakeVrState{};
    m_fake->systemVersionValid = false;
    HostLog().clear();
    EXPECT_FALSE(m_api->Init(&s_video.record));
    EXPECT_EQ(HostLog(), "2:OpenVR init failure: 105 (\"Interface Not Found (105)\")\n");
    // The runtime had started before the version was refused, so it must be shut down exactly
    // once.
    EXPECT_EQ(m_fake->shutdownCalls, 1);

    *m_fake = SFakeVrState{};
    // The fake still calls the compositor version valid and only hands out a null interface, which
    // leads to a different message.
    m_fake->noCompositor = true;
    HostLog().clear();
    EXPECT_FALSE(m_api->Init(&s_video.record));
    EXPECT_EQ(HostLog(), "2:VR init failure: null compositor\n");
    EXPECT_EQ(m_fake->shutdownCalls, 1);
    // Stopped: per-frame entries do nothing.
    Frame();
    EXPECT_EQ(m_fake->submitCount, 0);
}

TEST_F(VrOpenVr, LensDataIsValidatedWholeBeforeUse) {
    const std::vector<std::array<f32, 5>> tri = {{{-1, -1, 0, 0, 0}}, {{0, -1, 0, 1, 0}}, {{-1, 1, 0, 0, 1}}};
    const std::vector<u8> good = Lens(0x1010, tri, {0, 1, 2});
    EXPECT_TRUE(m_api->IsLensDataValid(good.data(), (u32)good.size()));
    // 4113 is 0x1011, one above the accepted 0x1010.
    const std::vector<u8> version = Lens(4113, tri, {0, 1, 2});
    EXPECT_FALSE(m_api->IsLensDataValid(version.data(), (u32)version.size()));
    // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
    const std::vector<u8> index = Lens(0x1010, tri, {0, 1, 3});
    EXPECT_FALSE(m_api->IsLensDataValid(index.data(), (u32)index.size()));
    EXPECT_FALSE(m_api->IsLensDataValid(good.data(), (u32)good.size() - 1));  // cut short
    EXPECT_FALSE(m_api->IsLensDataValid(nullptr, 0));

    ASSERT_TRUE(m_api->Init(&s_video.record)) << HostLog();
    // A valid lens: only its triangle is drawn (upper left: the headset's projection has its top
    // tangent negative, so lens y points down).
    m_api->SetLensData(good.data(), (u32)good.size());
    Frame();
    int w = 0, h = 0;
    std::vector<u32> px = Submitted(0, &w, &h);
    // Rows run bottom-up, so row 56 of 64 is near the top and column 10 near the left, inside the
    // triangle. The two points at column 90 lie outside it and stay zero, alpha included.
    EXPECT_EQ(px[56 * 96 + 10] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(px[60 * 96 + 90], 0u);
    EXPECT_EQ(px[4 * 96 + 90], 0u);
    // An invalid lens is dropped: the plain quad again.
    m_api->SetLensData(index.data(), (u32)index.size());
    // The fake appends submits, so without this reset entry 0 would still be the first frame's.
    m_fake->submitCount = 0;
    Frame();
    px = Submitted(0, &w, &h);
    // The same texel was empty under the lens; the quad covers it again.
    EXPECT_EQ(px[60 * 96 + 90] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
