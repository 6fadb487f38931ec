#pragma once
// Save data on its way from the machine to the disk. The frame-end hook on the runner thread posts a copy
// of changed save data (cartridge EEPROM, CD-unit EEPROM, memory track); the main turn writes what is
// pending at most every 500 ms. Each copy keeps the file it belongs to from the moment it was taken, so a
// copy made by one title never lands in the file of the title loaded after it.
#include <string>

#include "core/types.h"

enum : u32 {
    kSaveData_CartEeprom = 0,
    kSaveData_CdEeprom = 1,
    kSaveData_MemTrack = 2,
    kSaveData_KindCount = 3,
};

enum : u32 {
    kSaveDataEepromMaxBytes = 32768,
    kSaveDataMemTrackMaxBytes = 0x200000,
};
constexpr f64 kSaveDataWriteIntervalMs = 500.0;

// The files of the loaded title; set by the boot before the new machine runs its first frame.
void SaveData_SetDestinations(const std::wstring& cartEeprom, const std::wstring& cdEeprom,
                              const std::wstring& memTrack);
// A copy of one kind of save data (runner thread). A copy larger than its kind allows is refused.
bool SaveData_Post(u32 kind, const u8* data, u32 bytes);
// Main turn: when at least 500 ms passed since the last write, writes every pending copy as its whole file
// (through a temporary file that then replaces it). Answers the number of files written.
u32 SaveData_WritePending(f64 nowMs);
// Drops pending copies and the destinations, and forgets the last write time.
void SaveData_Reset();
