// Stereo combination: the row kernels, the mode table and the row jobs.
#include "app/stereo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/jobs.h"
#include "app/config/settings.h"

namespace {

constexpr f32 kInverseGamma = 0.45454544f;  // 1 / 2.2 as an f32
constexpr u32 kRowsPerJob = 8;

// Channel 0 is the lowest byte, red; 1 is green and 2 is blue. For 0xFF332211, channel 1 is 0x22,
// or 34.
inline f32 Channel(u32 pixel, u32 c) { return static_cast<f32>((pixel >> (8 * c)) & 0xFF); }
// Turns a 0-255 channel into linear light from 0 to 1 with a plain 2.2 power curve.
inline f32 Linear(f32 value) { return std::pow(value / 255.0f, 2.2f); }

// Clamped to 0-255 and truncated; the result is one channel of the output.
inline u32 ToChannel(f32 value) {
    // Clamping must come before the cast, because converting a negative or too large float to an
    // unsigned integer is undefined.
    const f32 clamped = std::min(std::max(value, 0.0f), 255.0f);
    return static_cast<u32>(clamped);
}
// Nothing is masked, so each part must already be within 0-255. Alpha is set to 255 whatever the
// sources held.
inline u32 Pack(u32 r, u32 g, u32 b) { return r | (g << 8) | (b << 16) | 0xFF000000u; }

// CIE lightness of the luminance, scaled from 0-100 to 0-255. White has y = 1, which gives 116 -
// 16 = 100 and so 255.
f32 LightnessOfLinear(f32 lr, f32 lg, f32 lb) {
    const f32 y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
    // Near black the cube root formula would fall to -16, so a straight line through 0 takes over;
    // the two meet at a lightness of about 8.
    const f32 l = y > 0.008856452f ? 116.0f * std::cbrt(y) - 16.0f : 903.2963f * y;
    return l / 100.0f * 255.0f;
}

// 65,536 lightness values by 5-6-5 colour, each component widened to 8 bits by repeating its top bits.
const f32* LightnessTable() {
    static std::unique_ptr<f32[]> table;
    static std::once_flag built;
    // Row jobs may reach this first on several threads at once. One of them builds the table and
    // the others wait for it.
    std::call_once(built, [] {
        table.reset(new f32[65536]);
        for (u32 k = 0; k < 65536; ++k) {
            const u32 r5 = k & 0x1F, g6 = (k >> 5) & 0x3F, b5 = (k >> 11) & 0x1F;
            // Repeating the top bits keeps the ends of the range: 31 becomes 248 | 7 = 255, and 16
            // becomes 128 | 4 = 132.
            const u32 r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
            table[k] = Stereo_Lightness(Pack(r, g, b));
        }
    });
    return table.get();
}

// Must match the bit order used to build the table: blue on top, green in the middle, red lowest.
// 0xFF8040C0 gives 0x8000 | 0x0200 | 0x0018 = 0x8218.
inline u32 TableIndex(u32 p) { return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F); }

// kTable chooses at compile time between the exact lightness and the table, which ignores the low
// 3 bits of red and blue and the low 2 of green. Both parameter pointers must point to
// SStereoColour; the void pointers hide a mismatch from the compiler.
template <bool kTable>
void LightnessTintRows(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                       const void* paramsSecond, u32 count) {
    const SStereoColour& a = *static_cast<const SStereoColour*>(paramsFirst);
    const SStereoColour& b = *static_cast<const SStereoColour*>(paramsSecond);
    // Fetched once per call, so that the once-check is not repeated for each pixel.
    const f32* table = kTable ? LightnessTable() : nullptr;
    for (u32 i = 0; i < count; ++i) {
        const f32 la = kTable ? table[TableIndex(first[i])] : Stereo_Lightness(first[i]);
        const f32 lb = kTable ? table[TableIndex(second[i])] : Stereo_Lightness(second[i]);
        // With first colour (1, 0, 0) and second (0, 1, 1), red carries the first picture's
        // lightness, green and blue the second's. Sums above 255 are clamped.
        out[i] = Pack(ToChannel(la * a.red + lb * b.red), ToChannel(la * a.green + lb * b.green),
                      ToChannel(la * a.blue + lb * b.blue));
    }
}

