#pragma once
// The emulation runner: owns the one machine, runs it step by step on a thread of its own and hands each
// finished frame to the main thread through a short queue. Its machine lock is the lock every thread
// takes before it reads or changes the machine (machine lock before queue lock, never the other way).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/app_thread.h"
#include "core/platform.h"
#include "core/types.h"
#include "blitter/objproc.h"
#include "machine/compat.h"
#include "machine/pads.h"
#include "machine/system.h"
#include "app/machine_ops.h"
#include "app/runner_control.h"

class CJaguarSystem;
class CKorvaneCDImageBase;
struct SJaguarStateStream;

// Where the audio callback sends each field's samples: the host audio path's sink (audio/audio_out.h).
class CKorvaneAudioInterface;


typedef u32 (*FnRunnerPollInput)(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* machine, void* hookContext);
// Around each field of a step: the step's machine and the pads its poll answered (already in the ports).
typedef bool (*FnRunnerFrameHook)(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount,
                                  void* hookContext);
typedef void (*FnRunnerReadyHook)(CJaguarSystem* machine, void* hookContext);

// A command to the runner, queued from any thread and applied under the machine lock at the start of its
// next step.
struct SRunnerCommand {
    enum EKind : u8 {
        kReset,           // the console's reset button
        kHold,            // owner's hold on or off
        kStepFields,      // value: fields of a frame step (0 cancels one); on: the debugger's hold lets go
        kFieldsPerStep,   // value: 1 to 4
        kPlainDispatch,   // on: plain, off: timed
        kInstantBlits,    // on: blits end at once
        kRestoreArea,     // the configured area and the tuning settings
        kVisibleArea,     // hasRect: rect, else the configured area
        kTrace,           // value: 1 GPU, 2 DSP; path: its file
        kOpDump,          // opDump: the object processor's dump hook for one step
        kToggleHold,      // owner's hold turned over
        kNextFieldsPerStep,  // the developer's speed: 1, 2, 3, 4, then 1 again
        kTogglePlainDispatch,  // both RISC processors to the dispatch the GPU is not in
        kToggleInstantBlits,   // instant blits turned over, and the new state logged
        kRunForward,      // value: fields run ahead
        kHoldAtLoad,      // on: the next load starts with the debugger's hold
    };
    EKind kind = kReset;
    u8 owner = 0;
    bool on = false;
    u32 value = 0;
    bool hasRect = false;
    s32 rect[4] = {};
    std::wstring path;
    FnOpDumpCallback opDump = nullptr;
};


class CKorvaneEmuRunner {
public:
    CKorvaneEmuRunner(f64 minStepMs, u32 queueLength);
    ~CKorvaneEmuRunner();
    CKorvaneEmuRunner(const CKorvaneEmuRunner&) = delete;
    CKorvaneEmuRunner& operator=(const CKorvaneEmuRunner&) = delete;

    // Replaces the machine with a fresh empty one (queued frames are discarded).
    void CreateMachine();
    void RunStep();
    // Stops the runner thread and deletes the machine.
    void Stop();
    void AttachDisc(std::shared_ptr<CKorvaneCDImageBase> disc);
    // Wakes the runner thread early (after a change that may let it step).
    void Wake();
    // Sets or clears one owner's hold (takes the machine lock; a release wakes the runner thread).
    void SetHold(u8 owner, bool on);
    // Machine lock held by the caller.
    bool Held() const { return holds != 0; }
    bool HeldBy(u8 owner) const { return (holds & owner) != 0; }
    // The debugger's frame step: lets go of the debugger's hold for exactly 'fields' emulated fields (whatever
    // the fields per step), then holds again. Takes the machine lock once.
    void StepFields(u32 fields);
    // Queues a command (takes only the command lock, never the machine lock) and wakes the runner thread.
    void Post(SRunnerCommand command);
    // Applies the queued commands in the order given (machine lock held). Commands that arrive while a
    // field runs (a debugger stopped inside one, a hook of the step) wait for the step to end.
    void ApplyCommands();
    // Publishes the view readers take (machine lock held, which makes the caller the only writer). The runner
    // publishes after each step, each command and each turn of its thread, so a field changed directly under
    // the lock shows within one turn.
    void PublishView();
    // The view as last published; takes no lock, so it never waits for a step.
    SRunnerView PublishedView() const;

