#pragma once
// The console's main processor: a table-driven 68000 interpreter.
//
// The core runs one processor at a time in its working record (g_m68k with its host, hook page marks and
// recorded polling loop). Each machine owns a CM68K holding its processor while another one runs; binding
// it swaps the two, so any number of machines live in one process and run in turn. The machine owns an
// SM68KHookTable (program-counter hooks, the "68000 running" flag and the reset overlay) and hands it to
// the core through m68k_host.h.
#include <csetjmp>

#include "core/types.h"

class CJaguarSystem;        // the machine; the core only passes the pointer on to hook callbacks
struct SJaguarStateStream;  // the save-state stream cursor (core/state_stream.h)
class CStateIo;             // one pass (save, check or load) over that stream

// Numbered register interface (M68K_GetReg / M68K_SetReg).
enum : u32 {
    kM68KReg_D0 = 0, kM68KReg_D1, kM68KReg_D2, kM68KReg_D3, kM68KReg_D4, kM68KReg_D5, kM68KReg_D6, kM68KReg_D7,
    kM68KReg_A0 = 8, kM68KReg_A1, kM68KReg_A2, kM68KReg_A3, kM68KReg_A4, kM68KReg_A5, kM68KReg_A6, kM68KReg_A7,
    kM68KReg_PC = 16,
    kM68KReg_SR = 17,
    kM68KReg_SP = 18,
    kM68KReg_USP = 19,
    kM68KReg_ISP = 20,
    kM68KReg_MSP = 21,
    kM68KReg_SFC = 22,
    kM68KReg_DFC = 23,
    kM68KReg_VBR = 24,
    kM68KReg_CACR = 25,
    kM68KReg_CAAR = 26,
    kM68KReg_PrefAddr = 27,
    kM68KReg_PrefData = 28,
    kM68KReg_PPC = 29,
    kM68KReg_IR = 30,
    kM68KReg_CpuType = 31,
};

// SM68KHookTable::flags bits.
enum : u32 {
    kM68KHookFlag_Running = 1u << 0,       // M68K_Execute runs on behalf of this machine
    kM68KHookFlag_OverlayArmed = 1u << 1,  // reset writes overlaySsp/overlayPc at 0 and 4 first
};

// stopState bits.
enum : u32 {
    kM68KStop_Stopped = 1u << 0,  // STOP executed, waiting for an interrupt
    kM68KStop_Halted = 1u << 1,   // double fault; only reset leaves it
};

enum : u32 {
    kM68KPcHookCount = 4096,
    kM68KHookPageCount = 65536,  // 256-byte pages of the 24-bit address space
    kM68KStateBlockSize = 128,   // register part of the save-state block
};

typedef void (*FnM68KInstr)();
typedef void (*FnM68KPcHook)(CJaguarSystem* system, void* user, u32 pc, u32 pc2);

struct SM68KState {
    u32 cpuType;
    u32 regs[16];  // D0-D7, A0-A7; regs[15] is always the ACTIVE stack pointer
    u32 ppc;       // address of the instruction being executed
    u32 pc;        // advances past every fetched word
    u32 usp, isp, msp;  // inactive stack pointers, bank slot index S|((S>>1)&M): 0 usp, 4 isp, 6 msp
    u32 vbr;
    u32 sfc, dfc, cacr, caar;
    u32 ir;
    u32 t1, t0;  // 0x8000 / 0x4000
    u32 s;       // 0 or 4
    u32 m;       // 0 or 2
    u32 x, n, notZ, v, c;  // flag words: X,C bit 8; N,V bit 7; Z when notZ == 0
    u32 intMask;           // level << 8
    u32 pendingLevel;      // level << 8
    u32 stopState;         // kM68KStop_*
    u32 prefetchAddr, prefetchData;
    u32 addressMask;  // 0xFFFFFF
    u32 srMask;       // 0xA71F
    u32 groupZeroStacking;
    u32 resetCycles;
    s32 cycBccNotTakenB, cycBccNotTakenW, cycDbccNotExpired, cycDbccExpired, cycSccRegTrue;
    s32 cycMovemW, cycMovemL, cycShift, cycReset;
    const u8* cycleTable;       // 65,536 entries
    const u8* exceptionCycles;  // 256 entries
    s32 cyclesLeft;
    s32 cyclesRequested;
    jmp_buf faultJump;
};

extern SM68KState g_m68k;

struct SJaguarPcHook {
    u32 address;
    u32 index;  // own pool index
    FnM68KPcHook callback;
    void* user;
    SJaguarPcHook* next;
};

