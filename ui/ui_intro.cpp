// The intro and title screen: the cube scene and its drawing, the stage timeline, the two canvases (the logo,
// the fire that burns upward from it, the sparkle and the reveal of the second picture), the title texts and
// the date theme's pictures and sounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/input/input_bindings.h"
#include "app/input/touch_input.h"
#include "app/paths.h"
#include "audio/midi.h"
#include "audio/mixer.h"
#include "core/compress.h"
#include "core/log.h"
#include "core/mathutil.h"
#include "core/media_neighbours.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "core/texture.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

// Shared by the whole intro: Intro_BuildScene fills it, the drawing moves its camera and rewrites
// the cube's colours, and AdvanceStage plays and frees its sounds.
SIntroScene g_introScene;
// Intro_DrawCube clears and refills its positions at each draw, which reuses the allocation
// instead of making a new one per frame.
STouchMesh g_uiScratchMesh;

// The values are matched to the fields of SUiMixer by position, so their order must follow its
// declaration.
SUiMixer Ui_HostMixer() {
    return {Mixer_PlayWaveCopy, Mixer_PlayMidi, Mixer_StopSound, Mixer_IsSoundFinished, Mixer_WithSource};
}
SUiMixer g_uiMixer = Ui_HostMixer();

// Stores the functions that deliver the blobs, not their data; nothing is inflated until a loader
// below asks for it.
SIntroBlobs Intro_EmbeddedBlobs() {
    SIntroBlobs b;
    b.logo = Res_GetUiTexture128;
    b.reveal = Res_GetUiTexture128x32;
    b.soundA = Res_GetIntroSoundA;
    b.soundB = Res_GetIntroSoundB;
    b.cube = Res_GetIntroCubeTexture;
    b.december[0] = Res_GetUiThemeTexture0;
    b.december[1] = Res_GetUiThemeTexture1;
    // The place in the array becomes the theme sound slot. The numbers in the names do not follow
    // it: slot 0 takes Res_GetUiSound0_3.
    const FnResBlob early[7] = {Res_GetUiSound0_3, Res_GetUiSound0_1, Res_GetUiSound0_2, Res_GetUiSound0_4,
                                Res_GetUiSound0_5, Res_GetUiSound0_6, Res_GetUiSound0_7};
    const FnResBlob late[7] = {Res_GetUiSound1_1, Res_GetUiSound1_5, Res_GetUiSound1_4, Res_GetUiSound1_3,
                               Res_GetUiSound1_2, Res_GetUiSound1_6, Res_GetUiSound1_7};
    std::copy(early, early + 7, b.decemberSounds[0]);
    std::copy(late, late + 7, b.decemberSounds[1]);
    b.mar20Pictures[0] = Res_GetUiThemeTexture2b;
    b.mar20Pictures[1] = Res_GetUiThemeTexture2a;
    const FnResBlob mar20[5] = {Res_GetUiSound2_1, Res_GetUiSound2_2, Res_GetUiSound2_3, Res_GetUiSound2_4,
                                Res_GetUiSound2_5};
    std::copy(mar20, mar20 + 5, b.mar20Sounds);
    // Intro_LoadTheme picks from these by index, counted from 0, so tex[2] there is
    // Res_GetIntroTexture3.
    const FnResBlob textures[5] = {Res_GetIntroTexture1, Res_GetIntroTexture2, Res_GetIntroTexture3,
                                   Res_GetIntroTexture4, Res_GetIntroTexture5};
    std::copy(textures, textures + 5, b.introTextures);
    b.introSound1 = Res_GetIntroSound1;
    b.introSound2 = Res_GetIntroSound2;
    b.jingle = Res_GetIntroJingle;
    b.hiddenMusic1 = Res_GetHiddenTrack1;
    b.hiddenLyrics1 = Res_GetHiddenTrack2;
    b.hiddenMusic2 = Res_GetHiddenTrack3;
    return b;
}
SIntroBlobs g_introBlobs = Intro_EmbeddedBlobs();

// Returns the inflated blob, or an empty vector after logging when the blob is null, declares
// another size, fails to inflate or yields a different length. Callers need to test just for
// empty.
std::vector<u8> Intro_InflateExact(FnResBlob blob, u32 bytes, const char* what) {
    std::vector<u8> out;
    u32 unpacked = 0, stored = 0;
    const void* data = blob ? blob(&unpacked, &stored) : nullptr;
    u32 produced = 0;
    if (data && unpacked == bytes) {
        out.resize(bytes);
        if (Util_Inflate(out.data(), data, stored, bytes, 15, &produced) == 0 && produced == bytes) return out;
    }
    Log_Print(kLog_Error, "The built-in %s is damaged (%u of %u bytes); it is left out.\n", what, produced, bytes);
    return {};
}

