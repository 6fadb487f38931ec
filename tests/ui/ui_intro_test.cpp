// The intro and title screen: the stage timeline through the manager's frame, the intro sounds through a
// recording mixer, the cube's projection and shading, the canvas passes, the date theme's loaders (with damaged
// blobs) and animations.
#include <cmath>
#include <cstring>
#include <random>

#include "core/texture.h"
#include "tests/ui/ui_fixture.h"

namespace {

constexpr u8 kKeyReturn = 0x0D;  // the keyboard's accept key

// What the UI handed the mixer: one entry a call.
struct SMixerCall {
    std::string what;
    u64 bytes;
    std::vector<u8> data;
};
std::vector<SMixerCall> g_mixerCalls;

SUiMixer RecordingMixer() {
    SUiMixer m;
    m.playWaveCopy = [](const void* pcm, u64 bytes) -> u64 {
        g_mixerCalls.push_back({"wave", bytes, {}});
        return pcm && bytes ? g_mixerCalls.size() : 0;
    };
    m.playMidi = [](std::shared_ptr<const std::vector<u8>> data, u32 size) -> u64 {
        g_mixerCalls.push_back({"midi", size, *data});
        return 77;
    };
    m.stopSound = [](u64 id) { g_mixerCalls.push_back({"stop", id, {}}); };
    m.isSoundFinished = [](u64) { return true; };
    m.withSource = [](u64, void (*)(CKorvaneAudioSource*, void*), void*) { return false; };
    return m;
}

// A blob that claims 100 bytes but holds no zlib stream, counting its calls.
u32 g_damagedCalls = 0;
const void* DamagedBlob(u32* unpacked, u32* stored) {
    static const u8 junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ++g_damagedCalls;
    if (unpacked) *unpacked = 100;
    if (stored) *stored = sizeof(junk);
    return junk;
}
// Intro sound A's stream claiming one byte more than it holds.
const void* SoundAOneShort(u32* unpacked, u32* stored) {
    const void* data = Res_GetIntroSoundA(unpacked, stored);
    if (unpacked) *unpacked += 1;
    return data;
}

class IntroTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_mixerCalls.clear();
        g_uiMixer = RecordingMixer();
        g_damagedCalls = 0;
    }
    // A fresh manager (it decodes the intro sounds again) with the intro opened.
    void StartIntro(u32 theme = kDateTheme_None) {
        ui = std::make_unique<CKorvaneUIManager>(nullptr);
        EmptyTree(ui->tree);
        ui->clock = FakeClock;
        ui->lastFrameMs = g_fakeNowMs;
        ui->dateTheme = theme;
        ui->OpenMenu();
    }
    // Frames of ms each until the stage is reached (at most limit ms); answers the intro time it took.
    f64 RunUntilStage(u32 stage, f64 ms, f64 limit) {
        f64 spent = 0.0;
        while (ui->introStage < stage && spent < limit) {
            Frame(ms);
            spent += ms;
        }
        return spent;
    }
    std::vector<u64> WaveBytes() const {
        std::vector<u64> out;
        for (const SMixerCall& c : g_mixerCalls)
            if (c.what == "wave") out.push_back(c.bytes);
        return out;
    }
};

TEST_F(IntroTest, StagesReachTheTitleAfter9200MsAndWaitForInput) {
    StartIntro();
    ASSERT_TRUE(ui->stateFlags & kUiState_Intro);
    // 20 ms frames: the stage changes on the frame whose time reaches the stage's end.
    const f64 spent = RunUntilStage(kIntroStageTitle, 20.0, 20000.0);
    EXPECT_NEAR(spent, 9200.0 + 20.0, 20.0 * 9);  // one frame of lag a stage at most
    EXPECT_EQ(ui->introStage, 9u);
    // The title page never ends on its own.
    for (int i = 0; i < 1000; ++i) Frame(50.0);
    EXPECT_EQ(ui->introStage, 9u);
    EXPECT_GT(ui->stageTime, 49000.0);
    // Any menu input ends it; stage 10 starts from 0 and fades for 200 ms, then the menu takes over.
    Turn({kKeyReturn}, 20.0);
    EXPECT_EQ(ui->introStage, 10u);
    EXPECT_EQ(ui->stageTime, 20.0);
    for (int i = 0; i < 12 && (ui->stateFlags & kUiState_Intro); ++i) Turn({}, 20.0);
    EXPECT_FALSE(ui->stateFlags & kUiState_Intro);
    EXPECT_TRUE(ui->stateFlags & kUiState_NoIntro);
    EXPECT_EQ(ui->stageTime, 0.0);
    EXPECT_LE(ui->menuTime, 20.0);  // the menu fades in from the frame the intro ended
    EXPECT_TRUE(ui->stateFlags & kUiState_MenuOpen);
}

