#pragma once
// One RISC processor of the console: the GPU inside Tom (processor 0) or the DSP inside Jerry
// (processor 1). Both chips run the same design; the record below holds the whole state of one of them,
// including the register scoreboard of the timed dispatch mode.
#include "core/types.h"
#include "risc/risc_host.h"

class CJaguarSystem;
class CJaguarRisc;
class CStateIo;
struct SJaguarStateStream;

// One instruction handler: the run loop has already moved the PC past the word and counted its cycle.
typedef void (*FnRiscOp)(CJaguarRisc* risc, u16 word);
// Host-call escape (0x4FFF 0xC477 arg32): (machine, processor, argument, address of the 0xC477 word).
typedef void (*FnRiscEscapeCallback)(CJaguarSystem* machine, CJaguarRisc* risc, u32 argument, u32 escapeAddress);
// One trace line per executed instruction (no line end).
typedef void (*FnRiscTraceCallback)(const char* line, void* user);

enum : s32 {
    kRisc_Gpu = 0,
    kRisc_Dsp = 1,
};

// Internal flags word (the register pages convert it to the documented layout).
enum : u32 {
    kRiscFlag_Z = 1u << 0,
    kRiscFlag_N = 1u << 4,
    kRiscFlag_C = 1u << 8,
    kRiscFlag_IMask = 1u << 16,
    kRiscFlag_EnableShift = 17,   // enables of sources 0-4 in bits 17-21
    kRiscFlag_RegPage = 1u << 27,
    kRiscFlag_Bit15 = 1u << 28,   // documented bit 15: stored and read back only
    kRiscFlag_Enable5 = 1u << 29,
    kRiscFlag_EnableMask = (0x1Fu << 17) | (1u << 29),
};

// Internal control word.
enum : u32 {
    kRiscCtrl_Go = 1u << 0,
    kRiscCtrl_IntToHost = 1u << 1,    // write only: interrupt the 68000
    kRiscCtrl_ForceInt0 = 1u << 2,    // write only: raise source 0
    kRiscCtrl_SingleStep = 1u << 3,
    kRiscCtrl_LatchShift = 6,         // latches of sources 0-4 in bits 6-10
    kRiscCtrl_Bit11 = 1u << 11,
    kRiscCtrl_Version = 0x2000,       // bits 12-15 read as 2
    kRiscCtrl_Latch5 = 1u << 16,
    kRiscCtrl_LatchMask = (0x1Fu << 6) | (1u << 16),
};

// Mode word.
enum : u32 {
    kRiscMode_Plain = 1u << 0,      // plain dispatch; clear = timed (scoreboard) dispatch
    kRiscMode_DelaySlot = 1u << 1,  // a jump's delay-slot instruction is executing
};

enum : u32 {
    kRiscStateSize = 624,
    kRiscLoopWords = 157, // 32-bit words of the record from the flags to the last reserved word
    kRiscLoopCodeReach = 64,  // the largest loop watched, in bytes from its head to the delay slot
    kRiscGpuRamBase = 0xF03000,
    kRiscGpuRamEnd = 0xF03FFF,
    kRiscDspRamBase = 0xF1B000,
    kRiscDspRamEnd = 0xF1CFFF,
    kRiscGpuPageBase = 0xF02000,
    kRiscDspPageBase = 0xF1A000,
};

// Escape words behind `resmac r31` (0x4FFF).
enum : u16 {
    kRiscEscape_Marker = 0x4FFF,
    kRiscEscape_TitleHook = 0xC475,
    kRiscEscape_Extension = 0xC476,
    kRiscEscape_HostCall = 0xC477,
};

class CJaguarRisc {
public:
    CJaguarRisc() = default;
    // The bank pointers point into the record itself: a copy would keep using the original's registers.
    CJaguarRisc(const CJaguarRisc&) = delete;
    CJaguarRisc& operator=(const CJaguarRisc&) = delete;

    // Set by the machine once: its host table and the processor number; then the links are fetched.
    void Attach(const SRiscHost& host, s32 processor);
    // Fetches the links again (the machine's views may be made after the processor).
    void FetchLinks();

    void Reset();
    void WriteControl(u32 value, u32 laneMask);
    void WriteFlags(u32 value);       // documented layout
    u32 ReadFlags() const;            // documented layout
    u32 ReadControl() const;          // bus view of the control word
    void SelectBank();
    void RebaseCycles();
    // The processor's block of the save-state stream: saved, checked and loaded by one description.
    void StateBlock(CStateIo& io);
    void SaveState(SJaguarStateStream* stream) const;
    void LoadState(SJaguarStateStream* stream);

