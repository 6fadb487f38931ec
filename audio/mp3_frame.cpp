// MPEG audio frames: headers, finding and following frames in a stream, the synthesis filter bank and
// the conversion to 16-bit samples. The layers' own decoding lives in mp3_layer12.cpp and mp3_layer3.cpp.
#include <cmath>
#include <cstring>

#include "audio/mp3_internal.h"

namespace mp3 {

namespace {

// kbit/s by [lower sampling frequencies][layer - 1][bitrate index].
const u16 kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

struct SSynthTables {
    f32 window[512];     // D[i]
    f32 dct[32][32];     // cos(m (2k + 1) pi / 64)
    SSynthTables() {
        for (s32 i = 0; i <= 256; ++i) {
            window[i] = (f32)kMp3SynthWindow[i] / 65536.0f;
        }
        // Index 0 would mirror to 512, outside the array, and 256 mirrors onto itself, so the loop
        // covers 1 to 255. For example, window[511] becomes -window[1], while window[448] is a
        // plain copy of window[64].
        for (s32 i = 1; i < 256; ++i) {
            window[512 - i] = (i % 64 == 0) ? window[i] : -window[i];
        }
        for (s32 m = 0; m < 32; ++m) {
            for (s32 k = 0; k < 32; ++k) {
                dct[m][k] = (f32)std::cos((f64)m * (2 * k + 1) * M_PI / 64.0);
            }
        }
    }
};

const SSynthTables& Synth() {
    static const SSynthTables tables;
    return tables;
}

}  // namespace

s32 HeaderSampleRate(const u8* h) {
    static const s32 kRates[3] = {44100, 48000, 32000};
    // An MPEG 2.5 header has both version bits clear and is halved twice: 44100 gives 22050, then
    // 11025. The remainder by 3 keeps the reserved index 3 inside the array.
    s32 rate = kRates[HeaderFreqIndex(h) % 3];
    if (HeaderLsf(h)) rate >>= 1;
    if (HeaderMpeg25(h)) rate >>= 1;
    return rate;
}

s32 HeaderBitrate(const u8* h) {
    const s32 index = HeaderBitrateIndex(h);
    // The header must have passed Mp3_IsValidHeader: layer bits 00 make HeaderLayer answer 4,
    // which would index past the three layer rows.
    return index >= 15 ? 0 : kBitrates[HeaderLsf(h) ? 1 : 0][HeaderLayer(h) - 1][index];
}

s32 HeaderSamples(const u8* h) {
    const s32 layer = HeaderLayer(h);
    if (layer == 1) return 384;
    if (layer == 3 && HeaderLsf(h)) return 576;
    return 1152;
}

// The standard's filter bank written with its symmetries: each block of 64 V values follows from 32
// transformed values X (V[i] = X[16 + i] for i <= 16, -X[48 - i] up to 47, -X[i - 48] above, X[32] = 0),
// so the history holds 15 blocks of 32.
void Synthesize(f32* history, const f32 (*subbands)[32], s32 slots, s16* pcm, s32 stride) {
    const SSynthTables& t = Synth();
    // Room for the 15 remembered blocks and at most 36 new ones, the count Layer II passes; Layer
    // III passes 18 and Layer I 12.
    f32 x[15 + 36][32];    // transformed blocks, oldest first
    f32 v[15 + 36][64];    // the same blocks as the standard's 64 V values
    std::memcpy(x, history, sizeof(f32) * 15 * 32);
    for (s32 b = 0; b < 15 + slots; ++b) {
        if (b >= 15) {
            const f32* s = subbands[b - 15];
            for (s32 m = 0; m < 32; ++m) {
                const f32* c = t.dct[m];
                f32 sum = 0.0f;
                for (s32 k = 0; k < 32; ++k) sum += c[k] * s[k];
                x[b][m] = sum;
            }
        }
        f32* o = v[b];
        const f32* xb = x[b];
        for (s32 i = 0; i < 16; ++i) o[i] = xb[16 + i];
        o[16] = 0.0f;
        for (s32 i = 17; i < 48; ++i) o[i] = -xb[48 - i];
        for (s32 i = 48; i < 64; ++i) o[i] = -xb[i - 48];
    }
    for (s32 slot = 0; slot < slots; ++slot) {
        f32 sum[32] = {};
        // Each output value sums 16 products, two per pass, reaching back 15 blocks. For slot 0
        // the last pass reads v[1] and v[0], the oldest remembered block, which is why the history
        // must hold 15.
        for (s32 i = 0; i < 8; ++i) {
            const f32* a = v[15 + slot - 2 * i];      // its first 32 values are used
            const f32* b = v[15 + slot - 2 * i - 1];  // its last 32
            const f32* da = t.window + 64 * i;
            const f32* db = t.window + 64 * i + 32;
            for (s32 j = 0; j < 32; ++j) sum[j] += da[j] * a[j] + db[j] * b[32 + j];
        }
        s16* out = pcm + (s64)slot * 32 * stride;
        for (s32 j = 0; j < 32; ++j) out[j * stride] = Mp3_ToPcm(sum[j] * 32768.0f);
    }
    // The newest 15 of the 15 + slots blocks start at x[slots]. With 12 slots that keeps 3 blocks
    // of the old history and the 12 new ones.
    std::memcpy(history, x[slots], sizeof(f32) * 15 * 32);
}

}  // namespace mp3

