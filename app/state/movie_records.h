#pragma once
// Input movie records: one per emulated step, each field behind a presence bit. The writer stores every
// field; the reader keeps a field's previous value when its bit is clear.
#include <string>
#include <vector>

#include "core/types.h"
#include "machine/pads.h"

constexpr u32 kMovieMaxPads = 8;
// Largest record: flags, count, pad 0 (3 + 16 + 2), mask, 7 further pads (3 + 16 + 2 each).
constexpr u32 kMovieMaxRecordBytes = 1 + 1 + 21 + 4 + 7 * 21;
constexpr u32 kMoviePendingBytes = 65536;

// Appends one record of 'count' pads (1..8; others are clamped) to 'out'. Answers the bytes appended:
// 23 for one pad, 48 for two.
u32 Movie_EncodeRecord(const SJaguarPadInput* pads, u32 count, u8* out);

// Decodes one record at *pos of the block into 'pads' (8 entries, fields not present keep their value).
// A byte past the end reads as 0; a wider field past the end reads nothing. The pad count is clamped to
// 1..8 (a damaged count never reaches past the 8 playback records). Answers the record's pad count.
u32 Movie_DecodeRecord(const u8* block, u64 size, u64* pos, SJaguarPadInput* pads);

// "%02i:%02i:%02i" hours, minutes, seconds of a time in milliseconds.
std::wstring Movie_FormatTime(f64 ms);

// Compresses a finished record block: 'stored' holds the zlib stream (level 1) when smaller, else the raw
// block; answers the stored size (equal to the block size when kept raw).
u32 Movie_PackBlock(const u8* block, u32 size, std::vector<u8>* stored);