// The least-squares ("Dubois") and half-colour matrices, first picture then second, by mode 2-7.
const SStereoMatrix kMatrices[6][2] = {
    {{{{0.299f, 0.587f, 0.114f}, {0, 0, 0}, {0, 0, 0}}}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {{{{0.437f, 0.449f, 0.164f}, {-0.062f, -0.062f, -0.024f}, {-0.048f, -0.050f, -0.017f}}},
     {{{-0.011f, -0.032f, -0.007f}, {0.377f, 0.761f, 0.009f}, {-0.026f, -0.093f, 1.234f}}}},
    {{{{0, 0, 0}, {0.299f, 0.587f, 0.114f}, {0, 0, 0}}}, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}},
    {{{{-0.062f, -0.158f, -0.039f}, {0.284f, 0.668f, 0.143f}, {-0.015f, -0.027f, 0.021f}}},
     {{{0.529f, 0.705f, 0.024f}, {-0.016f, -0.015f, 0.065f}, {0.009f, 0.075f, 0.937f}}}},
    {{{{0, 0, 0}, {0, 0, 0}, {0.299f, 0.587f, 0.114f}}}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}},
    {{{{-0.016f, -0.123f, -0.017f}, {0.006f, 0.062f, -0.017f}, {0.094f, 0.185f, 0.911f}}},
     {{{1.062f, -0.205f, 0.299f}, {-0.026f, 0.908f, 0.068f}, {-0.038f, -0.173f, 0.022f}}}},
};

// One band of rows for RunRowJob. It owns nothing: pictures, parameters and output must outlive
// the job.
struct SRowJob {
    u32* out;
    const u32* first;
    const u32* second;
    const void* paramsFirst;
    const void* paramsSecond;
    u32 count;
    FnStereoKernel kernel;
};

void RunRowJob(void* argument) {
    const SRowJob& j = *static_cast<const SRowJob*>(argument);
    j.kernel(j.out, j.first, j.second, j.paramsFirst, j.paramsSecond, j.count);
}

}  // namespace

f32 Stereo_Lightness(u32 pixel) {
    return LightnessOfLinear(Linear(Channel(pixel, 0)), Linear(Channel(pixel, 1)), Linear(Channel(pixel, 2)));
}

void Stereo_LightnessTint(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                          const void* paramsSecond, u32 count) {
    LightnessTintRows<false>(out, first, second, paramsFirst, paramsSecond, count);
}

void Stereo_LightnessTintTable(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                               const void* paramsSecond, u32 count) {
    LightnessTintRows<true>(out, first, second, paramsFirst, paramsSecond, count);
}

// Weights each channel by itself and keeps the pictures' colours. It works on the stored values,
// not on linear light: 200 * 0.5 + 100 * 0.5 gives 150.
void Stereo_ColourTint(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                       const void* paramsSecond, u32 count) {
    const SStereoColour& a = *static_cast<const SStereoColour*>(paramsFirst);
    const SStereoColour& b = *static_cast<const SStereoColour*>(paramsSecond);
    for (u32 i = 0; i < count; ++i) {
        const u32 p = first[i], q = second[i];
        out[i] = Pack(ToChannel(Channel(p, 0) * a.red + Channel(q, 0) * b.red),
                      ToChannel(Channel(p, 1) * a.green + Channel(q, 1) * b.green),
                      ToChannel(Channel(p, 2) * a.blue + Channel(q, 2) * b.blue));
    }
}

// Mixes in linear light and encodes the sum again. Both parameter pointers must point to
// SStereoMatrix, whose row c gives output channel c.
void Stereo_Matrix(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                   const void* paramsSecond, u32 count) {
    const SStereoMatrix& a = *static_cast<const SStereoMatrix*>(paramsFirst);
    const SStereoMatrix& b = *static_cast<const SStereoMatrix*>(paramsSecond);
    for (u32 i = 0; i < count; ++i) {
        const f32 lp[3] = {Linear(Channel(first[i], 0)), Linear(Channel(first[i], 1)), Linear(Channel(first[i], 2))};
        const f32 lq[3] = {Linear(Channel(second[i], 0)), Linear(Channel(second[i], 1)),
                           Linear(Channel(second[i], 2))};
        u32 channel[3];
        for (u32 c = 0; c < 3; ++c) {
            const f32 x = a.m[c][0] * lp[0] + a.m[c][1] * lp[1] + a.m[c][2] * lp[2];
            const f32 y = b.m[c][0] * lq[0] + b.m[c][1] * lq[1] + b.m[c][2] * lq[2];
            // Each picture's share is clamped before the addition, so a negative share cannot
            // darken the other picture: -0.05 and 0.5 give 0.5. It also keeps the sum from going
            // negative, for which the power below would give NaN.
            const f32 sum = std::min(std::max(x, 0.0f), 1.0f) + std::min(std::max(y, 0.0f), 1.0f);
            // A sum of 0.5 becomes about 186. A sum above 1 goes past 255 and is clamped in
            // ToChannel.
            channel[c] = ToChannel(255.0f * std::pow(sum, kInverseGamma));
        }
        out[i] = Pack(channel[0], channel[1], channel[2]);
    }
}

