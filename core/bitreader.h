#pragma once
// Reads runs of bits of any length from a byte array, least- or most-significant bit first.
#include "core/types.h"

enum : u32 {
    kBitBuf_MsbFirst = 0x20000,  // most-significant bit of each byte first
};

struct SKorvBitBuffer {
    u8* data;
    u8 ownsData;   // 1 when the buffer allocated data itself
    s32 bytePos;   // index of the current byte
    s32 bitPos;    // 0..7: bits of the current byte already consumed
    s32 size;      // readable bytes
    s32 capacity;  // bytes of data
    s32 reserved;
    void* (*allocFn)(size_t);
    void* (*reallocFn)(void*, size_t);
    void (*freeFn)(void*);
    u32 flags;
};

// Caller data is read in place (not owned); null data gives an owned, zeroed array of `bytes`
// with size 0. Null when memory runs out.
SKorvBitBuffer* BitBuf_Create(const u8* data, s32 bytes);
// Frees an owned data array, then the record.
void BitBuf_Destroy(SKorvBitBuffer* buf);

// Reads 8 bits into *out; bytePos advances by one, bitPos stays.
bool BitBuf_ReadByte(SKorvBitBuffer* buf, u8* out);
// Reads bitCount bits into out (ceil(bitCount / 8) bytes). Least-significant-first fills the bytes
// in reading order; most-significant-first stores one little-endian number whose top bit is the
// first bit read.
bool BitBuf_ReadBits(SKorvBitBuffer* buf, u8* out, s32 bitCount);
// Reads up to 64 bits most-significant-first as a right-aligned number; answers the bytes the
// value occupies (ceil(count / 8)), 0 on failure.
s32 BitBuf_ReadBitsMsb(SKorvBitBuffer* buf, s32 count, u64* out);