    CJaguarSystem* machine = nullptr;
    SKorvCriticalSection machineLock;
    SAppThread* thread = nullptr;
    f64 lastStepMs = 0.0;
    u32 queueCount = 0;
    SKorvCriticalSection queueLock;
    HKorvEvent frameReady = nullptr;
    SRunnerFrame building;
    FnRunnerPollInput pollInput = nullptr;
    f64 minStepMs = 8.0;
    u32 queueLength = 2;
    u32 startCycleSeed = 0;
    u8 holds = 0;        // the owners holding the machine (ERunnerHold bits)
    u32 stepFields = 0;  // fields left of a frame step; the debugger holds again when it reaches 0
    u8 holdAtLoad = 0;   // the debugger's hold is set when software has been loaded
    u32 framesPerStep = 1;
    u8 pal = 0;
    s32 areaWidth = -1, areaFirstColumn = -1, areaHeight = -1, areaFirstLine = -1;
    u8 mainThreadSteps = 0;
    // The last step ran a field (a frame hook refusing the frame start, netplay waiting for a peer's input,
    // or a hold lets it run none).
    bool stepRanField = false;
    u8 speculative = 0;
    u8 attachCdUnit = 0;
    u8 attachMemTrack = 0;
    u8 jgdWithoutDisc = 0, jgd = 0, cartWithCdBios = 0;
    SJaguarPadInput pads[kPadMaxDevices];
    u32 padCount = 0;
    u32 loggedPad1Buttons = 0;  // player 1's buttons as last logged (verbose logging)
    CKorvaneAudioInterface* audioSink = nullptr;
    const u8* bootRom = nullptr;
    u32 bootRomSize = 0;
    const u8* cartImage = nullptr;
    u32 cartSize = 0;
    FnRunnerFrameHook frameStartHook = nullptr;
    FnRunnerFrameHook frameEndHook = nullptr;
    void* hookContext = nullptr;
    std::unique_ptr<SJaguarStateStream> forwardState;
    std::unique_ptr<u8[]> forwardBuffer;
    u32 forwardCapacity = 0;
    std::atomic<u32> forwardFrames{0};
    // Threads other than the runner's waiting for the machine lock (see CRunnerMachineLock).
    std::atomic<u32> outsideWaiting{0};

    // Storage behind the queue: slot i holds the pixels and samples of queue entry i. A single field's picture
    // is the machine's own field buffer, traded for the slot's free one (its rows record goes with it, and names
    // only rows of the runner's machine); a pair of fields is copied, and so is a picture from anywhere else.
    struct SQueueSlot {
        SRunnerFrame frame;
        SJaguarPixelBuffer picture;
        std::vector<u32> pixels2;
        std::vector<s16> audio;
    };
    std::vector<SQueueSlot> queue;
    // Samples of the frame being built when no sink takes them (the machine reuses its ring).
    std::vector<s16> buildingAudio;
    // Signalled when something may let the runner thread step: a pop, a load, a flag change, a stop.
    HKorvEvent wake = nullptr;
    SRunnerMachineOps machineOps = Runner_DefaultMachineOps();

private:
    // The published view behind a sequence count that is odd while it is written: a reader that saw the same
    // even count before and after its reads has read one publication.
    struct SPublishedView {
        std::atomic<u32> sequence{0};
        std::atomic<bool> softwareLoaded{false};
        std::atomic<u8> holds{0};
        std::atomic<bool> pal{false};
        std::atomic<s32> areaWidth{-1}, areaFirstColumn{-1}, areaHeight{-1}, areaFirstLine{-1};
        std::atomic<u64> fieldNumber{0};
        std::atomic<u32> runForward{0};
    };
    SPublishedView m_view;
    // Commands not yet applied, in the order given; the lock comes after the machine lock.
    SKorvCriticalSection m_commandLock;
    std::vector<SRunnerCommand> m_commands;
    std::vector<SRunnerCommand> m_applying;  // the batch being applied (machine lock)
    bool m_inFields = false;                 // the step's fields are running (machine lock)

    void Apply(const SRunnerCommand& command);

