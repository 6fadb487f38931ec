#pragma once
// The commands the shell, the menu, the debugger, scripts and netplay give the emulation runner, the frames it
// hands out and the snapshot of its state they read. Layers above the runner reach it through this interface,
// which the program's composition root hands out; only the runner itself and that root know its class.
#include <functional>
#include <string>

#include "core/types.h"

class CJaguarSystem;

// Who holds the machine. Each owner holds and lets go only its own hold; the machine runs while none holds it.
enum ERunnerHold : u8 {
    kRunnerHold_Menu = 0x01,      // the menu is open
    kRunnerHold_Netplay = 0x02,   // netplay sends or loads a state
    kRunnerHold_Debugger = 0x04,  // the debugger's and the developer keys' pause, and the end of a frame step
    kRunnerHold_Script = 0x08,    // a script's pause
    kRunnerHold_Focus = 0x10,     // the main window's focus
    kRunnerHold_Shell = 0x20,     // the running state is kept while the plug-ins are replaced
};
// A fresh load starts these owners' pauses afresh (the debugger's again when it asked to hold at load).
constexpr u8 kRunnerHold_ClearedByLoad = kRunnerHold_Menu | kRunnerHold_Debugger | kRunnerHold_Script;

// One queued frame. The pixels and samples live in buffers the runner owns for the frame's queue slot,
// so they stay intact until the frame is popped, whatever the machine does meanwhile.
struct SRunnerFrame {
    const u32* pixels = nullptr;
    const u32* pixels2 = nullptr;  // the other eye of a stereo pair, else null
    u32 width = 0;                 // pixels per line (the pitch)
    u32 height = 0;
    const s16* audio = nullptr;  // the field's stereo samples when no audio sink is set
    u32 audioCount = 0;
    u64 fieldNumber = 0;  // the machine's field counter when the step began
    u32 audioRate = 0;
    u8 interlaced = 0;
    u8 scissor = 0;
};

// The runner as readers see it, in one piece: published after each step and each command, read without a lock.
struct SRunnerView {
    bool exists = false;          // a runner is there
    bool softwareLoaded = false;  // its machine's run address is not 0
    u8 holds = 0;                 // ERunnerHold bits
    bool pal = false;
    s32 areaWidth = -1, areaFirstColumn = -1, areaHeight = -1, areaFirstLine = -1;
    u64 fieldNumber = 0;  // the machine's field counter
    u32 runForward = 0;   // fields run ahead of the shown one
};

// The commands are queued and applied in the order given at the start of the runner's next step, under the
// lock the step holds, so none lands in the middle of a field and the caller never waits for a step to end;
// their effect shows in the view once applied. WithMachine is the one synchronous entry: it applies the
// commands given before it first, so fn sees their effect.
class IRunnerControl {
public:
    virtual ~IRunnerControl() = default;
    virtual SRunnerView View() = 0;
    // The console's reset button: the loaded software starts again.
    virtual void Reset() = 0;
    virtual void SetHold(u8 owner, bool on) = 0;
    // Turns one owner's hold over, as it stands when the command is applied (two toggles given at once cancel).
    virtual void ToggleHold(u8 owner) = 0;
    // Lets go of the debugger's hold for exactly `fields` fields, then holds again (0 cancels a step).
    virtual void StepFields(u32 fields) = 0;
    // Emulated fields per step (the developer's speed, 1 to 4); the input poll's fast forward rewrites it.
    virtual void SetFieldsPerStep(u32 fields) = 0;
    // The developer's speed: one field per step more than when applied, after 4 one again.
    virtual void NextFieldsPerStep() = 0;
    // Both RISC processors in plain dispatch (true) or timed with the register scoreboard (false).
    virtual void SetPlainDispatch(bool plain) = 0;
    // Both RISC processors to the dispatch the GPU is not in when applied (a machine without both keeps its own).
    virtual void TogglePlainDispatch() = 0;
    // Blits complete at once (true) or take their estimated time (false).
    virtual void SetInstantBlits(bool instant) = 0;
    // Turns instant blits over and, once that took effect, logs the new state with the recomputed clocks.
    virtual void ToggleInstantBlits() = 0;
    // Fields run ahead of the shown one at each step (0: none).
    virtual void SetRunForward(u32 fields) = 0;
    // The next load of software starts with the debugger's hold (on), or does not (off).
    virtual void SetHoldAtLoad(bool on) = 0;
    // Re-applies the configured visible area and the tuning settings to the machine.
    virtual void RestoreVisibleArea() = 0;
    // A script's visible area {left, right, top, bottom}, right and bottom exclusive; null: the configured one.
    virtual void SetVisibleArea(const s32* rect) = 0;
    // Traces one step of a RISC processor (1 GPU, 2 DSP) into the text file at path.
    virtual void RequestTrace(u32 processor, const std::wstring& path) = 0;
    // Runs fn with the machine (null when there is none) under the runner's lock: for the debugger and tools.
    virtual void WithMachine(const std::function<void(CJaguarSystem*)>& fn) = 0;
};
