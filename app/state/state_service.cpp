/*
 * Moves the machine state between the running machine and containers, slot files, the auto-state
 * file and a raw copy kept in memory. Saves copy the raw state out through SaveRaw; building the
 * container and writing files happen after the machine lock is released. Slot and auto-state loads
 * end in State_LoadFromMemory, which checks the container and calls the host's hooks in a fixed
 * order around the replacement. Session_RestoreKeptState gives its raw bytes straight to the
 * machine, without a container.
 */
#include "app/state/state_service.h"

#include <cstring>

#include "app/state/safe_write.h"
#include "core/log.h"
#include "core/state_stream.h"
#include "machine/system.h"

// Accepts a null host or machine, so other functions can call it before they touch host->sys.
bool State_HasSoftware(const SKorvStateHost* host) {
    return host && host->sys && host->sys->runAddress != 0;
}

namespace {

// Raw machine state under the machine lock.
bool SaveRaw(SKorvStateHost* host, std::vector<u8>* raw) {
    // The stream writes every byte up to its cursor: the buffer need not be cleared (a buffer that is
    // reused keeps its memory).
    raw->resize(kKorvStateRawCapacity);
    SJaguarStateStream s;
    s.data = raw->data();
    s.capacity = kKorvStateRawCapacity;
    {
        SKorvLockGuard lock(host->machineLock);
        host->sys->SaveState(&s);
    }
    // A cursor of 0 or one past the buffer is a failure. The buffer is emptied so that its
    // contents cannot be taken for a state.
    if (s.cursor == 0 || s.cursor > kKorvStateRawCapacity) {
        raw->clear();
        return false;
    }
    // Cuts the buffer to the bytes written, since callers use its size as the state's size.
    raw->resize(s.cursor);
    return true;
}

std::wstring SlotPath(const SKorvStateHost* host, EKorvSlotKind kind) {
    return host->userDir + State_SlotFileName(kind, host->stateSlot, host->perGameSlots, host->gameId);
}

}  // namespace

u32 State_SaveToMemory(SKorvStateHost* host, std::vector<u8>* out) {
    out->clear();
    if (!State_HasSoftware(host)) return 0;
    // One buffer per thread: saves on different threads do not share it, and its memory is kept
    // for that thread's next save.
    static thread_local std::vector<u8> raw;
    if (!SaveRaw(host, &raw)) return 0;
    *out = State_BuildContainer(raw.data(), u32(raw.size()), host->gameId);
    return u32(out->size());
}

// The container is checked first, then BeforeReplace may refuse, and only then does BeforeLoad
// run, so a refused load does not disturb playback or a recording. AfterLoad follows a successful
// load only; AfterReplace is told of failed loads too.
bool State_LoadFromMemory(SKorvStateHost* host, const u8* bytes, u64 size, std::vector<u8>* extra,
                          char version[16]) {
    if (!State_HasSoftware(host)) return false;
    SKorvStateView view;
    const EKorvStateError err = State_OpenContainer(bytes, size, &host->gameId, &view);
    if (err != kStateErr_None) {
        Log_Print(kLogLevel_Error, "State not loaded: container refused (%d)\n", int(err));
        return false;
    }
    // Copied before the load is tried, so the text may be filled in although the function later
    // returns false.
    if (version) std::memcpy(version, view.version, sizeof(view.version));
    if (host->BeforeReplace && !host->BeforeReplace(host)) {
        Log_Print(kLogLevel_Warning, "State not loaded: the netplay session keeps the machine\n");
        return false;
    }
    if (host->BeforeLoad) host->BeforeLoad(host);
    SJaguarStateStream s;
    s.data = const_cast<u8*>(view.raw);  // read only: the stream type is shared with the writer
    s.capacity = view.rawSize;
    bool ok;
    {
        SKorvLockGuard lock(host->machineLock);
        ok = host->sys->LoadState(&s);
        // Read only once the machine has accepted the state. A missing or unreadable extra block
        // empties 'extra' but does not fail the load.
        if (ok && extra && !State_ReadExtraBlock(bytes, size, view, extra)) extra->clear();
        // Runs with the machine lock still held, so the hook sees the loaded state before another
        // holder of the lock can change it. The flag says whether the caller asked for movie data,
        // not whether any was found.
        if (ok && host->AfterLoad) host->AfterLoad(host, extra != nullptr);
    }
    if (host->AfterReplace) {
        // Peers get the machine state only: a movie's records stay with the one who plays it.
        if (view.extraBytes == 0) {
            host->AfterReplace(host, bytes, size, ok);
        } else {
            // Copies the container up to its extra block and zeroes both extra sizes in the copied
            // header, so that header and bytes agree again. The caller's bytes stay as they were.
            std::vector<u8> state(bytes, bytes + view.extraOffset);
            SKorvStateHeader h = view.header;
            h.extraStoredSize = h.extraRawSize = 0;
            std::memcpy(state.data(), &h, sizeof(h));
            host->AfterReplace(host, state.data(), state.size(), ok);
        }
    }
    return ok;
}