struct SM68KHookTable {
    SJaguarPcHook* heads[kM68KHookPageCount];
    u32 flags;
    u32 resetCleared;  // cleared by every reset, otherwise unused
    u32 overlayPc;
    u32 overlaySsp;
    u8 reserved[16];
    u32 freeStack[kM68KPcHookCount];
    u32 freeCount;
    SJaguarPcHook pool[kM68KPcHookCount];
    CJaguarSystem* owner;
};

// Process-wide page marks: bit 0 set while the page's hook list is not empty.
extern u8 g_m68kHookPages[kM68KHookPageCount];

// ---- Setup (the system object's constructor) ----
// Builds the opcode and cycle tables once per process.
void M68K_BuildTables();
// Type 1 selects the 68000 configuration; other values are ignored (no later processor exists here).
void M68K_SetCpuType(u32 type);
// Clears the whole state record: registers, flag words, stack pointers, control words and the
// configuration (M68K_SetCpuType sets it again).
void M68K_ClearRegisters();
// Zeroes the hook table (lists, fixed words, pool), fills the free stack and clears the page marks.
void M68K_InitHookTable(SM68KHookTable* table, CJaguarSystem* owner);
// Everything the constructor needs of the core, in order: clear registers, build tables, select 68000.
void M68K_Init();

// ---- Registers ----
u16 M68K_GetSR();
void M68K_SetSR(u16 value);  // instruction write: with stack switch, no interrupt test
void M68K_SetCCR(u16 value);
u32 M68K_GetReg(u32 index);
// The same on any register record (a parked processor's).
u16 M68K_SROf(const SM68KState& state);
u32 M68K_RegOf(const SM68KState& state, u32 index);
void M68K_SetReg(u32 index, u32 value);
void M68K_Reset(SM68KHookTable* table);

// ---- Execution ----
s32 M68K_Execute(s32 cycles);
void M68K_EndSlice();
// Polling loops of plain reads run by replaying their recorded cycles (on by default; the results are the
// same either way). The count says how many slices were run so.
void M68K_SetLoopReplay(bool on);
u64 M68K_LoopReplayCount();
// A number that names the recorded loop (its code, operands and spans), the same for as long as it stays
// recorded and never given to another; 0 with no loop recorded.
u64 M68K_LoopSerial();
// M68K_Execute(cycles) when the processor stands in a recorded polling loop that runs the whole time by
// replay; otherwise nothing is done and the answer is -1.
// With passDebugger the debugger's run state does not refuse the replay: for time the 68000 was left behind
// in its loop, which the debugger never saw it enter.
s32 M68K_ExecuteIfReplayed(s32 cycles, bool passDebugger = false);
// M68K_ExecuteIfReplayed(cycles, true) for a processor left in its loop since M68K_WouldReplay last answered
// true (or since a slice ended by replay), when nothing can have changed the loop's code or operands, their
// read marks or the hooks of its pages since then: those are not looked at again.
s32 M68K_ExecuteLeftBehind(s32 cycles);
extern bool g_m68kLoopReady;  // a polling loop is recorded: M68K_ExecuteIfReplayed may run
// Whether M68K_Execute would now run a whole slice, of any length, by replay (nothing is run).
bool M68K_WouldReplay();
// Whether a slice of any length would now only wait: the processor stopped (or halted) with no interrupt to
// take, or standing on an illegal word read straight from memory, with no hook, breakpoint, read mark or
// debugger request on it (nothing is run).
bool M68K_WouldIdle();
// M68K_Execute(cycles) when the slice would only wait (M68K_WouldIdle), done without entering the
// interpreter: the same cycles, registers and slice counts. Otherwise nothing is done and the answer is -1.
s32 M68K_ExecuteIfIdle(s32 cycles);
// M68K_WouldIdle with what it found: 0 when a slice would not only wait, otherwise how it waits (the proof
// M68K_ExecuteProvenIdle takes, never below 0x10000).
u32 M68K_IdleProof();
// M68K_ExecuteIfIdle(cycles) for a processor that M68K_IdleProof found waiting (*proof), when nothing but
// such slices has run it since and nothing can have changed what that look read (its word, the marks and
// hooks on it, its interrupt level): only the debugger's request is looked at again. -1 with nothing done
// when that refuses the slice; *proof becomes 0 when the slice leaves something the next one must ask anew.
s32 M68K_ExecuteProvenIdle(s32 cycles, u32* proof);
// The DRAM the recorded loop reads as two spans of offsets [from[i], end[i]) in the 2 MB: its code, and
// the operands; an empty span (from >= end) when that part lies elsewhere.
void M68K_LoopDramSpans(u32 from[2], u32 end[2]);
// Whether any of the bytes at DRAM offsets offset .. offset + length - 1 (wrapping in the 2 MB) is one the
// recorded loop reads.
bool M68K_LoopReadsDram(u32 offset, u32 length);
bool M68K_AddPcHook(SM68KHookTable* table, u32 address, FnM68KPcHook callback, void* user);
void M68K_RemovePcHook(SM68KHookTable* table, u32 address);

