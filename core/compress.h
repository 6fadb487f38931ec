#pragma once
// Whole-buffer compression over zlib and CRC-32. No state is kept between calls, so any
// thread may call these at any time.
#include "core/types.h"

enum : s32 {
    kDeflate_SetupFailed = -1,  // the compressor could not be set up
    kDeflate_NoRoom = -2,       // the stream would not fit in dstCapacity
};

// Compresses src into dst (window bits 15: zlib stream; -15: raw deflate) at the level
// given (1 or 9 in this program), memory level 8, default strategy. Answers the bytes
// written, 0 for an empty input (no stream at all), or a negative kDeflate_* code.
// Never writes beyond dstCapacity.
s32 Util_Deflate(void* dst, u32 dstCapacity, const void* src, u32 srcBytes, s32 level, s32 windowBits);
// Room that always holds the compressed form of srcBytes bytes.
u64 Util_DeflateBound(u32 srcBytes);

// Decompresses src into dst, at most dstCapacity bytes. 0 on success (also when the output
// was cut at dstCapacity), else a zlib error code: -3 for a corrupt stream, one that needs
// a preset dictionary or one whose input ends early; -4 out of memory. *outBytes (may be
// null) receives the bytes written, also after an early end of input.
s32 Util_Inflate(void* dst, const void* src, u32 srcBytes, u32 dstCapacity, s32 windowBits, u32* outBytes);

// Host services forms: every failure answers -1.
s32 Util_HostDeflate(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 fast, u8 raw);
s32 Util_HostInflate(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 raw);
s32 Util_HostInflateScrambled(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 raw, s32 keyA,
                              s32 keyB);
// The keyed XOR of the scrambled form over little-endian 64-bit words (bytes must be a
// multiple of 8). Applying it twice gives the data back; plug-in data is scrambled with it.
void Util_ApplyHostScramble(u8* data, u32 bytes, s32 keyA, s32 keyB);

// zlib's CRC-32 of the bytes, continued from crc (0 for a fresh one); 0 when data is null.
u32 Util_Crc32(u32 crc, const u8* data, u32 bytes);
