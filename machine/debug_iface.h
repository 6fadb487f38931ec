#pragma once
// What the machine needs of the debug server: breakpoint tests on bus accesses, the pause loop, text
// output to the client and the symbol table of loaded software. The system object owns one; a machine
// built without a server uses the null server, which never stops and sends its text to the log.
#include "core/types.h"

class CJaguarSystem;

enum : u32 {
    kDbgList_Execute = 0,
    kDbgList_Read = 1,
    kDbgList_Write = 2,
};
enum : u32 { kDbgRunState_Paused = 5 };

// One symbol of loaded software: address and offset of its name in the string table.
struct SJaguarSymbol {
    u64 address;
    u32 nameOffset;
    u8 zero[12];
};

// 64-byte context record handed to SetContexts: the name, then attributes the client interprets.
struct SDbgContextRecord {
    char name[32];
    u64 attr0;
    s32 attr1;
    s32 attr2;
    u64 attr3;
    u64 attr4;
};
static_assert(sizeof(SDbgContextRecord) == 64, "context records travel unchanged");

class IJaguarDebugServer {
public:
    virtual ~IJaguarDebugServer() = default;
    virtual void Attach(CJaguarSystem* sys) {}
    virtual void SetContexts(const SDbgContextRecord* contexts, u32 count) {}
    virtual u32 AddNamedValue(const char* name, u64 value) { return 0; }
    virtual u32 AddRegister(const char* name, u32 size, u32 group, u32 flags) { return 0; }
    // 1 when an enabled breakpoint of the list overlaps the access and its condition holds.
    virtual s32 TestBreakpoint(u32 list, u64 address, u32 size) { return 0; }
    virtual void EnterPause() {}
    virtual void Poll() {}
    virtual u32 RunState() const { return 0; }
    // One text line to the client (at most 2048 bytes).
    virtual void Print(const char* text);
    // Replaces the current symbol table and sends it to a connected client (null sends an empty table).
    virtual void SetSymbols(const SJaguarSymbol* symbols, u32 count, const u8* strings, u32 size) {}
    // Tells the client which processor runs now (the 68000 while it executes, else GPU or DSP).
    virtual void AnnounceActiveContext(CJaguarSystem* sys) {}
    // True when a step or a break stops this processor (0 GPU, 1 DSP, 2 68000): its context is the
    // active one. A breakpoint hit stops any processor.
    virtual bool StopsProcessor(s32 processor) const { return true; }
};

// The server used when none is given: no breakpoints, text goes to the log.
IJaguarDebugServer* Dbg_NullServer();

// The one stop sequence of every breakpoint: on a hit the text goes to the client and the server pauses;
// then the processor that made the access is announced and the machine polls the server until the client
// resumes it. alsoWhenPaused: without a hit, stop all the same while the server is paused (single steps).
void Dbg_Stop(CJaguarSystem* sys, bool hit, const char* text, bool alsoWhenPaused);
// The breakpoint test of a memory access ("Hit read/write breakpoint at 0x.. (size n)"), then Dbg_Stop.
void Dbg_StopOnMemBreakpoint(CJaguarSystem* sys, u32 address, u32 size, bool write);
// The execution breakpoint test of processor (0 GPU, 1 DSP, 2 68000) at pc: a hit prints and pauses; a
// pause or step in progress parks the processor when the client steps it. Polls until the client resumes.
void Dbg_StopOnExecBreakpoint(CJaguarSystem* sys, u32 pc, s32 processor);
