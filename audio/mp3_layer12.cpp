// Layers I and II: bit allocation, scalefactors, requantisation of the subband samples and synthesis.
#include <cmath>
#include <cstring>

#include "audio/mp3_internal.h"

namespace mp3 {

namespace {

// Layer II quantisation: the lists of level counts an allocation picks from (allocation 1 = the first).
// Lists 0-3 and 4-5 serve the four MPEG-1 tables, 6-8 the lower-sampling-frequency table.
const u16 kLevelLists[9][15] = {
    {3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535},
    {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535},
    {3, 5, 7, 9, 15, 31, 65535},
    {3, 5, 65535},
    {3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767},
    {3, 5, 9, 15, 31, 63, 127},
    {3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383},
    {3, 5, 9, 15, 31, 63, 127},
    {3, 5, 9},
};
// A field of n bits holds allocations 0 to 2^n - 1, and 0 means no samples, so each list has
// exactly 2^n - 1 level counts: 15 for 4 bits, 7 for 3, 3 for 2.
const u8 kListBits[9] = {4, 4, 3, 2, 4, 3, 4, 3, 2};  // allocation field width

struct SAllocTable {
    // Subbands from sblimit up are not transmitted and stay zero; their list entries are not read.
    s32 sblimit;
    u8 list[32];
};
// The four MPEG-1 tables (by sampling frequency and bitrate per channel) and the lower-sampling-frequency one.
const SAllocTable kAllocTables[5] = {
    {27, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3}},
    {30, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}},
    {8, {4, 4, 5, 5, 5, 5, 5, 5}},
    {12, {4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
    {30, {6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
};

// Every three steps halve the value: index 0 is 2, index 3 is 1, index 6 is 0.5. All 64 values of
// the 6-bit scalefactor field have an entry.
struct SScaleTable {
    f32 value[64];  // 2^(1 - i/3)
    SScaleTable() {
        for (s32 i = 0; i < 64; ++i) value[i] = (f32)std::pow(2.0, 1.0 - i / 3.0);
    }
};

const SScaleTable& Scales() {
    static const SScaleTable table;
    return table;
}

// A level v of L levels (0..L-1) as a sample in (-1, 1): the standard's C (s + D) in closed form.
inline f32 Dequantize(u32 v, u32 levels) { return (f32)(2.0 * v - (levels - 1.0)) / (f32)levels; }

// The smallest n with 2^n at least levels + 1. For 7 levels that is 3 bits. Grouped codewords pass
// levels cubed less one: 26 gives 5 bits, 124 gives 7 and 728 gives 10.
s32 BitsFor(u32 levels) {
    s32 n = 0;
    while ((1u << n) < levels + 1) ++n;
    return n;
}

// The choice goes by bitrate per channel. A 44100 Hz stereo frame of 128 kbit/s has 64 a channel
// and uses table 0; at 192 kbit/s it has 96 and uses table 1. The last line is left for 32000 Hz
// at 48 or less.
s32 PickTable(const u8* h, s32 channels) {
    if (HeaderLsf(h)) return 4;
    const s32 rate = HeaderSampleRate(h);
    if (HeaderBitrateIndex(h) == 0) return rate == 48000 ? 0 : 1;  // free format: as 192 kbit/s a channel
    const s32 perChannel = HeaderBitrate(h) / channels;
    if ((rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) return 0;
    if (rate != 48000 && perChannel >= 96) return 1;
    if (rate != 32000 && perChannel <= 48) return 2;
    return 3;
}

void SynthesizeAll(SMp3Decoder* dec, f32 (*sb)[36][32], s32 channels, s32 slots, s16* pcm) {
    for (s32 ch = 0; ch < channels; ++ch) {
        // Each channel owns 480 history values. Starting at pcm + ch with a stride of the channel
        // count interleaves the output.
        Synthesize(dec->synthHistory + 480 * ch, sb[ch], slots, pcm + ch, channels);
    }
}

s32 DecodeLayer1(SMp3Decoder* dec, const u8* h, SBits& bits, s16* pcm) {
    const s32 channels = HeaderChannels(h);
    // From this subband up a joint stereo frame carries one set of samples for both channels; 32
    // means that nothing is shared.
    const s32 bound = HeaderMode(h) == 1 ? (HeaderModeExt(h) + 1) * 4 : 32;
    u8 alloc[2][32] = {};
    u8 scale[2][32] = {};
    for (s32 sb = 0; sb < 32; ++sb) {
        for (s32 ch = 0; ch < channels; ++ch) {
            if (sb >= bound && ch == 1) {
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            alloc[ch][sb] = (u8)bits.Get(4);
            // Allocation 15 is a forbidden value in Layer I, so the frame is refused before any
            // decoder state changes.
            if (alloc[ch][sb] == 15) return -1;
        }
    }
    for (s32 sb = 0; sb < 32; ++sb) {
        for (s32 ch = 0; ch < channels; ++ch) {
            // Scalefactors are sent for both channels even above the bound, which is what lets a
            // shared sample differ in level between left and right.
            if (alloc[ch][sb]) scale[ch][sb] = (u8)bits.Get(6);
        }
    }
    const SScaleTable& sc = Scales();
    f32 sub[2][36][32];
    std::memset(sub, 0, sizeof sub);
    for (s32 s = 0; s < 12; ++s) {
        for (s32 sb = 0; sb < 32; ++sb) {
            f32 shared = 0.0f;  // above the bound one sample serves both channels, each with its scalefactor
            for (s32 ch = 0; ch < channels; ++ch) {
                // Allocation a means a + 1 bits and 2^(a + 1) - 1 levels: allocation 1 reads 2
                // bits for 3 levels.
                const s32 nb = alloc[ch][sb] ? alloc[ch][sb] + 1 : 0;
                if (nb == 0) continue;
                if (!(sb >= bound && ch == 1)) shared = Dequantize(bits.Get(nb), (1u << nb) - 1);
                sub[ch][s][sb] = shared * sc.value[scale[ch][sb]];
            }
        }
    }
    // Reads past the end answer zeros, so one check after the loop is enough. It must precede the
    // synthesis, which writes pcm and the filter history.
    if (bits.over) return -1;
    SynthesizeAll(dec, sub, channels, 12, pcm);
    return 384;
}

s32 DecodeLayer2(SMp3Decoder* dec, const u8* h, SBits& bits, s16* pcm) {
    const s32 channels = HeaderChannels(h);
    const SAllocTable& table = kAllocTables[PickTable(h, channels)];
    const s32 sblimit = table.sblimit;
    s32 bound = HeaderMode(h) == 1 ? (HeaderModeExt(h) + 1) * 4 : sblimit;
    // A joint stereo bound can reach 16, while the low-bitrate tables stop at 8 or 12 subbands.
    if (bound > sblimit) bound = sblimit;
    u8 alloc[2][32] = {};
    u8 scfsi[2][32] = {};
    u8 scale[2][32][3] = {};
    for (s32 sb = 0; sb < sblimit; ++sb) {
        const s32 width = kListBits[table.list[sb]];
        for (s32 ch = 0; ch < channels; ++ch) {
            if (sb >= bound && ch == 1) {
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            alloc[ch][sb] = (u8)bits.Get(width);
        }
    }
    for (s32 sb = 0; sb < sblimit; ++sb) {
        for (s32 ch = 0; ch < channels; ++ch) {
            if (alloc[ch][sb]) scfsi[ch][sb] = (u8)bits.Get(2);
        }
    }
    for (s32 sb = 0; sb < sblimit; ++sb) {
        for (s32 ch = 0; ch < channels; ++ch) {
            if (!alloc[ch][sb]) continue;
            u8* s = scale[ch][sb];
            // The selector tells how many of the three scalefactors are sent: 0 sends all three, 1
            // shares the first between parts 0 and 1, 2 sends one for the whole frame, 3 shares
            // the second between parts 1 and 2.
            switch (scfsi[ch][sb]) {
            case 0:
                s[0] = (u8)bits.Get(6);
                s[1] = (u8)bits.Get(6);
                s[2] = (u8)bits.Get(6);
                break;
            case 1:
                s[0] = s[1] = (u8)bits.Get(6);
                s[2] = (u8)bits.Get(6);
                break;
            case 2:
                s[0] = s[1] = s[2] = (u8)bits.Get(6);
                break;
            default:
                s[0] = (u8)bits.Get(6);
                s[1] = s[2] = (u8)bits.Get(6);
                break;
            }
        }
    }
    const SScaleTable& sc = Scales();
    f32 sub[2][36][32];
    std::memset(sub, 0, sizeof sub);
    for (s32 gr = 0; gr < 12; ++gr) {
        // The 12 groups of three samples fall into three parts of four groups, each with its own
        // scalefactor: groups 0-3 use part 0, 4-7 part 1, 8-11 part 2.
        const s32 part = gr >> 2;
        for (s32 sb = 0; sb < sblimit; ++sb) {
            const u16* levelsList = kLevelLists[table.list[sb]];
            f32 shared[3] = {0.0f, 0.0f, 0.0f};  // above the bound: one set of samples for both channels
            for (s32 ch = 0; ch < channels; ++ch) {
                const s32 a = alloc[ch][sb];
                if (a == 0) continue;
                const u32 levels = levelsList[a - 1];
                if (levels == 0) return -1;  // an allocation past the end of the list
                if (!(sb >= bound && ch == 1)) {
                    u32 v[3];
                    // These level counts pack three samples as digits in base levels, the first
                    // sample lowest. With 3 levels, codeword 14 unpacks to 2, 1, 1, since 2 + 1 *
                    // 3 + 1 * 9 = 14.
                    if (levels == 3 || levels == 5 || levels == 9) {
                        // Three samples in one codeword.
                        u32 c = bits.Get(BitsFor(levels * levels * levels - 1));
                        for (s32 k = 0; k < 3; ++k) {
                            v[k] = c % levels;
                            c /= levels;
                        }
                    } else {
                        const s32 nb = BitsFor(levels);
                        for (s32 k = 0; k < 3; ++k) v[k] = bits.Get(nb);
                    }
                    // An ungrouped field can hold one code more than there are levels, such as 15
                    // in the 4 bits of a 15-level sample; it is lowered to the top level, 14.
                    for (s32 k = 0; k < 3; ++k) shared[k] = Dequantize(v[k] < levels ? v[k] : levels - 1, levels);
                }
                const f32 f = sc.value[scale[ch][sb][part]];
                for (s32 k = 0; k < 3; ++k) sub[ch][3 * gr + k][sb] = shared[k] * f;
            }
        }
    }
    // As in Layer I, an overrun has to be caught before synthesis touches the filter history.
    if (bits.over) return -1;
    SynthesizeAll(dec, sub, channels, 36, pcm);
    return 1152;
}

}  // namespace

s32 DecodeLayer12(SMp3Decoder* dec, const u8* header, const u8* body, s32 bodyBytes, s16* pcm) {
    SBits bits;
    bits.Init(body, bodyBytes);
    return HeaderLayer(header) == 1 ? DecodeLayer1(dec, header, bits, pcm) : DecodeLayer2(dec, header, bits, pcm);
}

}  // namespace mp3