SStereoSettings Stereo_CurrentSettings() {
    const SKorvVideoSettings& v = g_settings.Video;
    SStereoSettings s;
    s.mode = v.AnaFilter;
    // Only the value 1 switches a swap on; any other value counts as off.
    s.swapEyes = v.SwapEyes == 1;
    s.swapEyeColours = v.SwapEyeColors == 1;
    s.left = {v.LeftRed, v.LeftGreen, v.LeftBlue};
    s.right = {v.RightRed, v.RightGreen, v.RightBlue};
    return s;
}

// Splits the picture into bands of rows that do not overlap, so the jobs write to 'out' without a
// lock.
void Stereo_ParallelRows(u32* out, const u32* first, const u32* second, const void* paramsFirst,
                         const void* paramsSecond, u32 width, u32 height, FnStereoKernel kernel) {
    if (width == 0 || height == 0) return;
    // Rounds up so that the last rows get a job: height 20 gives 3 jobs, of 8, 8 and 4 rows.
    const u32 jobs = (height + kRowsPerJob - 1) / kRowsPerJob;
    // Sized in full before the loop, because submitted jobs point to its elements and growing it
    // would move them.
    std::vector<SRowJob> records(jobs);
    std::unique_ptr<std::atomic<u32>[]> done(new std::atomic<u32>[jobs]);
    CKorvaneJobThreads* pool = Job_GetPool();
    for (u32 j = 0; j < jobs; ++j) {
        const u32 row = j * kRowsPerJob;
        // Widened before the multiplication, so that a large picture does not overflow 32 bits.
        const size_t offset = static_cast<size_t>(row) * width;
        records[j] = {out + offset, first + offset, second + offset, paramsFirst, paramsSecond,
                      std::min(kRowsPerJob, height - row) * width, kernel};
        // Must be cleared before Submit passes on its address; clearing it later could wipe out
        // what a finished job wrote.
        done[j] = 0;
        if (pool)
            pool->Submit(SKorvJob{RunRowJob, &records[j], &done[j]});
        else
            RunRowJob(&records[j]);
    }
    // The records and flags are locals the jobs point to, so the function must not return while
    // jobs are pending.
    if (pool) pool->HelpUntilIdle();
}

// Returns the output width in pixels. Swapping both the eyes and their colours gives the same
// tinted or matrix picture as swapping neither, since the two shares are just added in the other
// order. The sources must not lie in 'out', which is resized before they are read.
u32 Stereo_Combine(std::vector<u32>* out, const u32* left, const u32* right, u32 width, u32 height,
                   const SStereoSettings& s) {
    const u32* first = s.swapEyes ? right : left;
    const u32* second = s.swapEyes ? left : right;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (s.mode == 8) {
        // Side by side: each row is the first picture's row followed by the second's.
        out->resize(pixels * 2);
        for (u32 y = 0; y < height; ++y) {
            // For width 4, row 1 starts at pixel 8, and its second half at pixel 12.
            u32* row = out->data() + static_cast<size_t>(y) * width * 2;
            std::memcpy(row, first + static_cast<size_t>(y) * width, width * sizeof(u32));
            std::memcpy(row + width, second + static_cast<size_t>(y) * width, width * sizeof(u32));
        }
        return width * 2;
    }
    out->resize(pixels);
    const SStereoColour& colourFirst = s.swapEyeColours ? s.right : s.left;
    const SStereoColour& colourSecond = s.swapEyeColours ? s.left : s.right;
    switch (s.mode) {
    case 0:
        Stereo_ParallelRows(out->data(), first, second, &colourFirst, &colourSecond, width, height,
                            Stereo_LightnessTint);
        break;
    case 1:
        Stereo_ParallelRows(out->data(), first, second, &colourFirst, &colourSecond, width, height,
                            Stereo_ColourTint);
        break;
    // The same picture as mode 0, but with lightness taken from the 5-6-5 table.
    case 9:
        Stereo_ParallelRows(out->data(), first, second, &colourFirst, &colourSecond, width, height,
                            Stereo_LightnessTintTable);
        break;
    default: {
        // Mode 5 picks pair 3. A mode without a case of its own uses pair 0, as mode 2 does, which
        // keeps the index inside the six pairs.
        const u32 pair = (s.mode >= 2 && s.mode <= 7) ? static_cast<u32>(s.mode - 2) : 0u;
        const SStereoMatrix& a = kMatrices[pair][s.swapEyeColours ? 1 : 0];
        const SStereoMatrix& b = kMatrices[pair][s.swapEyeColours ? 0 : 1];
        Stereo_ParallelRows(out->data(), first, second, &a, &b, width, height, Stereo_Matrix);
        break;
    }
    }
    return width;
}
