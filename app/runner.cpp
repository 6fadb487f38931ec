// The emulation runner: machine ownership, the runner thread, one step, run-forward and the frame queue.
#include "app/runner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/app_platform.h"
#include "app/neighbours.h"
#include "app/thread_clock.h"
#include "audio/audio_out.h"
#include "cd/butch.h"
#include "cd/disc_image.h"
#include "core/log.h"
#include "machine/debug_iface.h"
#include "core/state_stream.h"
#include "machine/links.h"
#include "machine/run_setup.h"
#include "machine/system.h"
#include "blitter/blitter.h"
#include "app/config/settings.h"
#include "risc/risc.h"

// Requests land here from Apply and are used up by the next RunStep that runs past its hold check.
// The file is open only while that step runs its fields.
SRunnerTraceRequest g_runnerTrace;

namespace {

// Room of the run-forward state stream at first use; grown when a machine's state needs more.
constexpr u32 kForwardInitialBytes = 0x500100;

// Works from the moment CreateMachine has stored the runner in hostContext, which it does before
// any field can run.
CKorvaneEmuRunner* RunnerOf(CJaguarSystem* sys) { return static_cast<CKorvaneEmuRunner*>(sys->host.hostContext); }

// Called by the machine while a field runs. Only the pointer is noted here; QueueBuiltFrame takes
// the pixels at the end of the step. When one step runs several fields, the last one to report is
// the picture that gets queued.
void OnVideoOut(CJaguarSystem* sys, const u32* pixels, u32 width, u32 lines, bool interlaced, const void*, const void*,
                u8 scissor) {
    CKorvaneEmuRunner* r = RunnerOf(sys);
    // Fields run ahead by RunOneFrame leave no trace in the frame being built.
    if (r->speculative) return;
    SRunnerFrame& f = r->building;
    f.pixels = pixels;
    f.pixels2 = nullptr;
    f.width = width;
    f.height = lines;
    f.audioRate = sys->jerry.GetOutputRate();
    f.interlaced = interlaced ? 1 : 0;
    f.scissor = scissor;
}

// The stereo counterpart of OnVideoOut. A non-null second picture makes QueueBuiltFrame copy both
// pictures instead of trading buffers with the machine.
void OnVideoOutPair(CJaguarSystem* sys, const u32* first, const u32* second, u32 width, u32 lines) {
    CKorvaneEmuRunner* r = RunnerOf(sys);
    if (r->speculative) return;
    SRunnerFrame& f = r->building;
    f.pixels = first;
    f.pixels2 = second;
    f.width = width;
    f.height = lines;
    f.audioRate = sys->jerry.GetOutputRate();
    f.interlaced = 0;
    f.scissor = 0;
}

// Answers 2 while the field is run ahead by RunOneFrame or netplay is replaying, and 1 for an
// ordinary field.
s32 OnQueryOutput(CJaguarSystem* sys) {
    CKorvaneEmuRunner* r = RunnerOf(sys);
    return (r->speculative || g_appNeighbours.netplay->Replaying()) ? 2 : 1;
}

void OnAudioOut(CJaguarSystem* sys, const s16* samples, u32 count) {
    CKorvaneEmuRunner* r = RunnerOf(sys);
    if (r->speculative) return;
    // With a sink the samples go straight out and the queued frame carries no audio.
    if (r->audioSink) {
        r->audioSink->SubmitSamples(samples, count, sys->jerry.GetOutputRate());
        return;
    }
    // The machine reuses its sample ring, so the frame keeps a copy; several frames of one step add up.
    if (samples && count) r->buildingAudio.insert(r->buildingAudio.end(), samples, samples + count);
    // The insertion may have moved the vector's storage, so the pointer is taken anew after each
    // batch.
    r->building.audio = r->buildingAudio.data();
    r->building.audioCount = static_cast<u32>(r->buildingAudio.size());
}

// Installed on a RISC processor by RunStep for one step, and removed there before the file is
// closed.
void TraceLine(const char* line, void*) {
    if (g_runnerTrace.file) {
        std::fputs(line, g_runnerTrace.file);
        std::fputc('\n', g_runnerTrace.file);
    }
}

// The standard and the visible area, stored in the runner, applied to a machine.
void ApplyStandardAndArea(CKorvaneEmuRunner* r, CJaguarSystem* m) {
    if (r->pal)
        m->flags |= kJagSysFlag_Pal;
    else
        m->flags &= ~kJagSysFlag_Pal;
    // The clocks are worked out after the PAL flag has its new value.
    m->RecomputeClocks();
    const bool pal = r->pal != 0;
    m->visibleWidth = r->areaWidth < 0 ? 1280u : static_cast<u32>(r->areaWidth);
    m->visibleLeft = r->areaFirstColumn < 0 ? (pal ? 196u : 176u) : static_cast<u32>(r->areaFirstColumn);
    m->visibleLines = r->areaHeight < 0 ? (pal ? 288u : 240u) : static_cast<u32>(r->areaHeight);
    m->visibleTop = r->areaFirstLine < 0 ? 14u : static_cast<u32>(r->areaFirstLine);
}

void SetFlag(CJaguarSystem* m, u32 flag, bool on) {
    if (on)
        m->flags |= flag;
    else
        m->flags &= ~flag;
}

// How long the runner thread sleeps at most while it has nothing to run; a command, a released hold or room in
// the queue wakes it at once.
constexpr u32 kRunnerIdleWaitMs = 10;
// A step whose frame start was refused (netplay waiting for a peer's input) is tried again after this much
// even without a step interval: the input it waits for comes with another thread's turn.
constexpr f64 kRefusedStepRetryMs = 1.0;

// What the runner thread does until its next round: sleep on its wake event for the milliseconds answered, or
// (0) only yield. It never goes round without sleeping while it has nothing to run: a program's thread that
// yields in a loop takes a whole processor, which on a machine of two starves every other thread and
// process of the session (the main loops, the Wine server they all wait on, the peers of a netplay session)
// for seconds. Only the last part of a millisecond before a step is due is yielded away, since a timed wait
// comes a millisecond or so late.
u32 RunnerIdleMs(CKorvaneEmuRunner* r, f64 untilStepMs, bool queueFull, bool stepsElsewhere) {
    if (!r->machine || r->Held() || stepsElsewhere || queueFull) return kRunnerIdleWaitMs;
    // With 16 ms to go the thread sleeps 10, with 3.7 it sleeps 3, and the remaining 0.7 is
    // yielded away. The cast drops the fraction, so the requested sleep does not run past the
    // moment the step is due.
    if (untilStepMs < 1.0) return 0;
    return static_cast<u32>(std::min<f64>(untilStepMs, kRunnerIdleWaitMs));
}

// Each round lets waiting threads in, takes the machine lock, applies posted commands, and either
// runs one step or works out how long to sleep. The lock is dropped between rounds, so another
// thread can reach the machine between any two steps.
void RunnerThreadProc(SAppThread* record, void* user) {
    CKorvaneEmuRunner* r = static_cast<CKorvaneEmuRunner*>(user);
    AppPlat_RaiseThreadPriority();
    bool yieldedToWaiter = false;
    // Pairs with the release store in Stop. The flag is looked at once per round, so a step that
    // has begun is finished first.
    while (!record->stop.load(std::memory_order_acquire)) {
        // Another thread waits for the machine lock: it goes first (taking the lock again at once would keep
        // it waiting while this thread has nothing to run). A waiter that has not taken it after one yield is
        // not yet running: this thread sleeps rather than keep the processor it needs.
        if (r->outsideWaiting.load(std::memory_order_acquire) != 0) {
            if (yieldedToWaiter)
                Plat_WaitEvent(r->wake, 1);
            else
                Plat_YieldThread();
            yieldedToWaiter = true;
            continue;
        }
        yieldedToWaiter = false;
        u32 waitMs = 0;
        {
            SKorvLockGuard lock(&r->machineLock);
            // Done before the hold and machine checks, so that commands still take effect while
            // the machine is held, or when there is no machine at all.
            r->ApplyCommands();
            r->PublishView();
            if (!r->machine) {
                waitMs = RunnerIdleMs(r, 0.0, false, false);
            } else {
                const f64 now = App_GetTimeMs();
                const f64 elapsed = now - r->lastStepMs;
                u32 waiting;
                {
                    // The queue lock is taken inside the machine lock, here as in CreateMachine
                    // and QueueBuiltFrame. Taking them the other way round elsewhere could
                    // deadlock.
                    SKorvLockGuard q(&r->queueLock);
                    waiting = r->queueCount;
                }
                const bool loaded = r->machine->runAddress != 0;
                const bool queueFull = waiting >= r->queueLength;
                // A step needs its interval to have passed, room in the queue, no hold, loaded
                // software, and stepping not given over to the main thread. Checking for room
                // beforehand matters because QueueBuiltFrame drops a frame that finds the queue
                // full.
                if (elapsed >= r->minStepMs && !queueFull && !r->Held() && !r->mainThreadSteps && loaded) {
                    // The interval is measured from the start of one step to the start of the
                    // next. Time lost to a slow step is not made up by a burst of extra steps.
                    r->lastStepMs = now;
                    r->RunStep();
                    // Goes straight to the next round, which measures the time anew and gives
                    // waiting threads their turn. A hold set during the step is handled there as
                    // well.
                    if (r->stepRanField || r->Held()) continue;
                    // Refused at its frame start: tried again at the step interval, and not sooner than the
                    // retry time.
                    waitMs = RunnerIdleMs(r, std::max(r->minStepMs, kRefusedStepRetryMs), false, false);
                } else {
                    // A held machine's debugger is polled now and then.
                    if (r->Held()) r->machine->debugServer->Poll();
                    // Only the length of the wait is decided here. The wait itself comes after the
                    // lock's scope has ended, so that other threads can use the machine while this
                    // one sleeps.
                    waitMs = RunnerIdleMs(r, r->minStepMs - elapsed, queueFull, r->mainThreadSteps || !loaded);
                }
            }
        }
        if (waitMs)
            Plat_WaitEvent(r->wake, waitMs);
        else
            Plat_YieldThread();
    }
}

void MachineRunFrame(CJaguarSystem* m) { m->RunFrame(); }
void MachineSaveState(CJaguarSystem* m, SJaguarStateStream* s) { m->SaveState(s); }
bool MachineLoadState(CJaguarSystem* m, SJaguarStateStream* s) { return m->LoadState(s); }

}  // namespace

