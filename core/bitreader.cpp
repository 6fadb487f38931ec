#include "core/bitreader.h"

#include <cstdlib>
#include <cstring>

namespace {

// True when the bytes that hold the next `bits` bits all lie below size. Every read checks this
// before it touches data, so a reader positioned at or past the end never reads beyond it.
bool HasBits(const SKorvBitBuffer* buf, s64 bits) {
    if (buf->bytePos < 0 || buf->bitPos < 0 || buf->bitPos > 7 || buf->size < 0) return false;
    s64 lastByte = buf->bytePos + (buf->bitPos + bits + 7) / 8;  // one past the last byte touched
    return lastByte <= buf->size;
}

}  // namespace

SKorvBitBuffer* BitBuf_Create(const u8* data, s32 bytes) {
    if (bytes < 0) return nullptr;
    SKorvBitBuffer* buf = static_cast<SKorvBitBuffer*>(std::malloc(sizeof(SKorvBitBuffer)));
    if (!buf) return nullptr;
    std::memset(buf, 0, sizeof *buf);
    buf->allocFn = std::malloc;
    buf->reallocFn = std::realloc;
    buf->freeFn = std::free;
    buf->capacity = bytes;
    if (data) {
        buf->data = const_cast<u8*>(data);  // read only; never written through
        buf->size = bytes;
        return buf;
    }
    buf->data = static_cast<u8*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    if (!buf->data) {
        std::free(buf);
        return nullptr;
    }
    buf->ownsData = 1;
    return buf;
}

void BitBuf_Destroy(SKorvBitBuffer* buf) {
    if (!buf) return;
    if (buf->ownsData) buf->freeFn(buf->data);
    buf->freeFn(buf);
}

bool BitBuf_ReadByte(SKorvBitBuffer* buf, u8* out) {
    if (!HasBits(buf, 8)) return false;
    const u8* p = buf->data + buf->bytePos;
    const s32 bp = buf->bitPos;
    if (buf->flags & kBitBuf_MsbFirst) {
        *out = bp ? static_cast<u8>((p[0] << bp) | (p[1] >> (8 - bp))) : p[0];
    } else {
        *out = bp ? static_cast<u8>((p[0] >> bp) | ((p[1] & ((1 << bp) - 1)) << (8 - bp))) : p[0];
    }
    buf->bytePos++;
    return true;
}

s32 BitBuf_ReadBitsMsb(SKorvBitBuffer* buf, s32 count, u64* out) {
    if (count < 0 || count > 64 || !HasBits(buf, count)) return 0;
    // Bit by byte-chunk from the top down: up to 9 bytes can hold 64 bits that start mid-byte.
    u64 value = 0;
    s32 remaining = count;
    s32 pos = buf->bytePos;
    s32 bit = buf->bitPos;
    while (remaining > 0) {
        s32 avail = 8 - bit;
        s32 take = remaining < avail ? remaining : avail;
        u32 bits = (buf->data[pos] >> (avail - take)) & ((1u << take) - 1);
        value = (take == 64 ? 0 : value << take) | bits;
        remaining -= take;
        bit += take;
        if (bit == 8) {
            bit = 0;
            pos++;
        }
    }
    buf->bytePos = pos;
    buf->bitPos = bit;
    *out = value;
    return (count + 7) / 8;
}

namespace {

bool ReadBitsLsb(SKorvBitBuffer* buf, u8* out, s32 bitCount) {
    if (!HasBits(buf, bitCount)) return false;
    while (bitCount >= 8) {
        if (!BitBuf_ReadByte(buf, out++)) return false;
        bitCount -= 8;
    }
    if (bitCount == 0) return true;
    const s32 oldBit = buf->bitPos;
    const u8* p = buf->data + buf->bytePos;
    u32 value = (p[0] >> oldBit) & ((1u << bitCount) - 1);
    s32 bit = oldBit + bitCount;
    if (bit >= 8) {
        buf->bytePos++;
        bit -= 8;
        // The bits still missing come from the low end of the next byte.
        if (bit > 0) value |= (p[1] & ((1u << bit) - 1)) << (8 - oldBit);
    }
    buf->bitPos = bit;
    *out = static_cast<u8>(value);
    return true;
}

bool ReadBitsMsbBytes(SKorvBitBuffer* buf, u8* out, s32 bitCount) {
    if (!HasBits(buf, bitCount)) return false;
    const s32 total = (bitCount + 7) / 8;
    s32 top = total;  // bytes above this index are filled
    const s32 first = bitCount % 32;
    u64 v;
    if (first) {
        s32 n = BitBuf_ReadBitsMsb(buf, first, &v);
        if (!n) return false;
        for (s32 i = 0; i < n; i++) out[top - n + i] = static_cast<u8>(v >> (8 * i));
        top -= n;
    }
    for (s32 left = bitCount - first; left > 0; left -= 32) {
        if (!BitBuf_ReadBitsMsb(buf, 32, &v)) return false;
        for (s32 i = 0; i < 4; i++) out[top - 4 + i] = static_cast<u8>(v >> (8 * i));
        top -= 4;
    }
    return true;
}

}  // namespace

bool BitBuf_ReadBits(SKorvBitBuffer* buf, u8* out, s32 bitCount) {
    if (bitCount < 0) return false;
    if (buf->flags & kBitBuf_MsbFirst) return ReadBitsMsbBytes(buf, out, bitCount);
    return ReadBitsLsb(buf, out, bitCount);
}
