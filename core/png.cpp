/*
 * Decodes a PNG from memory or from a file into 8-bit RGBA pixels, and can turn those into a
 * texture through the video slots. A begin call sets up a source and has libpng read the whole
 * image, the conversion then walks the decoded rows, and the end call frees everything. The
 * decoder state is file-wide and holds one image at a time, so these steps must run in that order.
 * Png_LoadRgba wraps them in a lock; the single steps take none themselves.
 */
#include "core/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/log.h"
#include "core/text.h"

namespace {

// A read position over bytes owned elsewhere. offset stays between 0 and size, because the read
// callback checks the remaining length before it advances.
struct SPngMemorySource {
    const u8* data;
    s32 size;
    s32 offset;
};

// The single image being decoded.
png_structp s_png = nullptr;
png_infop s_info = nullptr;
SPngMemorySource s_memory = {};  // the memory form's source
bool s_memoryActive = false;
// s_fileSource points into this buffer, so it must not be resized while a decode reads from it.
std::vector<u8> s_fileBytes;  // the file form reads the whole file through the file layer
SPngMemorySource s_fileSource = {};
bool s_fileActive = false;

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// ReadImage, which frees the structs and answers false.
void ErrorFn(png_structp png, png_const_charp message) {
    Log_Print(kLogLevel_Error, "PNG: %s\n", message);
    png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp message) { Log_Print(kLogLevel_Warning, "PNG: %s\n", message); }

// The read callback of both forms: copies from the source, or raises "Read Error" when the image
// claims more bytes than the source holds.
void Png_ReadFromMemory(png_structp png, png_bytep dst, png_size_t length) {
    SPngMemorySource* src = static_cast<SPngMemorySource*>(png_get_io_ptr(png));
    // With size 100 and offset 90, a request for 20 bytes is an error, not a short read. offset
    // never passes size, so the difference cannot go negative before the cast to unsigned.
    if (!src || !src->data || !dst || length > static_cast<png_size_t>(src->size - src->offset)) {
        png_error(png, "Read Error");
        return;
    }
    std::memcpy(dst, src->data + src->offset, length);
    src->offset += static_cast<s32>(length);
}

void ReleaseStructs() {
    // Destroying the info struct also frees the rows that png_read_png allocated, so row pointers
    // are dead after this.
    if (s_png) png_destroy_read_struct(&s_png, s_info ? &s_info : nullptr, nullptr);
    s_png = nullptr;
    s_info = nullptr;
}

void ClearSources() {
    ReleaseStructs();
    s_memory = {};
    s_memoryActive = false;
    s_fileSource = {};
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity
    // of the largest file so far.
    std::vector<u8>().swap(s_fileBytes);
    s_fileActive = false;
}

// Reads the whole image from src. Nothing with a destructor may live in this frame: libpng
// leaves it by longjmp on an error.
bool ReadImage(SPngMemorySource* src, int transforms) {
    // Answers null when the libpng in use is incompatible with the header's version string.
    s_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!s_png) return false;
    s_info = png_create_info_struct(s_png);
    if (!s_info) {
        ReleaseStructs();
        return false;
    }
    // Has to be set before the reading calls below, whose errors jump here. The struct pointers
    // are file-wide, not locals, so their values are still valid after the jump.
    if (setjmp(png_jmpbuf(s_png))) {
        ReleaseStructs();
        return false;
    }
    png_set_read_fn(s_png, src, Png_ReadFromMemory);
    // Reads header, rows and trailing chunks in one call. The rows stay inside s_info, so the
    // structs are kept alive on success for Png_ConvertActive.
    png_read_png(s_png, s_info, transforms, nullptr);
    return true;
}