// RunOneFrame reaches the machine through this table alone, so its run-forward sequence can be
// driven with other operations in place of the machine's own.
SRunnerMachineOps Runner_DefaultMachineOps() { return {MachineRunFrame, MachineSaveState, MachineLoadState}; }

// The order matters: CreateMachine takes the locks, so they are set up before it, and the thread
// starts last because its first round already uses the locks, the events, the machine and the
// queue.
CKorvaneEmuRunner::CKorvaneEmuRunner(f64 minStep, u32 length) : minStepMs(minStep), queueLength(length) {
    for (SJaguarPadInput& p : pads) {
        std::memset(&p, 0, sizeof(p));
        // Set after the memset, which would otherwise leave the speed at zero.
        p.speed = 1.0f;
    }
    Plat_InitCriticalSection(&machineLock);
    Plat_InitCriticalSection(&queueLock);
    Plat_InitCriticalSection(&m_commandLock);
    frameReady = Plat_CreateEvent(false, false);
    wake = Plat_CreateEvent(false, false);
    CreateMachine();
    queue.resize(queueLength);
    SAppThread* record = new SAppThread;
    // If the thread cannot start, the runner is still built with its machine and queue, and thread
    // is replaced with null, which makes Stop skip the part that ends it.
    if (!App_StartThread(record, RunnerThreadProc, this)) {
        Log_Print(kLog_Error, "The emulation thread could not be started.\n");
        delete record;
        record = nullptr;
    }
    App_ReplaceThread(&thread, record);
}

CKorvaneEmuRunner::~CKorvaneEmuRunner() {
    // The thread must be gone before the events it sleeps on and the locks it takes are destroyed.
    Stop();
    App_CloseHandleAt(&frameReady);
    App_CloseHandleAt(&wake);
    Plat_DestroyCriticalSection(&m_commandLock);
    Plat_DestroyCriticalSection(&queueLock);
    Plat_DestroyCriticalSection(&machineLock);
}

