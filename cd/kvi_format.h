#pragma once
// ".korvimg", the program's own single-file disc image. All integers little-endian:
//   80-byte header, session table (16 bytes a session), track table (28 bytes a track),
//   sector map (one u16 code per address), dictionary (count x 2352 bytes, one raw deflate
//   stream when its packed size is not 0), then the sector data of every address in turn.
#include <vector>

#include "core/types.h"

constexpr u64 kKviSignature = 0x3A7D02E6C4B15F98ull;
constexpr u32 kKviVersion = 1;
constexpr u32 kKviMapRevision = 1;
constexpr u32 kKviHeaderBytes = 80;
constexpr u32 kKviSessionBytes = 16;
constexpr u32 kKviTrackBytes = 28;
constexpr u32 kKviMaxDictionary = 250;

enum : u32 {
    kKviFlag_Subchannel = 1u << 0,  // 96 subchannel bytes stored with every sector
    kKviFlag_Always = 1u << 1,
};

// Sector map codes.
enum : u16 {
    kKviCode_Plain = 0,           // the stored sector as it is
    kKviCode_PackedMax = 0x7FFF,  // 1..0x7FFF: raw deflate stream of that many bytes
    kKviCode_Dictionary = 0x8000, // | entry << 7 | packed subchannel length (0: plain)
    kKviCode_Zero = 0xFFFF,       // every byte of the stored sector is zero
};

struct SKviFileHeader {
    u64 signature = kKviSignature;
    u32 version = kKviVersion;
    u32 sessionCount = 0;
    u32 trackCount = 0;
    u32 sessionTableOffset = kKviHeaderBytes;
    u32 sectorMapOffset = 0;
    u32 mapRevision = kKviMapRevision;
    u32 sectorSize = 0;  // 2448 with subchannel, else 2352
    u32 flags = kKviFlag_Always;
    u64 sectorCount = 0;
    u64 discHash = 0;
    u32 dictionaryCount = 0;
    u32 dictionaryPackedSize = 0;
};

struct SKviSession {
    u32 firstTrack = 0;
    u32 lastTrack = 0;
    u32 leadOut = 0;
};

struct SKviTrack {
    u32 session = 0;
    u16 sectorSize = 0;       // stored sector size of the source track
    u16 subchannelBytes = 0;  // 96 when the file stores subchannel
    u32 startAddress = 0;
    u32 pregap = 0;           // frames detected by the writer
};

void Kvi_WriteHeader(u8 out[kKviHeaderBytes], const SKviFileHeader& h);
void Kvi_ReadHeader(const u8 in[kKviHeaderBytes], SKviFileHeader& h);
void Kvi_WriteSession(u8 out[kKviSessionBytes], const SKviSession& s);
void Kvi_ReadSession(const u8 in[kKviSessionBytes], SKviSession& s);
void Kvi_WriteTrack(u8 out[kKviTrackBytes], const SKviTrack& t);
void Kvi_ReadTrack(const u8 in[kKviTrackBytes], SKviTrack& t);

// Bytes a map code occupies in the sector data, for the file's stored sector size.
u32 Kvi_CodeBytes(u16 code, bool subchannel);
