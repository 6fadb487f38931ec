// Whole-buffer deflate and inflate over zlib, in 64 KiB input slices, and CRC-32.
#include "core/compress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr u32 kSliceBytes = 65536;

}  // namespace

s32 Util_Deflate(void* dst, u32 dstCapacity, const void* src, u32 srcBytes, s32 level, s32 windowBits) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return kDeflate_SetupFailed;
    if (srcBytes == 0) {  // no input: no stream, not even its header
        deflateEnd(&zs);
        return 0;
    }
    if (!dst || !src) {
        deflateEnd(&zs);
        return kDeflate_SetupFailed;
    }
    const u8* in = static_cast<const u8*>(src);
    u8* out = static_cast<u8*>(dst);
    u32 consumed = 0;
    s32 result = kDeflate_NoRoom;
    // The compressor writes straight into the caller's buffer with the room that is left; when
    // that room is used up before the end of the stream, the stream does not fit.
    zs.next_out = out;
    zs.avail_out = dstCapacity;
    while (true) {
        const u32 slice = std::min(kSliceBytes, srcBytes - consumed);
        const bool last = consumed + slice == srcBytes;
        zs.next_in = const_cast<Bytef*>(in + consumed);
        zs.avail_in = slice;
        consumed += slice;
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        int ret = Z_OK;
        do {
            if (zs.avail_out == 0) break;
            ret = deflate(&zs, flush);
        } while (ret == Z_OK && (zs.avail_in > 0 || flush == Z_FINISH));
        if (ret == Z_STREAM_END) {
            result = static_cast<s32>(dstCapacity - zs.avail_out);
            break;
        }
        if (zs.avail_out == 0 || ret == Z_STREAM_ERROR || last) break;
    }
    deflateEnd(&zs);
    return result;
}

u64 Util_DeflateBound(u32 srcBytes) {
    // zlib's compressBound for memory level 8 plus room for the larger of the two headers.
    const u64 n = srcBytes;
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 13 + 18;
}

s32 Util_Inflate(void* dst, const void* src, u32 srcBytes, u32 dstCapacity, s32 windowBits, u32* outBytes) {
    if (outBytes) *outBytes = 0;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    const int init = inflateInit2(&zs, windowBits);
    if (init != Z_OK) return init;
    std::unique_ptr<u8[]> staging(new (std::nothrow) u8[kSliceBytes]);
    if (!staging) {
        inflateEnd(&zs);
        return Z_MEM_ERROR;
    }
    const u8* in = static_cast<const u8*>(src);
    u8* out = static_cast<u8*>(dst);
    u32 written = 0;
    u32 consumed = 0;
    s32 result = Z_DATA_ERROR;  // the input ran out before the end of the stream
    bool done = false;
    while (!done && consumed < srcBytes && in) {
        const u32 slice = std::min(kSliceBytes, srcBytes - consumed);
        zs.next_in = const_cast<Bytef*>(in + consumed);
        zs.avail_in = slice;
        consumed += slice;
        do {
            zs.next_out = staging.get();
            zs.avail_out = kSliceBytes;
            int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                result = ret == Z_STREAM_ERROR ? Z_DATA_ERROR : ret;
                done = true;
                break;
            }
            const u32 produced = kSliceBytes - zs.avail_out;
            const u32 room = dstCapacity - written;
            if (produced > room) {
                // More than the caller has room for: keep what fits and drop the rest.
                if (room) std::memcpy(out + written, staging.get(), room);
                written = dstCapacity;
                result = Z_OK;
                done = true;
                break;
            }
            if (produced) std::memcpy(out + written, staging.get(), produced);
            written += produced;
            if (ret == Z_STREAM_END) {
                result = Z_OK;
                done = true;
                break;
            }
        } while (zs.avail_out == 0);
    }
    inflateEnd(&zs);
    if (outBytes) *outBytes = written;
    return result;
}

s32 Util_HostDeflate(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 fast, u8 raw) {
    const s32 n = Util_Deflate(dst, dstCapacity, src, srcBytes, fast ? 1 : 9, raw ? -15 : 15);
    return n < 0 ? -1 : n;
}

s32 Util_HostInflate(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 raw) {
    u32 written = 0;
    if (Util_Inflate(dst, src, srcBytes, dstCapacity, raw ? -15 : 15, &written) != 0) return -1;
    return static_cast<s32>(written);
}

// --- Scrambled input of the host services ---
//
// Two fixed key tables of 64-bit words and two fixed offsets. Whoever scrambles data for
// this entry uses the same tables (Util_ApplyHostScramble), so their contents are part of
// the program: they are generated from fixed seeds by splitmix64 on first use.

namespace {

constexpr u32 kKeyTableA = 9593;
constexpr u32 kKeyTableB = 770;
constexpr u32 kKeyOffsetA = 4211;
constexpr u32 kKeyOffsetB = 377;

struct SScrambleTables {
    u64 a[kKeyTableA];
    u64 b[kKeyTableB];
    SScrambleTables() {
        Fill(a, kKeyTableA, 0x4B6F7276616E6541ull);
        Fill(b, kKeyTableB, 0x4B6F7276616E6542ull);
    }
    static void Fill(u64* t, u32 count, u64 state) {
        for (u32 i = 0; i < count; ++i) {
            state += 0x9E3779B97F4A7C15ull;
            u64 z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            t[i] = z ^ (z >> 31);
        }
    }
};

const SScrambleTables& ScrambleTables() {
    static const SScrambleTables tables;  // thread-safe first use
    return tables;
}

}  // namespace

void Util_ApplyHostScramble(u8* data, u32 bytes, s32 keyA, s32 keyB) {
    if (!data) return;
    const SScrambleTables& t = ScrambleTables();
    const u32 words = bytes / 8;
    for (u32 i = 0; i < words; ++i) {
        const u32 ia = (static_cast<u32>(keyA) + kKeyOffsetA + i) % kKeyTableA;
        const u32 ib = (static_cast<u32>(keyB) + kKeyOffsetB + i) % kKeyTableB;
        const u64 key = t.a[ia] ^ t.b[ib];
        u8* w = data + 8 * static_cast<u64>(i);
        for (u32 k = 0; k < 8; ++k) w[k] ^= static_cast<u8>(key >> (8 * k));
    }
}

s32 Util_HostInflateScrambled(void* dst, const void* src, u32 dstCapacity, u32 srcBytes, u8 raw, s32 keyA,
                              s32 keyB) {
    if (!src && srcBytes) return -1;
    const u64 rounded = (static_cast<u64>(srcBytes) + 7) & ~7ull;
    if (rounded > 0xFFFFFFFFull) return -1;
    std::vector<u8> copy;
    try {
        copy.assign(rounded, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (srcBytes) std::memcpy(copy.data(), src, srcBytes);
    Util_ApplyHostScramble(copy.data(), static_cast<u32>(rounded), keyA, keyB);
    return Util_HostInflate(dst, copy.data(), dstCapacity, srcBytes, raw);
}

u32 Util_Crc32(u32 crc, const u8* data, u32 bytes) {
    if (!data) return 0;
    return static_cast<u32>(crc32(crc, data, bytes));
}
