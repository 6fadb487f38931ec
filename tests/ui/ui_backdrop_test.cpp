// The menu screen capture (grey conversion, crossfades, smoulder), touch mode's built-in backdrop tile and the
// pad overlay's geometry.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/media_neighbours.h"
#include "core/resources.h"
#include "core/texture.h"
#include "tests/ui/ui_fixture.h"

namespace {

// A frame of 4 x 20 pixels: column 0 white, column 1 black, column 2 mid grey (128), column 3 pure green.
struct STestFrame {
    std::vector<u32> pixels;
    SRunnerFrame frame;
    STestFrame() : pixels(4 * 20) {
        const u8 colours[4][3] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {0, 255, 0}};
        for (u32 y = 0; y < 20; ++y)
            for (u32 x = 0; x < 4; ++x) {
                u8* p = reinterpret_cast<u8*>(&pixels[y * 4 + x]);
                p[0] = colours[x][0];
                p[1] = colours[x][1];
                p[2] = colours[x][2];
                p[3] = 255;
            }
        frame.pixels = pixels.data();
        frame.width = 4;
        frame.height = 20;
    }
};

u8 Red(const std::vector<u32>& picture, u32 x, u32 y) {
    return reinterpret_cast<const u8*>(&picture[y * 4 + x])[0];
}

TEST_F(UiTest, CaptureIsADarkenedLightnessGreyFadingAtTopAndBottom) {
    STestFrame f;
    ui->CaptureMenuScreen(&f.frame);
    EXPECT_FALSE(ui->stateFlags & kUiState_ScreenCaptured) << "nothing captured while the menu is closed";
    OpenMenuNow();
    ui->video = &video.record;
    ui->CaptureMenuScreen(&f.frame);
    ASSERT_TRUE(ui->ShowsCapturedScreen());
    // White: L* 100 -> 1 x 1 x 0.75 x 255 + 0.5; mid grey 128: L* 53.59; green: L* 87.74.
    EXPECT_EQ(Red(ui->grey, 0, 10), 191);
    EXPECT_EQ(Red(ui->grey, 1, 10), 0);
    EXPECT_EQ(Red(ui->grey, 2, 10), 55);
    EXPECT_EQ(Red(ui->grey, 3, 10), 147);
    // The first and last 8 rows fade to black.
    EXPECT_EQ(Red(ui->grey, 0, 0), 0);
    EXPECT_EQ(Red(ui->grey, 0, 1), 24);
    EXPECT_EQ(Red(ui->grey, 0, 19), 0);
    EXPECT_EQ(Red(ui->grey, 0, 18), 24);
    // Captured once per opening.
    STestFrame other;
    std::memset(other.pixels.data(), 0, other.pixels.size() * 4);
    ui->CaptureMenuScreen(&other.frame);
    EXPECT_EQ(Red(ui->grey, 0, 10), 191);
    // On the software renderer the picture is three times darker.
    ui->stateFlags &= ~kUiState_MenuOpen;
    ui->CaptureMenuScreen(&f.frame);
    ui->stateFlags |= kUiState_MenuOpen;
    video.api = kGfxApi_Software;
    ui->CaptureMenuScreen(&f.frame);
    EXPECT_EQ(Red(ui->grey, 0, 10), 63);
}

TEST_F(UiTest, MenuScreenCrossfadesThenSmouldersThenFadesBack) {
    StartSoftware();
    STestFrame f;
    OpenMenuNow();
    ui->video = &video.record;
    ui->CaptureMenuScreen(&f.frame);
    // Half way into the opening: weight 127 of the grey.
    ui->menuTime = 150.0;
    ui->UploadMenuScreen(&video.record);
    const SRecordedCall* up = video.Last("UploadScreen");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->values[2], 8.0f) << "point sampling with ScreenFilter 0";
    EXPECT_EQ(Red(up->pixels, 0, 10), (255 * 128 + 191 * 127) >> 8);
    // Fully open: the smoulder works on the grey picture; pixels only darken or come back to the reference.
    ui->menuTime = 400.0;
    g_uiRandomSeed = 12345;
    for (int i = 0; i < 30; ++i) ui->UploadMenuScreen(&video.record);
    EXPECT_TRUE(ui->stateFlags & kUiState_ScreenFxReady);
    up = video.Last("UploadScreen");
    for (u32 y = 0; y < 20; ++y)
        for (u32 x = 0; x < 4; ++x) EXPECT_LE(Red(up->pixels, x, y), 191);
    bool changed = false;
    for (u32 i = 0; i < 80; ++i) changed |= up->pixels[i] != ui->blend[i];
    EXPECT_TRUE(changed) << "the smoulder moves pixels";
    // Closing: from the smouldered grey back to the captured colours.
    ui->stateFlags |= kUiState_Closing;
    ui->closeTime = 300.0;
    ui->UploadMenuScreen(&video.record);
    up = video.Last("UploadScreen");
    EXPECT_EQ(Red(up->pixels, 0, 10), (255 * 255) >> 8);
    // Without software the screen is black and the capture ends.
    runner.view.softwareLoaded = false;
    ui->UploadMenuScreen(&video.record);
    EXPECT_EQ(video.Last("UploadScreen")->pixels[40], 0u);
    EXPECT_FALSE(ui->ShowsCapturedScreen());
}

