/*
 * Turns blobs embedded as zlib streams into plain buffers, zero-terminated texts, 48,000 Hz sounds
 * and two cached textures. Each loader asks an accessor for the stored bytes and sizes, inflates
 * them and accepts only a complete result. Texts are unscrambled into a work copy first, and
 * sounds are inflated and then parsed from memory. A holder's old buffer is freed only once its
 * replacement is ready. The two texture pointers are shared file state without a lock.
 */
#include "core/resources.h"

#include <cstring>
#include <new>

#include "core/compress.h"
#include "core/log.h"
#include "core/mathutil.h"
#include "core/texture.h"

namespace {

// Inflates `stored` into a new buffer of unpacked bytes; null unless it yields all of them.
u8* InflateWhole(const void* stored, u32 storedBytes, u32 unpacked) {
    // At least one byte is requested, so a null result here can only mean that memory ran out.
    u8* out = new (std::nothrow) u8[unpacked ? unpacked : 1];
    if (!out) return nullptr;
    u32 produced = 0;
    const s32 rc = Util_Inflate(out, stored, storedBytes, unpacked, 15, &produced);
    if (rc != 0 || produced < unpacked) {
        delete[] out;
        return nullptr;
    }
    return out;
}

u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
// sign bit.
u32 ReadU32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

SGfxTexture* s_padLarge = nullptr;
SGfxTexture* s_padSmall = nullptr;

// Only a success is stored in the cache, so a call that fails or comes before the device is ready
// leaves the next one free to try again.
SGfxTexture* PadTexture(SGfxTexture*& cache, FnResBlob blob, u32 flags) {
    if (cache) return cache;
    if (!g_videoDeviceReady) return nullptr;
    u8* container = nullptr;
    u32 unpacked = 0, stored = 0;
    // Called for the unpacked size alone, which the container check needs; Res_Inflate asks the
    // accessor again for itself.
    blob(&unpacked, &stored);
    if (Res_Inflate(&container, blob) &&
        Tex_IsValidContainer(reinterpret_cast<const SKorvTexHeader*>(container), unpacked)) {
        SGfxTexture* tex = nullptr;
        if (Res_CreateTexture(&tex, reinterpret_cast<const SKorvTexHeader*>(container), flags)) cache = tex;
    }
    delete[] container;
    return cache;
}

}  // namespace

bool Res_Inflate(u8** buffer, FnResBlob blob) {
    delete[] *buffer;
    *buffer = nullptr;
    u32 unpacked = 0, stored = 0;
    const void* data = blob(&unpacked, &stored);
    *buffer = InflateWhole(data, stored, unpacked);
    return *buffer != nullptr;
}

u32 Res_LoadScrambledText(SResTextHolder* holder, FnResBlob blob) {
    u32 unpacked = 0, stored = 0;
    const u8* data = static_cast<const u8*>(blob(&unpacked, &stored));
    u8* work = new (std::nothrow) u8[stored ? stored : 1];
    // The two extra bytes hold the terminator; from 0xFFFFFFFE up, unpacked + 2 would wrap to 0 or
    // 1.
    u8* text = unpacked < 0xFFFFFFFEu ? new (std::nothrow) u8[unpacked + 2] : nullptr;
    u32 produced = 0;
    bool ok = work && text;
    if (ok) {
        const u8 key[2] = {static_cast<u8>(kRes_ScrambleKey & 0xFF), static_cast<u8>(kRes_ScrambleKey >> 8)};
        for (u32 i = 0; i < stored; i++) work[i] = data[i] ^ key[i & 1];
        ok = Util_Inflate(text, work, stored, unpacked, 15, &produced) == 0 && produced >= unpacked;
    }
    delete[] work;
    if (!ok) {
        // A blob that does not inflate completely must not pass for a text of its full length.
        delete[] text;
        Log_Print(kLogLevel_Error, "Embedded text resource is damaged (%u of %u bytes).\n", produced, unpacked);
        return 0;
    }
    // Two zero bytes end the text for byte strings and for UTF-16 alike.
    text[unpacked] = 0;
    text[unpacked + 1] = 0;
    delete[] holder->data;
    holder->data = text;
    return unpacked;
}