// Palette entry of an index; an index past the palette reads as black.
void PalettePixel(u8* out, u32 index, png_colorp palette, s32 paletteCount, png_bytep trns, s32 trnsCount) {
    if (static_cast<s32>(index) < paletteCount) {
        out[0] = palette[index].red;
        out[1] = palette[index].green;
        out[2] = palette[index].blue;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
    // The transparency table may be shorter than the palette; entries beyond its end are opaque.
    out[3] = trns && static_cast<s32>(index) < trnsCount ? trns[index] : 255;
}

// Sample n of a row packed at `depth` bits a sample, leftmost sample in the high bits.
u32 Sample(const u8* row, u64 n, u32 depth) {
    switch (depth) {
        case 8: return row[n];
        case 16: return (row[2 * n] << 8) | row[2 * n + 1];
        default: {
            const u64 bit = n * depth;
            const u32 shift = 8 - depth - static_cast<u32>(bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
        }
    }
}

// Shallow samples are only shifted up, so full scale stays below 255: a 4-bit 15 becomes 240.
// Depth 8 passes unchanged.
u8 To8Bits(u32 sample, u32 depth) {
    if (depth == 16) return static_cast<u8>(sample >> 8);
    return static_cast<u8>(sample << (8 - depth));  // no bit replication
}

void ConvertRow(u8* out, const u8* row, u32 width, u32 depth, s32 colorType, u32 channels, png_colorp palette,
                s32 paletteCount, png_bytep trns, s32 trnsCount) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (u32 x = 0; x < width; x++, out += 4)
            PalettePixel(out, Sample(row, x, depth), palette, paletteCount, trns, trnsCount);
        return;
    }
    // Handled apart because To8Bits would turn a 1-bit white into 128 instead of 255.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1) {
        for (u32 x = 0; x < width; x++, out += 4) {
            const u8 v = Sample(row, x, 1) ? 255 : 0;
            out[0] = out[1] = out[2] = v;
            out[3] = 255;
        }
        return;
    }
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    // Leaves 3 for RGB with or without alpha, and 1 for grey with or without alpha; a single
    // sample is copied to all three colours below.
    const u32 colourSamples = hasAlpha ? channels - 1 : channels;
    u64 n = 0;
    for (u32 x = 0; x < width; x++, out += 4) {
        if (colourSamples >= 3) {
            out[0] = To8Bits(Sample(row, n, depth), depth);
            out[1] = To8Bits(Sample(row, n + 1, depth), depth);
            out[2] = To8Bits(Sample(row, n + 2, depth), depth);
        } else {
            out[0] = out[1] = out[2] = To8Bits(Sample(row, n, depth), depth);
        }
        n += colourSamples;
        // The increment steps over the alpha sample, so n is at the next pixel's first sample in
        // both cases.
        out[3] = hasAlpha ? To8Bits(Sample(row, n++, depth), depth) : 255;
    }
}

}  // namespace

// On 1 the decoded image stays active until Png_End, and further begin calls answer 0. A failed
// decode resets the source and the flag, so the next begin can go ahead without Png_End.
s32 Png_BeginMemory(const void* data, s32 size) {
    if (s_memoryActive || s_fileActive) return 0;  // one image at a time
    if (!data || size <= 0) return 0;
    s_memory = {static_cast<const u8*>(data), size, 0};
    s_memoryActive = true;
    // libpng reduces 16-bit samples to 8 here, so the conversion sees a depth of at most 8 in the
    // memory form.
    if (!ReadImage(&s_memory, PNG_TRANSFORM_STRIP_16)) {
        s_memory = {};
        s_memoryActive = false;
        return 0;
    }
    return 1;
}

s32 Png_BeginFile(const char* path) {
    if (s_fileActive || s_memoryActive) return 0;
    if (!path) return 0;
    std::wstring widePath;
    Str_Utf8ToWString(widePath, path);
    if (widePath.empty()) {
        Log_Print(kLogLevel_Error, "PNG: bad file name \"%s\"\n", path);
        return 0;
    }
    CKorvaneFile file;
    file.Open(widePath.c_str(), kFileMode_Read);
    if (!file.IsOpen()) {
        Log_Print(kLogLevel_Warning, "PNG: cannot open \"%s\"\n", path);
        return 0;
    }
    const u64 bytes = file.GetSize();
    // The source keeps its size and offset as s32, so a file above 0x7FFFFFFF bytes cannot be
    // described.
    if (bytes == 0 || bytes > 0x7FFFFFFFu) {
        Log_Print(kLogLevel_Error, "PNG: \"%s\" has an unusable size (%llu bytes)\n", path,
                  static_cast<unsigned long long>(bytes));
        return 0;
    }
    s_fileBytes.resize(static_cast<size_t>(bytes));
    if (file.Read(s_fileBytes.data(), bytes) != bytes) {
        Log_Print(kLogLevel_Error, "PNG: cannot read \"%s\"\n", path);
        std::vector<u8>().swap(s_fileBytes);
        return 0;
    }
    file.Close();
    // Set only after the buffer has its final size, since resizing could move the bytes.
    s_fileSource = {s_fileBytes.data(), static_cast<s32>(bytes), 0};
    s_fileActive = true;
    // The file form keeps 16-bit samples; the conversion takes their high byte.
    if (!ReadImage(&s_fileSource, PNG_TRANSFORM_IDENTITY)) {
        ClearSources();
        return 0;
    }
    return 1;
}