namespace {

// Length of each stage in milliseconds, indexed by introStage. The negative entry, stage 9, has no
// length: Intro_Draw leaves it when there is input.
constexpr f64 kStageMs[kIntroStageEnd] = {600, 1800, 600, 1500, 100, 300, 300, 1000, 3000, -1, 200};

// Where the camera is heading in a stage. reachMs may be shorter than the stage: stage 1 lasts
// 1800 ms, but its camera arrives after 1000 ms and then holds.
struct SCameraTarget {
    f64 reachMs;
    f32 x, y, z, tilt;
    bool keepsPlace;  // x, y and z stay
};
// Stages 1 to 7.
constexpr SCameraTarget kCameraTargets[8] = {
    {1, 0, 0, 0, 0, false},        {1000, 0, 0, -6, -35, false}, {1000, 0, 0, -6, -35, false},
    {1000, 0, 0, -5, 10, false},   {100, 0, 0, -3, 5, false},    {300, 0, 0, -5, 10, false},
    {300, 0, 0, 0, 10, true},      {1000, 0, -8, -6, -35, false},
};

// Four vertices per face instead of eight shared corners, so that a face can have its own texture
// coordinates and its own brightness. The faces are in the order of kFacePlanes.
constexpr f32 kCubePositions[24][3] = {
    {1, 1, -1},   {-1, 1, -1}, {-1, 1, 1},  {1, 1, 1},    {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},   {-1, -1, 1},
    {-1, -1, 1},  {-1, 1, 1},  {-1, 1, -1}, {-1, -1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1},   {-1, -1, 1},
    {1, -1, -1},  {1, 1, -1},  {1, 1, 1},   {1, -1, 1},   {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},   {1, -1, -1},
};
constexpr f32 kCubeUvs[24][2] = {
    {0, 1}, {1, 1}, {1, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0},
    {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0},
};
// Outward normal and offset of each face: for the face y = 1, the point (1, 1, -1) gives 1 - 1 =
// 0. Shading uses the normal alone.
constexpr f32 kFacePlanes[6][4] = {{0, 1, 0, -1}, {0, 0, 1, -1}, {-1, 0, 0, -1},
                                   {0, -1, 0, -1}, {1, 0, 0, -1}, {0, 0, -1, -1}};

// Created by the first draw that finds it null, and null again after Intro_ReleaseCubeTexture, so
// a later draw makes a new one.
SGfxTexture* g_cubeTexture = nullptr;

void Identity(f32* m) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Width, height and level-0 pixels of a texture container the loaders accepted (RGBA8, whole).
u32 PictureWidth(const std::vector<u8>& c) { return c.empty() ? 0 : reinterpret_cast<const SKorvTexHeader*>(c.data())->width; }
// An empty container counts as 0 x 0, which makes the copy loops that use these sizes do nothing.
u32 PictureHeight(const std::vector<u8>& c) { return c.empty() ? 0 : reinterpret_cast<const SKorvTexHeader*>(c.data())->height; }

}  // namespace

// Asks the blob for its size first, since pictures have no fixed one, then inflates and checks it.
// A non-empty result has a valid RGBA8 header, which PictureWidth, PictureHeight and the pixel
// copies rely on.
std::vector<u8> Intro_LoadPicture(FnResBlob blob, const char* what) {
    u32 unpacked = 0, stored = 0;
    if (blob) blob(&unpacked, &stored);
    std::vector<u8> c = Intro_InflateExact(blob, unpacked, what);
    if (c.empty()) return c;
    const SKorvTexHeader* h = reinterpret_cast<const SKorvTexHeader*>(c.data());
    // The length test must come first: the checks after it read the header.
    if (c.size() < sizeof(SKorvTexHeader) || !Tex_IsValidContainer(h, c.size()) || h->format != kTexFmt_RGBA8) {
        Log_Print(kLog_Error, "The built-in %s is not an RGBA8 picture; it is left out.\n", what);
        return {};
    }
    return c;
}

namespace {

// A WAV blob as 48 kHz samples into one theme sound slot; the slot stays empty when it does not decode.
bool LoadSound(CKorvaneUIManager* ui, u32 slot, FnResBlob blob) {
    // The slot is cleared before loading, so a failure leaves no samples of an earlier theme
    // behind.
    SResSoundHolder holder;
    u32 bytes = 0;
    ui->themeSounds[slot].reset();
    ui->themeSoundBytes[slot] = 0;
    if (!blob || !Res_LoadWav(&holder, &bytes, blob)) return false;
    ui->themeSounds[slot].reset(holder.samples);
    // The slot owns the samples now; the holder must let go of them or they would have two owners.
    holder.samples = nullptr;
    ui->themeSoundBytes[slot] = bytes;
    return true;
}

// The WAV image of an intro sound, inflated to exactly its size, as samples.
void LoadIntroSound(std::unique_ptr<s16[]>* out, u32* outBytes, FnResBlob blob, u32 bytes, const char* what) {
    // Emptied first, so that a failure leaves a null pointer and 0 bytes, which PlayOnce passes
    // over in silence.
    out->reset();
    *outBytes = 0;
    std::vector<u8> image = Intro_InflateExact(blob, bytes, what);
    SResSoundHolder holder;
    u32 n = 0;
    if (image.empty() || !Res_ParseWav(&holder, &n, image.data(), bytes)) return;
    out->reset(holder.samples);
    holder.samples = nullptr;
    *outBytes = n;
}

// Address of a pixel's first byte, R. There is no range check: the caller must keep x and y inside
// the canvas.
u8* Pixel(std::vector<u8>& canvas, u32 x, u32 y) { return &canvas[(y * kIntroCanvasWidth + x) * 4]; }

}  // namespace

// ---- Scene ----

void Ui_InitMesh(STouchMesh* mesh) {
    *mesh = STouchMesh();
    mesh->indices.reserve(1024 * 3);
    mesh->positions.reserve(1024 * 3);
    mesh->uvs.reserve(1024 * 2);
    mesh->colours.reserve(1024 * 4);
}

void Intro_InitScene(SIntroScene* scene) {
    *scene = SIntroScene();
    Ui_InitMesh(&scene->mesh);
    Identity(scene->modelView);
    Identity(scene->projection);
}

void Intro_MoveScene(SIntroScene* destination, SIntroScene* source) {
    // The guard matters because moving a vector onto itself leaves its contents unspecified.
    if (destination != source) *destination = std::move(*source);
}

