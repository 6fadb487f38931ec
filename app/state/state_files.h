#pragma once
// Slot file names and the auto-state file written at exit.
#include <string>
#include <vector>

#include "core/types.h"

constexpr u32 kKorvStateSlotCount = 100;
constexpr const wchar_t* kKorvAutoStateFileName = L"_korv_auto_state.korvauto";
constexpr u64 kKorvAutoStateMagic = 0x3E5D9A1760B4C28Full;
constexpr u32 kKorvAutoStateVersion = 1;
constexpr u32 kKorvAutoStateHeaderBytes = 48;
// Largest auto-state file read back.
constexpr u64 kKorvAutoStateMaxBytes = 0x12BFFFFF;
// Longest stored path, in wide characters, terminator excluded.
constexpr u32 kKorvAutoStatePathMax = 4095;

enum EKorvSlotKind : u32 { kSlotKind_State = 0, kSlotKind_Movie = 1 };

// "state007.korvstate" / "recording007.korvmovie", per game prefixed "game%016llX_".
std::wstring State_SlotFileName(EKorvSlotKind kind, s32 slot, bool perGame, u64 gameId);
// The slot after 'slot' for "SaveAutoIncr": 99 wraps to 0.
s32 State_NextSlot(s32 slot);

struct SKorvAutoStateHeader {
    u64 magic;
    u32 version;
    u32 containerSize;
    u32 containerOffset;
    u32 cartPathBytes;
    u32 cartPathOffset;
    u32 discPathBytes;
    u32 discPathOffset;
    u32 zero0;
    u64 zero1;
};
static_assert(sizeof(SKorvAutoStateHeader) == kKorvAutoStateHeaderBytes, "auto-state header is 48 bytes");

// The whole auto-state file: header, container, then the cartridge path (only when it differs from the
// disc path) and the disc path, each UTF-16 with its terminator. Empty paths are left out.
std::vector<u8> State_BuildAutoStateFile(const std::vector<u8>& container, const std::wstring& cartPath,
                                         const std::wstring& discPath);

struct SKorvAutoState {
    u64 containerOffset = 0;
    u32 containerSize = 0;
    std::wstring cartPath;  // empty when absent
    std::wstring discPath;
};
// Checks an auto-state file: magic, version, the container and both paths inside the bytes, paths
// terminated UTF-16 of at most 4,095 characters. False on any mismatch.
bool State_ParseAutoStateFile(const u8* bytes, u64 size, SKorvAutoState* out);
