#pragma once
// Per-title compatibility fixes: a fixed table from a title id (a cartridge's game id or a disc's hash)
// to a setup function that fills the compatibility record, and the idle-loop hooks netplay installs.
#include "core/types.h"
#include "machine/compat.h"

typedef void (*FnCompatTitleSetup)(SJaguarCompatSettings* c);

struct SCompatTitleEntry {
    u64 id;
    FnCompatTitleSetup setup;
};

enum : u32 {
    kCompatTitleCount = 38,
    kCompatCartTitleCount = 34,     // entries 0-33 match cartridge game ids, 34-37 disc hashes
    kCompatGameIdBytes = 16384,     // the game id covers at most this many leading bytes
};

// Searched in order.
extern const SCompatTitleEntry kCompatTitles[kCompatTitleCount];

// 64-bit FNV-1a over the first min(size, 16,384) bytes of the cartridge image.
u64 Compat_GameId(const u8* image, u32 size);
// The entry for a cartridge game id (entries 1-34) or a disc hash (entries 35-38); null when none.
const SCompatTitleEntry* Compat_FindCartTitle(u64 gameId);
const SCompatTitleEntry* Compat_FindDiscTitle(u64 discHash);
// The boot's look-up: the cartridge by its game id when an image is given, then, without a match and with
// a disc hash, the disc. On a match the record is reset to the defaults and the entry's setup applied:
// true. Otherwise the record is left as it was: false.
bool Compat_SetupForTitle(SJaguarCompatSettings* c, const u8* cartImage, u32 cartSize, const u64* discHash);

// Idle-loop hooks of a netplay session (GPU slot 6, DSP slot 8) and its 68000 blitter status-poll detector.
bool Compat_SkipGpuIdleLoop(void* risc, u32* regs, s32 distance);
bool Compat_SkipDspIdleLoop(void* risc, u32* regs, s32 distance);
bool Compat_MatchM68KStatusPoll(CJaguarSystem* sys, u32 pc);
// Installs the three above into a record, each only where its place still holds the default (GPU slot 6
// and DSP slot 8 answering false; no 68000 status-poll hook).
void Compat_InstallNetplayHooks(SJaguarCompatSettings* c);