    u32 Run(u32 cycles);
    void CheckInterrupts();
    void RaiseInterrupt(u32 source);

    bool IsInsideRun() const { return runTarget != 0; }
    bool IsRunning() const { return (control & (kRiscCtrl_Go | kRiscCtrl_SingleStep)) == kRiscCtrl_Go; }
    bool IsGpu() const { return processor == kRisc_Gpu; }
    void SetPlainMode(bool plain) { mode = plain ? (mode | kRiscMode_Plain) : (mode & ~kRiscMode_Plain); }

    // Executes the instruction at the PC as one step of the run loop through the given table
    // (PC check, execution breakpoint, fetch, trace line, PC += 2, cycle += 1, dispatch).
    void StepOne(const FnRiscOp* table);
    // The dispatch table for this processor and the given mode word.
    const FnRiscOp* DispatchTable(u32 modeWord) const;

    // ---- The record; the fields from flags to the last reserved word form the saved block, in this order ----
    CJaguarSystem* machine = nullptr;
    s32 processor = kRisc_Gpu;
    u32 flags = 0;
    u32 pc = 0;  // the PC must directly follow the flags word (title escape hooks take both as one pointer)
    u32 control = kRiscCtrl_Version;
    u32 matrixControl = 0;
    u32 matrixAddress = 0;
    u32 highData = 0;
    u32 divideRemainder = 0;
    u32 divideControl = 0;
    s64 accumulator = 0;
    u32 moduloMask = 0xFFFFFFFF;
    u32 endian = 0;
    u32 bank0[32] = {};
    u32 bank1[32] = {};
    u32 cycle = 0;
    u32 runTarget = 0;
    u32 runStart = 0;
    s32 skippedCycles = 0;
    u32 bonusCycles = 0;
    s32 noInterruptBefore = 0;
    u32 mode = 0;
    u32 ready0[32] = {};
    u32 ready1[32] = {};
    u32 flagsReady = 0;
    u32 divideReady = 0;
    u32 reserved0 = 0xFFFFFFFF;
    u32 reserved1 = 0;
    u32 localPortReady = 0;
    u32 busSlotReady[2] = {};
    u32 lastLoadAddress = 0xFFFFFFFF;
    u32 reserved2 = 0;
    u32* currentBank = bank0;
    u32* otherBank = bank1;
    u32* currentReady = ready0;
    u32* otherReady = ready1;
    FnRiscEscapeCallback escapeCallback = nullptr;
    FnRiscTraceCallback traceCallback = nullptr;
    void* traceUser = nullptr;

