#pragma once
// Deflating and inflating the machine state of a container quickly, in the container's own format (one
// zlib stream, level 1, 32 KiB window), so that any zlib reads what this writes and this reads what any
// zlib wrote.
//
// The writer compresses the state in 64 KiB pieces, each from a fresh compressor and ended by a sync flush
// (an empty stored block), so that no piece refers back into another. Most of a machine's memory is zero;
// a zero piece is always the same bytes, which are made once and copied. The reader recognises those bytes
// at a block boundary and fills zeros without decoding them; everything else goes through zlib, and any
// stream it does not follow to the end is inflated by zlib alone.
#include "core/types.h"

constexpr u32 kStatePieceBytes = 65536;

// The zlib stream of raw into dst; the bytes written, or a negative number when it does not fit.
s32 State_DeflateState(u8* dst, u32 capacity, const u8* raw, u32 rawSize);

// Inflates a zlib stream into exactly rawSize bytes at dst (which holds rawSize + 1 bytes). True when the
// stream is whole, its check value holds and it gives exactly rawSize bytes.
bool State_InflateState(u8* dst, u32 rawSize, const u8* src, u32 srcSize);