// Starts from a fresh scene, so a second call replaces the mesh instead of appending another 24
// vertices, and the two intro sounds, freed once played, are there again.
void Intro_BuildScene() {
    SIntroScene fresh;
    Intro_InitScene(&fresh);
    Intro_MoveScene(&g_introScene, &fresh);
    SIntroScene& s = g_introScene;
    LoadIntroSound(&s.introSoundA, &s.introSoundABytes, g_introBlobs.soundA, kIntroSoundABytes, "intro sound A");
    LoadIntroSound(&s.introSoundB, &s.introSoundBBytes, g_introBlobs.soundB, kIntroSoundBBytes, "intro sound B");
    for (u32 v = 0; v < 24; ++v) {
        s.mesh.positions.insert(s.mesh.positions.end(), kCubePositions[v], kCubePositions[v] + 3);
        s.mesh.uvs.insert(s.mesh.uvs.end(), kCubeUvs[v], kCubeUvs[v] + 2);
        s.mesh.colours.insert(s.mesh.colours.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    }
    // Two triangles per face: face 1 gives 4, 5, 6 and 7, 4, 6. Intro_DrawCube relies on triangles
    // 2f and 2f + 1 belonging to face f.
    for (u16 f = 0; f < 6; ++f) {
        const u16 b = static_cast<u16>(4 * f);
        s.mesh.indices.insert(s.mesh.indices.end(), {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2),
                                                         static_cast<u16>(b + 3), b, static_cast<u16>(b + 2)});
    }
    std::memcpy(s.facePlanes, kFacePlanes, sizeof(kFacePlanes));
    // Frustum: near 0.001, far 1000, right = near x tan 45 degrees, top = right x 480 / 640.
    const f32 n = 0.001f, far = 1000.0f, r = n, t = 0.00075f;
    std::fill(s.projection, s.projection + 16, 0.0f);
    s.projection[0] = n / r;
    // This is 0.001 / 0.00075 = 1.333 against 1 horizontally. Multiplied by the half sizes 240 and
    // 320, both axes come to 320, so the cube is not stretched.
    s.projection[5] = n / t;
    s.projection[10] = -(far + n) / (far - n);
    // Makes W equal to -z, so dividing by W shrinks what lies farther along negative z.
    s.projection[11] = -1.0f;
    s.projection[14] = -2.0f * far * n / (far - n);
    s.camera = {0.0f, -8.0f, -6.0f, 0.0f, 0.0f, -35.0f};
}

// The device is called only while it is ready, but the pointer is dropped in either case, so no
// later draw uses a texture of a device that has gone.
void Intro_ReleaseCubeTexture() {
    const SMediaVideoSlots* slots = Media_GetVideoSlots();
    if (g_cubeTexture && g_videoDeviceReady && slots && slots->ReleaseTexture) slots->ReleaseTexture(g_cubeTexture);
    g_cubeTexture = nullptr;
}

// Projects the cube to screen positions on the CPU, gives each face one brightness from its turned
// normal, and hands the plug-in 12 flat triangles with z = 0. It expects scene.modelView to be set
// for this frame.
void Intro_DrawCube(SPluginInterface* video, f32 scale) {
    SIntroScene& s = g_introScene;
    // Before Intro_BuildScene has run the mesh is empty, and the fixed counts below would read
    // past its end.
    if (s.mesh.positions.size() < 24 * 3 || s.mesh.indices.size() < 36) return;
    std::vector<f32>& out = g_uiScratchMesh.positions;
    out.clear();
    f32 sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
    if (video->GetUIScale) video->GetUIScale(&sx, &sy);
    if (video->GetCenteredOrigin) video->GetCenteredOrigin(&ox, &oy, 0.0f, 0.0f);
    // The origin is in UI units and the vertices below are multiplied by the UI scale, so the
    // origin needs the same factor.
    ox *= sx;
    oy *= sy;
    // Half the size of the 640 x 480 view: 320 and 240 at scale 1, 240 and 180 at 0.75.
    const f32 hx = scale * 640.0f * 0.5f, hy = scale * 480.0f * 0.5f;
    f32 m[16];
    Math_MulMat44(s.modelView, s.projection, m);
    for (u32 v = 0; v < 24; ++v) {
        const f32* p = &s.mesh.positions[v * 3];
        const f32 X = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        const f32 Y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        f32 W = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
        // A vertex exactly in the camera's plane would divide by zero.
        if (W == 0.0f) W = 0.0000001f;
        // Y is not flipped, so negative Y is up on the screen. With the camera at y = -8, z = -6
        // the cube's centre lies 8 x 1.333 / 6 x 240 = 427 units above the middle, out of view.
        out.insert(out.end(), {X / W * hx * sx + ox, Y / W * hy * sy + oy, 0.0f});
    }
    SKorvVec3 light = {-0.5f, -0.5f, 4.0f};
    Math_NormalizeVec3(&light);
    const f32* mv = s.modelView;
    for (u32 f = 0; f < 6; ++f) {
        const f32* n = s.facePlanes[f];
        // Only the rotation part of the matrix is applied: a normal is a direction, and the
        // translation would spoil it.
        const f32 nx = n[0] * mv[0] + n[1] * mv[4] + n[2] * mv[8];
        const f32 ny = n[0] * mv[1] + n[1] * mv[5] + n[2] * mv[9];
        const f32 nz = n[0] * mv[2] + n[1] * mv[6] + n[2] * mv[10];
        // Full brightness is reached at a dot product of 0.5 and the floor of one half at 0.25, so
        // faces turned away from the light stay visible.
        const f32 b = std::clamp(2.0f * (nx * light.x + ny * light.y + nz * light.z), 0.5f, 1.0f);
        // Writing through the indices sets the two shared corners twice with the same value; no
        // other face uses these four vertices.
        for (u32 t = 2 * f; t < 2 * f + 2; ++t)
            for (u32 k = 0; k < 3; ++k) {
                f32* c = &s.mesh.colours[s.mesh.indices[t * 3 + k] * 4];
                c[0] = c[1] = c[2] = b;
                c[3] = 1.0f;
            }
    }
    // The container is checked before a texture is made from it. If that fails, the mesh is still
    // drawn, with a null texture.
    if (!g_cubeTexture) {
        std::vector<u8> c = Intro_InflateExact(g_introBlobs.cube, kIntroCubeTextureBytes, "cube texture");
        SGfxTexture* tex = nullptr;
        if (!c.empty() && Tex_IsValidContainer(reinterpret_cast<const SKorvTexHeader*>(c.data()), c.size()) &&
            Res_CreateTexture(&tex, reinterpret_cast<const SKorvTexHeader*>(c.data()),
                              kGfxTexFlag_Repeat | kGfxTexFlag_Point))
            g_cubeTexture = tex;
    }
    // The plug-ins read the colours as RGBA floats.
    if (video->DrawMesh)
        video->DrawMesh(g_cubeTexture, 12, s.mesh.indices.data(), 24, out.data(), s.mesh.uvs.data(),
                        reinterpret_cast<const u32*>(s.mesh.colours.data()));
}