TEST_F(IntroTest, OneStageAFrameWithTheSurplusCarried) {
    StartIntro();
    // 5000 ms at once: the next frame ends stage 0 (600) and the 4400 left carry into stage 1, whose 1800
    // end it on the frame after, one stage a frame.
    Intro_Draw(ui.get(), &video.record, nullptr, 5000.0);
    EXPECT_EQ(ui->introStage, 0u);
    Intro_Draw(ui.get(), &video.record, nullptr, 0.0);
    EXPECT_EQ(ui->introStage, 1u);
    EXPECT_EQ(ui->stageTime, 4400.0);
    Intro_Draw(ui.get(), &video.record, nullptr, 0.0);
    EXPECT_EQ(ui->introStage, 2u);
    EXPECT_EQ(ui->stageTime, 2600.0);
}

TEST_F(IntroTest, HoldingAcceptRunsTheIntroThreeTimesAsFast) {
    StartIntro();
    f64 spent = 0.0;
    while (ui->introStage < kIntroStageTitle && spent < 20000.0) {
        Turn({kKeyReturn}, 20.0);
        spent += 20.0;
    }
    EXPECT_NEAR(spent, 9200.0 / 3.0, 20.0 * 9);
    // On the title page the fast mode ends.
    Turn({}, 20.0);
    EXPECT_FALSE(ui->stateFlags & kUiState_IntroFast);
    EXPECT_EQ(ui->introStage, 9u);
}

TEST_F(IntroTest, SoundsAAndBPlayOnceAtStages1And4) {
    StartIntro();
    RunUntilStage(1, 20.0, 2000.0);
    EXPECT_EQ(WaveBytes(), std::vector<u64>({216438}));  // 108,219 samples
    RunUntilStage(4, 20.0, 6000.0);
    EXPECT_EQ(WaveBytes(), std::vector<u64>({216438, 60800}));
    RunUntilStage(kIntroStageTitle, 20.0, 10000.0);
    // A second intro in the same manager plays nothing: both sounds were freed after playing.
    ui->stateFlags &= ~(kUiState_Intro | kUiState_MenuOpen | kUiState_NoIntro);
    ui->OpenMenu();
    RunUntilStage(5, 20.0, 6000.0);
    EXPECT_EQ(WaveBytes().size(), 2u);
}

TEST_F(IntroTest, ABlobThatDoesNotInflateToItsExactSizeIsRefused) {
    g_introBlobs.soundA = SoundAOneShort;
    g_introBlobs.soundB = DamagedBlob;
    g_introBlobs.cube = DamagedBlob;
    StartIntro();
    EXPECT_EQ(g_introScene.introSoundA, nullptr);
    EXPECT_EQ(g_introScene.introSoundABytes, 0u);
    EXPECT_EQ(g_introScene.introSoundB, nullptr);
    RunUntilStage(5, 20.0, 6000.0);
    EXPECT_TRUE(WaveBytes().empty());
    EXPECT_TRUE(Intro_InflateExact(DamagedBlob, 100, "test blob").empty());
    EXPECT_EQ(Intro_InflateExact(Res_GetIntroCubeTexture, kIntroCubeTextureBytes, "cube").size(), 21876u);
}

TEST_F(IntroTest, CanvasTextureIsMadeOnceThenUpdatedWithPointSampling) {
    StartIntro();
    Frame(16.0);
    Frame(16.0);
    std::vector<const SRecordedCall*> made;
    for (const SRecordedCall& c : video.calls)
        if (c.name == "CreateTexture") made.push_back(&c);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->values, std::vector<float>({kGfxTexFmt_RGBA8, 320, 240, 1, 10, 0}));
    EXPECT_EQ(made[1]->values[5], 1.0f);  // the second call updates the texture it made
    // The canvas quad covers the 640 x 480 area centred on the screen, drawn without blending.
    const SRecordedCall* quad = video.Last("DrawQuad");
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(std::vector<float>(quad->values.begin(), quad->values.begin() + 4), std::vector<float>({0, 0, 640, 480}));
}

