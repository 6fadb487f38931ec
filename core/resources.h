#pragma once
#include "core/host_only.h"
// Resources carried inside the program as zlib streams: pictures (texture containers), sounds
// (WAV images), the menu definition, the game-controller mapping text, the About text and the
// hidden music. Each blob is reached through an accessor; the loaders below turn a blob into a
// buffer, a 48,000 Hz 16-bit sound, a text or a texture.
#include "core/media_neighbours.h"
#include "core/types.h"

// Answers the stored bytes of one blob and their sizes. The stored bytes are a zlib stream of the
// resource; scrambled blobs are that stream XORed byte by byte with the program's 16-bit key
// (key byte i & 1, low byte first).
typedef const void* (*FnResBlob)(u32* unpackedBytes, u32* storedBytes);

// The 16-bit scrambling key of the scrambled blobs.
constexpr u16 kRes_ScrambleKey = 0x6B2D;

// Holders own the buffers the loaders allocate (new[]) and release them with delete[].
struct SResTextHolder {
    u8* data = nullptr;
    SResTextHolder() = default;
    ~SResTextHolder() { delete[] data; }
    SResTextHolder(const SResTextHolder&) = delete;
    SResTextHolder& operator=(const SResTextHolder&) = delete;
};
struct SResSoundHolder {
    s16* samples = nullptr;  // mono, 48,000 Hz
    SResSoundHolder() = default;
    ~SResSoundHolder() { delete[] samples; }
    SResSoundHolder(const SResSoundHolder&) = delete;
    SResSoundHolder& operator=(const SResSoundHolder&) = delete;
};

// Frees *buffer and replaces it with the inflated blob (its unpacked size). True when the
// inflation succeeded and produced the whole unpacked size; on failure *buffer is null.
bool Res_Inflate(u8** buffer, FnResBlob blob);
// Replaces the holder's buffer with the unscrambled, inflated text followed by two zero bytes
// and answers its length. 0 (holder untouched) when the blob does not inflate completely.
u32 Res_LoadScrambledText(SResTextHolder* holder, FnResBlob blob);
// Parses a canonical 44-byte-header mono WAV image of 8- or 16-bit PCM into 16-bit samples at
// 48,000 Hz (resampled when needed). False, holder untouched, for an image it rejects.
bool Res_ParseWav(SResSoundHolder* holder, u32* outBytes, const void* wavImage, u32 imageBytes);
// Inflates the blob and parses it with Res_ParseWav.
bool Res_LoadWav(SResSoundHolder* holder, u32* outBytes, FnResBlob blob);

// The controller pictures, created on first use (large with default sampling, small clamped to
// the edge) and cached; null while no video device exists or when creation fails.
SGfxTexture* Res_GetPadTextureLarge();
SGfxTexture* Res_GetPadTextureSmall();
// Releases both cached controller pictures through the video plug-in (while its device exists)
// and clears the caches; the shell calls it when it tears the video plug-in down.
void Res_ReleasePadTextures();

// The embedded blobs.
const void* Res_GetUiTexture128(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiTexture128x32(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiThemeTexture0(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiThemeTexture1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiThemeTexture2a(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiThemeTexture2b(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_2(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_3(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_4(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_5(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_6(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound0_7(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_2(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_3(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_4(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_5(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_6(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound1_7(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound2_1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound2_2(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound2_3(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound2_4(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetUiSound2_5(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroJingle(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroSound1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroSound2(u32* unpackedBytes, u32* storedBytes);
// The intro's own sounds (WAV images of exactly 216,482 and 60,844 bytes) and its cube texture (a container
// of exactly 21,876 bytes), which the intro inflates itself.
const void* Res_GetIntroSoundA(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroSoundB(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroCubeTexture(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroTexture1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroTexture2(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroTexture3(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroTexture4(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetIntroTexture5(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetCursorTexture(u32* unpackedBytes, u32* storedBytes);
// The touch screen's tiled backdrop: an RGBA8 container of 128 x 128 with 8 levels (87,412 bytes).
const void* Res_GetBackdropPattern(u32* unpackedBytes, u32* storedBytes);
// The text layout's inline controller icons: an RGBA8 container of 1024 x 1024 with 11 levels, 26 icons in
// the cells of an 8 x 8 grid.
const void* Res_GetFontIcons(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture1(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture2(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture3(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture4(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture5(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetTouchTexture6(u32* unpackedBytes, u32* storedBytes);
// The pad wheel's selected-key highlight (128 x 128, 8 levels) and stick dot (64 x 64, 7 levels), RGBA8.
const void* Res_GetPadWheelSliver(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetPadWheelDot(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetMenuDefinition(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetControllerDb(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetAboutText0(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetHiddenTrack1(u32* unpackedBytes, u32* storedBytes);  // music of track 1 (MIDI)
const void* Res_GetHiddenTrack2(u32* unpackedBytes, u32* storedBytes);  // lyrics of track 1 (UTF-16)
const void* Res_GetHiddenTrack3(u32* unpackedBytes, u32* storedBytes);  // music of track 2 (MIDI)
// The controller pictures behind Res_GetPadTextureLarge / Small: BC3 containers of
// 1024 x 1024 (11 levels) and 512 x 512 (10 levels).
const void* Res_GetPadPictureLarge(u32* unpackedBytes, u32* storedBytes);
const void* Res_GetPadPictureSmall(u32* unpackedBytes, u32* storedBytes);