// The embedded tile's first level as stored.
std::vector<u32> StoredPattern() {
    u8* buffer = nullptr;
    std::vector<u32> pixels;
    if (!Res_Inflate(&buffer, Res_GetBackdropPattern)) return pixels;
    const SKorvTexHeader* h = reinterpret_cast<const SKorvTexHeader*>(buffer);
    const u32* level0 = reinterpret_cast<const u32*>(buffer + sizeof(SKorvTexHeader));
    pixels.assign(level0, level0 + static_cast<size_t>(h->width) * h->height);
    delete[] buffer;
    return pixels;
}

// The recording video's texture slots as the loaded plug-in's, with its device up, for the test's length.
struct SVideoTexturesUp {
    SMediaVideoSlots slots;
    explicit SVideoTexturesUp(SRecordingVideo* video) : slots{video->record.CreateTexture, video->record.ReleaseTexture} {
        Media_SetVideoSlots(&slots);
        g_videoDeviceReady = true;
    }
    ~SVideoTexturesUp() {
        g_videoDeviceReady = false;
        Media_SetVideoSlots(nullptr);
    }
};

TEST_F(UiTest, TouchModeBackdropIsTheBuiltInTileInTheGammaOfItsSetting) {
    SVideoTexturesUp up(&video);
    const std::vector<u32> stored = StoredPattern();
    ASSERT_EQ(stored.size(), 128u * 128u);
    u32 unpacked = 0;
    Res_GetBackdropPattern(&unpacked, nullptr);
    EXPECT_EQ(unpacked, kUiPatternContainerBytes);

    // Touch mode off, or the touch overlay off: nothing behind the screen.
    g_settings.Input.DefaultBgGammaCurve = 1.0f;
    ui->DrawBackground(&video.record);
    g_settings.Input.TouchUI = 1;
    ui->DrawBackground(&video.record);
    EXPECT_EQ(video.Count("CreateTexture") + video.Count("DrawMesh"), 0u);

    // Both on: the tile as stored, repeating, three times across the UI each way over the whole back buffer.
    g_settings.Input.TouchOverlay = 1;
    video.width = 800.0f;
    video.height = 600.0f;
    ui->DrawBackground(&video.record);
    const SRecordedCall* made = video.Last("CreateTexture");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->values, std::vector<float>({kGfxTexFmt_RGBA8, 128, 128, 8, kGfxTexFlag_Repeat, 0}));
    EXPECT_EQ(made->pixels, stored);
    EXPECT_EQ(ui->patternWidth, 128u);
    EXPECT_EQ(ui->patternHeight, 128u);
    const SRecordedCall* mesh = video.Last("DrawMesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::vector<float>(mesh->values.begin() + 1, mesh->values.begin() + 11),
              std::vector<float>({2, 4, 0, 0, 800, 0, 800, 600, 0, 600}));
    for (size_t i = 11; i < mesh->values.size(); ++i) EXPECT_EQ(mesh->values[i], 1.0f) << "white vertex colours";
    const std::vector<std::string> names = video.Names();
    const std::vector<std::string> tail(names.end() - 3, names.end());
    EXPECT_EQ(tail, std::vector<std::string>({"SetShaderMode", "DrawMesh", "SetShaderMode"}));
    EXPECT_EQ(video.Calls("SetShaderMode").front()->values[0], 2.0f);
    EXPECT_EQ(video.Last("SetShaderMode")->values[0], 0.0f);

    // The same gamma next frame: the texture is kept.
    video.Clear();
    ui->DrawBackground(&video.record);
    EXPECT_EQ(video.Count("CreateTexture"), 0u);
    EXPECT_EQ(video.Count("DrawMesh"), 1u);

    // A new gamma: the tile is made again, its colours raised to that power, alpha as stored.
    struct Case {
        f32 gamma;
        bool asStored;
    } cases[] = {{2.2f, false}, {0.5f, false}, {1.0005f, true}};
    for (const Case& c : cases) {
        video.Clear();
        g_settings.Input.DefaultBgGammaCurve = c.gamma;
        ui->DrawBackground(&video.record);
        EXPECT_EQ(video.Count("ReleaseTexture"), 1u) << c.gamma;
        made = video.Last("CreateTexture");
        ASSERT_NE(made, nullptr) << c.gamma;
        EXPECT_EQ(ui->patternGamma, c.gamma);
        ASSERT_EQ(made->pixels.size(), stored.size());
        u32 differing = 0;
        for (size_t i = 0; i < stored.size(); i += 97) {
            const u8* was = reinterpret_cast<const u8*>(&stored[i]);
            const u8* now = reinterpret_cast<const u8*>(&made->pixels[i]);
            for (u32 ch = 0; ch < 3; ++ch) {
                const f64 want = c.asStored ? was[ch] : 255.0 * std::pow(was[ch] / 255.0, static_cast<f64>(c.gamma));
                EXPECT_NEAR(now[ch], want, 0.5) << c.gamma << " pixel " << i;
                differing += now[ch] != was[ch];
            }
            EXPECT_EQ(now[3], was[3]);
        }
        if (c.asStored)
            EXPECT_EQ(differing, 0u);
        else
            EXPECT_GT(differing, 100u) << c.gamma;
    }

    // A backdrop picture takes the pattern's place.
    video.Clear();
    ui->commonBackdrop = reinterpret_cast<SGfxTexture*>(&video.texture);
    ui->DrawBackground(&video.record);
    EXPECT_EQ(video.Count("DrawMesh"), 0u);
    EXPECT_EQ(video.Count("DrawQuad"), 1u);
    ui->commonBackdrop = nullptr;
}