// ---- Date theme resources ----

void Intro_LoadThemeDecember(CKorvaneUIManager* ui, bool late) {
    ui->themePictures[0] = Intro_LoadPicture(g_introBlobs.december[late ? 1 : 0], "December picture");
    // The late theme gets its picture twice, in slots 0 and 1.
    if (late && !ui->themePictures[0].empty()) ui->themePictures[1] = ui->themePictures[0];
    for (u32 i = 0; i < 7; ++i) LoadSound(ui, i, g_introBlobs.decemberSounds[late ? 1 : 0][i]);
    // Stays 7 even if a sound fails to load: its slot is then empty, and the others keep their
    // numbers.
    ui->themeSoundCount = 7;
}

void Intro_LoadThemeMar20(CKorvaneUIManager* ui) {
    ui->themePictures[0] = Intro_LoadPicture(g_introBlobs.mar20Pictures[0], "20 March picture");
    ui->themePictures[1] = Intro_LoadPicture(g_introBlobs.mar20Pictures[1], "20 March picture");
    ui->themeSoundCount = 0;
    // A sound that fails does not raise the count, so the next one takes its slot and the loaded
    // sounds have no gaps: if the second of five fails, the third goes to slot 1 and the count is
    // 4.
    for (FnResBlob blob : g_introBlobs.mar20Sounds)
        if (LoadSound(ui, ui->themeSoundCount, blob)) ui->themeSoundCount++;
}

void Intro_LoadTheme(CKorvaneUIManager* ui) {
    // Once per intro: a theme whose sounds all fail keeps its count at 0 and would otherwise inflate its
    // pictures again on every frame.
    ui->themeLoaded = 1;
    const FnResBlob* tex = g_introBlobs.introTextures;  // Res_GetIntroTexture1 .. 5
    switch (ui->dateTheme) {
    case kDateTheme_Dec17to24:
    case kDateTheme_Dec25to26:
        Intro_LoadThemeDecember(ui, ui->dateTheme == kDateTheme_Dec25to26);
        break;
    case kDateTheme_Mar20:
        Intro_LoadThemeMar20(ui);
        break;
    case kDateTheme_Easter:
    case kDateTheme_Dec4:
    case kDateTheme_Jul4: {
        const u32 theme = ui->dateTheme;
        ui->themePictures[0] = Intro_LoadPicture(theme == kDateTheme_Easter ? tex[2] : theme == kDateTheme_Dec4 ? tex[3] : tex[1],
                                           "theme picture");
        if (theme == kDateTheme_Jul4) ui->themePictures[1] = Intro_LoadPicture(tex[0], "theme picture");
        LoadSound(ui, 0, theme == kDateTheme_Jul4 ? g_introBlobs.jingle : g_introBlobs.introSound1);
        ui->themeSoundCount = 1;
        break;
    }
    case kDateTheme_Jun19:
        ui->themePictures[0] = Intro_LoadPicture(tex[4], "theme picture");
        ui->themePictures[1] = Intro_LoadPicture(tex[1], "theme picture");
        ui->themePictures[2] = Intro_LoadPicture(tex[0], "theme picture");
        LoadSound(ui, 0, g_introBlobs.introSound1);
        LoadSound(ui, 1, g_introBlobs.introSound2);
        ui->themeSoundCount = 2;
        break;
    default:
        break;
    }
}

void Intro_FreeTheme(CKorvaneUIManager* ui) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    for (std::vector<u8>& p : ui->themePictures) std::vector<u8>().swap(p);
    for (u32 i = 0; i < kThemeSoundSlots; ++i) {
        ui->themeSounds[i].reset();
        ui->themeSoundBytes[i] = 0;
    }
    ui->themeSoundCount = 0;
    // Lets Intro_Draw load the theme again if the intro is shown another time.
    ui->themeLoaded = 0;
}

// ---- Canvas passes ----

void Intro_Sparkle(u8* base, bool fast) {
    const u32 w = kIntroCanvasWidth;
    // The border is left out because the 3 x 3 average below would read outside the canvas there.
    for (u32 y = 1; y < kIntroCanvasHeight - 1; ++y)
        for (u32 x = 1; x < w - 1; ++x) {
            u8* r = &base[(y * w + x) * 4];
            if (*r < 32) continue;
            // Lets 56 of 256 random values through, so about 22% of the bright enough pixels are
            // considered in a pass.
            if ((Ui_Random() & 0xFF) < 200) continue;
            u32 sum = 0;
            for (s32 dy = -1; dy <= 1; ++dy)
                for (s32 dx = -1; dx <= 1; ++dx) sum += base[((y + dy) * w + x + dx) * 4];
            const u32 avg = std::min(sum / 9, 255u);
            // Brightens only pixels that stand out from their surroundings, so contrast grows
            // while flat areas stay as they are. Since 230 is the last value raised, the result
            // ends at 231, or 233 when fast.
            if (*r > avg && *r <= 230) *r = static_cast<u8>(std::min(*r + (fast ? 3u : 1u), 255u));
        }
}