// ---- Exceptions and interrupts ----
void M68K_RaiseInterrupt();  // the console's level-2 line
void M68K_CheckInterrupts();
void M68K_TakeInterrupt(u32 level);
u16 M68K_BeginException();
void M68K_PushFrame(u32 pc, u16 sr, u32 vector);
void M68K_TrapException(u32 vector);
void M68K_PrivilegeViolation();
void M68K_LineFException();

// ---- Save state: the 68000 block (4 + 128 + 32 bytes) ----
// The one description of the block; every form below goes through it.
void M68K_StateBlock(SM68KHookTable* table, CStateIo& io);
// Raw forms over a byte buffer; cursor advances by the full block size even when it does not fit.
void M68K_SaveBlock(const SM68KHookTable* table, u8* data, u32 capacity, u32* cursor);
// Answers false (nothing changed) when the size word or the block does not fit or the size is not 128.
bool M68K_LoadBlock(SM68KHookTable* table, const u8* data, u32 capacity, u32* cursor, u32 version);
// Stream forms over SJaguarStateStream's data/capacity/cursor/version, forwarding to the raw forms above.
void M68K_SaveState(SM68KHookTable* table, SJaguarStateStream* stream);
bool M68K_LoadState(SM68KHookTable* table, SJaguarStateStream* stream);

// ---- One processor among several ----
// Each machine holds its 68000 as a CM68K. The core runs the bound one in its working record (g_m68k with
// the host, the hook page marks and the recorded polling loop); binding another saves the bound one into
// its own object and loads the new one, so any number of processors live in one process and run in turn.
// A processor bound for the first time takes the working record as it finds it, without a recorded loop
// (its machine then initialises it). Everything outside the core reaches a processor through its object:
// the reads below come from wherever the processor is, the writes bind it first.
struct SM68KParked;
class CM68K {
public:
    CM68K();
    ~CM68K();
    CM68K(const CM68K&) = delete;
    CM68K& operator=(const CM68K&) = delete;
    // Makes this processor the one the core runs; nothing is copied when it already is.
    void Bind() {
        if (s_bound != this) BindSlow();
    }
    bool IsBound() const { return s_bound == this; }
    // The register record: the working one while bound, the processor's own copy otherwise.
    const SM68KState& State() const { return s_bound == this ? g_m68k : *parkedState; }

    // Numbered registers (kM68KReg_*); the status register is assembled from the flag words.
    u32 Reg(u32 index) const;
    u32 Pc() const { return State().pc; }
    void SetReg(u32 index, u32 value);
    // An instruction's write of the status register: mode and stack pointer follow it.
    void SetSR(u16 value);

    // The slice being run (M68K_Execute): cycles run so far, cycles left, and ending it.
    s32 SliceCyclesUsed() const { return State().cyclesRequested - State().cyclesLeft; }
    s32 CyclesLeft() const { return State().cyclesLeft; }
    void AddCyclesLeft(s32 delta);
    // Ends the slice after the current instruction (which keeps what is left of its own cost).
    void EndSlice();
    // Ends the slice after the current instruction, counting only the cycles already run.
    void StealSlice();

    // The recorded polling loop (M68K_* of the same names).
    bool LoopReady() {
        Bind();
        return g_m68kLoopReady;
    }
    // Asked on the catch-up path (and for every RISC store to DRAM): inline, as the plain calls were.
    bool WouldReplay() {
        Bind();
        return M68K_WouldReplay();
    }
    u64 LoopReplayCount() {
        Bind();
        return M68K_LoopReplayCount();
    }
    void SetLoopReplay(bool on);
    // Slices that would only wait (M68K_WouldIdle) pass without the interpreter (on by default; the
    // results are the same either way).
    void SetIdleSkip(bool on) { idleSkip = on; }
    bool IdleSkip() const { return idleSkip; }
    u64 LoopSerial() {
        Bind();
        return M68K_LoopSerial();
    }
    void LoopDramSpans(u32 from[2], u32 end[2]) {
        Bind();
        M68K_LoopDramSpans(from, end);
    }
    bool LoopReadsDram(u32 offset, u32 length) {
        Bind();
        return M68K_LoopReadsDram(offset, length);
    }

private:
    void BindSlow();
    static CM68K* s_bound;
    // The registers, host, hook page marks and loop while another processor is bound (kept apart from the
    // machine's record, which stays small).
    SM68KState* parkedState;
    SM68KParked* parked;
    bool everBound = false;
    bool idleSkip = true;
};