    // ---- Not part of the saved state ----
    SRiscHost host = {};               // the machine's services
    SRiscHostLinks links = {};         // image, breakpoint shadow, bus view, title hooks
    bool interruptCheckDeferred = false;  // a check arrived while a delay-slot instruction ran
    // Counts everything that may make one pass of a loop differ from the next: stores, reads that are not
    // plain memory, hooks, breakpoints, interrupts, host calls and each run's start.
    u32 sideEffects = 0;
    // The loop whose head the processor reached last by a short backward branch (see risc_loops.cpp).
    struct SLoopWatch {
        u32 head = 0xFFFFFFFF;
        u32 delaySlot = 0xFFFFFFFF;  // of the branch that closes the loop
        u32 sideEffects = 0;
        u32 cycle = 0;
        u32 passesSinceSnapshot = 0;  // 0: no snapshot yet
        u32 misses = 0;  // comparisons in a row at this loop that found a pass changing more than the time
        u32 pause = 0;   // arrivals at the head still to let pass without a look (after many misses)
        // The misses and pause of the loop watched before this one: code that goes from one loop to another
        // and back (a handler's loop and the loop it returns to) keeps the count of each.
        u32 otherHead = 0xFFFFFFFF;
        u32 otherDelaySlot = 0xFFFFFFFF;
        u32 otherMisses = 0;
        u32 otherPause = 0;
        // What the loop's code says (risc_loops.cpp), looked at once per watch: registers of the current
        // bank that it only counts with addqt/subqt and their step per pass, and whether it reads no memory
        // (then the watch may go on into the next run). Kept with the code it was read from.
        u32 countersRead = 0;  // 0: not looked at yet in this watch
        u32 counters = 0;      // bit per register
        u32 counterStep[32] = {};
        u32 registerOnly = 0;
        // Registers of the current bank the code names or counts, and of the other bank it names (moveta,
        // movefa), when it is one straight run; all ones otherwise. A pass without side effects changes no
        // other register nor its ready time.
        u32 touched = ~0u;
        u32 touchedOther = ~0u;
        // The groups of four words of the record that hold only words of registers the code touches: of
        // the banks, and of the ready times (listed with them for a loop that reads nothing but registers),
        // for bank 0 and for bank 1 being the current one.
        u32 bankGroupCount[2] = {};
        u32 readyGroupCount[2] = {};
        u8 bankGroups[2][16] = {};
        u8 readyGroups[2][16] = {};
        u32 codeHead = 0xFFFFFFFF;  // the loop read last: its head, delay slot and code from the head to
        u32 codeDelaySlot = 0;      //   6 bytes past the delay slot, as in memory
        u32 codeLength = 0;
        u8 code[kRiscLoopCodeReach + 6] = {};
        // The time words (by index in the snapshot) that the last comparison found moved on by the passes'
        // length: those a jump over passes moves on (risc_loops.cpp).
        u32 movedCount = 0;
        u8 moved[kRiscLoopWords] = {};
        u32 provenLength = 0;  // cycles of the passes the last jump over was proven on (0: none yet)
        u32 provenPasses = 0;
        // A jump over passes of this loop was proven in the current run: nothing but the loop has run since,
        // so each further pass repeats the proven one and needs no comparison (cleared at each run's ends).
        u32 provenInRun = 0;
        // The loop whose passes were jumped over last: coming back to it from other code, the processor takes
        // the snapshot at the first arrival at its head (cleared when a pass of it has a side effect).
        u32 waitHead = 0xFFFFFFFF;
        u32 waitDelaySlot = 0xFFFFFFFF;
        // The snapshot shiftSnapshot (taken at `cycle`, or at shiftCycle while the watch compares with the
        // other one) is the record right after a jump over passes of a loop that reads nothing but registers,
        // proven on single passes of shiftLength cycles, and the moved times are those of that proof: coming
        // back to the loop, the record may be compared with it moved on in time (risc_loops.cpp). A
        // comparison that fails keeps it for the next time back, while the watch goes on with the other one.
        u32 shiftable = 0;
        u32 shiftLength = 0;
        u32 shiftSnapshot = 0;
        u32 shiftCycle = 0;
        u32 carry = 0;         // the run ended in such a loop, at this PC and cycle
        u32 endPc = 0;
        u32 endCycle = 0;
        u32 current = 0;  // the snapshot the passes are compared with (taken at `cycle`)
        u32 snapshots[2][kRiscLoopWords] = {};
        u64 passesSkipped = 0;  // all passes jumped over since the record was made
        u64 shiftedJumps = 0;   // of the jumps, those proven on coming back, against the snapshot moved on
    } loopWatch;
    // Forgets the loop being watched (reset, a loaded state, a new field).
    void ForgetLoop() {
        loopWatch.head = 0xFFFFFFFF;
        loopWatch.waitHead = 0xFFFFFFFF;
        loopWatch.carry = 0;
        loopWatch.provenLength = 0;
        loopWatch.provenInRun = 0;
        loopWatch.shiftable = 0;
    }
};

// The escape extension table and the condition table of jump/jr (the dispatch tables, per processor and
// mode, are kRiscOpTable in risc_ops.h).
extern const FnRiscOp kRiscEscapeExtensions[64];
extern const u32 kRiscConditions[32];

inline bool Risc_ConditionHolds(u32 flags, u32 code) {
    const u32 entry = kRiscConditions[code & 31];
    return ((flags & entry) & 0xFFFF) == (entry >> 16);
}

// Memory paths of each processor from their first step (breakpoint test included), for accesses that
// ran past 0xFFFFFF and for machine-side users (the GPU status-poll detector, per-title patches).
u32 Risc_GpuRead8Masked(CJaguarRisc* risc, u32 address);
u32 Risc_GpuRead16Masked(CJaguarRisc* risc, u32 address);
u32 Risc_GpuRead32Masked(CJaguarRisc* risc, u32 address);
void Risc_GpuWrite8Masked(CJaguarRisc* risc, u32 address, u32 value);
void Risc_GpuWrite16Masked(CJaguarRisc* risc, u32 address, u32 value);
void Risc_GpuWrite32Masked(CJaguarRisc* risc, u32 address, u32 value);
u32 Risc_DspRead8Masked(CJaguarRisc* risc, u32 address);
u32 Risc_DspRead16Masked(CJaguarRisc* risc, u32 address);
u32 Risc_DspRead32Masked(CJaguarRisc* risc, u32 address);
void Risc_DspWrite8Masked(CJaguarRisc* risc, u32 address, u32 value);
void Risc_DspWrite16Masked(CJaguarRisc* risc, u32 address, u32 value);
void Risc_DspWrite32Masked(CJaguarRisc* risc, u32 address, u32 value);