namespace {

// One fire pass over the R bytes of canvas A: embers rise from up to `reach` rows above, cool by `decay`
// and never fall below canvas B.
template <u32 kFirstRow, u32 kReachMask, u32 kThreshold, s32 kDecay>
void Fire(u8* canvas, const u8* base) {
    // Column offsets of a sample, indexed by random bits under the mask m. Below brightness 32 the
    // mask is 1 and both entries are 0, so dim pixels sample straight; brighter ones may also look
    // one column aside, which the loop's side margins allow for.
    static constexpr s32 kOffsets[8] = {0, 0, -1, 1, 0, 0, -1, 1};
    const u32 w = kIntroCanvasWidth;
    for (u32 y = kFirstRow; y < kIntroCanvasHeight; ++y)
        for (u32 x = 1; x < w - 1; ++x) {
            u32 r = Ui_Random();
            // The five bits kept take 32 values. The threshold 0xB000 lets 9 of them through and
            // 0xD000 lets 5, so about 28% or 16% of the pixels change in a pass.
            if ((r & 0xF800) <= kThreshold) continue;
            u8* px = &canvas[(y * w + x) * 4];
            s32 ch = *px;
            const u32 m = ch >= 96 ? 7 : ch >= 32 ? 3 : 1;
            // With a mask of 3 the source lies 1 to 4 rows up, with 1 it lies 1 or 2. kFirstRow
            // must be at least kReachMask + 1, or the row would wrap below zero.
            const u32 src = y - 1 - ((r >> 6) & kReachMask);
            const s32 a = canvas[(src * w + x + kOffsets[r & m]) * 4];
            const s32 b = canvas[(src * w + x + kOffsets[(r >> 3) & m]) * 4];
            // Both samples must be brighter, so a single stray spark does not spread. With ch =
            // 40, samples 120 and 90 and a random loss of 5, the pixel becomes 85; with one sample
            // at 30 it cools instead, to 8 at a decay of 32.
            if (a > ch && b > ch) {
                r = Ui_Random();
                ch = std::max(ch, std::min(a, b) - static_cast<s32>(r & 15));
            } else if (ch > 0 && ch < 230) {
                ch = std::max(ch - kDecay, 0);
            }
            *px = static_cast<u8>(std::max<s32>(ch, base[(y * w + x) * 4]));
        }
}

}  // namespace

// The livelier pass: it reaches farther, touches more pixels and cools them by half as much as
// Intro_Fire2. Both work in place, so a row can pick up what the same pass wrote to the rows
// before it.
void Intro_Fire(u8* canvas, const u8* base) { Fire<4, 3, 0xB000, 32>(canvas, base); }
void Intro_Fire2(u8* canvas, const u8* base) { Fire<2, 1, 0xD000, 64>(canvas, base); }

// ---- The frame ----

