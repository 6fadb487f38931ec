/*
 * Packs one poll of pad input into a compact byte record and reads it back, formats a time, and
 * compresses blocks. A record is a flag byte, an optional pad count, the first pad, then a mask
 * with four field bits for each further pad. The encoder writes every field, while the decoder
 * also accepts records that leave fields out, and those keep the values already in the caller's
 * pads.
 */
#include "app/state/movie_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/compress.h"

namespace {

// A full pad takes 3 + 16 + 1 + 1 = 21 bytes. The top byte of the buttons is not stored.
u8* PutPad(u8* p, const SJaguarPadInput& pad, u32 fields) {
    if (fields & 1) {
        *p++ = u8(pad.buttons), *p++ = u8(pad.buttons >> 8), *p++ = u8(pad.buttons >> 16);
    }
    if (fields & 2) {
        const s32 axes[4] = {pad.x, pad.y, s32(pad.unused0), s32(pad.unused1)};
        std::memcpy(p, axes, 16);
        p += 16;
    }
    if (fields & 4) *p++ = u8(pad.extraButtons);
    if (fields & 8) *p++ = u8(pad.flags);
    return p;
}

struct SReader {
    const u8* block;
    u64 size;
    u64 pos;
    // Past the end this yields 0 but still advances, so a final position beyond the size reveals a
    // truncated record.
    u8 Byte() { return pos < size ? block[pos++] : (pos++, 0); }
    bool Bytes(void* dst, u32 n) {
        // The position is tested first because size - pos would wrap once it has passed the end.
        if (pos > size || n > size - pos) {
            pos += n;
            return false;
        }
        std::memcpy(dst, block + pos, n);
        pos += n;
        return true;
    }
};

void GetPad(SReader& r, SJaguarPadInput& pad, u32 fields) {
    if (fields & 1) {
        u32 b = r.Byte();
        b |= u32(r.Byte()) << 8;
        b |= u32(r.Byte()) << 16;
        pad.buttons = (pad.buttons & 0xFF000000u) | b;
    }
    if (fields & 2) {
        s32 axes[4];
        if (r.Bytes(axes, 16)) {
            pad.x = axes[0], pad.y = axes[1], pad.unused0 = u32(axes[2]), pad.unused1 = u32(axes[3]);
        }
    }
    if (fields & 4) pad.extraButtons = (pad.extraButtons & ~0xFFu) | r.Byte();
    if (fields & 8) pad.flags = (pad.flags & ~0xFFu) | r.Byte();
}

}  // namespace

// One pad gives 2 + 21 = 23 bytes, two give 23 + 4 + 21 = 48; the caller's buffer must have room.
u32 Movie_EncodeRecord(const SJaguarPadInput* pads, u32 count, u8* out) {
    if (count < 1) count = 1;
    if (count > kMovieMaxPads) count = kMovieMaxPads;
    u8* p = out;
    *p++ = u8(0xFE | (count > 1 ? 1 : 0));
    *p++ = u8(count);
    p = PutPad(p, pads[0], 0xF);
    if (count > 1) {
        u32 mask = 0;
        // Pad 1 owns bits 0 to 3 and pad 2 bits 4 to 7, so three pads give 0xFF.
        for (u32 i = 1; i < count; i++) mask |= 0xFu << (4 * (i - 1));
        std::memcpy(p, &mask, 4);
        p += 4;
        for (u32 i = 1; i < count; i++) p = PutPad(p, pads[i], 0xF);
    }
    return u32(p - out);
}

u32 Movie_DecodeRecord(const u8* block, u64 size, u64* pos, SJaguarPadInput* pads) {
    SReader r{block, size, *pos};
    const u8 flags = r.Byte();
    u32 count = 1;
    if (flags & 2) count = r.Byte();
    if (count < 1) count = 1;
    if (count > kMovieMaxPads) count = kMovieMaxPads;
    SJaguarPadInput& p0 = pads[0];
    for (u32 i = 0; i < 3; i++) {
        // Flag bits 2 to 4 each announce one button byte, lowest first, so unchanged bytes can be
        // omitted.
        if (flags & (4u << i)) p0.buttons = (p0.buttons & ~(0xFFu << (8 * i))) | (u32(r.Byte()) << (8 * i));
    }
    // Flag bits 5, 6 and 7 become field bits 2, 4 and 8; bit 1 stays clear because the buttons
    // were just read.
    GetPad(r, p0, ((flags >> 5) & 1) << 1 | ((flags >> 6) & 1) << 2 | ((flags >> 7) & 1) << 3);
    if ((flags & 1) && count > 1) {
        u32 mask = 0;
        if (!r.Bytes(&mask, 4)) mask = 0;
        for (u32 i = 1; i < count; i++) GetPad(r, pads[i], (mask >> (4 * (i - 1))) & 0xF);
    }
    *pos = r.pos;
    return count;
}

std::wstring Movie_FormatTime(f64 ms) {
    // Each part is truncated, not rounded: 3661999 ms gives 01:01:01.
    const int hours = int(std::trunc(ms / 3600000.0));
    const int minutes = int(std::trunc(std::fmod(ms / 60000.0, 60.0)));
    const int seconds = int(std::trunc(std::fmod(ms / 1000.0, 60.0)));
    char text[48];
    std::snprintf(text, sizeof(text), "%02i:%02i:%02i", hours, minutes, seconds);
    return std::wstring(text, text + std::strlen(text));
}

u32 Movie_PackBlock(const u8* block, u32 size, std::vector<u8>* stored) {
    stored->assign(size + 256, 0);
    const s32 packed = size ? Util_Deflate(stored->data(), u32(stored->size()), block, size, 1, 15) : 0;
    // Packed data is kept only when strictly smaller, so a stored length equal to the original
    // size means raw bytes. Failed compression and empty input also take the raw path.
    if (packed > 0 && u32(packed) < size) {
        stored->resize(u32(packed));
    } else {
        stored->assign(block, block + size);
    }
    return u32(stored->size());
}
