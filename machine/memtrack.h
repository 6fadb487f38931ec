#pragma once
// The memory track: the CD unit's save cartridge, emulated at its BIOS entry point 0x2404.
#include <memory>
#include <vector>

#include "core/types.h"

class CJaguarSystem;
class CStateIo;
struct SJaguarStateStream;

enum : u32 {
    kMemTrackMaxRecords = 4096,
    kMemTrackMaxHandles = 4096,
    kMemTrackImageLimit = 0x200000,  // a whole image stays below 2 MB
    kMemTrackCapacity = 0x100000,    // reported capacity
    kMemTrackBiosEntry = 0x2404,
};

enum : s32 {
    kMTBIOS_Init = 0,
    kMTBIOS_Create,
    kMTBIOS_Open,
    kMTBIOS_Close,
    kMTBIOS_Destroy,
    kMTBIOS_Read,
    kMTBIOS_Write,
    kMTBIOS_FindFirst,
    kMTBIOS_FindNext,
    kMTBIOS_Seek,
    kMTBIOS_GetSpace,
};

struct SMemTrackRecord {
    char application[32];
    char file[32];
    std::shared_ptr<std::vector<u8>> data;
    u8 deleted;
    u32 Size() const { return data ? static_cast<u32>(data->size()) : 0; }
};

struct SMemTrackHandle {
    s32 record;
    u32 position;
    u8 closed;
};

struct SMemTrackState {
    char appName[32];
    u32 initArg0, initArg1;
    u32 findFilter, findIndex;
    u8 enabled, changed;
    u16 spare;
};
static_assert(sizeof(SMemTrackState) == 52, "memory-track state block is 52 bytes");

class CJaguarMemTrack {
public:
    CJaguarSystem* sys = nullptr;
    std::vector<SMemTrackRecord> records;
    std::vector<SMemTrackHandle> handles;
    SMemTrackState st = {};

    void Clear();
    // Total size of the stored data (reported against the 1 MB capacity).
    u64 UsedBytes() const;
    // Size of the image file the records would be saved in; creating and writing keep it below 2 MB.
    u64 ImageBytes() const;
};

void MemTrack_InstallBios(CJaguarMemTrack* mt);
void MemTrack_OnBiosEntry(CJaguarSystem* sys, void* user, u32 pc, u32 pc2);
void MemTrack_HandleBiosCall(CJaguarMemTrack* mt);
void MemTrack_WriteRecords(const CJaguarMemTrack* mt, SJaguarStateStream* s);
// Refuses (false, records unchanged) a table that does not fit the stream or the limits.
bool MemTrack_ReadRecords(CJaguarMemTrack* mt, SJaguarStateStream* s);
// The memory track's part of the CD unit's block in the save-state stream.
void MemTrack_StateBlock(CJaguarMemTrack* mt, CStateIo& io);
// Skips one record table in a stream, checking every length; false when it is malformed.
bool MemTrack_SkipRecords(SJaguarStateStream* s);
// Image file: "KORVMTRK", u32 1, record table. Building answers false when the image would reach 2 MB.
bool MemTrack_BuildImage(const CJaguarMemTrack* mt, std::vector<u8>* out);
// False for a file that is not a memory-track image (the records are cleared) or whose record table is
// damaged or short: the records stored in full before the damage are kept, and the caller keeps a copy of
// the damaged file before anything writes the image again.
bool MemTrack_LoadImage(CJaguarMemTrack* mt, const u8* data, u32 size);