void Png_End() { ClearSources(); }

bool Png_ConvertActive(u8** pixels, u32* width, u32* height) {
    if (!s_png || !s_info) return false;
    const u32 w = png_get_image_width(s_png, s_info);
    const u32 h = png_get_image_height(s_png, s_info);
    const u32 depth = png_get_bit_depth(s_png, s_info);
    const s32 colorType = png_get_color_type(s_png, s_info);
    const u32 channels = png_get_channels(s_png, s_info);
    png_bytepp rows = png_get_rows(s_png, s_info);
    // Zero sides or missing rows end here, before the output is allocated.
    if (!rows || !w || !h) return false;

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (!png_get_PLTE(s_png, s_info, &palette, &paletteCount)) paletteCount = 0;
    png_bytep trns = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColour = nullptr;
    // The transparency table applies to palette entries only, with a palette present.
    if (colorType != PNG_COLOR_TYPE_PALETTE || !palette || depth > 8 ||
        !png_get_tRNS(s_png, s_info, &trns, &trnsCount, &trnsColour)) {
        trns = nullptr;
        trnsCount = 0;
    }

    // Computed in 64 bits: 40,000 x 40,000 pixels need 6,400,000,000 bytes, which would wrap in a
    // u32. The SIZE_MAX test matters where size_t has 32 bits.
    const u64 bytes = static_cast<u64>(w) * h * 4;
    u8* out = bytes <= SIZE_MAX ? new (std::nothrow) u8[static_cast<size_t>(bytes)] : nullptr;
    if (!out) {
        Log_Print(kLogLevel_Error, "PNG: out of memory for %ux%u pixels\n", w, h);
        return false;
    }
    for (u32 y = 0; y < h; y++)
        ConvertRow(out + static_cast<size_t>(y) * w * 4, rows[y], w, depth, colorType, channels, palette,
                   paletteCount, trns, trnsCount);
    // The caller's old buffer is replaced only after the new one is complete, so a failure leaves
    // it untouched. *pixels must be null or come from new[], and the caller frees the new buffer
    // with delete[].
    delete[] *pixels;
    *pixels = out;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool Png_LoadRgba(u8** pixels, const void* source, s32 size, s32 channels, u32* width, u32* height) {
    (void)channels;  // every caller asks for 4; the output is always RGBA
    // The decoder's state is process-wide; the menu's worker decodes title pictures while the main thread
    // loads its own images, so whole decodes take turns.
    static std::mutex decodeLock;
    std::lock_guard<std::mutex> lock(decodeLock);
    // A size of -1 marks source as a UTF-8 path; any other size is the byte count of an image in
    // memory, and zero or less is refused there. A failed begin has cleaned up after itself, so it
    // needs no Png_End.
    const s32 started = size == -1 ? Png_BeginFile(static_cast<const char*>(source)) : Png_BeginMemory(source, size);
    if (!started) return false;
    const bool ok = Png_ConvertActive(pixels, width, height);
    Png_End();
    return ok;
}

// The image is decoded before the video device is checked, so without a ready device the work is
// done and the answer is still false. width and height are written only on success.
bool Png_CreateTexture(SGfxTexture** out, u32* width, u32* height, const void* source, s32 size, u32 flags) {
    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    if (!Png_LoadRgba(&pixels, source, size, 4, &w, &h)) return false;
    bool ok = false;
    const SMediaVideoSlots* video = Media_GetVideoSlots();
    if (g_videoDeviceReady && video && video->CreateTexture) {
        ok = video->CreateTexture(out, pixels, kGfxTexFmt_RGBA8, w, h, 1, flags);
        if (ok) {
            if (width) *width = w;
            if (height) *height = h;
        }
    }
    // The pixels end here whether or not the texture was made, so CreateTexture must not keep the
    // pointer.
    delete[] pixels;
    return ok;
}
