#pragma once
// Opening and booting software: cartridges (files, the first cartridge entry of a ZIP archive, the built-in
// boot stub) and discs, the game id that names every per-title file, the ".mrq" side file, the boot ROM
// and CD BIOS, the compatibility record, save data, and the hand-over to the runner. Main thread only.
#include <memory>
#include <string>

#include "core/types.h"
#include "debug/dbg_console.h"
#include "machine/compat.h"

class CKorvaneCDImageBase;
class CKorvaneEmuRunner;
class IRunnerControl;

enum : s32 {
    kLoadError_None = 0,
    kLoadError_Failed = 1,
    kLoadError_NoSoftware = 2,
    kLoadError_DiscNeedsBios = 3,
};

enum : u32 {
    kSessionMaxCartBytes = 0x8000000,
    kBootStubBytes = 16384,
    kSideFileMinBytes = 108,
    kSideFileShortLayoutBytes = 31788,
};

constexpr u64 kSessionCdBiosId = 0x7000D38F77B6D407ull;
constexpr u64 kSessionWideEepromGameId = 0xF57F39B7790DEC8Eull;

// The loaded-software state (one instance).
struct SSessionState {
    u64 gameId = 0;
    u64 discId = 0;
    std::wstring cartPath;
    std::wstring discPath;
    s32 lastLoadError = kLoadError_None;
    std::unique_ptr<u8[]> bootRom;
    u32 bootRomSize = 0;
    std::unique_ptr<u8[]> cdBios;
    u32 cdBiosSize = 0;
    std::unique_ptr<u8[]> memTrack;  // lives only during a boot
    u64 memTrackSize = 0;
    s32 screenshotCounter = 0;
    // The runner software is handed to: whoever creates the runner puts it here (null: no boot happens).
    CKorvaneEmuRunner* runner = nullptr;
};
extern SSessionState g_session;

// The commands the session and the debugger give the runner in g_session.runner (none there: they do nothing).
IRunnerControl* Session_RunnerControl();

// The decoded ".mrq" side file.
struct SSessionSideFile {
    bool present = false;
    u16 flags = 0;
    u32 loadAddress = 0;
    u32 runAddress = 0;
    bool HasAddresses() const { return present && (flags & 1); }
    // 8 or 10 address bits, 0 for the machine's default.
    u32 EepromBits() const;
};
// Decodes a side file's bytes; a file too short for its layout is ignored (present stays false).
SSessionSideFile Session_DecodeSideFile(const u8* data, u64 size);

bool Session_OpenSoftware(const wchar_t* path);
bool Session_LoadSoftware(const wchar_t* cartPath, const wchar_t* discPath);
bool Session_ReloadSoftware();
void Session_RemountDisc();
// The machine reset by its reset line (the menu, the window menu, the debugger), software kept; refused on a
// netplay client, sent to the peers by a host.
bool Session_SoftReset();
// The same through a control of the runner: false when there is no runner or netplay refused.
bool Session_SoftReset(IRunnerControl* runner);
bool Session_ResetMachine();
// The built-in boot stub for "*VirtualCart_BootStub", else the whole file (at most 0x8000000 bytes) or the
// first cartridge entry of a ZIP archive.
bool Session_ReadCartImage(std::unique_ptr<u8[]>* image, u32* size, const wchar_t* path);
bool Session_Boot(const u8* image, u32 imageSize, std::shared_ptr<CKorvaneCDImageBase> disc, s32 eepromBits,
                  const u32* loadAddress, const u32* runAddress);
// Chooses the compatibility record for a boot; false when nothing set it (no record is passed then).
bool Session_ChooseCompat(SJaguarCompatSettings* record, const u8* image, u32 imageSize, bool hasDisc,
                          const u8* cdBios, u32 cdBiosSize, u64 discId, u64 gameId);

std::wstring Session_GetEepromPath();
std::wstring Session_GetMemTrackPath();
// The next screenshot's path; the counter first moves past the highest number the user-data folder holds
// for this game.
std::wstring Session_GetScreenshotPath();
// The highest n of the user-data folder's "game<id>_screen<n>.tga" files; -1 when there is none.
s32 Session_HighestScreenshot(u64 gameId);
void Session_WarnDeterminism();
void Session_WarnMovieUsage();

// The program's one runner as the debugger sees it (console commands, the Data Finder and the machine-ready
// hook that every boot hands to the runner): its machine and lock, hold and frame step, trace and dump
// requests, the boot's held memory-track image and the new title's save-data files. The boot installs
// the plain one when no other is installed; the program installs one that also reaches its video plug-in.
class CSessionDebugRunner : public IDbgRunner {
public:
    CJaguarSystem* Machine() override;
    void Lock() override;
    void Unlock() override;
    bool Paused() override;
    void SetPaused(bool paused) override;
    void SetOneFrameRequest(bool request) override;
    void StepFrame() override;
    void ResetMachine() override;
    void RequestTrace(u32 target, const std::wstring& path) override;
    void SetPendingOpDump(FnOpDumpCallback hook) override;
    bool UserDataPath(std::wstring* out, const wchar_t* name) override;
    bool TakePendingMemTrack(std::vector<u8>* image) override;
    void RestoreVisibleArea(CJaguarSystem* sys) override;
    bool CdUnitAttached(CJaguarSystem* sys) override;
    void HoldAtLoad() override;
    void MachineLoaded(CJaguarSystem* sys) override;
};