std::wstring State_GetSlotPath(const SKorvStateHost* host) { return SlotPath(host, kSlotKind_State); }
std::wstring Movie_GetSlotPath(const SKorvStateHost* host) { return SlotPath(host, kSlotKind_Movie); }

bool State_SaveSlot(SKorvStateHost* host, bool toMovie) {
    if (!State_HasSoftware(host)) return false;
    std::vector<u8> container;
    // The state is taken before the slot number moves, so a failure here leaves the slot as it
    // was.
    if (State_SaveToMemory(host, &container) == 0) return false;
    bool slotChanged = false;
    // The number advances before the write: with slot 7 selected the state goes to slot 8, which
    // stays selected. Movie files do not advance it.
    if (!toMovie && host->saveAutoIncr) {
        host->stateSlot = State_NextSlot(host->stateSlot);
        slotChanged = true;
    }
    const std::wstring path = toMovie ? Movie_GetSlotPath(host) : State_GetSlotPath(host);
    const bool ok = File_WriteWholeSafely(path.c_str(), container);
    // Done even when the write failed, because host->stateSlot has already changed.
    if (slotChanged && host->SaveConfig) host->SaveConfig(host);
    if (!ok) Log_Print(kLogLevel_Error, "State not saved: the slot file could not be written\n");
    return ok;
}

bool State_LoadSlot(SKorvStateHost* host, std::vector<u8>* extra, char version[16]) {
    if (!State_HasSoftware(host)) return false;
    const std::wstring path = extra ? Movie_GetSlotPath(host) : State_GetSlotPath(host);
    std::vector<u8> bytes;
    // The size limit of the auto-state file also caps slot files.
    if (!File_ReadWhole(path.c_str(), &bytes, kKorvAutoStateMaxBytes)) return false;
    if (bytes.size() < kKorvStateHeaderBytes) return false;
    return State_LoadFromMemory(host, bytes.data(), bytes.size(), extra, version);
}

// Reads only the header bytes, so the id is found without loading the whole file. *gameId is left
// alone on failure.
bool State_ReadSlotGameId(const SKorvStateHost* host, u64* gameId) {
    const std::wstring path = State_GetSlotPath(host);
    FILE* f = Plat_FileOpen(path.c_str(), "rb");
    if (!f) return false;
    u8 head[kKorvStateHeaderBytes];
    const bool whole = Plat_FileRead(f, head, sizeof(head)) == sizeof(head);
    Plat_FileClose(f);
    SKorvStateHeader h;
    if (!whole || !State_ReadHeader(head, sizeof(head), &h)) return false;
    *gameId = h.gameId;
    return true;
}

bool State_ReadSlotFile(const SKorvStateHost* host, std::vector<u8>* bytes, std::wstring* path, s32* slot) {
    const std::wstring p = State_GetSlotPath(host);
    SKorvStateHeader h;
    // The header is looked at only after the file was read. On failure 'bytes' is emptied, while
    // 'path' and 'slot' keep their old values.
    if (!File_ReadWhole(p.c_str(), bytes, kKorvAutoStateMaxBytes) ||
        !State_ReadHeader(bytes->data(), bytes->size(), &h)) {
        bytes->clear();
        return false;
    }
    *path = p;
    *slot = host->stateSlot;
    return true;
}

