/*
 * Converts the ".korvimg" header, session and track records to and from their byte layouts, and
 * gives the stored length of a sector from its map code. Integers are moved byte by byte, so
 * neither the machine's byte order nor struct padding affects the file. Each writer and its reader
 * must keep the same offsets. The readers check no values; that is left to the caller.
 */
#include "cd/kvi_format.h"

#include <cstring>

namespace {
void Put16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void Put32(u8* p, u32 v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void Put64(u8* p, u64 v) {
    Put32(p, u32(v));
    Put32(p + 4, u32(v >> 32));
}
u16 Get16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 Get32(const u8* p) { return u32(Get16(p)) | u32(Get16(p + 2)) << 16; }
u64 Get64(const u8* p) { return u64(Get32(p)) | u64(Get32(p + 4)) << 32; }
}  // namespace

void Kvi_WriteHeader(u8 out[kKviHeaderBytes], const SKviFileHeader& h) {
    // The fields end at byte 64; the rest of the 80 is written as zeros.
    std::memset(out, 0, kKviHeaderBytes);
    Put64(out + 0, h.signature);
    Put32(out + 8, h.version);
    Put32(out + 12, h.sessionCount);
    Put32(out + 16, h.trackCount);
    Put32(out + 20, h.sessionTableOffset);
    Put32(out + 24, h.sectorMapOffset);
    Put32(out + 28, h.mapRevision);
    Put32(out + 32, h.sectorSize);
    Put32(out + 36, h.flags);
    Put64(out + 40, h.sectorCount);
    Put64(out + 48, h.discHash);
    Put32(out + 56, h.dictionaryCount);
    Put32(out + 60, h.dictionaryPackedSize);
}

void Kvi_ReadHeader(const u8 in[kKviHeaderBytes], SKviFileHeader& h) {
    h.signature = Get64(in + 0);
    h.version = Get32(in + 8);
    h.sessionCount = Get32(in + 12);
    h.trackCount = Get32(in + 16);
    h.sessionTableOffset = Get32(in + 20);
    h.sectorMapOffset = Get32(in + 24);
    h.mapRevision = Get32(in + 28);
    h.sectorSize = Get32(in + 32);
    h.flags = Get32(in + 36);
    h.sectorCount = Get64(in + 40);
    h.discHash = Get64(in + 48);
    h.dictionaryCount = Get32(in + 56);
    h.dictionaryPackedSize = Get32(in + 60);
}

void Kvi_WriteSession(u8 out[kKviSessionBytes], const SKviSession& s) {
    std::memset(out, 0, kKviSessionBytes);
    Put32(out + 0, s.firstTrack);
    Put32(out + 4, s.lastTrack);
    Put32(out + 8, s.leadOut);
}

void Kvi_ReadSession(const u8 in[kKviSessionBytes], SKviSession& s) {
    s.firstTrack = Get32(in + 0);
    s.lastTrack = Get32(in + 4);
    s.leadOut = Get32(in + 8);
}

void Kvi_WriteTrack(u8 out[kKviTrackBytes], const SKviTrack& t) {
    std::memset(out, 0, kKviTrackBytes);
    Put32(out + 0, t.session);
    Put16(out + 4, t.sectorSize);
    Put16(out + 6, t.subchannelBytes);
    Put32(out + 8, t.startAddress);
    // Bytes 12 to 15 and 20 to 27 carry no field and stay zero.
    Put32(out + 16, t.pregap);
}

void Kvi_ReadTrack(const u8 in[kKviTrackBytes], SKviTrack& t) {
    t.session = Get32(in + 0);
    t.sectorSize = Get16(in + 4);
    t.subchannelBytes = Get16(in + 6);
    t.startAddress = Get32(in + 8);
    t.pregap = Get32(in + 16);
}

u32 Kvi_CodeBytes(u16 code, bool subchannel) {
    if (code == kKviCode_Plain) return subchannel ? 2448 : 2352;
    if (code <= kKviCode_PackedMax) return code;
    // Must come before the dictionary case: 0xFFFF also has the top bit set and would count as 127
    // bytes.
    if (code == kKviCode_Zero) return 0;
    if (!subchannel) return 0;
    // Code 0x8185 means entry 3 with 5 packed subchannel bytes; 0x8180 means entry 3 with 96 plain
    // ones.
    const u32 k = code & 0x7F;
    return k ? k : 96;
}