// The cube with the camera 6 units back and no rotation: the projection of known corners and each face's light.
TEST_F(IntroTest, CubeProjectsThroughTheFixedFrustumAndShadesByTheLight) {
    Intro_BuildScene();
    SIntroScene& s = g_introScene;
    std::fill(s.modelView, s.modelView + 16, 0.0f);
    s.modelView[0] = s.modelView[5] = s.modelView[10] = s.modelView[15] = 1.0f;
    s.modelView[14] = -6.0f;
    Intro_DrawCube(&video.record, 1.0f);
    const SRecordedCall* mesh = video.Last("DrawMesh");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->values.size(), 3u + 24 * 2 + 24 * 4);
    EXPECT_EQ(mesh->values[1], 12.0f);
    EXPECT_EQ(mesh->values[2], 24.0f);
    // Vertex 3 (1, 1, 1): W = 5, X = 1 / 5 of the half width, Y = 1.3333 / 5 of the half height, from the centre.
    auto vx = [&](u32 v) { return mesh->values[3 + v * 2]; };
    auto vy = [&](u32 v) { return mesh->values[4 + v * 2]; };
    EXPECT_NEAR(vx(3), 320.0f + 0.2f * 320.0f, 1e-3f);
    EXPECT_NEAR(vy(3), 240.0f + 1.3333334f / 5.0f * 240.0f, 1e-3f);
    // Vertex 0 (1, 1, -1): W = 7.
    EXPECT_NEAR(vx(0), 320.0f + 320.0f / 7.0f, 1e-3f);
    // Brightness by face: toward the light (+z) full, away from it and the dim sides at the 0.5 floor.
    struct SFace {
        u32 face;
        f32 brightness;
    };
    const f32 side = std::clamp(2.0f * 0.5f / std::sqrt(16.5f), 0.5f, 1.0f);
    const SFace faces[] = {{1, 1.0f}, {5, 0.5f}, {2, 0.5f}, {0, side}, {4, side}};
    for (const SFace& f : faces)
        for (u32 v = 4 * f.face; v < 4 * f.face + 4; ++v) {
            EXPECT_NEAR(mesh->values[3 + 48 + v * 4], f.brightness, 1e-5f) << "face " << f.face;
            EXPECT_EQ(mesh->values[3 + 48 + v * 4 + 3], 1.0f);
        }
    // A vertex in the camera's plane (W exactly 0) stays finite.
    s.modelView[14] = -1.0f;
    Intro_DrawCube(&video.record, 1.0f);
    for (u32 v = 0; v < 24; ++v) EXPECT_TRUE(std::isfinite(video.Last("DrawMesh")->values[3 + v * 2]));
}

// Random canvases: the fire only changes R, never lowers a pixel below canvas B and leaves its top rows and
// the side columns alone; the sparkle only raises R of bright interior pixels, by one (three when fast).
TEST_F(IntroTest, FireAndSparkleKeepTheirInvariants) {
    std::mt19937 rng(5);
    std::vector<u8> a(kIntroCanvasBytes), b(kIntroCanvasBytes);
    for (u8& v : a) v = static_cast<u8>(rng());
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(rng() % 128);
    struct SPass {
        void (*fire)(u8*, const u8*);
        u32 firstRow;
    };
    for (const SPass& pass : {SPass{Intro_Fire, 4}, SPass{Intro_Fire2, 2}}) {
        std::vector<u8> canvas = a;
        for (int round = 0; round < 20; ++round) pass.fire(canvas.data(), b.data());
        u32 changed = 0;
        for (u32 y = 0; y < kIntroCanvasHeight; ++y)
            for (u32 x = 0; x < kIntroCanvasWidth; ++x) {
                const size_t i = (y * kIntroCanvasWidth + x) * 4;
                for (u32 c = 1; c < 4; ++c) ASSERT_EQ(canvas[i + c], a[i + c]);
                if (y < pass.firstRow || x == 0 || x == kIntroCanvasWidth - 1) {
                    ASSERT_EQ(canvas[i], a[i]) << x << "," << y;
                    continue;
                }
                changed += canvas[i] != a[i];
                if (canvas[i] != a[i]) {
                    ASSERT_GE(canvas[i], b[i]) << x << "," << y;
                }
            }
        EXPECT_GT(changed, 10000u);
    }
    for (bool fast : {false, true}) {
        std::vector<u8> base = a;
        Intro_Sparkle(base.data(), fast);
        u32 raised = 0;
        for (size_t i = 0; i < base.size(); ++i) {
            if (base[i] == a[i]) continue;
            const u32 x = (i / 4) % kIntroCanvasWidth, y = static_cast<u32>(i / 4 / kIntroCanvasWidth);
            ASSERT_EQ(i % 4, 0u);
            ASSERT_TRUE(x > 0 && x < kIntroCanvasWidth - 1 && y > 0 && y < kIntroCanvasHeight - 1);
            ASSERT_GE(a[i], 32);
            ASSERT_LE(a[i], 230);
            ASSERT_EQ(base[i] - a[i], fast ? 3 : 1);
            ++raised;
        }
        EXPECT_GT(raised, 100u);
    }
}