    void RunOneFrame(u32 forward);
    bool EnsureForwardBuffer();
    void QueueBuiltFrame();
};

// The machine lock as a thread other than the runner's takes it (the main thread's turn, a control call). The
// runner thread goes round its loop taking and leaving the lock, thousands of times a second while it waits for a
// step's time or for a frame start's input; a lock that is not fair lets it take the lock again each time before
// a waiting thread has woken, so that thread could wait for seconds, and a turn that waits fetches no input for
// the frame the runner waits for. A thread that waits here is let in before the runner thread's next round.
// Runner_EnterMachineLock takes it so for a caller whose taking and leaving are two calls (it lets go with
// Plat_LeaveCriticalSection); CRunnerMachineLock holds it for a scope.
inline void Runner_EnterMachineLock(CKorvaneEmuRunner* runner) {
    runner->outsideWaiting.fetch_add(1, std::memory_order_acq_rel);
    Plat_EnterCriticalSection(&runner->machineLock);
    runner->outsideWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

class CRunnerMachineLock {
public:
    explicit CRunnerMachineLock(CKorvaneEmuRunner* runner) : m_runner(runner) { Runner_EnterMachineLock(runner); }
    ~CRunnerMachineLock() { Plat_LeaveCriticalSection(&m_runner->machineLock); }
    CRunnerMachineLock(const CRunnerMachineLock&) = delete;
    CRunnerMachineLock& operator=(const CRunnerMachineLock&) = delete;

private:
    CKorvaneEmuRunner* m_runner;
};

// Developer trace and dump requests, written under the machine lock and consumed by the next step.
struct SRunnerTraceRequest {
    s32 processor = 0;  // 0 none, 1 GPU, 2 DSP
    std::wstring path;
    FILE* file = nullptr;
    // The object processor's dump hook for the next step only; called once more with no pixels at its end.
    FnOpDumpCallback opDump = nullptr;
};
extern SRunnerTraceRequest g_runnerTrace;

// A fresh machine every load: places the image (null: the runner's cartridge slot), inserts the disc,
// installs the compatibility record, resets and copies the EEPROM. Every pointer may be null.
bool Runner_LoadSoftware(CKorvaneEmuRunner* runner, const u8* cart, u32 size,
                         std::shared_ptr<CKorvaneCDImageBase> disc, const SJaguarCompatSettings* compat,
                         const u8* eeprom, const u32* forceLoadAddr, const u32* forceRunAddr, const u32* eepromBits,
                         FnRunnerReadyHook readyHook);
// Stores and applies the standard and area when any value differs from the stored ones.
void Runner_SetArea(CKorvaneEmuRunner* runner, bool pal, s32 width, s32 firstColumn, s32 height, s32 firstLine);
// rect: {left, right, top, bottom}, right and bottom exclusive; null applies the configured area.
void Runner_SetVisibleArea(CKorvaneEmuRunner* runner, CJaguarSystem* machine, const s32* rect);
// Re-applies the configured area and the tuning settings.
void Runner_RestoreVisibleArea(CKorvaneEmuRunner* runner, CJaguarSystem* machine);
// Stops the runner, frees everything it holds, then the runner itself.
void Runner_Free(CKorvaneEmuRunner* runner);
// The runner's pad records (the last poll's) into its machine's controller ports (machine lock held).
void Runner_ApplyPads(CKorvaneEmuRunner* runner);

// Main-thread side of the queue: the oldest frame (null when none waits), its removal, and a wait for
// the next frame of at most timeoutMs.
const SRunnerFrame* Runner_OldestFrame(CKorvaneEmuRunner* runner);
void Runner_PopFrame(CKorvaneEmuRunner* runner);
bool Runner_WaitForFrame(CKorvaneEmuRunner* runner, u32 timeoutMs);
// True while software is loaded (the machine's run address is not 0).
bool Runner_HasSoftware(CKorvaneEmuRunner* runner);
// The console's reset button: the loaded software starts again (switching off is another thing).
void Runner_ResetMachine(CKorvaneEmuRunner* runner);
// A control of whatever runner the slot holds (none: the view says so and the commands do nothing); it lives as
// long as the slot, across the runners put in it.
std::unique_ptr<IRunnerControl> Runner_MakeControl(CKorvaneEmuRunner* const* slot);
