#pragma once
// The parts of the program that the runner and the session reach but that live elsewhere (plug-ins, the
// UI's notices, netplay, the script host, the debugger, the CD unit, movies and the input poll). Each is
// one small interface; g_appNeighbours holds the ones in use. The defaults describe a program where the
// neighbour is absent: nothing happens and queries answer "none".
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"

class CJaguarSystem;
struct SJaguarPadInput;
class CKorvaneCDImageBase;
class CKorvaneEmuRunner;

// Plug-ins and host services.
class IAppPluginHost {
public:
    virtual ~IAppPluginHost() = default;
    // With an audio plug-in: stop its output and reset the host audio path at the next audio block.
    virtual void StopAudioForBoot() {}
    virtual void AddRecentFile(const wchar_t* path) {}
    // The software changes: the FFT's buffers are freed and the video plug-in's script layers cleared.
    virtual void LeaveTitle() {}
    // VR is active and the VR plug-in takes lens data.
    virtual bool TakesVrLens() { return false; }
    // Null clears the lens data.
    virtual void SetVrLensData(const void* data, u32 size) {}
};

// The UI manager's notifications.
class IAppUiNotices {
public:
    virtual ~IAppUiNotices() = default;
    virtual bool Exists() { return false; }
    // The whole notification text, markup included.
    virtual void Notify(const wchar_t* text) {}
    // The localised text of a "STR_" key; the key itself when the table lacks it.
    virtual std::wstring Localise(const wchar_t* key) { return key; }
    // A piece of software was loaded from path: the UI shows the images named after it.
    virtual void SoftwareLoaded(const wchar_t* path) {}
};

// The netplay session.
class IAppNetplay {
public:
    virtual ~IAppNetplay() = default;
    virtual bool SessionExists() { return false; }
    // Requested and current mode equal and not 0.
    virtual bool SessionSettled() { return false; }
    virtual bool OnSoftwareLoaded() { return true; }
    // The software changes: the serial link stops being active and the rewind ring empties.
    virtual void LeaveTitle() {}
    virtual void ResetLink() {}
    virtual void BumpInputEpoch() {}
    // The user replaces the machine's state (a state load, an undo of one, a reset) while a session may share
    // it. Asked first: false refuses the change (a notice says why); true may hold the machine until the
    // change has gone to the peers. Told afterwards whether the machine changed, with its state as a
    // container (null: the machine's own state is sent).
    virtual bool BeginStateChange() { return true; }
    virtual void EndStateChange(const u8* container, u64 size, bool changed) {}
    // The user's rewind steps back through states no peer has: refused while such a session runs.
    virtual bool RefusesRewind() { return false; }
    // Non-zero rollback replay target: frames run now produce no output.
    virtual bool Replaying() { return false; }
    // The frame hooks' network work (runner thread, machine lock held); none without a session.
    // Rollback: state-synchronised session whose rollback the host allows.
    virtual bool RollbackOn() { return false; }
    // Frame start, before the rewind ring: received input applied, the serial-link hook installed.
    virtual void FrameStartReceive(CJaguarSystem* machine) {}
    // The frame a misprediction asks to roll back to, taken once; 0 = none.
    virtual u64 TakeRollbackTarget() { return 0; }
    // Frame start, after the rewind ring: the players' input (this machine's own pads as given) merged into
    // the machine's ports; false while the frame must wait for input.
    virtual bool FrameStartInput(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount) { return true; }
    // The connection status the menu shows while a session is active (markup included); false for none.
    virtual bool StatusText(std::wstring* out) { return false; }
};

enum : u64 {
    kModUsage_DeterminismWarning = 1ull << 0,
    kModUsage_NoMovies = 1ull << 2,
};

// The script host.
class IAppScriptHost {
public:
    virtual ~IAppScriptHost() = default;
    virtual bool Exists() { return false; }
    virtual void BroadcastSoftwareLoaded() {}
    // The OR of every loaded module's usage flags.
    virtual u64 CombinedUsageFlags() { return 0; }
    // Names of the loaded modules whose own flags hold any bit of mask.
    virtual std::vector<std::wstring> ModulesWithFlags(u64 mask) { return {}; }
    // A title's own compiled module replaces the loaded modules, until LoadEnabledModules.
    virtual void LoadTitleModule(const std::wstring& path) {}
    // The enabled modules replace the loaded ones.
    virtual void LoadEnabledModules() {}
    // The loaded module is a title's own.
    virtual bool TitleModuleLoaded() { return false; }
};

// The debugger: the debug server each new machine gets (null: the machine runs without one, the default).
class IJaguarDebugServer;
class IAppDebugger {
public:
    virtual ~IAppDebugger() = default;
    virtual IJaguarDebugServer* CreateMachineServer() { return nullptr; }
};

// The CD unit: mounting discs and inserting them into a machine.
class IAppCdUnit {
public:
    virtual ~IAppCdUnit() = default;
    // Opens a disc image path or virtual disc name; false when it cannot be opened.
    virtual bool Mount(std::shared_ptr<CKorvaneCDImageBase>* image, u64* discId, const wchar_t* name) { return false; }
    // The machine's CD-unit and memory-track attach flags, set at each load.
    virtual void AttachUnits(CJaguarSystem* machine, bool cdUnit, bool memTrack) {}
    // An empty reference inserts the empty tray.
    virtual void InsertDisc(CJaguarSystem* machine, std::shared_ptr<CKorvaneCDImageBase> disc) {}
};

// Input movies and the runner input poll's published fast-forward and rewind states.
class IAppMovies {
public:
    virtual ~IAppMovies() = default;
    // Clears the published fast-forward and rewind states, finishes a recording and stops a playback.
    virtual void StopForBoot() {}
};

struct SAppNeighbours {
    IAppPluginHost* plugins;
    IAppUiNotices* ui;
    IAppNetplay* netplay;
    IAppScriptHost* scripts;
    IAppDebugger* debugger;
    IAppCdUnit* cd;
    IAppMovies* movies;
};

extern SAppNeighbours g_appNeighbours;
// The neighbours of a program where none exists yet; the CD unit is the machine's own.
SAppNeighbours App_DefaultNeighbours();
