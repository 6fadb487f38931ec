#pragma once
// Pieces the MPEG audio layers share: the bounded bit reader, the tables and the synthesis filter bank.
#include "audio/mp3.h"

namespace mp3 {

// Reads bits most significant first from data[0, bytes). limitBits (at most 8 x bytes) may be narrowed
// to a part of the data. A read past it answers zeros, leaves the position at the limit and sets over;
// no byte outside data[0, bytes) is ever touched.
struct SBits {
    const u8* data;
    s32 bytes;
    s32 limitBits;
    s32 pos;
    bool over;

    void Init(const u8* d, s32 n) {
        data = d;
        bytes = n;
        limitBits = n * 8;
        pos = 0;
        over = false;
    }
    u32 Peek24() const {  // the next 24 bits (bits past the data read as zeros)
        const s32 at = pos >> 3;
        u32 v = 0;
        for (s32 k = 0; k < 4; ++k) {
            v = (v << 8) | (at + k < bytes ? data[at + k] : 0u);
        }
        return (v << (pos & 7)) >> 8;
    }
    u32 Get(s32 n) {  // n <= 24
        if (n <= 0) return 0;
        if (pos + n > limitBits) {
            pos = limitBits;
            over = true;
            return 0;
        }
        const u32 v = Peek24() >> (24 - n);
        pos += n;
        return v;
    }
    u32 Bit() { return Get(1); }
    s32 Left() const { return limitBits - pos; }
};

// Layer III Huffman tables in the order 1, 2, 3, 5-13, 15, 16, 24, count1 A, count1 B.
extern const u32 kMp3HuffCodes[];
extern const u16 kMp3HuffOffsets[];
// The synthesis window D[0..256] times 65536; D[512 - i] = -D[i] except at multiples of 64, where
// the two are equal.
extern const s32 kMp3SynthWindow[257];

// The synthesis filter bank: 32 subband samples per time slot, slots in order; writes 32 PCM values
// per slot to pcm[slot * 32 * stride + j * stride]. history is the channel's 480 values.
void Synthesize(f32* history, const f32 (*subbands)[32], s32 slots, s16* pcm, s32 stride);

// Layer decoders. body/bodyBytes: the frame after its header (and CRC); header: the 4 header bytes.
// Each answers the samples per channel, or -1 when the frame is refused.
s32 DecodeLayer12(SMp3Decoder* dec, const u8* header, const u8* body, s32 bodyBytes, s16* pcm);
s32 DecodeLayer3(SMp3Decoder* dec, const u8* header, const u8* body, s32 bodyBytes, s16* pcm);

// Header fields.
inline s32 HeaderLayer(const u8* h) { return 4 - ((h[1] >> 1) & 3); }
inline bool HeaderLsf(const u8* h) { return (h[1] & 0x08) == 0; }
inline bool HeaderMpeg25(const u8* h) { return (h[1] & 0x10) == 0; }
inline bool HeaderProtected(const u8* h) { return (h[1] & 1) == 0; }
inline s32 HeaderBitrateIndex(const u8* h) { return h[2] >> 4; }
inline s32 HeaderFreqIndex(const u8* h) { return (h[2] >> 2) & 3; }
inline s32 HeaderPadding(const u8* h) { return (h[2] >> 1) & 1; }
inline s32 HeaderMode(const u8* h) { return h[3] >> 6; }
inline s32 HeaderModeExt(const u8* h) { return (h[3] >> 4) & 3; }
inline s32 HeaderChannels(const u8* h) { return HeaderMode(h) == 3 ? 1 : 2; }
s32 HeaderSampleRate(const u8* h);
s32 HeaderBitrate(const u8* h);  // kbit/s, 0 for free format
s32 HeaderSamples(const u8* h);  // per channel

}  // namespace mp3