using namespace mp3;

s16 Mp3_ToPcm(f32 x) {
    if (x != x) return 0;  // not a number: nothing a damaged frame may turn into undefined behaviour
    // Both limits are where the rounding below reaches the end of the range: 32766.5 + 0.5 is
    // 32767, and -32767.5 + 0.5 is -32767, less one -32768. Testing them first keeps the casts
    // within range.
    if (x >= 32766.5f) return 32767;
    if (x <= -32767.5f) return -32768;
    s32 t = (s32)(x + 0.5f);
    if (t < 0) t -= 1;
    return (s16)t;
}

bool Mp3_IsValidHeader(const u8* h) {
    if (h[0] != 0xFF) return false;
    // Accepts either four set bits at the top of byte 1 (MPEG-1 and MPEG-2) or exactly 0xE2 and
    // 0xE3, so an MPEG 2.5 header passes for Layer III alone.
    if (!(h[1] >= 0xF0 || (h[1] & 0xFE) == 0xE2)) return false;
    if ((h[1] & 0x06) == 0) return false;
    if ((h[2] >> 4) == 15) return false;
    if (((h[2] >> 2) & 3) == 3) return false;
    return true;
}

// Compares version, layer, sampling frequency and whether the stream is free format. The CRC bit,
// bitrate and channel mode may differ between frames. Only second is validated here; first must
// already be a valid header.
bool Mp3_HeadersMatch(const u8* first, const u8* second) {
    return Mp3_IsValidHeader(second) && (first[1] >> 1) == (second[1] >> 1) &&
           HeaderFreqIndex(first) == HeaderFreqIndex(second) &&
           (HeaderBitrateIndex(first) == 0) == (HeaderBitrateIndex(second) == 0);
}

s32 Mp3_FrameBytes(const u8* h, s32 freeFormatBytes) {
    if (HeaderBitrateIndex(h) == 0) return freeFormatBytes;
    s32 bytes = HeaderSamples(h) * HeaderBitrate(h) * 125 / HeaderSampleRate(h);
    if (HeaderLayer(h) == 1) bytes &= ~3;
    return bytes;
}

