#pragma once
// Console text commands typed into the machine's debug server, the console print that reaches both the
// log and the client, the machine-ready hook, and what these need of the program around the machine
// (the runner and the main thread) through one small interface.
#include <atomic>
#include <string>
#include <vector>

#include "core/types.h"

class CJaguarSystem;
class CKorvaneDebugServer;
struct SJaguarStateStream;
typedef void (*FnOpDumpCallback)(CJaguarSystem* machine, const u32* pixels, u32 width, u32 height,
                                 u32 objectAddress, u32 dataAddress, u32 sightingIndex, u32 bitsPerPixel,
                                 u8 transparent);

// The emulation runner as the debugger sees it: the commands, the Data Finder and the machine-ready hook.
// The shell installs one; without it the commands that need a runner do nothing and succeed.
class IDbgRunner {
public:
    virtual ~IDbgRunner() = default;
    // The runner's machine while software is loaded, else null.
    virtual CJaguarSystem* Machine() = 0;
    // The runner's machine lock (recursive).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The paused flag and the one-frame request (run one frame, then pause); changed under the lock.
    virtual bool Paused() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void SetOneFrameRequest(bool request) = 0;
    // The frame step: exactly one field runs, then the machine is paused again. The default lets go of the
    // pause and asks for the one frame under one hold of the lock.
    virtual void StepFrame();
    // The console's reset button on the loaded machine (under the lock).
    virtual void ResetMachine();
    // Trace request for the next frame: target 1 GPU, 2 DSP; the runner writes the file.
    virtual void RequestTrace(u32 target, const std::wstring& path) = 0;
    // The object-processor dump hook for the next step (the runner calls it once more with no pixels).
    virtual void SetPendingOpDump(FnOpDumpCallback hook) = 0;
    // Hands graphics debug flags to the video plug-in; false when none is loaded.
    virtual bool SetVideoDebugFlags(u32 flags) { return false; }
    // The user-data directory joined with name; false when there is none.
    virtual bool UserDataPath(std::wstring* out, const wchar_t* name) { return false; }
    // The memory-track image the software loader left for the machine-ready hook (taken once).
    virtual bool TakePendingMemTrack(std::vector<u8>* image) { return false; }
    virtual void RestoreVisibleArea(CJaguarSystem* sys) {}
    // Whether the freshly loaded machine has the CD unit attached.
    virtual bool CdUnitAttached(CJaguarSystem* sys) { return true; }
    // The machine being loaded starts paused (the load itself decides when its pause takes effect).
    virtual void HoldAtLoad() {
        SetPaused(true);
        SetOneFrameRequest(false);
    }
    // The shell's own bookkeeping for a freshly loaded machine, first thing in the machine-ready hook.
    virtual void MachineLoaded(CJaguarSystem* sys) {}
    // "dacdump" started or stopped the dump in g_dbgDacDump: a program whose audio path streams it follows.
    virtual void DacDumpChanged() {}
};

class CDbgRunnerLock {
public:
    explicit CDbgRunnerLock(IDbgRunner* r) : m_runner(r) { m_runner->Lock(); }
    ~CDbgRunnerLock() { m_runner->Unlock(); }
    CDbgRunnerLock(const CDbgRunnerLock&) = delete;
    CDbgRunnerLock& operator=(const CDbgRunnerLock&) = delete;

private:
    IDbgRunner* m_runner;
};

void Dbg_SetRunner(IDbgRunner* runner);
IDbgRunner* Dbg_Runner();

// Requests the main thread consumes on its next turn.
struct SDbgRequests {
    std::atomic<bool> reload{false};
    std::atomic<bool> screenshot{false};
    std::atomic<bool> dataFinder{false};
    std::atomic<bool> displayModeToggle{false};
};
extern SDbgRequests g_dbgRequests;

// The DAC dump: while active the host audio path streams into the file at path.
struct SDbgDacDump {
    std::atomic<bool> active{false};
    bool native = false;
    u32 rate = 48000;
    std::wstring path;
};
extern SDbgDacDump g_dbgDacDump;

// Logs the line and, while the runner's machine is loaded, sends it to that machine's debug server.
void Dbg_ConsolePrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void Dbg_ConsolePrintW(const wchar_t* format, ...);

// The program directory joined with args[1] (a bare file name) or the default name. False, with a printed
// reason, when args[1] is not a bare file name: no separators, drive, ':' or "..".
bool Dbg_DumpPath(std::wstring* out, const wchar_t* defaultName, const std::vector<std::string>& args);
bool Dbg_IsBareFileName(const std::string& name);

// Registers the sixteen console commands on a server, in their fixed order.
void Dbg_RegisterConsoleCommands(CKorvaneDebugServer* server);

// The machine-ready hook: called by the software loader after software was placed, before it runs
// (hookContext is the loader's and unused here).
void Dbg_PrepareLoadedMachine(CJaguarSystem* sys, void* hookContext = nullptr);

// The script machine as the machine-ready hook and the save-state records see it. The script host installs
// one; without it the records are only the end mark and a prepared machine raises no event.
class IDbgScriptStates {
public:
    virtual ~IDbgScriptStates() = default;
    // A guest block of the size; false when none can be had.
    virtual bool Alloc(u32 size, u32* guestAddress) = 0;
    // The block's host view: valid until the next event is raised (handlers may grow guest memory).
    virtual u8* Block(u32 guestAddress, u32 size) = 0;
    virtual void Free(u32 guestAddress) = 0;
    // Raises the state-save event; answers the sum of the handlers' results (bytes written).
    virtual u32 RaiseStateSave(CJaguarSystem* sys, u32 guestAddress, u64 key) = 0;
    virtual void RaiseStateLoad(CJaguarSystem* sys, u32 guestAddress, u64 key) = 0;
    // The loaded software's 64-bit hash.
    virtual u64 SoftwareHash() = 0;
    // First step of the machine-ready hook: the RISC cores' script hook callback.
    virtual void InstallRiscHooks(CJaguarSystem* sys) {}
    // After the state hooks: the memory hooks of the previous machine dropped, the machine-ready event raised.
    virtual void MachineReady(CJaguarSystem* sys) {}
};
void Dbg_SetScriptStates(IDbgScriptStates* vm);
constexpr u32 kDbgScriptBlockSize = 0x100000;
void Script_SaveStateRecords(CJaguarSystem* sys, SJaguarStateStream* s);
void Script_LoadStateRecords(CJaguarSystem* sys, SJaguarStateStream* s);
