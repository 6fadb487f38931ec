#pragma once
#include "core/host_only.h"
// The intro and title screen: the 3-D scene (a textured cube behind a fixed perspective camera), the two
// canvases the fire burns in, the date themes with their pictures, sounds and title-page animations, and the
// seams through which the UI reaches the host mixer and the embedded blobs (tests swap both).
#include <memory>
#include <vector>

#include "core/resources.h"
#include "core/types.h"
#include "ui/ui_mesh.h"

class CKorvaneAudioSource;
class CKorvaneStrings;
class CKorvaneUIManager;
struct SPluginInterface;
struct SGfxTexture;

// The date themes the shell picks from the UTC date at start-up.
enum : u32 {
    kDateTheme_None = 0,
    kDateTheme_Mar20 = 1,
    kDateTheme_Easter = 2,
    kDateTheme_Jun19 = 3,
    kDateTheme_Dec4 = 4,
    kDateTheme_Jul4 = 5,
    kDateTheme_Dec17to24 = 6,
    kDateTheme_Dec25to26 = 7,
};

enum : u32 {
    kIntroCanvasWidth = 320,
    kIntroCanvasHeight = 240,
    kIntroCanvasBytes = kIntroCanvasWidth * kIntroCanvasHeight * 4,
    kIntroStageTitle = 9,   // the title page: waits for input
    kIntroStageEnd = 11,
    kIntroSparks = 64,
    kThemePictureSlots = 3,
    kThemeSoundSlots = 8,
    // Exact inflated sizes of the intro's own blobs.
    kIntroSoundABytes = 216482,
    kIntroSoundBBytes = 60844,
    kIntroCubeTextureBytes = 21876,
    kThemeLateCopyBytes = 27332,  // a 64 x 80 RGBA8 container with its header
};

struct SIntroCamera {
    f32 x, y, z;
    f32 roll, spin, tilt;  // degrees about z, y and x
};

struct SIntroScene {
    STouchMesh mesh;
    f32 facePlanes[6][4] = {};
    f32 modelView[16] = {};   // row vectors multiplied from the left, translation in the last row
    f32 projection[16] = {};
    SIntroCamera camera = {};
    SIntroCamera cameraStart = {};
    std::unique_ptr<s16[]> introSoundA;  // mono 48 kHz, or null
    u32 introSoundABytes = 0;
    std::unique_ptr<s16[]> introSoundB;
    u32 introSoundBBytes = 0;
};

// One spark of the date themes.
struct SIntroSpark {
    f32 position[3];
    f32 velocity[3];  // units per second
    f64 startMs;
    u8 inUse;
};

extern SIntroScene g_introScene;

void Intro_InitScene(SIntroScene* scene);
// Moves the arrays and sounds of source into destination (source left empty); a scene moved onto itself stays.
void Intro_MoveScene(SIntroScene* destination, SIntroScene* source);
// A fresh global scene: cube mesh, face planes, projection, camera start and the two intro sounds.
void Intro_BuildScene();
// Projects, shades and draws the cube with the scene's model-view matrix; scale shrinks it in portrait.
void Intro_DrawCube(SPluginInterface* video, f32 scale);
// The shell gives the cube texture back when it tears the video plug-in down.
void Intro_ReleaseCubeTexture();

// One intro frame (dt already tripled in fast mode).
void Intro_Draw(CKorvaneUIManager* ui, SPluginInterface* video, CKorvaneStrings* strings, f64 dt);
void Intro_Fire(u8* canvas, const u8* base);
void Intro_Fire2(u8* canvas, const u8* base);
void Intro_Sparkle(u8* base, bool fast);
// The date theme's pictures and sounds (once per intro, whether or not everything decoded).
void Intro_LoadTheme(CKorvaneUIManager* ui);
void Intro_LoadThemeDecember(CKorvaneUIManager* ui, bool late);
void Intro_LoadThemeMar20(CKorvaneUIManager* ui);
// Frees the theme's pictures and sounds.
void Intro_FreeTheme(CKorvaneUIManager* ui);

// Date-theme animations (ui_intro_themes.cpp).
void Intro_BlitSprite(CKorvaneUIManager* ui, s32 x, s32 y, s32 brightness, const std::vector<u8>& picture, f32 alpha);
u32 Intro_SpawnSpark(CKorvaneUIManager* ui, bool single);
u32 Intro_SpawnSparkAt(CKorvaneUIManager* ui, const f32 position[3]);
f32 Intro_MoveBySound(f32 upper[2], f32 lower[2], const s16* samples, u32 bytes, f64 dt, f64 t);
void Intro_AnimateDecember(CKorvaneUIManager* ui, bool late, f64 dt, bool singleSparks);
void Intro_AnimateJul4(CKorvaneUIManager* ui, f64 dt);
void Intro_AnimateMar20(CKorvaneUIManager* ui, f64 dt);
void Intro_AnimateEaster(CKorvaneUIManager* ui, f64 dt);
void Intro_AnimateJun19(CKorvaneUIManager* ui, f64 dt);
void Intro_AnimateDec4(CKorvaneUIManager* ui, f64 dt);
// Runs the animation of the UI manager's date theme (title page, landscape).
void Intro_AnimateTheme(CKorvaneUIManager* ui, f64 dt);

// What the UI plays through the host mixer; tests install a recording mixer.
struct SUiMixer {
    u64 (*playWaveCopy)(const void* pcm, u64 bytes);
    u64 (*playMidi)(std::shared_ptr<const std::vector<u8>> data, u32 size);
    void (*stopSound)(u64 id);
    bool (*isSoundFinished)(u64 id);
    bool (*withSource)(u64 id, void (*fn)(CKorvaneAudioSource* source, void* user), void* user);
};
extern SUiMixer g_uiMixer;
SUiMixer Ui_HostMixer();

// The embedded blobs the intro and the hidden tracks read; tests swap entries for damaged ones.
struct SIntroBlobs {
    FnResBlob logo, reveal, soundA, soundB, cube;
    FnResBlob december[2];          // early, late
    FnResBlob decemberSounds[2][7];  // in slot order
    FnResBlob mar20Pictures[2];      // slots 0, 1
    FnResBlob mar20Sounds[5];
    FnResBlob introTextures[5];      // Res_GetIntroTexture1 .. 5
    FnResBlob introSound1, introSound2, jingle;
    FnResBlob hiddenMusic1, hiddenLyrics1, hiddenMusic2;
};
extern SIntroBlobs g_introBlobs;
SIntroBlobs Intro_EmbeddedBlobs();

// A picture blob inflated whole into an RGBA8 texture container; empty (logged) otherwise.
std::vector<u8> Intro_LoadPicture(FnResBlob blob, const char* what);
// Inflates a blob into exactly `bytes` bytes; empty (and a log line naming what) otherwise.
std::vector<u8> Intro_InflateExact(FnResBlob blob, u32 bytes, const char* what);