// Control register pages of one processor (GPU F02000-F021FF, DSP F1A000-F1A1FF; the rest of F1A000-F1AFFF
// goes on to Jerry through the host). The machine installs them on its bus in the page handlers' form
// through TRiscPages below.
u8 Risc_GpuPageRead8(CJaguarRisc* risc, u32 address);
u16 Risc_GpuPageRead16(CJaguarRisc* risc, u32 address);
void Risc_GpuPageWrite8(CJaguarRisc* risc, u32 address, u8 value);
void Risc_GpuPageWrite16(CJaguarRisc* risc, u32 address, u16 value);
u8 Risc_DspPageRead8(CJaguarRisc* risc, u32 address);
u16 Risc_DspPageRead16(CJaguarRisc* risc, u32 address);
u32 Risc_DspPageRead32(CJaguarRisc* risc, u32 address);
void Risc_DspPageWrite8(CJaguarRisc* risc, u32 address, u8 value);
void Risc_DspPageWrite16(CJaguarRisc* risc, u32 address, u16 value);
void Risc_DspPageWrite16Dac(CJaguarRisc* risc, u32 address, u16 value);
void Risc_DspPageWrite32(CJaguarRisc* risc, u32 address, u32 value);
void Risc_DspPageWrite32Split(CJaguarRisc* risc, u32 address, u32 value);

// The register pages in the bus's page-handler form, for a host whose static Host::Risc(machine, id) finds
// the processor: Tom installs the GPU handlers on F02000-F021FF (no 32-bit handlers), Jerry the DSP's on
// F1A000-F1AFFF (32-bit handlers on F1A100-F1A1FF only, where 32-bit writes split into two word writes).
template <class Host>
struct TRiscPages {
    static CJaguarRisc* Gpu(CJaguarSystem* m) { return Host::Risc(m, kRisc_Gpu); }
    static CJaguarRisc* Dsp(CJaguarSystem* m) { return Host::Risc(m, kRisc_Dsp); }
    static u8 GpuRead8(CJaguarSystem* m, u32 a) { return Risc_GpuPageRead8(Gpu(m), a); }
    static u16 GpuRead16(CJaguarSystem* m, u32 a) { return Risc_GpuPageRead16(Gpu(m), a); }
    static void GpuWrite8(CJaguarSystem* m, u32 a, u8 v) { Risc_GpuPageWrite8(Gpu(m), a, v); }
    static void GpuWrite16(CJaguarSystem* m, u32 a, u16 v) { Risc_GpuPageWrite16(Gpu(m), a, v); }
    static u8 DspRead8(CJaguarSystem* m, u32 a) { return Risc_DspPageRead8(Dsp(m), a); }
    static u16 DspRead16(CJaguarSystem* m, u32 a) { return Risc_DspPageRead16(Dsp(m), a); }
    static u32 DspRead32(CJaguarSystem* m, u32 a) { return Risc_DspPageRead32(Dsp(m), a); }
    static void DspWrite8(CJaguarSystem* m, u32 a, u8 v) { Risc_DspPageWrite8(Dsp(m), a, v); }
    static void DspWrite16(CJaguarSystem* m, u32 a, u16 v) { Risc_DspPageWrite16(Dsp(m), a, v); }
    static void DspWrite16Dac(CJaguarSystem* m, u32 a, u16 v) { Risc_DspPageWrite16Dac(Dsp(m), a, v); }
    static void DspWrite32Split(CJaguarSystem* m, u32 a, u32 v) { Risc_DspPageWrite32Split(Dsp(m), a, v); }

    // Installs both processors' pages through the host's Install(machine, start, end, read8, read16, read32,
    // write8, write16, write32).
    template <class Install>
    static void InstallGpu(CJaguarSystem* m, Install install) {
        install(m, 0xF02000, 0xF021FF, GpuRead8, GpuRead16, nullptr, GpuWrite8, GpuWrite16, nullptr);
    }
    template <class Install>
    static void InstallDsp(CJaguarSystem* m, Install install) {
        install(m, 0xF1A000, 0xF1A0FF, DspRead8, DspRead16, nullptr, DspWrite8, DspWrite16, nullptr);
        install(m, 0xF1A100, 0xF1A1FF, DspRead8, DspRead16, DspRead32, DspWrite8, DspWrite16Dac, DspWrite32Split);
        install(m, 0xF1A200, 0xF1AFFF, DspRead8, DspRead16, nullptr, DspWrite8, DspWrite16, nullptr);
    }
};
