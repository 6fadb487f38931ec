// The backdrop behind the emulated screen, the menu screen (the running picture captured when the menu
// opens, turned into a darkened grey, crossfaded and left to smoulder while the menu stays open) and the UI's
// textures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/paths.h"
#include "core/file.h"
#include "core/media_neighbours.h"
#include "core/png.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "core/texture.h"
#include "ui/ui_manager.h"

// State of Ui_Random and also its last result; UploadMenuScreen draws from it for the smoulder
// effect.
u32 g_uiRandomSeed = 0;

// Linear congruential step cut to 31 bits. The state is returned as it stands, so seed 0 gives
// 12345 first and the same seed repeats the same series.
u32 Ui_Random() {
    g_uiRandomSeed = (g_uiRandomSeed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return g_uiRandomSeed;
}

namespace {

bool TexturesAvailable() {
    const SMediaVideoSlots* slots = Media_GetVideoSlots();
    return g_videoDeviceReady && slots && slots->CreateTexture;
}

// The pointer is cleared even when no release slot exists, so a second call on it does nothing and
// the lazy loaders see null and load again.
void Release(SGfxTexture** texture) {
    const SMediaVideoSlots* slots = Media_GetVideoSlots();
    if (*texture && slots && slots->ReleaseTexture) slots->ReleaseTexture(*texture);
    *texture = nullptr;
}

// A PNG file (or an entry of a mounted archive) as an RGBA8 texture; null when it cannot be read.
SGfxTexture* LoadPngTexture(const wchar_t* path, u32* width, u32* height, u32 flags) {
    if (!TexturesAvailable()) return nullptr;
    const u64 size = File_GetSize(path);
    // Png_CreateTexture takes the size as s32, so anything above 0x7FFFFFFF is refused before the
    // buffer is allocated.
    if (size == 0 || size > 0x7FFFFFFF) return nullptr;
    std::vector<u8> bytes(size);
    // A short read counts as failure, so the decoder is not handed a half-filled buffer.
    if (File_ReadAll(bytes.data(), size, path) != size) return nullptr;
    SGfxTexture* texture = nullptr;
    if (!Png_CreateTexture(&texture, width, height, bytes.data(), static_cast<s32>(size), flags)) return nullptr;
    return texture;
}

// A file beside the program, path separators as Windows writes them.
std::wstring ExePath(const wchar_t* name) {
    wchar_t path[kKorvPathMax];
    // wcsncat appends at the terminator, so the buffer must start as an empty string; the count of
    // kKorvPathMax - 1 leaves room for the new terminator.
    path[0] = 0;
    std::wcsncat(path, File_GetExeDir(), kKorvPathMax - 1);
    // Failure yields an empty string, which Ui_LoadProgramTexture checks before loading.
    if (!File_AppendPath(path, name)) return std::wstring();
    File_ToBackslashes(path);
    return path;
}

// sRGB byte to linear light.
struct SLinearTable {
    f32 value[256];
    SLinearTable() {
        for (u32 i = 0; i < 256; ++i) {
            // Bytes 0 to 10 fall on the straight part (10 / 255 = 0.0392, giving 0.0030); from 11
            // up the power curve applies.
            const f64 x = i / 255.0;
            value[i] = static_cast<f32>(x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
        }
    }
};

// Weight of the second picture, 0 to 255, for a time within the menu fade: half the fade gives
// 127.5, cut to 127. Times outside the fade are clamped.
u32 CrossfadeWeight(f64 ms) { return static_cast<u32>(std::clamp(ms / kUiMenuFadeMs * 255.0, 0.0, 255.0)); }

// out = (a x (255 - e) + b x e) >> 8 for every colour byte; alpha opaque.
void Crossfade(u32* out, const u32* a, const u32* b, size_t pixels, u32 e) {
    const u8* pa = reinterpret_cast<const u8*>(a);
    const u8* pb = reinterpret_cast<const u8*>(b);
    u8* po = reinterpret_cast<u8*>(out);
    // The weights add up to 255 but the shift divides by 256, so where both pictures hold the same
    // non-zero byte the result is one lower: 255 gives 254.
    for (size_t i = 0; i < pixels * 4; i += 4) {
        for (u32 c = 0; c < 3; ++c) po[i + c] = static_cast<u8>((pa[i + c] * (255 - e) + pb[i + c] * e) >> 8);
        po[i + 3] = 255;
    }
}

}  // namespace

void CKorvaneUIManager::DrawBackground(SPluginInterface* vid) {
    if (!vid || (stateFlags & kUiState_Intro) || !vid->DrawQuad) return;
    // The game's own picture wins over the common one; with neither, DrawPattern takes over.
    SGfxTexture* texture = gameBackdrop ? gameBackdrop : commonBackdrop;
    if (!texture) {
        DrawPattern(vid);
        return;
    }
    // Brightness follows the menu: opening lowers it from 1 to 0.5 and closing raises it back,
    // with 0.75 at mid-fade either way. Closing is tested first so that the rise takes precedence
    // over the dimming.
    f32 c = 1.0f;
    if (stateFlags & kUiState_Closing)
        c = 0.5f + 0.5f * static_cast<f32>(std::min(closeTime / kUiMenuFadeMs, 1.0));
    else if (MenuShown())
        c = 1.0f - 0.5f * static_cast<f32>(std::min(menuTime / kUiMenuFadeMs, 1.0));
    f32 w = 0.0f, h = 0.0f;
    if (vid->GetUISize) vid->GetUISize(&w, &h);
    const f32 colour[4] = {c, c, c, 1.0f};
    vid->DrawQuad(texture, 0.0f, 0.0f, w, h, colour, nullptr);
}

// Touch mode without a backdrop picture: the built-in tile, repeated three times across the UI each way, in the
// gamma of "DefaultBgGammaCurve" (made again when that setting changes).
void CKorvaneUIManager::DrawPattern(SPluginInterface* vid) {
    if (g_settings.Input.TouchUI != 1 || g_settings.Input.TouchOverlay != 1 || !vid->DrawMesh) return;
    const f32 gamma = g_settings.Input.DefaultBgGammaCurve;
    // The gamma is baked into the texture's pixels, so a changed setting means dropping the
    // texture and building it again below.
    if (patternTexture && patternGamma != gamma) {
        Release(&patternTexture);
        patternWidth = patternHeight = 0;
        patternGamma = 0.0f;
    }
    if (!patternTexture && TexturesAvailable()) {
        u8* buffer = nullptr;
        u32 unpacked = 0;
        // Asks for the unpacked size alone. It must match the expected container size before the
        // inflated buffer is read as a header.
        Res_GetBackdropPattern(&unpacked, nullptr);
        if (unpacked == kUiPatternContainerBytes && Res_Inflate(&buffer, Res_GetBackdropPattern)) {
            SKorvTexHeader* header = reinterpret_cast<SKorvTexHeader*>(buffer);
            if (Tex_IsValidContainer(header, unpacked)) {
                // A gamma of 0 or within 0.001 of 1 leaves the pixels as stored. Other formats are
                // skipped because the gamma pass works on four-byte pixels.
                if (gamma != 0.0f && std::fabs(gamma - 1.0f) > 0.001f && header->format == kTexFmt_RGBA8)
                    Ui_ApplyPatternGamma(buffer + sizeof(SKorvTexHeader), header->dataBytes, gamma);
                if (Res_CreateTexture(&patternTexture, header, kGfxTexFlag_Repeat)) {
                    patternWidth = header->width;
                    patternHeight = header->height;
                    patternGamma = gamma;
                }
            }
        }
        delete[] buffer;
    }
    // Besides a failed load, this keeps the divisions by the pattern size below from dividing by
    // zero.
    if (!patternTexture || !patternWidth || !patternHeight) return;
    f32 w = 0.0f, h = 0.0f, sx = 1.0f, sy = 1.0f;
    if (vid->GetUISize) vid->GetUISize(&w, &h);
    if (vid->GetUIScale) vid->GetUIScale(&sx, &sy);
    // Mesh corners are in whole pixels, the UI size times the UI scale rounded to nearest, while
    // the texture coordinates below use the unscaled UI size.
    const f32 px = std::floor(w * sx + 0.5f), py = std::floor(h * sy + 0.5f);
    // A UI 1280 units wide and a tile 256 wide give u = 15, so one tile spans a third of its own
    // width in UI units. Coordinates above 1 rely on the repeat flag set at creation.
    const f32 u = 3.0f * w / static_cast<f32>(patternWidth), v = 3.0f * h / static_cast<f32>(patternHeight);
    const f32 positions[12] = {0.0f, 0.0f, 0.0f, px, 0.0f, 0.0f, px, py, 0.0f, 0.0f, py, 0.0f};
    const f32 uvs[8] = {0.0f, 0.0f, u, 0.0f, u, v, 0.0f, v};
    // Four floats per corner, all 1, so the tile keeps its own colours; DrawMesh takes them
    // through a u32 pointer.
    f32 colours[16];
    std::fill(colours, colours + 16, 1.0f);
    static const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    if (vid->SetShaderMode) vid->SetShaderMode(2);
    vid->DrawMesh(patternTexture, 2, indices, 4, positions, uvs, reinterpret_cast<const u32*>(colours));
    if (vid->SetShaderMode) vid->SetShaderMode(0);
}

// Builds a 256-entry table once, then maps the three colour bytes of each pixel in place; alpha
// stays. With gamma 2, byte 128 becomes 64. Trailing bytes short of a whole pixel are left alone.
void Ui_ApplyPatternGamma(u8* rgba, size_t bytes, f32 gamma) {
    u8 table[256];
    for (u32 i = 0; i < 256; ++i)
        table[i] = static_cast<u8>(std::clamp(255.0 * std::pow(i / 255.0, static_cast<f64>(gamma)) + 0.5, 0.0, 255.0));
    for (size_t i = 0; i + 3 < bytes; i += 4)
        for (u32 c = 0; c < 3; ++c) rgba[i + c] = table[rgba[i + c]];
}

void CKorvaneUIManager::CaptureMenuScreen(const SRunnerFrame* frame) {
    // Dropping the flag while no menu shows is what lets the next opening take a new picture.
    if (!MenuShown()) {
        stateFlags &= ~kUiState_ScreenCaptured;
        return;
    }
    // One capture per opening: once the flag is set, later frames are ignored. Until a usable
    // frame arrives, the attempt is repeated on the next call.
    if ((stateFlags & kUiState_ScreenCaptured) || !frame || !frame->pixels || !frame->width || !frame->height) return;
    // Clearing on a size change makes the block below resize all three buffers together;
    // UploadMenuScreen indexes them with the same width and height.
    if (frame->width != captureWidth || frame->height != captureHeight) captured.clear();
    captureWidth = frame->width;
    captureHeight = frame->height;
    captureTag = frame->interlaced;
    const size_t pixels = static_cast<size_t>(captureWidth) * captureHeight;
    if (captured.empty()) {
        captured.assign(pixels, 0);
        grey.assign(pixels, 0);
        blend.assign(pixels, 0);
    }
    // Copies rows as one block, so the frame must hold width x height four-byte pixels without
    // padding between rows.
    std::memcpy(captured.data(), frame->pixels, pixels * 4);

    static const SLinearTable linear;
    // The software renderer shows the picture brighter: its capture is darkened three times as much.
    const f32 e = video && video->GetGraphicsApi && video->GetGraphicsApi() == kGfxApi_Software ? 0.33f : 1.0f;
    const u32 h = captureHeight;
    const u8* src = reinterpret_cast<const u8*>(captured.data());
    u8* dst = reinterpret_cast<u8*>(grey.data());
    for (u32 row = 0; row < h; ++row) {
        // The top and bottom 8 rows fade to black.
        f32 rowFactor = 1.0f;
        // Row 0 gets 0 and row 4 gets 0.5; at the bottom, row h - 8 gets 7/8 and the last row 0.
        // The min keeps the unsigned subtraction from wrapping on pictures under 8 rows.
        if (row < 8)
            rowFactor = row / 8.0f;
        else if (row >= h - std::min<u32>(8, h))
            rowFactor = static_cast<f32>(h - 1 - row) / 8.0f;
        const f32 weight = e * rowFactor * 0.75f;
        for (u32 x = 0; x < captureWidth; ++x) {
            const size_t i = (static_cast<size_t>(row) * captureWidth + x) * 4;
            // Luminance from linear light, then CIE lightness scaled to 0..1 and squared. White
            // away from the edges gives 0.75 x 255 + 0.5, cut to 191, or 63 with the software
            // renderer's factor.
            const f32 Y = 0.2126f * linear.value[src[i]] + 0.7152f * linear.value[src[i + 1]] +
                          0.0722f * linear.value[src[i + 2]];
            f32 L = Y > 0.008856452f ? 116.0f * std::cbrt(Y) - 16.0f : 903.2963f * Y;
            L /= 100.0f;
            const u8 g = static_cast<u8>(std::min(L * L * weight * 255.0f + 0.5f, 255.0f));
            dst[i] = dst[i + 1] = dst[i + 2] = g;
            dst[i + 3] = 255;
        }
    }
    // Makes UploadMenuScreen take a new glow reference from this grey picture instead of keeping
    // the previous one.
    stateFlags &= ~kUiState_ScreenFxReady;
    stateFlags |= kUiState_ScreenCaptured;
}

bool CKorvaneUIManager::ShowsCapturedScreen() const {
    return MenuShown() && (stateFlags & kUiState_ScreenCaptured) && !captured.empty();
}

// Works on the buffers CaptureMenuScreen filled. Closing and opening blend into a separate buffer
// and leave both sources intact; the fully open state changes the grey picture itself, so a later
// closing fade starts from its smouldered form.
void CKorvaneUIManager::UploadMenuScreen(SPluginInterface* vid) {
    if (!vid || !vid->UploadScreen || captured.empty()) return;
    const u32 w = captureWidth, h = captureHeight;
    const size_t pixels = static_cast<size_t>(w) * h;
    const u32 flags = g_settings.Video.ScreenFilter == 0 ? 8u : 0u;
    // With no software loaded the picture is blanked and sent once more. Clearing the flag then
    // makes ShowsCapturedScreen false and allows a new capture.
    if (!runner || !runner->View().softwareLoaded) {
        std::fill(captured.begin(), captured.end(), 0u);
        vid->UploadScreen(captured.data(), w, h, captureTag, flags);
        stateFlags &= ~kUiState_ScreenCaptured;
        return;
    }
    if (stateFlags & kUiState_Closing) {
        Crossfade(blend.data(), grey.data(), captured.data(), pixels, CrossfadeWeight(closeTime));
        vid->UploadScreen(blend.data(), w, h, captureTag, flags);
        return;
    }
    if (menuTime < kUiMenuFadeMs) {
        Crossfade(blend.data(), captured.data(), grey.data(), pixels, CrossfadeWeight(menuTime));
        vid->UploadScreen(blend.data(), w, h, captureTag, flags);
        return;
    }
    // Fully open: the grey picture smoulders, pixels drifting up and dimming, some glowing back up to the
    // captured reference.
    u8* g = reinterpret_cast<u8*>(grey.data());
    // The blend buffer is free once the opening fade is over, so it now holds an untouched copy of
    // the grey picture as the glow's upper reference.
    if (!(stateFlags & kUiState_ScreenFxReady)) {
        blend = grey;
        stateFlags |= kUiState_ScreenFxReady;
    }
    const u8* ref = reinterpret_cast<const u8*>(blend.data());
    // Writes the three colour bytes and leaves alpha at the 255 set during capture.
    auto set = [g](size_t pixel, u8 v) { g[pixel * 4] = g[pixel * 4 + 1] = g[pixel * 4 + 2] = v; };
    // Rows start at 1 because each step writes to the row above.
    for (u32 x = 0; x < w; ++x)
        for (u32 y = 1; y < h; ++y) {
            // Lets 26 of 256 values through, so about a tenth of the pixels move per call.
            if (((Ui_Random() >> 16) & 0xFF) < 230) continue;
            const u8 c = g[(static_cast<size_t>(y) * w + x) * 4];
            if (c == 0) {
                set(static_cast<size_t>(y - 1) * w + x, 0);
                continue;
            }
            // k from 0 to 4 shifts the target column by +2 to -2, clamped to the row. For k of 2
            // or more the value also drops by one, which cannot wrap because zero was handled
            // above.
            const u32 k = Ui_Random() % 5;
            const s32 tx = std::clamp(static_cast<s32>(x) - static_cast<s32>(k) + 2, 0, static_cast<s32>(w) - 1);
            set(static_cast<size_t>(y - 1) * w + static_cast<u32>(tx), k >= 2 ? static_cast<u8>(c - 1) : c);
        }
    // About 13% of the pixels (33 of 256 values) are raised to their reference; the max means none
    // is lowered here. Without this the picture would keep fading towards black.
    for (size_t i = 0; i < pixels; ++i)
        if ((Ui_Random() & 0xFF) <= 32) set(i, std::max(g[i * 4], ref[i * 4]));
    vid->UploadScreen(grey.data(), w, h, captureTag, flags);
}

std::wstring Ui_ProgramFilePath(const wchar_t* name) { return ExePath(name); }

SGfxTexture* Ui_LoadProgramTexture(const wchar_t* name) {
    const std::wstring path = ExePath(name);
    return path.empty() ? nullptr : LoadPngTexture(path.c_str(), nullptr, nullptr, 0);
}

void Ui_ReleaseTexture(SGfxTexture** texture) { Release(texture); }

// Unloads the previous game's images first, so a null or empty path just clears them. A path is
// remembered only when its image loaded, which lets LoadTextures bring it back later.
void CKorvaneUIManager::LoadGameImages(const wchar_t* path) {
    Release(&gameBackdrop);
    Release(&gamePadOverlay);
    gameBackdropPath.clear();
    gamePadOverlayPath.clear();
    if (!path || !*path) return;
    std::wstring base;
    App_GetPathWithoutExtension(&base, path);
    const std::wstring bg = base + L"_bg.png", padol = base + L"_padol.png";
    if (File_Exists(bg.c_str()) && (gameBackdrop = LoadPngTexture(bg.c_str(), nullptr, nullptr, 0)))
        gameBackdropPath = bg;
    if (File_Exists(padol.c_str()) && (gamePadOverlay = LoadPngTexture(padol.c_str(), nullptr, nullptr, 0)))
        gamePadOverlayPath = padol;
}

// Overwrites the pointers without releasing them, so ReleaseTextures must come before a repeated
// call. The pattern and cursor are not loaded here; they are made on first use.
void CKorvaneUIManager::LoadTextures() {
    commonBackdrop = LoadPngTexture(ExePath(L"bg_common.png").c_str(), nullptr, nullptr, 0);
    padWheelTexture = LoadPngTexture(ExePath(L"pad_wheel.png").c_str(), nullptr, nullptr, 0);
    if (!gameBackdropPath.empty()) gameBackdrop = LoadPngTexture(gameBackdropPath.c_str(), nullptr, nullptr, 0);
    if (!gamePadOverlayPath.empty())
        gamePadOverlay = LoadPngTexture(gamePadOverlayPath.c_str(), nullptr, nullptr, 0);
}

// Keeps gameBackdropPath and gamePadOverlayPath, from which LoadTextures restores the game's
// images. Sizes and gamma are reset with their textures so that none describes a texture that is
// gone.
void CKorvaneUIManager::ReleaseTextures() {
    Release(&commonBackdrop);
    Release(&padWheelTexture);
    Release(&gameBackdrop);
    Release(&gamePadOverlay);
    Release(&patternTexture);
    patternWidth = patternHeight = 0;
    patternGamma = 0.0f;
    ReleaseTouchImages();
    Release(&cursorTexture);
    cursorWidth = cursorHeight = cursorHotX = cursorHotY = 0;
    Release(&introCanvasTexture);
    ReleaseTitleTexture();
}

void CKorvaneUIManager::ReleaseTitleTexture() {
    Release(&titleTexture);
    titleTextureWidth = titleTextureHeight = 0;
}

// Loads on first use and keeps the result. A cursor.png beside the program comes first, with its
// hot spot at the centre; the built-in cursor is the fallback, with its hot spot at the top left.
// Any output pointer may be null.
SGfxTexture* CKorvaneUIManager::GetCursorTexture(s32* hotX, s32* hotY, u32* width, u32* height) {
    if (!cursorTexture) {
        u32 w = 0, h = 0;
        if ((cursorTexture = LoadPngTexture(ExePath(L"cursor.png").c_str(), &w, &h, 0))) {
            cursorWidth = w;
            cursorHeight = h;
            cursorHotX = w / 2;
            cursorHotY = h / 2;
        } else if (TexturesAvailable()) {
            u8* buffer = nullptr;
            u32 unpacked = 0, stored = 0;
            Res_GetCursorTexture(&unpacked, &stored);
            // The size check comes before the buffer is read as a header, since the validity check
            // and the format test both depend on those bytes.
            if (Res_Inflate(&buffer, Res_GetCursorTexture) && unpacked >= sizeof(SKorvTexHeader)) {
                const SKorvTexHeader* header = reinterpret_cast<const SKorvTexHeader*>(buffer);
                if (header->format <= 2 && Tex_IsValidContainer(header, unpacked) &&
                    Res_CreateTexture(&cursorTexture, header, kGfxTexFlag_ClampToEdge)) {
                    cursorWidth = header->width;
                    cursorHeight = header->height;
                    cursorHotX = cursorHotY = 0;
                }
            }
            // Runs on failure too; deleting a null buffer does nothing.
            delete[] buffer;
        }
    }
    if (hotX) *hotX = static_cast<s32>(cursorHotX);
    if (hotY) *hotY = static_cast<s32>(cursorHotY);
    if (width) *width = cursorWidth;
    if (height) *height = cursorHeight;
    return cursorTexture;
}