constexpr u32 kWavMinRate = 1000;

bool Res_ParseWav(SResSoundHolder* holder, u32* outBytes, const void* wavImage, u32 imageBytes) {
    const u8* img = static_cast<const u8*>(wavImage);
    // An image of exactly 44 bytes is all header and is refused, which also keeps imageBytes - 44
    // below from wrapping.
    if (!img || imageBytes <= 44) return false;
    if (std::memcmp(img + 36, "data", 4) != 0) return false;
    const u32 bits = ReadU16(img + 34);
    if ((bits != 8 && bits != 16) || ReadU16(img + 22) != 1) return false;
    const u32 rate = ReadU32(img + 24);
    // The output is sized from the rate: a rate far below any real sound would turn a small image into
    // gigabytes of samples.
    if (rate < kWavMinRate) return false;
    // A data size that runs past the image is cut to what the image holds.
    u32 dataBytes = ReadU32(img + 40);
    if (dataBytes > imageBytes - 44) dataBytes = imageBytes - 44;
    const u8* data = img + 44;
    // An odd last byte of 16-bit data is dropped: 5 bytes give 2 samples.
    const u32 count = bits == 8 ? dataBytes : dataBytes / 2;

    s16* samples = new (std::nothrow) s16[count ? count : 1];
    if (!samples) return false;
    // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    for (u32 i = 0; i < count; i++)
        samples[i] = bits == 8 ? static_cast<s16>((data[i] - 128) * 256)
                               : static_cast<s16>(data[2 * i] | (data[2 * i + 1] << 8));

    u32 outCount = count;
    s16* out = samples;
    if (rate != 48000) {
        // Rounds to the nearest count: 11,025 samples at 22,050 Hz give 24,000. The limit below
        // keeps the count within s32 for the resampler and the byte size within u32.
        const f64 n = static_cast<f64>(count) / rate * 48000.0 + 0.5;
        if (n >= 2147483647.0) {
            delete[] samples;
            return false;
        }
        outCount = static_cast<u32>(n);
        out = new (std::nothrow) s16[outCount ? outCount : 1];
        if (!out) {
            delete[] samples;
            return false;
        }
        Util_ResampleCubic16(out, static_cast<s32>(outCount), samples, static_cast<s32>(count));
        delete[] samples;
    }
    delete[] holder->samples;
    holder->samples = out;
    *outBytes = outCount * 2;
    return true;
}

bool Res_LoadWav(SResSoundHolder* holder, u32* outBytes, FnResBlob blob) {
    // Must start as null, because Res_Inflate frees whatever the pointer holds.
    u8* image = nullptr;
    u32 unpacked = 0, stored = 0;
    blob(&unpacked, &stored);
    if (!Res_Inflate(&image, blob)) return false;
    const bool ok = Res_ParseWav(holder, outBytes, image, unpacked);
    delete[] image;
    return ok;
}

SGfxTexture* Res_GetPadTextureLarge() { return PadTexture(s_padLarge, Res_GetPadPictureLarge, 0); }
SGfxTexture* Res_GetPadTextureSmall() { return PadTexture(s_padSmall, Res_GetPadPictureSmall, kGfxTexFlag_ClampToEdge); }

void Res_ReleasePadTextures() {
    const SMediaVideoSlots* video = Media_GetVideoSlots();
    if (g_videoDeviceReady && video && video->ReleaseTexture) {
        if (s_padLarge) video->ReleaseTexture(s_padLarge);
        if (s_padSmall) video->ReleaseTexture(s_padSmall);
    }
    // Cleared even when nothing could be released, so a later request creates a new texture
    // instead of answering a stale pointer.
    s_padLarge = nullptr;
    s_padSmall = nullptr;
}
