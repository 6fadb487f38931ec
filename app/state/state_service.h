#pragma once
#include "core/host_only.h"
// Saving and loading the running machine: containers in memory, slot files and the auto-state file.
// The shell hands these functions the machine it runs (SKorvStateHost); every machine access takes the
// runner's machine lock for the save or load only.
#include <string>
#include <vector>

#include "app/state/state_container.h"
#include "app/state/state_files.h"
#include "core/platform.h"
#include "core/types.h"

class CJaguarSystem;

// What the state functions need of the shell: the running machine and its lock, the software's game id,
// where slot files live and the slot settings. Hooks may be null.
struct SKorvStateHost {
    CJaguarSystem* sys = nullptr;                // null: no runner
    SKorvCriticalSection* machineLock = nullptr;
    u64 gameId = 0;
    std::wstring userDir;                        // with its trailing separator
    s32 stateSlot = 0;                           // "StateSlot", 0..99
    bool perGameSlots = false;                   // "PerGameSlots"
    bool saveAutoIncr = false;                   // "SaveAutoIncr"
    bool preserveState = false;                  // "PreserveState"
    std::wstring cartPath, discPath;             // the software running now
    void* user = nullptr;
    void (*SaveConfig)(SKorvStateHost* host) = nullptr;           // the slot number changed
    void (*BeforeLoad)(SKorvStateHost* host) = nullptr;           // clear movie playback, finish a recording
    void (*AfterLoad)(SKorvStateHost* host, bool movie) = nullptr;  // rewind ring, netplay, visible area, audio
    // A netplay session shares the machine with its peers. Asked before a load replaces it: false refuses the
    // load (the machine is untouched). Told after it (also when it failed) with the machine state as a
    // container without extra block, to be sent on to the peers.
    bool (*BeforeReplace)(SKorvStateHost* host) = nullptr;
    void (*AfterReplace)(SKorvStateHost* host, const u8* container, u64 size, bool replaced) = nullptr;
    // Loads software for the auto-state restore; the shell updates sys/gameId/paths on success.
    bool (*LoadSoftware)(SKorvStateHost* host, const wchar_t* cart, const wchar_t* disc) = nullptr;
};

// True when a machine runs software (a start address is set).
bool State_HasSoftware(const SKorvStateHost* host);

// The whole container of the running machine in 'out'; its size, 0 without machine or software.
u32 State_SaveToMemory(SKorvStateHost* host, std::vector<u8>* out);

// Loads a container. Refused (false, machine unchanged) unless machine and software exist and the
// container is whole, of this format, for this software, and its state is accepted by the machine.
// 'extra' receives the extra block (movie records) when asked for; 'version' the build text (a copy).
bool State_LoadFromMemory(SKorvStateHost* host, const u8* bytes, u64 size, std::vector<u8>* extra,
                          char version[16]);

std::wstring State_GetSlotPath(const SKorvStateHost* host);
std::wstring Movie_GetSlotPath(const SKorvStateHost* host);

// Writes the slot's state file (or its movie file) safely; true only when the file is complete on disk.
bool State_SaveSlot(SKorvStateHost* host, bool toMovie);
// Loads the slot's state file, or its movie file when 'extra' is asked for.
bool State_LoadSlot(SKorvStateHost* host, std::vector<u8>* extra, char version[16]);
// The game id in the slot's state file when it holds a container header.
bool State_ReadSlotGameId(const SKorvStateHost* host, u64* gameId);
// The whole slot state file (at least a valid header), its path and the slot number.
bool State_ReadSlotFile(const SKorvStateHost* host, std::vector<u8>* bytes, std::wstring* path, s32* slot);

std::wstring State_GetAutoStatePath(const SKorvStateHost* host);
bool State_HasAutoState(const SKorvStateHost* host);
bool State_SaveAutoState(SKorvStateHost* host);
// Loads the software and the state of the auto-state file. The file is deleted only after a successful
// load (State_DeclineAutoState deletes it when the user says no).
bool State_LoadAutoState(SKorvStateHost* host);
void State_DeclineAutoState(const SKorvStateHost* host);

// The running state kept across a restart of the program's subsystems.
struct SKorvKeptState {
    std::wstring cartPath, discPath;
    std::vector<u8> raw;
};
// Keeps paths and raw state (when 'keep'); the caller then switches the console off.
void Session_KeepRunningState(SKorvStateHost* host, bool keep, SKorvKeptState* kept);
// Loads the kept software and state. False when the state was refused: the caller then boots the
// software clean and tells the user. The kept data is forgotten in every case.
bool Session_RestoreKeptState(SKorvStateHost* host, SKorvKeptState* kept);