TEST_F(IntroTest, LogoEntersBothCanvasesAtStage4AndTheFireNeverBurnsIt) {
    StartIntro();
    RunUntilStage(4, 20.0, 6000.0);
    ASSERT_FALSE(ui->introLogo.empty());
    EXPECT_EQ(ui->introCanvas, ui->introCanvasBase);
    const u8* logo = ui->introLogo.data() + sizeof(SKorvTexHeader);
    EXPECT_EQ(std::memcmp(&ui->introCanvas[(56 * 320 + 96) * 4], logo, 128 * 4), 0);
    RunUntilStage(kIntroStageTitle, 20.0, 10000.0);
    for (size_t i = 0; i < ui->introCanvas.size(); i += 4) ASSERT_GE(ui->introCanvas[i], ui->introCanvasBase[i]);
    EXPECT_TRUE(ui->revealDone);
}

struct SThemeCase {
    u32 theme;
    u32 pictures;  // slots filled, bit n = slot n
    u32 soundCount;
};

TEST_F(IntroTest, ThemeLoadersFillTheirSlots) {
    const SThemeCase cases[] = {{kDateTheme_None, 0, 0},       {kDateTheme_Mar20, 3, 5},      {kDateTheme_Easter, 1, 1},
                                {kDateTheme_Jun19, 7, 2},      {kDateTheme_Dec4, 1, 1},       {kDateTheme_Jul4, 3, 1},
                                {kDateTheme_Dec17to24, 1, 7},  {kDateTheme_Dec25to26, 3, 7}};
    for (const SThemeCase& c : cases) {
        StartIntro(c.theme);
        Frame(16.0);
        u32 pictures = 0;
        for (u32 s = 0; s < kThemePictureSlots; ++s) pictures |= ui->themePictures[s].empty() ? 0 : 1u << s;
        EXPECT_EQ(pictures, c.pictures) << "theme " << c.theme;
        EXPECT_EQ(ui->themeSoundCount, c.soundCount) << "theme " << c.theme;
        for (u32 s = 0; s < c.soundCount; ++s) EXPECT_NE(ui->themeSounds[s], nullptr) << c.theme << " sound " << s;
    }
    // The late December copy is byte for byte the picture.
    EXPECT_EQ(ui->themePictures[1].size(), 27332u);
    EXPECT_EQ(ui->themePictures[1], ui->themePictures[0]);
    // The end of the intro frees everything.
    RunUntilStage(kIntroStageTitle, 50.0, 20000.0);
    Turn({kKeyReturn}, 20.0);
    for (int i = 0; i < 12; ++i) Turn({}, 20.0);
    EXPECT_FALSE(ui->stateFlags & kUiState_Intro);
    EXPECT_EQ(ui->themeSoundCount, 0u);
    for (const std::vector<u8>& p : ui->themePictures) EXPECT_TRUE(p.empty());
}

TEST_F(IntroTest, DamagedThemeBlobsLeaveSlotsEmptyAndAreNotRetriedEveryFrame) {
    for (FnResBlob& b : g_introBlobs.mar20Sounds) b = DamagedBlob;
    g_introBlobs.mar20Pictures[1] = DamagedBlob;
    g_introBlobs.decemberSounds[1][2] = DamagedBlob;
    StartIntro(kDateTheme_Mar20);
    Frame(16.0);
    const u32 asked = g_damagedCalls;
    EXPECT_GT(asked, 0u);
    for (int i = 0; i < 10; ++i) Frame(16.0);
    EXPECT_EQ(ui->themeSoundCount, 0u);
    EXPECT_FALSE(ui->themePictures[0].empty());
    EXPECT_TRUE(ui->themePictures[1].empty());
    EXPECT_EQ(g_damagedCalls, asked);  // loaded once for the intro, not again on every frame
    // December: the failed sound leaves a null slot between decoded ones; the count stays 7.
    StartIntro(kDateTheme_Dec25to26);
    Frame(16.0);
    EXPECT_EQ(ui->themeSoundCount, 7u);
    EXPECT_EQ(ui->themeSounds[2], nullptr);
    EXPECT_EQ(ui->themeSoundBytes[2], 0u);
    EXPECT_NE(ui->themeSounds[3], nullptr);
}