namespace {

// Extent of the visible ink relative to the text's origin. Subtracting minX and minY from a
// position puts the corner of the ink there.
struct SInkBox {
    f32 minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Lays a text out at (x, y) and draws it (no flags, alignment or wrap).
void DrawText(SPluginInterface* video, CKorvaneStrings* strings, const wchar_t* text, f32 x, f32 y, f32 scale,
              f32 extra, const f32 colour[4]) {
    u32 count = 0;
    const SDrawChar* chars = strings->LayoutText(&count, x, y, text, scale, 1.0f, extra, colour, 0, 0, 0.0f);
    if (chars && count && video->DrawChars) video->DrawChars(chars, count);
}

// Measures a text and gives in cx and cy the corner that centres its ink box, or 0, 0 if the
// plug-in offers no centring. On false, cx and cy are not set.
bool Measure(CKorvaneStrings* strings, const wchar_t* text, f32 scale, f32 extra, SInkBox* box, f32* cx, f32* cy,
             SPluginInterface* video) {
    if (!strings->MeasureText(&box->minX, &box->minY, &box->maxX, &box->maxY, text, scale, 1.0f, extra, 0.0f, false))
        return false;
    *cx = *cy = 0.0f;
    if (video->GetCenteredOrigin) video->GetCenteredOrigin(cx, cy, box->maxX - box->minX, box->maxY - box->minY);
    return true;
}

void DrawTitleTexts(CKorvaneUIManager* ui, SPluginInterface* video, CKorvaneStrings* strings, f64 e) {
    const bool portrait = ui->portrait != 0;
    const u32 stage = ui->introStage;
    const f32 white[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    SInkBox box;
    f32 cx, cy;
    // The title drops in, then moves to its place above the centre while its edge pulses.
    const f32 titleScale = static_cast<f32>(4.0 * e);
    if (Measure(strings, L"Korvane", titleScale, 0.4f, &box, &cx, &cy, video)) {
        const f32 x0 = cx - box.minX, y0 = 80.0f;
        const f32 xf = static_cast<f32>(cx - box.minX + 90.0 * e);
        // The place the title ends at: 150 units above the centre, or 80 in portrait.
        const f32 yf = cy - box.minY - (portrait ? 80.0f : 150.0f);
        f32 x = x0, y = y0, edge = 1.0f;
        if (stage == 1) {
            // Falls from -100 to 80 in the first 1700 ms of the stage: y is -10 at 850 ms.
            y = static_cast<f32>(180.0 * std::min(ui->stageTime / 1700.0, 1.0) - 100.0);
        } else if (stage >= 5) {
            // introTotal restarts on entering stage 4, so the move runs from 1200 to 3200 ms after
            // that. Squaring t makes it start slowly: at 2200 ms the title is a quarter of the
            // way.
            const f64 t = std::min((ui->introTotal - 1200.0) / 2000.0, 1.0);
            if (t > 0.0) {
                x = static_cast<f32>(x0 + (xf - x0) * t * t);
                y = static_cast<f32>(80.0 + (yf - 80.0) * t * t);
            }
            // The sine starts at -1, so the edge begins at 1, its resting width, without a jump,
            // then swings between 1 and 2.
            if (ui->introTotal >= 400.0)
                edge = static_cast<f32>(std::sin((ui->introTotal - 400.0) * 0.0025 - 1.5707964) * 0.5 + 1.5);
        }
        static const f32 red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        if (video->SetFontStyle) video->SetFontStyle(0.4f, 0.75f, edge, 1.2f, nullptr, red);
        DrawText(video, strings, L"Korvane", x, y, titleScale, 0.4f, white);
        // Replaces the red edge style before the version line is drawn.
        Ui_SetFontStyle(video, nullptr);
    }
    // The version line rises from below.
    std::wstring version;
    Str_Utf8ToWString(version, g_buildVersionText);
    const std::wstring line = L"Version " + version;
    const f32 versionScale = portrait ? 0.75f : 1.0f;
    if (Measure(strings, line.c_str(), versionScale, 0.0f, &box, &cx, &cy, video)) {
        f32 y = 480.0f - (box.maxY - box.minY) - 20.0f;
        // Slides from 520, below the 480-unit view, to its resting place at the bottom in 1800 ms,
        // the length of stage 1.
        if (stage == 1) y = static_cast<f32>(520.0 + (y - 520.0) * std::min(ui->stageTime / 1800.0, 1.0));
        DrawText(video, strings, line.c_str(), cx - box.minX, y, versionScale, 0.0f, white);
    }
    // The press line on the title page.
    if (stage < kIntroStageTitle || ui->introTotal <= 7000.0) return;
    std::wstring press;
    if (g_settings.Input.TouchUI == 1) {
        press = strings->GetString(L"STR_TOUCHANY", true);
    } else {
        std::wstring binding;
        // Without a binding to name there is nothing to ask for, so the line is left out.
        if (!Input_DescribeSlotBindings(&binding, ui->inputRecord, 1, 2)) return;
        press = std::wstring(strings->GetString(L"STR_PRESS", true)) + L" " + binding;
    }
    const f32 a = static_cast<f32>(std::min((ui->introTotal - 7000.0) / 200.0, 1.0));
    f32 q = 1.0f;
    if (ui->introTotal >= 8000.0) {
        const f64 s = std::sin((ui->introTotal - 8000.0) * 0.0025 - 1.5707964);
        // Pulses between 0.75 and 1. At 8000 ms the sine is -1 and its square 1, so the pulse
        // joins the steady brightness without a step.
        q = static_cast<f32>(s * s * 0.25 + 0.75);
    }
    const f32 scale = portrait ? 1.0f : 1.5f;
    if (Measure(strings, press.c_str(), scale, 0.0f, &box, &cx, &cy, video)) {
        const f32 colour[4] = {1.0f, 1.0f, 1.0f, q * a};
        DrawText(video, strings, press.c_str(), cx - box.minX, cy - box.minY, scale, 0.0f, colour);
    }
}

// The canvas as a quad, the cube, the burst copies, the title texts and the fade.
void DrawIntroPicture(CKorvaneUIManager* ui, SPluginInterface* video, CKorvaneStrings* strings, f64 dt, f64 prog,
                      f64 e, f32 gx, f32 gy) {
    SIntroScene& scene = g_introScene;
    const u32 stage = ui->introStage;
    const f32 W = static_cast<f32>(640.0 * e), H = static_cast<f32>(480.0 * e);
    f32 ox = 0.0f, oy = 0.0f;
    if (video->GetCenteredOrigin) video->GetCenteredOrigin(&ox, &oy, W, H);
    // The canvas's alpha can hold pixel brightness for the burst copies; with blending on, the
    // dark parts of the base picture would turn see-through.
    if (video->SetBlendEnabled) video->SetBlendEnabled(false);
    // Time in steps of 1/60 s: a 33.3 ms frame counts as 2. With no elapsed time it counts as 1,
    // so the cube still turns.
    const f64 k = dt > 0.0 ? dt / 16.666666 : 1.0;
    SIntroCamera& cam = scene.camera;
    const bool cubeShown = stage >= 1 && stage <= 7;
    if (cubeShown) {
        const SCameraTarget& target = kCameraTargets[stage];
        const SIntroCamera& from = scene.cameraStart;
        // Share of the way from the pose saved at the stage's start; prog stops at the stage's
        // length, so a reachMs beyond that is not reached.
        const f32 d = static_cast<f32>(std::min(prog / target.reachMs, 1.0));
        if (!target.keepsPlace) {
            cam.x = from.x + (target.x - from.x) * d;
            cam.y = from.y + (target.y - from.y) * d;
            cam.z = from.z + (target.z - from.z) * d;
        }
        cam.roll = from.roll + (0.0f - from.roll) * d;
        cam.tilt = from.tilt + (target.tilt - from.tilt) * d;
    }
    static const f32 opaque[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (video->DrawQuad) video->DrawQuad(ui->introCanvasTexture, ox - gx, oy - gy, W + 2 * gx, H + 2 * gy, opaque, nullptr);
    // Runs even while the cube is hidden; in stages 3 to 5 it spins twice as fast.
    cam.spin += static_cast<f32>(k * (stage >= 3 && stage <= 5 ? -8.0 : -4.0));
    if (cubeShown) {
        Identity(scene.modelView);
        const SKorvVec3 t = {cam.x, cam.y, cam.z};
        Math_TranslateMat44(scene.modelView, &t);
        Math_RotateMat44(scene.modelView, cam.roll, 0.0f, 0.0f, 1.0f);
        Math_RotateMat44(scene.modelView, cam.tilt, 1.0f, 0.0f, 0.0f);
        Math_RotateMat44(scene.modelView, cam.spin, 0.0f, 1.0f, 0.0f);
        Intro_DrawCube(video, ui->portrait ? 0.75f : 1.0f);
    }
    if (video->SetBlendEnabled) video->SetBlendEnabled(true);
    if (stage >= 4 && stage <= 7) {
        // The burst fades over the first 1400 ms of introTotal. At 700 ms u is 0.5: the copies
        // have alpha 0.5 and grow by 8 units more per copy in landscape, down from 32 at the
        // start.
        const f64 u = 1.0 - std::min(ui->introTotal / 1400.0, 1.0);
        if (u > 0.0 && video->DrawQuad) {
            const f32 E = static_cast<f32>(e * 32.0 * u * u);
            const f32 sx = E + gx, sy = 0.75f * E + gy;
            const f32 colour[4] = {1.0f, 1.0f, 1.0f, static_cast<f32>(u)};
            for (u32 i = 1; i <= 8; ++i)
                video->DrawQuad(ui->introCanvasTexture, ox - i * sx, oy - i * sy, W + 2 * i * sx, H + 2 * i * sy,
                                colour, nullptr);
        }
    }
    if (stage >= 1 && strings) DrawTitleTexts(ui, video, strings, e);
    if (stage >= 10 && video->DrawQuad) {
        f32 uw = 0.0f, uh = 0.0f;
        if (video->GetUISize) video->GetUISize(&uw, &uh);
        const f32 black[4] = {0.0f, 0.0f, 0.0f, static_cast<f32>(stage == 10 ? std::min(prog / 200.0, 1.0) : 1.0)};
        video->DrawQuad(nullptr, 0.0f, 0.0f, uw, uh, black, nullptr);
    }
}

// Copies the picture's pixels into both canvases, a few a frame, each a little darker at random.
void RevealSteps(CKorvaneUIManager* ui) {
    // Walks the picture row by row with a cursor kept in ui, so each frame goes on where the last
    // one stopped.
    const std::vector<u8>& pic = ui->introRevealPicture;
    const u32 pw = PictureWidth(pic), ph = PictureHeight(pic);
    if (pw == 0 || ph == 0) return;
    const u32 steps = (ui->stateFlags & kUiState_IntroFast) ? 96 : 32;
    for (u32 i = 0; i < steps && !ui->revealDone; ++i) {
        const u32 x = ui->revealX, y = ui->revealY;
        // Pixels that would fall outside the canvas are passed over, but the cursor still moves
        // on, so the walk comes to its end.
        if (x + 90 < kIntroCanvasWidth && y + 140 < kIntroCanvasHeight && x < pw && y < ph) {
            const u8* p = &pic[sizeof(SKorvTexHeader) + (static_cast<size_t>(y) * pw + x) * 4];
            if (p[3] != 0) {
                // A random ceiling from 166 to 229. It stays under 230, where the fire stops
                // cooling pixels, and the copy in the base canvas keeps them from fading away.
                const u32 c = 229 - (Ui_Random() & 63);
                for (std::vector<u8>* canvas : {&ui->introCanvas, &ui->introCanvasBase}) {
                    u8* d = Pixel(*canvas, x + 90, y + 140);
                    for (u32 ch = 0; ch < 3; ++ch) d[ch] = static_cast<u8>(std::min<u32>(p[ch], c));
                }
            }
        }
        if (++ui->revealX >= pw) {
            ui->revealX = 0;
            if (++ui->revealY >= ph) ui->revealDone = 1;
        }
    }
}

// The samples are freed as soon as the call returns, so the mixer must play from its own copy. A
// sound already played is null and is skipped.
void PlayOnce(std::unique_ptr<s16[]>* sound, u32* bytes) {
    if (*sound) g_uiMixer.playWaveCopy(sound->get(), *bytes);
    sound->reset();
    *bytes = 0;
}

// Moves to the next stage and does that stage's entry work; the switch looks at the new number.
void AdvanceStage(CKorvaneUIManager* ui, f64 dur) {
    SIntroScene& scene = g_introScene;
    ui->introStage = std::min<u32>(ui->introStage + 1, kIntroStageEnd);
    // Time beyond the stage's length is carried over, so uneven frames do not stretch the
    // timeline: leaving the 600 ms stage at 615 ms starts the next at 15 ms. A stage without a
    // length hands nothing on.
    if (dur >= 0.0)
        ui->stageTime -= dur;
    else
        ui->stageTime = 0.0;
    switch (ui->introStage) {
    case 1:
        ui->themeFrameCount = ui->themeSoundStep = 0;
        ui->useIntroFire = 0;
        PlayOnce(&scene.introSoundA, &scene.introSoundABytes);
        break;
    case 4: {
        ui->themeFrameCount = ui->themeSoundStep = 0;
        ui->useIntroFire = 0;
        PlayOnce(&scene.introSoundB, &scene.introSoundBBytes);
        const std::vector<u8>& logo = ui->introLogo;
        // A logo larger than the canvas is cut at its right and bottom edges. Rows are still
        // stepped by its full width, or the picture would shear.
        const u32 lw = std::min<u32>(PictureWidth(logo), kIntroCanvasWidth);
        const u32 lh = std::min<u32>(PictureHeight(logo), kIntroCanvasHeight);
        const u32 left = (kIntroCanvasWidth - lw) / 2, top = (kIntroCanvasHeight - lh) / 2;
        for (u32 y = 0; y < lh; ++y)
            std::memcpy(Pixel(ui->introCanvas, left, top + y),
                        &logo[sizeof(SKorvTexHeader) + static_cast<size_t>(y) * PictureWidth(logo) * 4], lw * 4);
        // The base canvas is the floor the fire cannot go below, so the logo keeps standing while
        // flames cool around it.
        ui->introCanvasBase = ui->introCanvas;
        // Restarts the clock on which the burst, the fire, the title's move and the press line
        // depend.
        ui->introTotal = 0.0;
        break;
    }
    case kIntroStageTitle: {
        Log_Print(kLog_Info, "Intro: the title page.\n");
        const f32 u1 = (Ui_Random() & 0xFFFF) / 65535.0f;
        const f32 u2 = (Ui_Random() & 0xFFFF) / 65535.0f;
        // Random target around (128, 40), up to 20 units off on both axes: x from 108 to 148, y
        // from 20 to 60.
        ui->spriteTarget[0] = (u1 * 2.0f - 1.0f) * 20.0f + 128.0f;
        ui->spriteTarget[1] = (u2 * 2.0f - 1.0f) * 20.0f + 40.0f;
        ui->spriteTarget[2] = 0.0f;
        ui->spritePos[0] = ui->dateTheme == kDateTheme_Dec25to26 ? 328.0f : 320.0f;
        ui->spritePos[1] = 20.0f;
        ui->spritePos[2] = 0.0f;
        break;
    }
    default:
        break;
    }
    // The next stage eases from wherever the camera is now; without this it would jump back to an
    // older pose.
    scene.cameraStart = scene.camera;
}

}  // namespace

// Runs one intro frame: works on the canvases, uploads and draws the result, then moves the clocks
// and the stage on. The canvas passes must precede the upload to show in the same frame.
void Intro_Draw(CKorvaneUIManager* ui, SPluginInterface* video, CKorvaneStrings* strings, f64 dt) {
    const u32 stage = std::min<u32>(ui->introStage, kIntroStageEnd);
    const f64 dur = stage < kIntroStageEnd ? kStageMs[stage] : 0.0;
    // For the stage without a length this is 0, which is above its -1, so the test for advancing
    // below then depends on input alone.
    const f64 prog = std::min(ui->stageTime, std::max(dur, 0.0));
    if (!ui->themeLoaded) Intro_LoadTheme(ui);
    const bool portrait = ui->portrait != 0;
    const f64 e = portrait ? 0.5 : 1.0;

    f32 gx = 0.0f, gy = 0.0f;
    if (stage >= 4) {
        const f64 g = std::min((ui->introTotal - 1200.0) / 2000.0, 1.0);
        if (g > 0.0) {
            // From 1200 to 3200 ms the canvas grows by up to 256 x 192 units on each side, or 96 x
            // 72 in portrait.
            gx = static_cast<f32>(e * (portrait ? 0.75 : 1.0) * 256.0 * g);
            gy = 0.75f * gx;
        }
    }
    const bool burst = stage >= 4 && stage <= 7;
    if (stage >= 6) {
        // Works on the base canvas, not the shown one: the brighter values reach the picture
        // through the fire, which raises pixels to the base.
        if (ui->introTotal <= 2500.0) Intro_Sparkle(ui->introCanvasBase.data(), (ui->stateFlags & kUiState_IntroFast) != 0);
        if (ui->introTotal >= 600.0) {
            if (ui->useIntroFire)
                Intro_Fire(ui->introCanvas.data(), ui->introCanvasBase.data());
            else
                Intro_Fire2(ui->introCanvas.data(), ui->introCanvasBase.data());
        }
    }
    // Alpha becomes the brightest channel, so black areas of the burst copies add nothing and just
    // the lit parts streak outward.
    if (burst)
        for (size_t i = 0; i < ui->introCanvas.size(); i += 4) {
            u8* p = &ui->introCanvas[i];
            p[3] = std::max({p[0], p[1], p[2]});
        }
    if (stage >= kIntroStageTitle && !portrait && ui->stageTime >= 10000.0) Intro_AnimateTheme(ui, dt);

    if (video && video->CreateTexture)
        video->CreateTexture(&ui->introCanvasTexture, ui->introCanvas.data(), kGfxTexFmt_RGBA8, kIntroCanvasWidth,
                             kIntroCanvasHeight, 1, 2 | kGfxTexFlag_Point);
    if (video && ui->introCanvasTexture) DrawIntroPicture(ui, video, strings, dt, prog, e, gx, gy);
    // The intro clock runs whether or not the picture could be shown: the fire and the title page's
    // timings hang on it.
    ui->introTotal += dt;

    // Comes after the upload, so the pixels revealed here are seen from the next frame on.
    if (stage >= 8 && !ui->revealDone) RevealSteps(ui);
    // At most one stage is passed per call; what remains of a long frame stays in stageTime for
    // the next.
    if (prog >= dur && (dur >= 0.0 || ui->heldInput != 0)) AdvanceStage(ui, dur);
    ui->stageTime += dt;

    if (ui->introStage >= kIntroStageEnd) {
        ui->stateFlags &= ~(kUiState_Intro | kUiState_IntroFast);
        // The latch makes UpdateInput treat what is held now as already held, so the key that
        // ended the intro is not also a fresh press in the menu.
        ui->stateFlags |= kUiState_NoIntro | kUiState_InputLatch;
        Input_ClearTouchPoints(&g_touch);
        Intro_FreeTheme(ui);
        ui->menuTime = 0.0;
        ui->stageTime = 0.0;
    }
}