namespace {

s32 PaddingBytes(const u8* h) { return HeaderPadding(h) ? (HeaderLayer(h) == 1 ? 4 : 1) : 0; }

// Looks for the first frame whose header is confirmed by the headers after it; answers its offset and
// sets *size, or answers -1.
s32 FindFrame(SMp3Decoder* dec, const u8* b, s32 count, s32* size) {
    for (s32 i = 0; i < count - 4; ++i) {
        const u8* h = b + i;
        if (!Mp3_IsValidHeader(h)) continue;
        s32 k = Mp3_FrameBytes(h, dec->freeFormatBytes);
        if (k > 0) k += PaddingBytes(h);
        if (HeaderBitrateIndex(h) == 0 && dec->freeFormatBytes == 0) {
            k = 0;
            // A free-format header doesn't give its length, so it is measured as the distance j to
            // the next matching header, less this frame's padding. A third header at the distance
            // this predicts must match too: a padded Layer III frame with its successor 401 bytes
            // on gives 400.
            for (s32 j = 4; j < (s32)kMp3MaxFrameBytes && i + 2 * j < count - 4; ++j) {
                if (!Mp3_HeadersMatch(h, b + i + j)) continue;
                const s32 fb = j - PaddingBytes(h);
                const s32 next = fb + PaddingBytes(b + i + j);
                if (fb > 0 && i + j + next + 4 <= count && Mp3_HeadersMatch(h, b + i + j + next)) {
                    dec->freeFormatBytes = fb;
                    k = j;
                    break;
                }
            }
        }
        if (k > 0 && i + k <= count) {
            // A frame that fills the buffer exactly has no successor to confirm it, so the last
            // frame of a stream is accepted on its own header.
            if (i == 0 && k == count) {
                *size = k;
                return i;
            }
            s32 pos = i;
            s32 matches = 0;
            bool confirmed = true;
            for (s32 n = 0; n < 10; ++n) {
                const s32 step = Mp3_FrameBytes(b + pos, dec->freeFormatBytes);
                if (step <= 0) {
                    confirmed = false;
                    break;
                }
                pos += step + PaddingBytes(b + pos);
                if (pos + 4 > count) {
                    // When the data end before ten headers were checked, one match is enough; with
                    // none the candidate is rejected.
                    confirmed = matches > 0;
                    break;
                }
                if (!Mp3_HeadersMatch(h, b + pos)) {
                    confirmed = false;
                    break;
                }
                ++matches;
            }
            if (confirmed) {
                *size = k;
                return i;
            }
        }
        // A free-format length measured from a rejected candidate must not be applied to the next
        // one.
        dec->freeFormatBytes = 0;
    }
    return -1;
}

}  // namespace

// Clearing the sync byte is enough, even on uninitialised memory, because Mp3_DecodeFrame then
// zeroes the whole structure before it searches.
void Mp3_InitDecoder(SMp3Decoder* dec) { dec->lastHeader[0] = 0; }

s32 Mp3_DecodeFrame(SMp3Decoder* dec, const u8* bytes, s32 count, s16* pcm, SMp3FrameInfo* info) {
    std::memset(info, 0, sizeof *info);
    if (bytes == nullptr || count <= 0) return 0;
    s32 offset = -1;
    s32 size = 0;
    if (count > 4 && dec->lastHeader[0] == 0xFF && Mp3_HeadersMatch(dec->lastHeader, bytes)) {
        const s32 fb = Mp3_FrameBytes(bytes, dec->freeFormatBytes);
        const s32 k = fb > 0 ? fb + PaddingBytes(bytes) : 0;
        // While synchronised, the frame is taken at once if it ends the buffer or a matching
        // header follows. With 1 to 3 bytes after it neither holds, and the search below starts
        // from a cleared decoder.
        if (k > 0 && (k == count || (k + 4 <= count && Mp3_HeadersMatch(bytes, bytes + k)))) {
            offset = 0;
            size = k;
        }
    }
    if (offset < 0) {
        // Overlap, filter history and reservoir belong to the stream position that was lost and
        // would be mixed into unrelated audio.
        std::memset(dec, 0, sizeof *dec);
        offset = FindFrame(dec, bytes, count, &size);
        if (offset < 0 || offset + size > count) {
            info->frameBytes = count;
            return 0;
        }
    }
    const u8* h = bytes + offset;
    std::memcpy(dec->lastHeader, h, 4);
    info->frameBytes = offset + size;
    info->frameOffset = offset;
    info->channels = HeaderChannels(h);
    info->sampleRate = HeaderSampleRate(h);
    info->layer = HeaderLayer(h);
    info->bitrate = HeaderBitrate(h);
    const s32 samples = HeaderSamples(h);
    if (pcm == nullptr) return samples;

    s32 bodyStart = 4 + (HeaderProtected(h) ? 2 : 0);
    if (bodyStart > size) {
        dec->lastHeader[0] = 0;
        return 0;
    }
    const s32 result = info->layer == 3 ? DecodeLayer3(dec, h, h + bodyStart, size - bodyStart, pcm)
                                        : DecodeLayer12(dec, h, h + bodyStart, size - bodyStart, pcm);
    if (result < 0) {
        // A refused frame drops synchronisation, so the next call resets the decoder. A plain 0
        // from DecodeLayer3 doesn't, because the reservoir it has just saved is needed by the
        // following frames.
        dec->lastHeader[0] = 0;
        return 0;
    }
    return result;
}