std::wstring State_GetAutoStatePath(const SKorvStateHost* host) { return host->userDir + kKorvAutoStateFileName; }

// Tells only that the file can be opened; its contents are checked in State_LoadAutoState.
bool State_HasAutoState(const SKorvStateHost* host) {
    if (!host->preserveState) return false;
    FILE* f = Plat_FileOpen(State_GetAutoStatePath(host).c_str(), "rb");
    if (!f) return false;
    Plat_FileClose(f);
    return true;
}

bool State_SaveAutoState(SKorvStateHost* host) {
    if (!host->preserveState || !State_HasSoftware(host)) return false;
    // Without a path there would be no software to load again, and the parser refuses such a file.
    if (host->cartPath.empty() && host->discPath.empty()) return false;
    std::vector<u8> container;
    if (State_SaveToMemory(host, &container) == 0) return false;
    const std::vector<u8> file = State_BuildAutoStateFile(container, host->cartPath, host->discPath);
    return File_WriteWholeSafely(State_GetAutoStatePath(host).c_str(), file);
}

bool State_LoadAutoState(SKorvStateHost* host) {
    if (!host->preserveState || !host->LoadSoftware) return false;
    const std::wstring path = State_GetAutoStatePath(host);
    std::vector<u8> bytes;
    if (!File_ReadWhole(path.c_str(), &bytes, kKorvAutoStateMaxBytes)) return false;
    SKorvAutoState a;
    if (!State_ParseAutoStateFile(bytes.data(), bytes.size(), &a)) {
        Log_Print(kLogLevel_Error, "Auto-state not loaded: the file is damaged\n");
        return false;
    }
    // The software must be loaded before the state: State_LoadFromMemory needs running software
    // and opens the container against host->gameId, which this hook updates.
    if (!host->LoadSoftware(host, a.cartPath.empty() ? nullptr : a.cartPath.c_str(),
                            a.discPath.empty() ? nullptr : a.discPath.c_str()))
        return false;
    if (!State_LoadFromMemory(host, bytes.data() + a.containerOffset, a.containerSize, nullptr, nullptr))
        return false;
    Plat_DeleteFile(path.c_str());
    return true;
}

void State_DeclineAutoState(const SKorvStateHost* host) { Plat_DeleteFile(State_GetAutoStatePath(host).c_str()); }

void Session_KeepRunningState(SKorvStateHost* host, bool keep, SKorvKeptState* kept) {
    *kept = SKorvKeptState{};
    if (!State_HasSoftware(host) || !keep) return;
    kept->cartPath = host->cartPath;
    kept->discPath = host->discPath;
    // When the raw save fails the paths are still kept, so the restore can load the software
    // without a state.
    if (!SaveRaw(host, &kept->raw)) kept->raw.clear();
}

bool Session_RestoreKeptState(SKorvStateHost* host, SKorvKeptState* kept) {
    // Having nothing kept, or paths without a raw state, is no failure; a refusal by the machine
    // sets this to false.
    bool ok = true;
    if ((!kept->cartPath.empty() || !kept->discPath.empty()) && host->LoadSoftware) {
        // The same rule as in the auto-state file: when both paths are equal, only the disc path
        // is passed.
        const bool cart = !kept->cartPath.empty() && kept->cartPath != kept->discPath;
        const bool disc = !kept->discPath.empty();
        if (host->LoadSoftware(host, cart ? kept->cartPath.c_str() : nullptr, disc ? kept->discPath.c_str() : nullptr) &&
            !kept->raw.empty()) {
            SJaguarStateStream s;
            s.data = kept->raw.data();
            s.capacity = u32(kept->raw.size());
            SKorvLockGuard lock(host->machineLock);
            ok = host->sys->LoadState(&s);
            if (ok && host->AfterLoad) host->AfterLoad(host, false);
        }
    }
    *kept = SKorvKeptState{};
    return ok;
}