void CKorvaneEmuRunner::Wake() {
    if (wake) Plat_SetEvent(wake);
}

// holds is a set of bits, one or more per owner. Releasing one owner's bits leaves the others in
// place, so a pause from the debugger outlasts the end of another owner's pause.
void CKorvaneEmuRunner::SetHold(u8 owner, bool on) {
    {
        CRunnerMachineLock lock(this);
        if (on)
            holds |= owner;
        else
            holds &= static_cast<u8>(~owner);
        PublishView();
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it.
    // Setting a hold needs no wake, since the runner thread sees it before its next step.
    if (!on) Wake();
}

// Sets how many fields to run and lifts the debugger's hold; RunStep counts them down and puts
// that hold back at zero. Holds of other owners stay, and can still keep the machine from running.
// Zero ends the count without releasing anything.
void CKorvaneEmuRunner::StepFields(u32 fields) {
    {
        CRunnerMachineLock lock(this);
        stepFields = fields;
        if (fields) holds &= static_cast<u8>(~kRunnerHold_Debugger);
        PublishView();
    }
    Wake();
}

// Takes the command lock alone, so the caller does not wait for a step in progress. The command
// takes effect later, when a thread holding the machine lock calls ApplyCommands, and commands are
// applied in the order they were posted.
void CKorvaneEmuRunner::Post(SRunnerCommand command) {
    {
        SKorvLockGuard c(&m_commandLock);
        m_commands.push_back(std::move(command));
    }
    Wake();
}

// The caller must hold the machine lock, because Apply changes the machine and the runner's fields
// directly.
void CKorvaneEmuRunner::ApplyCommands() {
    // A hook called between fields may get here again on the same thread. The commands then stay
    // queued until the fields are done, so a reset or a new field count cannot arrive in the
    // middle of the loop.
    if (m_inFields) return;
    std::vector<SRunnerCommand> batch;
    {
        SKorvLockGuard c(&m_commandLock);
        if (m_commands.empty()) return;
        // The swap keeps the command lock short and lets Apply run without it. A command posted
        // meanwhile goes into the next batch.
        batch.swap(m_commands);
    }
    for (const SRunnerCommand& command : batch) Apply(command);
    PublishView();
    // A released hold may let the runner thread step: it need not sleep out its wait.
    Wake();
}

// Runs one command with the machine lock held and no field in progress. Commands that touch the
// machine check for null first, since they may arrive when there is none.
void CKorvaneEmuRunner::Apply(const SRunnerCommand& c) {
    switch (c.kind) {
    case SRunnerCommand::kReset: Runner_ResetMachine(this); break;
    case SRunnerCommand::kHold:
        if (c.on)
            holds |= c.owner;
        else
            holds &= static_cast<u8>(~c.owner);
        break;
    case SRunnerCommand::kStepFields:
        stepFields = c.value;
        // Giving a count and resuming are separate: on says whether the debugger's hold is lifted
        // too.
        if (c.value && c.on) holds &= static_cast<u8>(~kRunnerHold_Debugger);
        break;
    // At least 1, since a count of 0 would make RunStep's loop run no field.
    case SRunnerCommand::kFieldsPerStep: framesPerStep = std::max<u32>(c.value, 1); break;
    case SRunnerCommand::kPlainDispatch:
        if (machine && machine->gpu) machine->gpu->SetPlainMode(c.on);
        if (machine && machine->dsp) machine->dsp->SetPlainMode(c.on);
        break;
    case SRunnerCommand::kInstantBlits:
        if (!machine) break;
        SetFlag(machine, kJagSysFlag_InstantBlits, c.on);
        machine->RecomputeClocks();
        break;
    case SRunnerCommand::kRestoreArea: Runner_RestoreVisibleArea(this, machine); break;
    case SRunnerCommand::kVisibleArea: Runner_SetVisibleArea(this, machine, c.hasRect ? c.rect : nullptr); break;
    // Only notes the request; RunStep opens the file. A second request before that step replaces
    // the first.
    case SRunnerCommand::kTrace:
        g_runnerTrace.processor = static_cast<s32>(c.value);
        g_runnerTrace.path = c.path;
        break;
    case SRunnerCommand::kOpDump: g_runnerTrace.opDump = c.opDump; break;
    case SRunnerCommand::kToggleHold: holds ^= c.owner; break;
    case SRunnerCommand::kNextFieldsPerStep: {
        // Cycles 1, 2, 3, 4 and back to 1: from 4 the remainder is 0, which is turned into 1.
        const u32 next = (framesPerStep + 1) % 5;
        framesPerStep = next == 0 ? 1 : next;
        break;
    }
    case SRunnerCommand::kTogglePlainDispatch:
        if (machine && machine->gpu && machine->dsp) {
            // The GPU's mode decides for both processors, so they agree after a toggle even if
            // they differed before.
            const bool plain = (machine->gpu->mode & kRiscMode_Plain) == 0;
            machine->gpu->SetPlainMode(plain);
            machine->dsp->SetPlainMode(plain);
        }
        break;
    case SRunnerCommand::kToggleInstantBlits:
        if (!machine) break;
        machine->flags ^= kJagSysFlag_InstantBlits;
        machine->RecomputeClocks();
        Log_Print(kLog_Info, "Free blits %s (RISC clock %.6f MHz, 68000 clock %.6f MHz).\n",
                  (machine->flags & kJagSysFlag_InstantBlits) ? "on" : "off", machine->riscClockMHz,
                  machine->m68kClockMHz);
        break;
    // RunStep reads this afresh before each field, so a change needs no further handling.
    case SRunnerCommand::kRunForward: forwardFrames.store(c.value, std::memory_order_relaxed); break;
    case SRunnerCommand::kHoldAtLoad: holdAtLoad = c.on ? 1 : 0; break;
    }
}

// Writes a snapshot that other threads read without a lock. The sequence is odd while the values
// are being written and even when they are complete, for example 6, 7, 8. It is advanced by a
// plain load and store, so there must be one writer at a time; the machine lock sees to that while
// the runner thread is alive.
void CKorvaneEmuRunner::PublishView() {
    SPublishedView& v = m_view;
    const u32 s = v.sequence.load(std::memory_order_relaxed);
    v.sequence.store(s + 1, std::memory_order_relaxed);
    // Keeps the odd sequence ahead of the values: a reader that picks up any new value also finds
    // that the sequence has changed, and discards its copy.
    std::atomic_thread_fence(std::memory_order_release);
    v.softwareLoaded.store(machine && machine->runAddress != 0, std::memory_order_relaxed);
    v.holds.store(holds, std::memory_order_relaxed);
    v.pal.store(pal != 0, std::memory_order_relaxed);
    v.areaWidth.store(areaWidth, std::memory_order_relaxed);
    v.areaFirstColumn.store(areaFirstColumn, std::memory_order_relaxed);
    v.areaHeight.store(areaHeight, std::memory_order_relaxed);
    v.areaFirstLine.store(areaFirstLine, std::memory_order_relaxed);
    v.fieldNumber.store(machine ? machine->frameCount : 0, std::memory_order_relaxed);
    v.runForward.store(forwardFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // The release makes all the values visible to a reader that sees the new even number.
    v.sequence.store(s + 2, std::memory_order_release);
}

// Copies the snapshot and tries again if a publication overlapped the copy. It takes no lock, so
// an interface thread can ask for the state while a long step is running.
SRunnerView CKorvaneEmuRunner::PublishedView() const {
    const SPublishedView& p = m_view;
    SRunnerView v;
    // Tells this view apart from the default one that CRunnerControl hands out when there is no
    // runner.
    v.exists = true;
    for (;;) {
        const u32 s = p.sequence.load(std::memory_order_acquire);
        if ((s & 1) == 0) {
            v.softwareLoaded = p.softwareLoaded.load(std::memory_order_relaxed);
            v.holds = p.holds.load(std::memory_order_relaxed);
            v.pal = p.pal.load(std::memory_order_relaxed);
            v.areaWidth = p.areaWidth.load(std::memory_order_relaxed);
            v.areaFirstColumn = p.areaFirstColumn.load(std::memory_order_relaxed);
            v.areaHeight = p.areaHeight.load(std::memory_order_relaxed);
            v.areaFirstLine = p.areaFirstLine.load(std::memory_order_relaxed);
            v.fieldNumber = p.fieldNumber.load(std::memory_order_relaxed);
            v.runForward = p.runForward.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            // The fence keeps the value reads before this second look at the sequence. An
            // unchanged even number means that all the values belong to one publication.
            if (p.sequence.load(std::memory_order_relaxed) == s) return v;
        }
        Plat_YieldThread();  // a publication is being written
    }
}

// Replaces the machine with a fresh one and gives it everything the runner remembers: the ROMs,
// the standard, the visible area, the hooks and the cartridge flags. Software is not loaded here;
// Runner_LoadSoftware does that.
void CKorvaneEmuRunner::CreateMachine() {
    CRunnerMachineLock lock(this);
    delete machine;
    machine = nullptr;
    {
        SKorvLockGuard q(&queueLock);
        // Frames of the old machine that were not yet shown are dropped.
        queueCount = 0;
        // The rows the slots' buffers record are the old machine's: the new one draws every row of them.
        for (SQueueSlot& slot : queue) slot.picture.rows.clear();
    }
    // Every machine gets its own debug server (the old one, and with it its port, went with the old machine).
    machine = new CJaguarSystem(g_appNeighbours.debugger->CreateMachineServer());
    if (bootRom) {
        machine->bootRom = bootRom;
        machine->bootRomSize = bootRomSize;
    }
    // The cartridge slot: a disc's CD BIOS, placed instead of a cartridge when both are present.
    if (cartImage) {
        machine->cdBios = cartImage;
        machine->cdBiosSize = cartSize;
    }
    // The defaults go in first, and the runner's own area, hooks and flags are laid over them.
    Jag_ApplyRunnerDefaults(machine, pal != 0);
    ApplyStandardAndArea(this, machine);
    // Each hook finds its runner through this pointer, so it has to be in place before the first
    // field.
    machine->host.hostContext = this;
    machine->host.VideoOut = OnVideoOut;
    machine->host.VideoOutPair = OnVideoOutPair;
    machine->host.QueryOutput = OnQueryOutput;
    machine->host.AudioOut = OnAudioOut;
    SetFlag(machine, kJagSysFlag_BankBuffer, jgdWithoutDisc != 0);
    SetFlag(machine, kJagSysFlag_Jgd, jgd != 0);
    SetFlag(machine, kJagSysFlag_DiscBoot, cartWithCdBios != 0);
    PublishView();
}

// Ends the thread, then frees the machine and the queue. The second half takes no lock, which is
// why the thread has to be finished by then. Pointers handed out by Runner_OldestFrame are dead
// afterwards.
void CKorvaneEmuRunner::Stop() {
    if (thread) {
        SAppThread* t = thread;
        t->stop.store(1, std::memory_order_release);
        // Without the wake the thread would notice the stop flag only after sleeping out its wait.
        Wake();
        App_ReplaceThread(&thread, nullptr);
    }
    delete machine;
    machine = nullptr;
    queue.clear();
    queueCount = 0;
    PublishView();
}

void CKorvaneEmuRunner::AttachDisc(std::shared_ptr<CKorvaneCDImageBase> disc) {
    CRunnerMachineLock lock(this);
    // Without a machine the disc is simply let go; it is not kept for a later one.
    if (machine) g_appNeighbours.cd->InsertDisc(machine, std::move(disc));
}

// Makes the state buffer at first use. A false answer is no error for the caller: RunOneFrame then
// runs the field in the ordinary way. A buffer that RunOneFrame has enlarged passes the first
// check and is kept.
bool CKorvaneEmuRunner::EnsureForwardBuffer() {
    if (forwardCapacity >= kForwardInitialBytes && forwardBuffer && forwardState) return true;
    std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[kForwardInitialBytes]());
    if (!buffer) return false;
    forwardBuffer = std::move(buffer);
    forwardState.reset(new SJaguarStateStream());
    // The stream points into forwardBuffer without owning it, so the buffer, this pointer and both
    // capacities must change together.
    forwardState->data = forwardBuffer.get();
    forwardState->capacity = kForwardInitialBytes;
    forwardCapacity = kForwardInitialBytes;
    return true;
}

// Advances the machine by one field but shows the picture from forward fields later, which hides
// input delay built into a game. With forward = 2, field N runs unseen and the state is saved, N+1
// runs unseen, N+2 is shown, and the state after N is loaded again. Each call thus costs forward +
// 1 fields, a save and a load.
void CKorvaneEmuRunner::RunOneFrame(u32 forward) {
    if (forward == 0 || !EnsureForwardBuffer()) {
        machineOps.runFrame(machine);
        return;
    }
    // From here until it is cleared, the video and audio hooks drop what the machine hands out.
    speculative = 1;
    machineOps.runFrame(machine);
    SJaguarStateStream* s = forwardState.get();
    // The stream is used again for each field, so the save has to start from the beginning.
    s->cursor = 0;
    s->version = 0;
    machineOps.saveState(machine, s);
    if (s->cursor > forwardCapacity) {
        // The state did not fit: grow the buffer and save again, so the load never reads a cut state.
        const u32 need = s->cursor;
        std::unique_ptr<u8[]> bigger(new (std::nothrow) u8[need]());
        if (!bigger) {
            Log_Print(kLog_Error, "Run-forward skipped: no memory for a %u-byte state.\n", need);
            // The machine has already moved on by its one field, with the output dropped.
            // Returning here keeps its time right at the price of a field without picture or
            // sound.
            speculative = 0;
            s->cursor = 0;
            return;
        }
        forwardBuffer = std::move(bigger);
        s->data = forwardBuffer.get();
        s->capacity = forwardCapacity = need;
        s->cursor = 0;
        machineOps.saveState(machine, s);
    }
    // Back to the start, where the load below begins to read.
    s->cursor = 0;
    // Starts at 1 because the shown field counts as one of those run ahead: forward = 1 runs
    // nothing here, forward = 3 runs two.
    for (u32 k = 1; k < forward; ++k) machineOps.runFrame(machine);
    // Cleared just before the last field, the one whose picture and sound are kept.
    speculative = 0;
    machineOps.runFrame(machine);
    if (!machineOps.loadState(machine, s)) Log_Print(kLog_Error, "Run-forward could not restore the machine state.\n");
    s->cursor = 0;
}

// One step: commands, input, debugger requests, the fields, then the finished frame into the
// queue. The caller must hold the machine lock and have made sure that there is a machine.
void CKorvaneEmuRunner::RunStep() {
    // Cleared before any early return, so that the runner thread can tell a step that ran from one
    // that was refused.
    stepRanField = false;
    ApplyCommands();
    // Checked again because a command applied just above may have set a hold.
    if (Held()) return;
    // Input is polled once per step, not once per field. The frame hooks receive the same pads
    // around each field.
    u32 n = pollInput ? pollInput(pads, machine, hookContext) : 0;
    n = std::min<u32>(n, kPadMaxDevices);
    padCount = n;
    Runner_ApplyPads(this);
    const SJaguarPadPorts& ports = machine->jerry.pads;
    // Logs changes only; a button kept down does not fill the log.
    if (n > 0 && ports.slots[0].input.buttons != loggedPad1Buttons && Log_IsVerbose()) {
        loggedPad1Buttons = ports.slots[0].input.buttons;
        Log_Print(kLog_Info, "Pad 1 buttons %06X at field %llu.\n", static_cast<unsigned>(loggedPad1Buttons),
                  static_cast<unsigned long long>(machine->frameCount));
    }

    building = SRunnerFrame();
    buildingAudio.clear();
    // The number before the step's fields run, so the frame carries the number of its first field.
    building.fieldNumber = machine->frameCount;
    machine->debugServer->Poll();
    // What the debugger asked in that poll (a frame step, a trace) is for this step.
    ApplyCommands();

    if (g_runnerTrace.processor != 0) {
        // If the file cannot be opened, the request is still cleared below, so it is not tried
        // again on every step.
        if (!g_runnerTrace.file) g_runnerTrace.file = Plat_FileOpen(g_runnerTrace.path.c_str(), "w");
        if (g_runnerTrace.file) {
            // 1 selects the GPU, any other non-zero value the DSP.
            CJaguarRisc* risc = g_runnerTrace.processor == 1 ? machine->gpu : machine->dsp;
            if (risc) {
                risc->traceCallback = TraceLine;
                risc->traceUser = nullptr;
            }
        }
        g_runnerTrace.processor = 0;
    }
    FnOpDumpCallback opDump = g_runnerTrace.opDump;
    // Taken and cleared at once, so the dump covers this one step.
    g_runnerTrace.opDump = nullptr;
    if (opDump && machine->objProc) machine->objProc->dumpCallback = opDump;

    bool produced = false;
    // A frame step runs its fields one step each, so that it ends on the field it asked for.
    const u32 frames = stepFields ? 1u : framesPerStep;
    u32 ran = 0;
    // Makes ApplyCommands leave its queue alone until the loop is over.
    m_inFields = true;
    for (u32 i = 0; i < frames;) {
        const u32 forward = forwardFrames.load(std::memory_order_relaxed);
        // A refusal ends the step with the fields run so far. If it comes before the first field,
        // nothing is produced, no frame is queued, and stepRanField stays false, which makes the
        // runner thread wait before it tries again.
        if (frameStartHook && !frameStartHook(machine, pads, padCount, hookContext)) break;
        produced = true;
        stepRanField = true;
        RunOneFrame(forward);
        // Neither counter moves for a repeated field, and the start hook is asked again before it
        // runs.
        if (frameEndHook && !frameEndHook(machine, pads, padCount, hookContext)) continue;  // the frame is run again
        ++i;
        ++ran;
    }
    m_inFields = false;
    if (stepFields && ran) {
        // StepFields(3) takes three steps of one field each, 3, 2, 1, 0, and the debugger's hold
        // returns at 0. Taking the smaller of the two keeps the unsigned count from wrapping.
        stepFields -= std::min(stepFields, ran);
        if (stepFields == 0) holds |= kRunnerHold_Debugger;
    }
    PublishView();
    if (opDump) {
        // The callback is removed first; the call after it, with null and zeros, comes once after
        // all the fields of the step.
        if (machine->objProc) machine->objProc->dumpCallback = nullptr;
        opDump(machine, nullptr, 0, 0, 0, 0, 0, 0, 0);
    }
    if (g_runnerTrace.file) {
        // Both processors are cleared whichever was traced, and before the file closes, since
        // TraceLine writes to that file.
        for (CJaguarRisc* risc : {machine->gpu, machine->dsp}) {
            if (!risc) continue;
            risc->traceCallback = nullptr;
            risc->traceUser = nullptr;
        }
        Plat_FileClose(g_runnerTrace.file);
        g_runnerTrace.file = nullptr;
    }
    if (produced) QueueBuiltFrame();
}

// Puts the finished frame into the first free slot with buffers of its own, so that it stays
// readable while the machine runs on. If the queue is full, or was emptied by Stop, the new frame
// is dropped and those already waiting are kept.
void CKorvaneEmuRunner::QueueBuiltFrame() {
    SKorvLockGuard q(&queueLock);
    if (queueCount >= queueLength || queueCount >= queue.size()) return;
    SQueueSlot& slot = queue[queueCount];
    // This copies pointers into the machine's and the runner's buffers; the lines below replace
    // them with the slot's own.
    slot.frame = building;
    // Widened before multiplying, so the product is not computed in 32 bits where size_t is
    // larger.
    const size_t n = static_cast<size_t>(building.width) * building.height;
    if (building.pixels && n) {
        // The machine's field buffer moves into the slot and the slot's free one goes to the machine for a later
        // field, with the rows record that says which rows it already holds.
        if (building.pixels2 || !machine || !machine->TradeFieldBuffer(building.pixels, slot.picture)) {
            slot.picture.rows.clear();  // the copy is no field's: no row of it may be left in place
            slot.picture.pixels.assign(building.pixels, building.pixels + n);
        }
        // Taken after the trade or the copy, since either may have changed which storage the slot
        // holds.
        slot.frame.pixels = slot.picture.pixels.data();
    } else {
        slot.frame.pixels = nullptr;
    }
    if (building.pixels2 && n) {
        slot.pixels2.assign(building.pixels2, building.pixels2 + n);
        slot.frame.pixels2 = slot.pixels2.data();
    }
    if (building.audio && building.audioCount) {
        slot.audio.assign(building.audio, building.audio + building.audioCount);
        slot.frame.audio = slot.audio.data();
    } else {
        slot.frame.audio = nullptr;
        slot.frame.audioCount = 0;
    }
    ++queueCount;
    // Signalled once the frame is counted, so a woken Runner_WaitForFrame finds it.
    Plat_SetEvent(frameReady);
}

// Builds a fresh machine and prepares it in a fixed order: forced addresses and EEPROM width
// before the load, CD units, disc and compatibility settings before the reset, EEPROM contents
// after it. The ready hook sees the machine complete, before the lock is released and the first
// step can run.
bool Runner_LoadSoftware(CKorvaneEmuRunner* runner, const u8* cart, u32 size,
                         std::shared_ptr<CKorvaneCDImageBase> disc, const SJaguarCompatSettings* compat,
                         const u8* eeprom, const u32* forceLoadAddr, const u32* forceRunAddr, const u32* eepromBits,
                         FnRunnerReadyHook readyHook) {
    runner->CreateMachine();
    CRunnerMachineLock lock(runner);
    CJaguarSystem* m = runner->machine;
    // Null means not forced. A separate flag goes with the value, so an address of 0 can be forced
    // too.
    if (forceLoadAddr) {
        m->loadAddress = *forceLoadAddr;
        m->hasLoadAddress = 1;
    }
    if (forceRunAddr) {
        m->runAddressOverride = *forceRunAddr;
        m->hasRunAddress = 1;
    }
    if (eepromBits) m->jerry.eeprom.SetWidth(*eepromBits);
    // Image and size fall back to the runner's stored ones independently of each other.
    if (!cart) cart = runner->cartImage;
    if (size == 0) size = runner->cartSize;
    m->startPhase = runner->startCycleSeed;
    // On failure the earlier machine is already gone and the new one stays in place, with holds
    // and step count left as they were.
    if (!m->LoadSoftware(cart, size)) {
        runner->PublishView();
        return false;
    }
    g_appNeighbours.cd->AttachUnits(m, runner->attachCdUnit != 0, runner->attachMemTrack != 0);
    if (disc) g_appNeighbours.cd->InsertDisc(m, disc);
    if (compat) {
        // Settings from the caller win. Otherwise a program image gets the defaults with a slice
        // of 128 cycles, and other software keeps what the load left.
        m->compat = *compat;
    } else if (m->flags & kJagSysFlag_ProgramImage) {
        Compat_SetDefaults(&m->compat);
        m->compat.syncSliceCycles = 128;
    }
    m->Reset();
    // The length follows from the width set above, so the caller's block must hold at least that
    // many bytes.
    if (eeprom) std::memcpy(m->jerry.eeprom.data, eeprom, m->jerry.eeprom.UsedBytes());
    if (readyHook) readyHook(m, runner->hookContext);
    runner->holds &= static_cast<u8>(~kRunnerHold_ClearedByLoad);
    // Lets a debugger stop the machine before its first field. The request is used up by this load
    // and does not affect the next.
    if (runner->holdAtLoad) runner->holds |= kRunnerHold_Debugger;
    runner->holdAtLoad = 0;
    runner->stepFields = 0;
    // The whole clock reading then counts as elapsed time, so the first step need not wait for its
    // interval.
    runner->lastStepMs = 0.0;
    runner->PublishView();
    runner->Wake();
    return true;
}

// Keeps the standard and the area in the runner, where CreateMachine finds them for the next
// machine, and applies them to the present one. Negative values ask for the standard's defaults.
void Runner_SetArea(CKorvaneEmuRunner* runner, bool pal, s32 width, s32 firstColumn, s32 height, s32 firstLine) {
    CRunnerMachineLock lock(runner);
    // An unchanged area returns before the clocks are recomputed and the view is published.
    if (runner->pal == static_cast<u8>(pal) && runner->areaWidth == width && runner->areaFirstColumn == firstColumn &&
        runner->areaHeight == height && runner->areaFirstLine == firstLine)
        return;
    runner->pal = pal ? 1 : 0;
    runner->areaWidth = width;
    runner->areaFirstColumn = firstColumn;
    runner->areaHeight = height;
    runner->areaFirstLine = firstLine;
    if (runner->machine) ApplyStandardAndArea(runner, runner->machine);
    runner->PublishView();
}

// The rectangle is given as left, right, top, bottom, with right and bottom just outside the area.
// Null brings back the configured area for the current standard. The machine lock is taken again
// by the calls inside, so it has to allow that on the same thread.
void Runner_SetVisibleArea(CKorvaneEmuRunner* runner, CJaguarSystem* machine, const s32* rect) {
    CRunnerMachineLock lock(runner);
    const bool pal = runner->pal != 0;
    Runner_SetArea(runner, pal, -1, -1, -1, -1);
    if (!rect) {
        const SKorvVideoSettings& v = g_settings.Video;
        if (pal)
            Runner_SetArea(runner, pal, v.WidthPAL, v.FirstColPAL, v.HeightPAL, v.FirstLinePAL);
        else
            Runner_SetArea(runner, pal, v.WidthNTSC, v.FirstColNTSC, v.HeightNTSC, v.FirstLineNTSC);
        if (machine) machine->flags &= ~kJagSysFlag_VisibleAreaSet;
        return;
    }
    const s32 maxX = pal ? 1702 : 1690;
    const s32 maxY = pal ? 312 : 262;
    // The far edges are held at least one past the near ones, so the area is not empty. On NTSC
    // {1700, 1800, 0, 300} becomes left 1689, right 1690, top 0, bottom 262: one column wide and
    // 262 lines high.
    const s32 left = std::min(rect[0], maxX - 1);
    const s32 top = std::min(rect[2], maxY - 1);
    const s32 right = std::max(std::min(rect[1], maxX), left + 1);
    const s32 bottom = std::max(std::min(rect[3], maxY), top + 1);
    Runner_SetArea(runner, pal, right - left, left, bottom - top, top);
    if (machine) machine->flags |= kJagSysFlag_VisibleAreaSet;
}

// Puts back the configured area and also applies the system settings to the machine: clocks, sync
// slice, dispatch mode, blitter costs and CD seek speed. For the table settings, the neutral
// choice or an index outside the table leaves the machine's value alone.
void Runner_RestoreVisibleArea(CKorvaneEmuRunner* runner, CJaguarSystem* machine) {
    CRunnerMachineLock lock(runner);
    Runner_SetVisibleArea(runner, machine, nullptr);
    if (!machine) return;
    machine->flags &= ~kJagSysFlag_VisibleAreaSet;
    const SKorvSystemSettings& s = g_settings.System;
    static const f64 kClockFactors[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};
    static const u32 kSyncSlices[] = {8, 32, 128, 128, 512};
    static const s32 kBlitCosts[] = {12, 8, 5, 3, 1, 0};
    static const u32 kContention[] = {0, 1, 4, 16};
    auto inRange = [](s32 v, size_t n) { return v >= 0 && static_cast<size_t>(v) < n; };
    if (s.RISCClock != 2 && inRange(s.RISCClock, 8)) {
        machine->riscClockFactor = kClockFactors[s.RISCClock];
        machine->RecomputeClocks();
    }
    if (s.M68KClock != 2 && inRange(s.M68KClock, 8)) {
        // The 68000's factor is half the table's: choice 3 gives 0.625 here, but 1.25 for the RISC
        // clock.
        machine->m68kClockFactor = 0.5 * kClockFactors[s.M68KClock];
        machine->RecomputeClocks();
    }
    if (s.LockMode != 2 && inRange(s.LockMode, 5)) machine->syncSliceCycles = kSyncSlices[s.LockMode];
    if (s.PipelineEnabled != 1) {
        if (machine->gpu) machine->gpu->SetPlainMode(true);
        if (machine->dsp) machine->dsp->SetPlainMode(true);
    }
    if (s.BlitterSpeed != 2 && inRange(s.BlitterSpeed, 6)) {
        const s32 v = kBlitCosts[s.BlitterSpeed];
        // The last choice has cost 0 and is expressed by the flag instead. The others clear the
        // flag and set one cost for reads and writes alike, such as 12 for choice 0.
        if (v == 0) {
            machine->flags |= kJagSysFlag_InstantBlits;
        } else {
            machine->flags &= ~kJagSysFlag_InstantBlits;
            if (machine->blitter) machine->blitter->readCost = machine->blitter->writeCost = v;
        }
    }
    // The two settings are applied together: one that differs from 0 is enough, but both must be
    // in range.
    if ((s.OPPriorityScaling != 0 || s.BlitterOverlapMode != 0) && inRange(s.OPPriorityScaling, 4) &&
        inRange(s.BlitterOverlapMode, 3) && machine->blitter) {
        machine->blitter->opBusFactor = static_cast<s32>(kContention[s.OPPriorityScaling]);
        machine->blitter->endTimeMode = s.BlitterOverlapMode;
    }
    // The seek-time factor lives in the CD unit's registers; a machine without the unit has none to set.
    if (s.CDSeekSpeed != 2)
        if (CJaguarButch* butch = Butch_Of(machine)) butch->ApplySeekSpeedSetting(s.CDSeekSpeed);
    if (s.AlwaysRunOP == 1) machine->flags |= kJagSysFlag_OpSetting400;
    if (s.AltSched == 1) machine->flags |= kJagSysFlag_ReraiseVideoInt;
    SetFlag(machine, kJagSysFlag_BorderMode, g_settings.Video.ForceHorizontalOverscan == 1);
}

void Runner_Free(CKorvaneEmuRunner* runner) { delete runner; }

// The machine must exist; RunStep calls this after polling and before the first field.
void Runner_ApplyPads(CKorvaneEmuRunner* runner) {
    Pad_ApplyInputs(&runner->machine->jerry.pads, runner->pads, runner->padCount);
}

// The lock covers the lookup, not the reading. The pointer stays good because new frames go into
// slots behind the queued ones; it ends with Runner_PopFrame, a new machine or Stop, so one
// consumer should look and then pop.
const SRunnerFrame* Runner_OldestFrame(CKorvaneEmuRunner* runner) {
    SKorvLockGuard q(&runner->queueLock);
    return runner->queueCount ? &runner->queue[0].frame : nullptr;
}

void Runner_PopFrame(CKorvaneEmuRunner* runner) {
    {
        SKorvLockGuard q(&runner->queueLock);
        if (runner->queueCount == 0) return;
        // The slots move down with their buffers; the popped one's buffers are reused at the end.
        std::rotate(runner->queue.begin(), runner->queue.begin() + 1, runner->queue.begin() + runner->queueCount);
        // With A, B, C queued, the rotation gives B, C, A and the count drops to 2, which makes
        // A's slot the next to be filled. The pointers inside each frame stay right because the
        // buffers are moved along, not copied.
        --runner->queueCount;
    }
    // The runner thread may be asleep because the queue was full.
    runner->Wake();
}

bool Runner_WaitForFrame(CKorvaneEmuRunner* runner, u32 timeoutMs) {
    // The event may hold a signal for a frame that was already taken: wait again until the time is up.
    const f64 deadline = App_GetTimeMs() + timeoutMs;
    for (;;) {
        {
            SKorvLockGuard q(&runner->queueLock);
            if (runner->queueCount) return true;
        }
        const f64 left = deadline - App_GetTimeMs();
        // A timeout of 0 thus becomes a single look at the queue.
        if (left <= 0.0) return false;
        // Rounded up: with 0.4 ms left the wait is 1 ms, not 0, which would turn the loop into
        // spinning.
        Plat_WaitEvent(runner->frameReady, static_cast<u32>(left) + 1);
    }
}

// Called directly or through a posted kReset command; in the latter case the thread already holds
// the machine lock and takes it again.
void Runner_ResetMachine(CKorvaneEmuRunner* runner) {
    if (!runner) return;
    CRunnerMachineLock lock(runner);
    if (runner->machine) runner->machine->Reset();
    runner->PublishView();
}

namespace {

// Lets other parts of the program steer the runner without waiting for it: changes are posted as
// commands and the state is read from the published view. WithMachine is the exception and does
// wait. The slot is read on each call, so the runner behind it may be replaced or absent.
class CRunnerControl final : public IRunnerControl {
public:
    explicit CRunnerControl(CKorvaneEmuRunner* const* slot) : m_slot(slot) {}
    SRunnerView View() override {
        const CKorvaneEmuRunner* r = *m_slot;
        return r ? r->PublishedView() : SRunnerView();
    }
    void Reset() override { Give(SRunnerCommand::kReset); }
    void SetHold(u8 owner, bool on) override {
        SRunnerCommand c;
        c.kind = SRunnerCommand::kHold;
        c.owner = owner;
        c.on = on;
        Post(std::move(c));
    }
    void ToggleHold(u8 owner) override {
        SRunnerCommand c;
        c.kind = SRunnerCommand::kToggleHold;
        c.owner = owner;
        Post(std::move(c));
    }
    // Passing true lifts the debugger's hold along with setting the count.
    void StepFields(u32 fields) override { Give(SRunnerCommand::kStepFields, true, fields); }
    void SetFieldsPerStep(u32 fields) override { Give(SRunnerCommand::kFieldsPerStep, false, fields); }
    void NextFieldsPerStep() override { Give(SRunnerCommand::kNextFieldsPerStep); }
    void SetPlainDispatch(bool plain) override { Give(SRunnerCommand::kPlainDispatch, plain); }
    void TogglePlainDispatch() override { Give(SRunnerCommand::kTogglePlainDispatch); }
    void SetInstantBlits(bool instant) override { Give(SRunnerCommand::kInstantBlits, instant); }
    void ToggleInstantBlits() override { Give(SRunnerCommand::kToggleInstantBlits); }
    void SetRunForward(u32 fields) override { Give(SRunnerCommand::kRunForward, false, fields); }
    void SetHoldAtLoad(bool on) override { Give(SRunnerCommand::kHoldAtLoad, on); }
    void RestoreVisibleArea() override { Give(SRunnerCommand::kRestoreArea); }
    void SetVisibleArea(const s32* rect) override {
        SRunnerCommand c;
        c.kind = SRunnerCommand::kVisibleArea;
        c.hasRect = rect != nullptr;
        // Copied, because the command is applied after the caller's array may be gone.
        if (rect) std::memcpy(c.rect, rect, sizeof(c.rect));
        Post(std::move(c));
    }
    void RequestTrace(u32 processor, const std::wstring& path) override {
        SRunnerCommand c;
        c.kind = SRunnerCommand::kTrace;
        c.value = processor;
        c.path = path;
        Post(std::move(c));
    }
    // Runs fn with the machine lock held, so the runner thread cannot step meanwhile and fn should
    // be short. It gets null when there is no runner or no machine.
    void WithMachine(const std::function<void(CJaguarSystem*)>& fn) override {
        CKorvaneEmuRunner* r = *m_slot;
        if (!r) {
            fn(nullptr);
            return;
        }
        CRunnerMachineLock lock(r);
        // Applies what was posted earlier, so fn sees the effect of the caller's own preceding
        // commands. When called from a frame hook, they stay queued until the step's fields are
        // done.
        r->ApplyCommands();
        fn(r->machine);
        r->PublishView();
    }

private:
    void Give(SRunnerCommand::EKind kind, bool on = false, u32 value = 0) {
        SRunnerCommand c;
        c.kind = kind;
        c.on = on;
        c.value = value;
        Post(std::move(c));
    }
    void Post(SRunnerCommand c) {
        // Without a runner the command is dropped, not kept for the next one.
        if (CKorvaneEmuRunner* r = *m_slot) r->Post(std::move(c));
    }

    CKorvaneEmuRunner* const* m_slot;
};

}  // namespace

// The control keeps the address of the slot, so the slot has to outlive it.
std::unique_ptr<IRunnerControl> Runner_MakeControl(CKorvaneEmuRunner* const* slot) {
    return std::make_unique<CRunnerControl>(slot);
}

// Takes the machine lock and may therefore wait for a whole step; the published view gives the
// same answer without waiting, as of its last publication.
bool Runner_HasSoftware(CKorvaneEmuRunner* runner) {
    CRunnerMachineLock lock(runner);
    return runner->machine && runner->machine->runAddress != 0;
}