TEST_F(UiTest, RandomGeneratorIsTheIsoExample) {
    g_uiRandomSeed = 0;
    EXPECT_EQ(Ui_Random(), 12345u);
    EXPECT_EQ(Ui_Random(), (12345u * 1103515245u + 12345u) & 0x7FFFFFFFu);
}

TEST_F(UiTest, PadOverlayLeadersFollowTheTable) {
    std::vector<std::array<f32, 3>> line;
    // Keypad 0: three steps from (0.501953, 0.802734) at a side of 384 (OLScale 1 x 1.5 x 256).
    Ui_PadOverlayLeader(9, 384.0f, &line);
    ASSERT_EQ(line.size(), 4u);
    EXPECT_NEAR(line[0][0], 0.501953f * 384.0f, 1e-3f);
    EXPECT_NEAR(line[3][0], (0.501953f + 0.0390625f + 0.400390625f + 0.078125f) * 384.0f, 1e-3f);
    EXPECT_NEAR(line[3][1], (0.802734f + 0.015625f + 0.1171875f) * 384.0f, 1e-3f);
    Ui_PadOverlayLeader(5, 1.0f, &line);  // Up: one step
    EXPECT_EQ(line.size(), 2u);
    f32 colour[4];
    Ui_PadOverlayColour(20, colour);  // '#': palette 2
    EXPECT_NEAR(colour[0], 150.0f / 255.0f, 1e-6f);
    EXPECT_EQ(colour[3], 0.5f);
}

TEST_F(UiTest, PadOverlayIsDrawnFirstAtItsAnchorAndSize) {
    ui->padOverlayShown = 1;
    Frame(16.0);
    const std::vector<std::string> names = video.Names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[1], "SetFontStyle");
    // Centred (anchor 0), side 384; no labels without bindings, so the box is the picture.
    const SRecordedCall& pad = video.calls[3];
    ASSERT_EQ(pad.name, "DrawQuad");
    EXPECT_EQ(pad.values[2], 384.0f);
    EXPECT_EQ(pad.values[0], (640.0f - 384.0f) / 2.0f);
    EXPECT_EQ(pad.values[1], (480.0f - 384.0f) / 2.0f);
    EXPECT_EQ(video.Count("DrawPolyline"), 21u);
    EXPECT_EQ(video.Count("DrawChars"), 0u);
    const SRecordedCall* last = video.Last("DrawPolyline");
    EXPECT_EQ(last->values[1], 2.0f);
    EXPECT_NEAR(last->values[6], pad.values[0] + 0.613281f * 384.0f, 1e-3f) << "moved by the picture's origin";
    // Then the standard text style again.
    EXPECT_EQ(video.Names().back(), "SetFontStyle");
}

}  // namespace
