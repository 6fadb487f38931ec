// Layer III: side information, the bit reservoir, scalefactors, Huffman decoding, requantisation,
// stereo processing, alias reduction, the hybrid filter bank's transform and the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mp3_internal.h"

namespace mp3 {

namespace {

// Scalefactor band boundaries in spectral lines: 44.1, 48, 32, 22.05, 24, 16, 11.025, 12 and 8 kHz.
const u16 kLongBands[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
// Per window.
const u8 kShortBands[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

// Added to the scalefactors of long bands when preflag is set, one entry per band; it attenuates
// the higher bands without spending scalefactor bits on them.
const u8 kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Scalefactor widths in bits for MPEG-1, by scalefacCompress: the first row serves the lower
// bands, the second the upper ones. Value 15 means 4 bits and 3 bits.
const u8 kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                         {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scalefactors per part for the lower sampling frequencies: [table][long, short, mixed][part].
const u8 kLsfSfbCount[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// The constructor turns each coefficient into a pair whose squares add up to 1, so every butterfly
// in AliasReduce is a rotation and keeps the energy of its two lines.
const f64 kAliasCoefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

enum : s32 { kPow43Size = 8207 };  // |value| up to 15 + 8191

struct SLayer3Tables {
    f32 pow43[kPow43Size];
    f32 pow2Quarter[4];          // 2^(k/4)
    f32 aliasCs[8], aliasCa[8];
    f32 imdctLong[18][36];       // [k][i]
    f32 imdctShort[6][12];
    f32 window[4][36];           // block types 0-3 (2: the short window in its first 12)
    f32 isRatio[7][2];           // MPEG-1 intensity positions 0-6: left, right
    // Huffman decoding trees: node pairs, a negative entry is -(symbol + 1).
    s16 nodes[17][256][2];
    SLayer3Tables() {
        for (s32 i = 0; i < kPow43Size; ++i) pow43[i] = (f32)std::pow((f64)i, 4.0 / 3.0);
        for (s32 k = 0; k < 4; ++k) pow2Quarter[k] = (f32)std::pow(2.0, k / 4.0);
        for (s32 i = 0; i < 8; ++i) {
            const f64 c = kAliasCoefficients[i];
            aliasCs[i] = (f32)(1.0 / std::sqrt(1.0 + c * c));
            aliasCa[i] = (f32)(c / std::sqrt(1.0 + c * c));
        }
        for (s32 k = 0; k < 18; ++k) {
            for (s32 i = 0; i < 36; ++i) {
                imdctLong[k][i] = (f32)std::cos(M_PI / 72.0 * (2 * i + 1 + 18) * (2 * k + 1));
            }
        }
        for (s32 k = 0; k < 6; ++k) {
            for (s32 i = 0; i < 12; ++i) {
                imdctShort[k][i] = (f32)std::cos(M_PI / 24.0 * (2 * i + 1 + 6) * (2 * k + 1));
            }
        }
        for (s32 i = 0; i < 36; ++i) {
            const f64 longWin = std::sin(M_PI / 36.0 * (i + 0.5));
            window[0][i] = (f32)longWin;
            window[1][i] = (f32)(i < 18 ? longWin : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12.0 * (i - 18 + 0.5)) : 0.0);
            window[3][i] = (f32)(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin);
            window[2][i] = (f32)(i < 12 ? std::sin(M_PI / 12.0 * (i + 0.5)) : 0.0);
        }
        // Written with sine and cosine instead of the tangent, which would blow up at position 6.
        // Position 0 puts everything on the right, 3 gives each side one half, and 6 puts
        // everything on the left.
        for (s32 p = 0; p < 7; ++p) {
            const f64 s = std::sin(p * M_PI / 12.0);
            const f64 c = std::cos(p * M_PI / 12.0);
            isRatio[p][0] = (f32)(s / (s + c));
            isRatio[p][1] = (f32)(c / (s + c));
        }
        std::memset(nodes, 0, sizeof nodes);
        for (s32 t = 0; t < 17; ++t) {
            // Node 0 is the root and cannot be a child, so a zero entry can stand for an empty
            // branch. New nodes are numbered from 1.
            s32 used = 1;
            for (s32 e = kMp3HuffOffsets[t]; e < kMp3HuffOffsets[t + 1]; ++e) {
                // Each entry packs the code length above bit 20 and the code itself in the low 20
                // bits.
                const s32 len = (s32)(kMp3HuffCodes[e] >> 20);
                const u32 code = kMp3HuffCodes[e] & 0xFFFFF;
                s32 node = 0;
                for (s32 b = len - 1; b >= 0; --b) {
                    const s32 bit = (s32)((code >> b) & 1);
                    if (b == 0) {
                        // The leaf stores the symbol's position in its table plus one, negated.
                        // Without the plus one, symbol 0 would look like an empty branch.
                        nodes[t][node][bit] = (s16)-(e - kMp3HuffOffsets[t] + 1);
                    } else {
                        if (nodes[t][node][bit] == 0) nodes[t][node][bit] = (s16)used++;
                        node = nodes[t][node][bit];
                    }
                }
            }
        }
    }
};

const SLayer3Tables& Tables() {
    static const SLayer3Tables tables;
    return tables;
}

// Decodes one symbol of tree t; a code running past the reader's limit reads zeros and ends at a leaf
// (every table is a complete code).
inline s32 HuffSymbol(const SLayer3Tables& tab, s32 t, SBits& bits) {
    s32 node = 0;
    // The depth limit ends the walk whatever the tree holds. Symbol 0 may also come from a run
    // past the limit, so callers must look at bits.over before using the answer.
    for (s32 depth = 0; depth < 24; ++depth) {
        const s32 next = tab.nodes[t][node][bits.Bit()];
        if (next < 0) return -next - 1;
        if (next == 0) return 0;
        node = next;
    }
    return 0;
}

// Settings of one channel in one granule. Fields that the stream doesn't carry for the chosen form
// stay zero from the memset in ReadSideInfo.
struct SGranuleChannel {
    // Bits of main data taken by this channel, scalefactors and Huffman codes together; it fixes
    // where the next channel's data begin.
    s32 part23Length;
    // Counted in pairs of lines, so 288 already covers the whole spectrum.
    s32 bigValues;
    s32 globalGain;
    s32 scalefacCompress;
    s32 windowSwitching;
    // 0 normal, 1 start, 2 three short blocks, 3 stop. A transmitted 0 is refused, so 0 here means
    // that window switching is off.
    s32 blockType;
    s32 mixed;
    s32 tableSelect[3];
    s32 subblockGain[3];
    s32 region0Count;
    s32 region1Count;
    s32 preflag;
    s32 scalefacScale;
    s32 count1Table;
};

struct SSideInfo {
    // How many bytes before this frame's own main data the first granule's data begin, to be taken
    // from the reservoir.
    s32 mainDataBegin;
    // By channel and scalefactor group: nonzero lets granule 1 reuse granule 0's values.
    s32 scfsi[2][4];
    SGranuleChannel gr[2][2];
};

// A granule's scalefactor bands flattened: long bands, then short bands once per window.
struct SBandLayout {
    s32 count;
    s32 longCount;     // the first longCount entries are long bands
    u16 start[40];
    u16 width[40];
    u8 sfb[40];        // band number (long or short)
    u8 window[40];     // 0-2 for short bands
};

// Builds the band list that the scalefactor readers, Requantize, StereoProcess and Reorder share,
// so that band n means the same to each. The longest list is 13 short bands in 3 windows, 39
// entries, within the arrays' 40.
void MakeLayout(const SGranuleChannel& g, s32 rateIndex, bool lsf, SBandLayout* l) {
    const u16* lb = kLongBands[rateIndex];
    const u8* sb = kShortBands[rateIndex];
    s32 n = 0;
    s32 line = 0;
    s32 firstShort = 0;
    if (g.blockType != 2) {
        for (s32 b = 0; b < 22; ++b) {
            l->start[n] = (u16)lb[b];
            l->width[n] = (u16)(lb[b + 1] - lb[b]);
            l->sfb[n] = (u8)b;
            l->window[n] = 0;
            ++n;
        }
        l->longCount = n;
        l->count = n;
        return;
    }
    if (g.mixed) {
        const s32 longBands = lsf ? (rateIndex == 8 ? 3 : 6) : 8;
        for (s32 b = 0; b < longBands; ++b) {
            l->start[n] = (u16)lb[b];
            l->width[n] = (u16)(lb[b + 1] - lb[b]);
            l->sfb[n] = (u8)b;
            l->window[n] = 0;
            ++n;
        }
        line = lb[longBands];
        firstShort = 3;
    }
    l->longCount = n;
    for (s32 b = firstShort; b < 13; ++b) {
        const s32 w = sb[b + 1] - sb[b];
        for (s32 win = 0; win < 3; ++win) {
            if (line + w > 576) break;
            l->start[n] = (u16)line;
            l->width[n] = (u16)w;
            l->sfb[n] = (u8)b;
            l->window[n] = (u8)win;
            line += w;
            ++n;
        }
    }
    l->count = n;
}

// Reads the side information; false when it is refused.
bool ReadSideInfo(SBits& bits, bool lsf, s32 channels, SSideInfo* si) {
    std::memset(si, 0, sizeof *si);
    si->mainDataBegin = (s32)bits.Get(lsf ? 8 : 9);
    // Private bits carry nothing the decoder uses, but they must be consumed to keep the following
    // fields aligned.
    bits.Get(lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
    if (!lsf) {
        for (s32 ch = 0; ch < channels; ++ch) {
            for (s32 b = 0; b < 4; ++b) si->scfsi[ch][b] = (s32)bits.Bit();
        }
    }
    const s32 granules = lsf ? 1 : 2;
    for (s32 gr = 0; gr < granules; ++gr) {
        for (s32 ch = 0; ch < channels; ++ch) {
            SGranuleChannel& g = si->gr[gr][ch];
            g.part23Length = (s32)bits.Get(12);
            g.bigValues = (s32)bits.Get(9);
            g.globalGain = (s32)bits.Get(8);
            g.scalefacCompress = (s32)bits.Get(lsf ? 9 : 4);
            g.windowSwitching = (s32)bits.Bit();
            // More than 288 pairs would write past the 576 lines in DecodeSpectrum.
            if (g.bigValues > 288) return false;
            if (g.windowSwitching) {
                g.blockType = (s32)bits.Get(2);
                g.mixed = (s32)bits.Bit();
                g.tableSelect[0] = (s32)bits.Get(5);
                g.tableSelect[1] = (s32)bits.Get(5);
                for (s32 w = 0; w < 3; ++w) g.subblockGain[w] = (s32)bits.Get(3);
                if (g.blockType == 0) return false;
                g.region0Count = (g.blockType == 2 && !g.mixed) ? 8 : 7;
                g.region1Count = 36;
            } else {
                for (s32 r = 0; r < 3; ++r) g.tableSelect[r] = (s32)bits.Get(5);
                g.region0Count = (s32)bits.Get(4);
                g.region1Count = (s32)bits.Get(3);
            }
            // The lower sampling frequencies have no preflag bit; ReadScalefactorsLsf derives it
            // from scalefacCompress.
            g.preflag = lsf ? 0 : (s32)bits.Bit();
            g.scalefacScale = (s32)bits.Bit();
            g.count1Table = (s32)bits.Bit();
        }
    }
    return !bits.over;
}

// Both arrays are indexed by the position in SBandLayout, not by band number.
struct SScalefactors {
    u8 value[40];
    u8 illegal[40];  // intensity position that means "no intensity" (lower sampling frequencies)
};

void ReadScalefactorsMpeg1(SBits& bits, const SGranuleChannel& g, const SBandLayout& l, const s32* scfsi, s32 gr,
                           const SScalefactors* first, SScalefactors* sf) {
    const s32 slen1 = kSlen[0][g.scalefacCompress];
    const s32 slen2 = kSlen[1][g.scalefacCompress];
    std::memset(sf, 0, sizeof *sf);
    if (g.blockType == 2) {
        for (s32 n = 0; n < l.count; ++n) {
            const s32 b = l.sfb[n];
            const bool isLong = n < l.longCount;
            // The last short band has no transmitted scalefactor and keeps the 0 from the memset.
            // In the long case the groups end at 21, which leaves band 21 at 0 in the same way.
            if (!isLong && b >= 12) continue;
            sf->value[n] = (u8)bits.Get((isLong || b < 6) ? slen1 : slen2);
        }
    } else {
        static const s32 kGroupEnd[4] = {6, 11, 16, 21};
        s32 b = 0;
        for (s32 group = 0; group < 4; ++group) {
            const s32 len = group < 2 ? slen1 : slen2;
            for (; b < kGroupEnd[group]; ++b) {
                // In granule 1 a group marked in scfsi is copied from granule 0 and consumes no
                // bits, so granule 0 must be read first.
                sf->value[b] = (gr == 1 && scfsi[group]) ? first->value[b] : (u8)bits.Get(len);
            }
        }
    }
    for (s32 n = 0; n < l.count; ++n) sf->illegal[n] = 7;
}

// scalefacCompress packs up to four field widths and the choice of a row in kLsfSfbCount. The
// right channel of an intensity stereo frame uses a different packing. The band counts then depend
// on whether the blocks are long, short or mixed.
void ReadScalefactorsLsf(SBits& bits, const SGranuleChannel& g, const SBandLayout& l, bool intensityRight,
                         SScalefactors* sf, s32* preflag) {
    s32 slen[4] = {0, 0, 0, 0};
    s32 table;
    const s32 sfc = g.scalefacCompress;
    *preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            // For sfc 345 the upper part is 21 and the lower 9, so the widths are 21 / 5 = 4, 21 %
            // 5 = 1, 9 >> 2 = 2 and 9 & 3 = 1.
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            const s32 v = sfc - 400;
            slen[0] = (v >> 2) / 5;
            slen[1] = (v >> 2) % 5;
            slen[2] = v & 3;
            table = 1;
        } else {
            const s32 v = sfc - 500;
            slen[0] = v / 3;
            slen[1] = v % 3;
            table = 2;
            *preflag = 1;
        }
    } else {
        // The lowest bit is the intensity scale, which DecodeLayer3 picks up itself; the widths
        // come from the remaining 8 bits. An isc of 100 gives 2, 4 and 4.
        const s32 isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            table = 3;
        } else if (isc < 244) {
            const s32 v = isc - 180;
            slen[0] = (v & 63) >> 4;
            slen[1] = (v & 15) >> 2;
            slen[2] = v & 3;
            table = 4;
        } else {
            const s32 v = isc - 244;
            slen[0] = v / 3;
            slen[1] = v % 3;
            table = 5;
        }
    }
    const s32 kind = g.blockType == 2 ? (g.mixed ? 2 : 1) : 0;
    std::memset(sf, 0, sizeof *sf);
    s32 n = 0;
    for (s32 part = 0; part < 4; ++part) {
        for (s32 i = 0; i < kLsfSfbCount[table][kind][part] && n < 40; ++i, ++n) {
            sf->value[n] = (u8)bits.Get(slen[part]);
            // The highest value of the field means no intensity: 7 for 3 bits. With a width of 0
            // that is 0, the value such a band always has, so the band is never treated as
            // intensity.
            sf->illegal[n] = (u8)((1 << slen[part]) - 1);
        }
    }
    // The bands past the transmitted ones take the intensity position of the band before them.
    for (; n < l.count; ++n) {
        // One step back for a long band, three for a short one, which lands on the preceding band
        // of the same window.
        const s32 prev = n - (n >= l.longCount ? 3 : 1);
        sf->value[n] = 0;
        sf->illegal[n] = prev >= 0 ? sf->illegal[prev] : 0;
    }
}

// Huffman decoding of one granule's spectrum into is[576] (signed integers); answers the number of
// lines decoded (the rest are zero).
s32 DecodeSpectrum(SBits& bits, s32 endBit, const SGranuleChannel& g, const SBandLayout& l, s32 rateIndex,
                   s32* is) {
    const SLayer3Tables& tab = Tables();
    // Maps a table number to its tree. Tables 0, 4 and 14 have none and stand for pairs of zeros
    // that take no bits. Tables 16-23 share one tree and 24-31 another, differing in the extra
    // bits listed in kLinbits.
    static const s8 kTree[32] = {-1, 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 12,
                                 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14};
    // Values per axis of each tree's table: a symbol is x * length + y, so the quotient is x and
    // the remainder y.
    static const u8 kXlen[15] = {2, 3, 3, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16, 16};
    static const u8 kLinbits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};
    s32 region1, region2;
    if (g.windowSwitching) {
        s32 sum = 0;
        for (s32 n = 0; n <= g.region0Count && n < l.count; ++n) sum += l.width[n];
        region1 = std::min(sum, 576);
        region2 = 576;
    } else {
        const u16* lb = kLongBands[rateIndex];
        // The counts are one less than the number of bands. At 44.1 kHz, counts 5 and 3 put the
        // borders at lb[6] = 24 and lb[10] = 52. The largest sum, 15 + 7 + 2 = 24, is capped at
        // the last boundary.
        region1 = lb[std::min(g.region0Count + 1, 22)];
        region2 = lb[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    const s32 bigEnd = g.bigValues * 2;
    // A reader limited to this granule's bits.
    SBits b = bits;
    // The copy's limit stops a damaged code from reading into the next channel's bits. The
    // caller's reader does not move; DecodeLayer3 advances it to endBit afterwards.
    b.limitBits = std::min(endBit, bits.limitBits);
    s32 i = 0;
    for (; i < bigEnd; i += 2) {
        const s32 region = i < region1 ? 0 : i < region2 ? 1 : 2;
        const s32 sel = g.tableSelect[region];
        const s32 t = kTree[sel];
        if (t < 0) {
            is[i] = is[i + 1] = 0;
            continue;
        }
        const s32 sym = HuffSymbol(tab, t, b);
        s32 x = sym / kXlen[t];
        s32 y = sym % kXlen[t];
        const s32 linbits = kLinbits[sel];
        // 15 is an escape to which the extra bits are added: with table 20, 6 bits holding 37 give
        // 52. The stream's order is x's extra bits, x's sign, then the same for y, so these four
        // lines cannot be rearranged.
        if (linbits && x == 15) x += (s32)b.Get(linbits);
        if (x && b.Bit()) x = -x;
        if (linbits && y == 15) y += (s32)b.Get(linbits);
        if (y && b.Bit()) y = -y;
        if (b.over) break;  // the pair ran past the granule's bits: it and the rest stay zero
        is[i] = x;
        is[i + 1] = y;
    }
    // Quadruples up to the end of the granule's bits. One whose code runs past the end is dropped; of one
    // whose sign bits run out, the values before the first missing sign are kept.
    const s32 t1 = g.count1Table ? 16 : 15;
    // A pair that overran above has left b at its limit, so this loop doesn't start after a
    // damaged big-values part.
    while (i + 4 <= 576 && b.pos < b.limitBits) {
        const s32 sym = HuffSymbol(tab, t1, b);
        if (b.over) break;
        s32 k = 0;
        for (; k < 4; ++k) {
            // The symbol's four bits are the magnitudes of the four lines, highest bit first; a
            // sign bit follows for each nonzero one.
            s32 v = (sym >> (3 - k)) & 1;
            if (v) {
                if (b.pos >= b.limitBits) break;
                if (b.Bit()) v = -1;
            }
            is[i + k] = v;
        }
        i += k;
        if (k < 4) break;
    }
    // The caller reuses one array for every channel and granule, so old values have to be cleared.
    for (s32 k = i; k < 576; ++k) is[k] = 0;
    return i;
}

void Requantize(const s32* is, s32 lines, const SGranuleChannel& g, const SBandLayout& l, const SScalefactors& sf,
                s32 preflag, f32* xr) {
    const SLayer3Tables& tab = Tables();
    std::memset(xr, 0, sizeof(f32) * 576);
    // A scalefactor step divides the amplitude by the square root of 2, or by 2 when scalefacScale
    // is set: 2 or 4 quarter powers.
    const s32 shift = g.scalefacScale ? 2 : 1;  // quarter steps per scalefactor step, halved
    for (s32 n = 0; n < l.count; ++n) {
        const s32 start = l.start[n];
        // Starts rise from band to band, so every later band lies in the zero part as well,
        // already cleared by the memset.
        if (start >= lines) break;
        const s32 end = std::min<s32>(start + l.width[n], lines);
        // A gain of 210 is a factor of 1, and each 4 above it doubles the amplitude. One step of
        // subblock gain below takes off 8 quarters, a factor of 4.
        s32 e = g.globalGain - 210;  // quarter powers of two
        if (n < l.longCount) {
            e -= (sf.value[n] + (preflag ? kPretab[l.sfb[n]] : 0)) << shift;
        } else {
            e -= 8 * g.subblockGain[l.window[n]];
            e -= sf.value[n] << shift;
        }
        // 2^(e/4) = 2^floor(e/4) * 2^((e mod 4)/4)
        const s32 q = e >> 2;
        // The shift rounds down and the mask gives the matching nonnegative rest, so negative
        // exponents work: for e = -3, q is -1 and the rest 1, giving 2^-1 * 2^(1/4) = 2^(-3/4).
        const f32 scale = std::ldexp(tab.pow2Quarter[e & 3], q);
        for (s32 k = start; k < end; ++k) {
            const s32 v = is[k];
            const s32 a = v < 0 ? -v : v;
            const f32 m = a < kPow43Size ? tab.pow43[a] : (f32)std::pow((f64)a, 4.0 / 3.0);
            xr[k] = v < 0 ? -m * scale : m * scale;
        }
    }
}

bool Nonzero(const f32* x, s32 start, s32 width) {
    for (s32 k = start; k < start + width; ++k) {
        if (x[k] != 0.0f) return true;
    }
    return false;
}

// Rebuilds left and right from their scaled sum and difference in place; both values are read
// before either is overwritten.
void MidSide(f32 (*xr)[576], s32 start, s32 end) {
    const f32 root = (f32)(1.0 / std::sqrt(2.0));
    for (s32 k = start; k < end; ++k) {
        const f32 m = xr[0][k];
        const f32 s = xr[1][k];
        xr[0][k] = (m + s) * root;
        xr[1][k] = (m - s) * root;
    }
}

// Joint stereo of one granule; l is the right channel's band layout.
void StereoProcess(f32 (*xr)[576], s32 modeExt, bool lsf, const SBandLayout& l, const SScalefactors& sfRight,
                   s32 intensityScale) {
    const SLayer3Tables& tab = Tables();
    const bool ms = (modeExt & 2) != 0;
    const bool intensity = (modeExt & 1) != 0;
    if (!intensity) {
        // The caller comes here only with a nonzero modeExt, so when intensity is off the mid/side
        // bit must be set.
        MidSide(xr, 0, 576);
        return;
    }
    // The marks are completed before any line is changed, because intensity decoding writes
    // nonzero values into the right channel and would upset the search.
    bool isBand[40] = {};
    {
        // Bands above the last one with a non-zero right value (per window for short bands) are coded
        // as intensity.
        s32 lastShort[3] = {-1, -1, -1};
        s32 lastLong = -1;
        for (s32 n = 0; n < l.count; ++n) {
            if (!Nonzero(xr[1], l.start[n], l.width[n])) continue;
            if (n < l.longCount) {
                lastLong = n;
            } else {
                lastShort[l.window[n]] = n;
            }
        }
        const bool shortNonzero = lastShort[0] >= 0 || lastShort[1] >= 0 || lastShort[2] >= 0;
        for (s32 n = 0; n < l.count; ++n) {
            if (n < l.longCount) {
                // A nonzero value in a short band lies above all long bands of a mixed block, so
                // none of these can then be intensity coded.
                isBand[n] = !shortNonzero && n > lastLong;
            } else {
                isBand[n] = n > lastShort[l.window[n]];
            }
        }
    }
    for (s32 n = 0; n < l.count; ++n) {
        const s32 start = l.start[n];
        const s32 end = start + l.width[n];
        bool done = false;
        if (isBand[n]) {
            // The last band of each kind carries no intensity position of its own.
            s32 src = n;
            // Bands 21 (long) and 12 (short) have no transmitted scalefactor. They borrow the
            // position of the band before, one entry back for long and three back for short, which
            // is the same window.
            const bool lastBand = n < l.longCount ? (l.sfb[n] == 21) : (l.sfb[n] == 12);
            if (lastBand) src = n - (n < l.longCount ? 1 : 3);
            if (src < 0) src = n;
            const s32 pos = sfRight.value[src];
            // A band with the illegal position is not intensity coded and falls through to
            // mid/side when that is on.
            if (pos != sfRight.illegal[src]) {
                f32 kl, kr;
                if (!lsf) {
                    // MPEG-1 scalefactors can be 4 bits wide, so positions above the illegal 7 may
                    // appear; they are treated as 6, the last table row.
                    kl = tab.isRatio[pos > 6 ? 6 : pos][0];
                    kr = tab.isRatio[pos > 6 ? 6 : pos][1];
                } else {
                    const f64 io = intensityScale ? 0.70710678118654752 : 0.84089641525371454;
                    if (pos == 0) {
                        kl = kr = 1.0f;
                    } else if (pos & 1) {
                        // Odd positions lower the left channel, even ones the right. With the
                        // coarser step, position 3 gives left 0.7071^2 = 0.5 and right 1; position
                        // 4 gives left 1 and right 0.5.
                        kl = (f32)std::pow(io, (pos + 1) / 2);
                        kr = 1.0f;
                    } else {
                        kl = 1.0f;
                        kr = (f32)std::pow(io, pos / 2);
                    }
                }
                for (s32 k = start; k < end; ++k) {
                    const f32 v = xr[0][k];
                    xr[0][k] = v * kl;
                    xr[1][k] = v * kr;
                }
                done = true;
            }
        }
        if (!done && ms) MidSide(xr, start, end);
    }
}

void Reorder(f32* xr, const SBandLayout& l) {
    f32 tmp[576];
    for (s32 n = l.longCount; n + 2 < l.count; n += 3) {
        const s32 start = l.start[n];
        const s32 w = l.width[n];
        for (s32 win = 0; win < 3; ++win) {
            for (s32 j = 0; j < w; ++j) tmp[3 * j + win] = xr[start + win * w + j];
        }
        std::memcpy(xr + start, tmp, sizeof(f32) * 3 * w);
    }
}

// Works on the 8 lines either side of each border between subbands, pairing them outwards: at the
// first border 17 with 18, then 16 with 19. With subbands = 2 only that border is treated.
void AliasReduce(f32* xr, s32 subbands) {
    const SLayer3Tables& tab = Tables();
    for (s32 sb = 1; sb < subbands; ++sb) {
        f32* a = xr + 18 * sb;
        for (s32 i = 0; i < 8; ++i) {
            const f32 bu = a[-1 - i];
            const f32 bd = a[i];
            a[-1 - i] = bu * tab.aliasCs[i] - bd * tab.aliasCa[i];
            a[i] = bd * tab.aliasCs[i] + bu * tab.aliasCa[i];
        }
    }
}

// The transform of one subband (18 lines) with overlap-add; out receives 18 time samples.
void Imdct(const f32* in, s32 blockType, f32* overlap, f32* out) {
    const SLayer3Tables& tab = Tables();
    f32 z[36];
    if (blockType != 2) {
        const f32* win = tab.window[blockType];
        for (s32 i = 0; i < 36; ++i) z[i] = 0.0f;
        for (s32 k = 0; k < 18; ++k) {
            const f32 v = in[k];
            // Zero lines add nothing to the sum, and the upper spectrum is often zero, so skipping
            // them saves most of the work there.
            if (v == 0.0f) continue;
            const f32* c = tab.imdctLong[k];
            for (s32 i = 0; i < 36; ++i) z[i] += v * c[i];
        }
        for (s32 i = 0; i < 36; ++i) z[i] *= win[i];
    } else {
        for (s32 i = 0; i < 36; ++i) z[i] = 0.0f;
        for (s32 w = 0; w < 3; ++w) {
            f32 y[12];
            for (s32 i = 0; i < 12; ++i) {
                f32 sum = 0.0f;
                for (s32 k = 0; k < 6; ++k) sum += in[3 * k + w] * tab.imdctShort[k][i];
                y[i] = sum * tab.window[2][i];
            }
            // The three 12-sample windows overlap by half at offsets 6, 12 and 18. The first and
            // last 6 of the 36 values stay zero.
            for (s32 i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i];
        }
    }
    for (s32 i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        // The second half waits for the same subband of the next granule, so granules must be
        // decoded in order and each channel needs its own overlap.
        overlap[i] = z[18 + i];
    }
}

// Row of the band tables. MPEG 2.5 is tested first because its headers also count as lower
// sampling frequency: 8 kHz is 6 + 2 = 8.
s32 RateIndex(const u8* h) {
    const s32 f = HeaderFreqIndex(h);
    if (HeaderMpeg25(h)) return 6 + f;
    return (HeaderLsf(h) ? 3 : 0) + f;
}

}  // namespace

// Decodes one frame. Side information says where each channel's bits lie, and the reservoir and
// this frame's data are joined into one buffer. Each granule is then requantised for both channels
// before stereo processing, which needs both, and only then transformed channel by channel into
// pcm. What is left over refills the reservoir.
s32 DecodeLayer3(SMp3Decoder* dec, const u8* header, const u8* body, s32 bodyBytes, s16* pcm) {
    const bool lsf = HeaderLsf(header);
    const s32 channels = HeaderChannels(header);
    const s32 granules = lsf ? 1 : 2;
    const s32 sideBytes = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
    const s32 rateIndex = RateIndex(header);
    const s32 mode = HeaderMode(header);
    // The extension bits have a meaning in joint stereo alone; elsewhere they are ignored so that
    // StereoProcess is not run.
    const s32 modeExt = mode == 1 ? HeaderModeExt(header) : 0;

    SBits bits;
    bits.Init(body, bodyBytes);
    SSideInfo si;
    if (sideBytes > bodyBytes || !ReadSideInfo(bits, lsf, channels, &si)) return -1;

    const s32 frameMain = bodyBytes - sideBytes;
    s32 needBits = 0;
    for (s32 gr = 0; gr < granules; ++gr) {
        for (s32 ch = 0; ch < channels; ++ch) needBits += si.gr[gr][ch].part23Length;
    }
    // Refuses a frame whose granules claim more bits than it and the reservoir bytes it asks for
    // can supply.
    if (needBits > (frameMain + si.mainDataBegin) * 8) return -1;

    // Main data: the reservoir's last main_data_begin bytes, then this frame's.
    u8 main[kMp3ReservoirBytes + kMp3MaxFrameBytes + 4];
    const u8* frameData = body + sideBytes;
    const s32 frameCopy = std::min<s32>(frameMain, kMp3MaxFrameBytes);
    if (si.mainDataBegin > dec->reservoirBytes) {
        // Not enough of the reservoir (a stream entered in the middle): keep this frame's data for the
        // frames after it.
        const s32 keep = std::min<s32>(dec->reservoirBytes + frameCopy, kMp3ReservoirBytes);
        std::memcpy(main, dec->reservoir, (size_t)dec->reservoirBytes);
        std::memcpy(main + dec->reservoirBytes, frameData, (size_t)frameCopy);
        // Keeps the newest bytes, at most 511, of the old reservoir followed by this frame's data.
        // The answer 0 instead of -1 leaves the decoder synchronised, so a later frame can use
        // them.
        std::memmove(dec->reservoir, main + dec->reservoirBytes + frameCopy - keep, (size_t)keep);
        dec->reservoirBytes = keep;
        return 0;
    }
    const s32 begin = si.mainDataBegin;
    // The wanted bytes are the last ones: with 300 in the reservoir and begin = 120, copying
    // starts at offset 180.
    std::memcpy(main, dec->reservoir + dec->reservoirBytes - begin, (size_t)begin);
    std::memcpy(main + begin, frameData, (size_t)frameCopy);
    const s32 mainBytes = begin + frameCopy;

    SBits md;
    md.Init(main, mainBytes);
    SScalefactors sf[2][2];
    f32 xr[2][576];
    s32 is[576];
    f32 subbands[2][18][32];
    SBandLayout layout[2];
    s32 intensityScale = 0;
    for (s32 gr = 0; gr < granules; ++gr) {
        for (s32 ch = 0; ch < channels; ++ch) {
            const SGranuleChannel& g = si.gr[gr][ch];
            SBandLayout& l = layout[ch];
            MakeLayout(g, rateIndex, lsf, &l);
            // Taken before the scalefactors are read, because part23Length counts them too.
            const s32 endBit = md.pos + g.part23Length;
            s32 preflag = g.preflag;
            if (lsf) {
                const bool intensityRight = ch == 1 && (modeExt & 1);
                if (intensityRight) intensityScale = g.scalefacCompress & 1;
                ReadScalefactorsLsf(md, g, l, intensityRight, &sf[gr][ch], &preflag);
            } else {
                ReadScalefactorsMpeg1(md, g, l, si.scfsi[ch], gr, &sf[0][ch], &sf[gr][ch]);
            }
            s32 lines = 0;
            // Scalefactors that already ran past the channel's bits leave no spectrum; lines stays
            // 0 and Requantize then answers silence without reading is.
            if (md.pos <= endBit) {
                lines = DecodeSpectrum(md, endBit, g, l, rateIndex, is);
            }
            Requantize(is, lines, g, l, sf[gr][ch], preflag, xr[ch]);
            md.over = false;
            // Continues at the announced end whatever was really read, which skips stuffing bits
            // and keeps damage in one channel from shifting the next.
            md.pos = std::min(endBit, md.limitBits);
        }
        if (channels == 2 && modeExt != 0) {
            // The intensity positions and their bands are the right channel's.
            StereoProcess(xr, modeExt, lsf, layout[1], sf[gr][1], intensityScale);
        }
        for (s32 ch = 0; ch < channels; ++ch) {
            const SGranuleChannel& g = si.gr[gr][ch];
            f32* x = xr[ch];
            const s32 blockType = g.windowSwitching ? g.blockType : 0;
            if (blockType == 2) {
                Reorder(x, layout[ch]);
                // In a mixed block only the border between the two long subbands gets alias
                // reduction; the short ones above are left alone.
                if (g.mixed) AliasReduce(x, 2);
            } else {
                AliasReduce(x, 32);
            }
            f32 time[18];
            for (s32 sb = 0; sb < 32; ++sb) {
                // The two lowest subbands of a mixed block hold long lines and use the normal long
                // window.
                const s32 type = (blockType == 2 && g.mixed && sb < 2) ? 0 : blockType;
                Imdct(x + 18 * sb, type, dec->overlap[ch] + 18 * sb, time);
                for (s32 t = 0; t < 18; ++t) {
                    // The filter bank expects odd subbands with their frequency order reversed;
                    // negating every second time sample there does that.
                    subbands[ch][t][sb] = (sb & 1) && (t & 1) ? -time[t] : time[t];
                }
            }
            // The second granule starts 576 samples per channel further on, at value 1152 in
            // stereo.
            Synthesize(dec->synthHistory + 480 * ch, subbands[ch], 18, pcm + gr * 576 * channels + ch, channels);
        }
    }

    // The bytes after the last granule's data wait in the reservoir for the next frame.
    s32 used = (md.pos + 7) >> 3;
    if (used > mainBytes) used = mainBytes;
    s32 remain = mainBytes - used;
    // mainDataBegin can reach back 511 bytes at most, so older ones are of no use: with 600 left
    // over, the first 89 are skipped.
    if (remain > (s32)kMp3ReservoirBytes) {
        used += remain - kMp3ReservoirBytes;
        remain = kMp3ReservoirBytes;
    }
    std::memmove(dec->reservoir, main + used, (size_t)remain);
    dec->reservoirBytes = remain;
    return granules * 576;
}

}  // namespace mp3
