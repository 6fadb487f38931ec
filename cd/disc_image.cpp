/*
 * Supplies what the disc image classes share: address and CRC arithmetic, the working sector
 * buffer and synthesized P-W subchannel blocks. A block starts as a 12-byte Q record with BCD
 * positions and a checksum, whose bits are then spread over 96 bytes. The base class reaches its
 * table of contents through virtual calls, so the concrete image must be able to answer them
 * before the buffer or the fallback block is built.
 */
#include "cd/disc_image.h"

#include <cstring>
#include <new>

#include "core/log.h"

namespace {

// Each entry is the CRC of a single byte, worked out at compile time. Bits pushed above 16 are cut
// off by the final cast: entry 1 is 0x1021.
struct SCrc16Table {
    u16 entries[256];
    constexpr SCrc16Table() : entries{} {
        for (u32 i = 0; i < 256; ++i) {
            u32 crc = i << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
            entries[i] = u16(crc);
        }
    }
};
constexpr SCrc16Table kCrc16Table;

// Values above 99 cannot be written in two BCD digits; the Q record keeps their low byte.
u8 ToBcd(u32 v) { return v <= 99 ? u8((v / 10) * 16 + v % 10) : u8(v); }

}  // namespace

// Address 4726 gives 1 minute, 3 seconds, 1 frame: 4500 + 225 + 1.
void Disc_AddressToMsf(u32 address, s32* minutes, s32* seconds, s32* frames) {
    *minutes = s32(address / kDiscFramesPerMinute);
    *seconds = s32((address / kDiscFramesPerSecond) % 60);
    *frames = s32(address % kDiscFramesPerSecond);
}

u16 Disc_Crc16(const u8* data, u32 bytes) {
    u16 crc = 0;
    for (u32 i = 0; i < bytes; ++i) crc = u16((crc << 8) ^ kCrc16Table.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

CKorvaneCDImageBase::~CKorvaneCDImageBase() = default;

void CKorvaneCDImageBase::PrepareSectorBuffer() {
    if (m_bufferSize != 0 && m_sectorBuffer) return;
    m_bufferSize = 0;
    const u32 n = GetTrackCount();
    if (n > 0) {
        for (u32 i = 0; i < n; ++i) {
            const u32 size = GetTrackSectorSize(i);
            if (size > m_bufferSize) m_bufferSize = size;
        }
    } else {
        // An image without tracks is still asked for a size; the empty tray answers 2352 and so
        // gets a zeroed sector to hand out.
        m_bufferSize = GetTrackSectorSize(0);
    }
    // At least one byte is allocated, so the pointer is not null even when the size is 0.
    m_sectorBuffer.reset(new u8[m_bufferSize ? m_bufferSize : 1]());
    OnBufferPrepared();
}

const u8* CKorvaneCDImageBase::BuildSubchannel() {
    if (m_fallbackSubchannel) return m_fallbackSubchannel.get();
    m_fallbackSubchannel.reset(new u8[kDiscSubchannelBytes]());
    const u32 n = GetSessionCount();
    s32 m = 0, s = 0, f = 0, first = 0, last = 0;
    GetSessionLeadOutMsf(&m, &s, &f, n - 1);
    GetSessionTracks(&first, &last, n - 1);
    const u32 a = u32(Disc_MsfToAddress(m, s, f));
    EncodeSubchannel(m_fallbackSubchannel.get(), u32(last), n, a, a, true);
    return m_fallbackSubchannel.get();
}

// Positions are stored as BCD, so track 12 becomes 0x12. The checksum covers the first ten bytes
// and must be computed last; its complement is stored high byte first.
void CKorvaneCDImageBase::BuildQRecord(u8 q[12], u32 track, u32 index, u32 relative, u32 absolute) {
    s32 m = 0, s = 0, f = 0;
    q[0] = 0x01;  // control 0, address mode 1, for audio and data tracks alike
    q[1] = ToBcd(track);
    q[2] = ToBcd(index);
    Disc_AddressToMsf(relative, &m, &s, &f);
    q[3] = ToBcd(u32(m));
    q[4] = ToBcd(u32(s));
    q[5] = ToBcd(u32(f));
    q[6] = 0;
    Disc_AddressToMsf(absolute, &m, &s, &f);
    q[7] = ToBcd(u32(m));
    q[8] = ToBcd(u32(s));
    q[9] = ToBcd(u32(f));
    const u16 crc = u16(~Disc_Crc16(q, 10));
    q[10] = u8(crc >> 8);
    q[11] = u8(crc);
}

void CKorvaneCDImageBase::EncodeSubchannel(u8 out[96], u32 track, u32 index, u32 relative, u32 absolute,
                                           bool pause) {
    std::memset(out, pause ? 0x80 : 0x00, kDiscSubchannelBytes);
    u8 q[12];
    BuildQRecord(q, track, index, relative, absolute);
    // Bits go out highest first: byte k takes bit 7 - (k & 7) of q[k / 8]. With q[0] = 0x01, only
    // byte 7 of the first eight gets 0x40. OR leaves the P bit intact.
    for (u32 k = 0; k < 96; ++k)
        if (q[k >> 3] & (0x80 >> (k & 7))) out[k] |= 0x40;
}

void CKorvaneCDImageNull::GetSessionTracks(s32* first, s32* last, u32) {
    *first = 1;
    *last = 1;
}

void CKorvaneCDImageNull::GetSessionLeadOutMsf(s32* minutes, s32* seconds, s32* frames, u32) {
    *minutes = *seconds = *frames = 0;
}

void CKorvaneCDImageNull::GetTrackStartMsf(s32* minutes, s32* seconds, s32* frames, u32) {
    *minutes = *seconds = *frames = 0;
}