// The title page after 10 s runs the theme's animation: here Easter's picture rises and its sound plays once.
TEST_F(IntroTest, TitlePageAnimatesTheDateThemeAfterTenSeconds) {
    StartIntro(kDateTheme_Easter);
    RunUntilStage(kIntroStageTitle, 50.0, 20000.0);
    const size_t before = WaveBytes().size();
    for (int i = 0; i < 199; ++i) Frame(50.0);  // 9,950 ms on the title page
    EXPECT_EQ(WaveBytes().size(), before);
    EXPECT_NE(ui->themeFrameCount, 666);
    Frame(50.0);
    Frame(50.0);
    EXPECT_EQ(ui->themeFrameCount, 666);
    EXPECT_EQ(WaveBytes().size(), before + 1);
    EXPECT_EQ(ui->useIntroFire, 1);
    for (int i = 0; i < 200; ++i) Frame(50.0);
    EXPECT_EQ(ui->spritePos[1], 68.0f);  // risen to its place and no further
    EXPECT_EQ(WaveBytes().size(), before + 1);
    // In portrait no animation runs.
    StartIntro(kDateTheme_Easter);
    video.height = 800.0f;
    RunUntilStage(kIntroStageTitle, 50.0, 20000.0);
    for (int i = 0; i < 250; ++i) Frame(50.0);
    EXPECT_NE(ui->themeFrameCount, 666);
}

TEST_F(IntroTest, SpritesClipToTheCanvasAndSkipSeeThroughPixels) {
    StartIntro();
    // A 4 x 2 picture: one see-through pixel (alpha 219).
    std::vector<u8> pic(sizeof(SKorvTexHeader) + 4 * 2 * 4, 0);
    SKorvTexHeader h = {kTex_Magic, kTex_Version, kTexFmt_RGBA8, 4, 2, 1, 32, 0};
    std::memcpy(pic.data(), &h, sizeof(h));
    for (u32 i = 0; i < 8; ++i) {
        u8* p = &pic[sizeof(h) + i * 4];
        p[0] = 100;
        p[1] = 10;
        p[2] = 200;
        p[3] = i == 1 ? 219 : 255;
    }
    Intro_BlitSprite(ui.get(), 318, 239, -20, pic, 0.0f);  // only 2 x 1 pixels fit
    const u8* at = &ui->introCanvas[(239 * 320 + 318) * 4];
    EXPECT_EQ(std::vector<u8>(at, at + 8), std::vector<u8>({80, 0, 180, 0, 0, 0, 0, 0}));
    for (s32 bad : {-1, 320}) {
        std::vector<u8> before = ui->introCanvas;
        Intro_BlitSprite(ui.get(), bad, 0, 0, pic, 0.0f);
        EXPECT_EQ(ui->introCanvas, before);
    }
    // Half alpha mixes toward the picture.
    Intro_BlitSprite(ui.get(), 0, 0, 0, pic, 0.5f);
    EXPECT_EQ(ui->introCanvas[0], 50);
}

TEST_F(IntroTest, SparksTakeFreeSlotsThenTheOldest) {
    StartIntro();
    // The constructor marks every spark in use at time 0: the first ones reuse slots 0, 1, 2.
    for (u32 i = 0; i < 3; ++i) {
        g_fakeNowMs += 1.0;
        ui->lastFrameMs = g_fakeNowMs;
        EXPECT_EQ(Intro_SpawnSpark(ui.get(), i == 0), i);
    }
    ui->sparks[10].inUse = 0;
    EXPECT_EQ(Intro_SpawnSparkAt(ui.get(), std::array<f32, 3>{5, 6, 7}.data()), 10u);
    EXPECT_EQ(ui->sparks[10].position[2], 0.0f);
}

TEST_F(IntroTest, MoveBySoundMeasuresTheLastFrameOfTheSound) {
    std::vector<s16> samples(4800, 16384);
    samples[0] = -32768;
    f32 upper[2] = {0, 100}, lower[2] = {0, 200};
    // t below dt: the window starts at sample 0 and ends at t x 48000.
    const f32 y = Intro_MoveBySound(upper, lower, samples.data(), 9600, 20.0, 0.001);
    const f32 level = (32768.0f + 48 * 16384.0f) / 49 / 32768.0f * 12.0f;
    EXPECT_NEAR(y, 100.0f - level, 1e-4f);
    EXPECT_NEAR(lower[1], 200.0f + level, 1e-4f);
    // Past the end: the last sample only.
    Intro_MoveBySound(upper, lower, samples.data(), 9600, 20.0, 5.0);
    EXPECT_NEAR(lower[1], 200.0f + level + 6.0f, 1e-4f);
}

}  // namespace
