#pragma once
// The machine's debug server: binds the emulated console to a CKorvaneDebugServer through its callbacks
// (memory through the debugger's view, the 94 registers of the three processors, disassembly, program
// counter, breakpoint flags, conditions) and decides which processor a step or a break stops.
#include <vector>

#include "debug/dbg_server.h"

class CJaguarSystem;

// Context indexes of the machine's server, in registration order; they equal the processor numbers of
// the execute test (0 GPU, 1 DSP, 2 68000).
enum : u32 {
    kDbgCtx_Gpu = 0,
    kDbgCtx_Dsp = 1,
    kDbgCtx_M68K = 2,
};
// First register index of the 68000 context.
constexpr u32 kDbgReg_M68KFirst = 76;
constexpr u32 kDbgReg_M68KSr = 77;

// Compiles breakpoint conditions (C source defining bp_check) into modules and runs them. The script
// host supplies the real one; without it a condition cannot be compiled, so its breakpoint stops
// unconditionally.
class IDbgConditionCompiler {
public:
    virtual ~IDbgConditionCompiler() = default;
    // The compiled module, or null when the source does not compile.
    virtual void* Compile(const char* source) = 0;
    // bp_check's result, run inside the step of the machine whose breakpoint it guards; 1 when the module
    // cannot be run.
    virtual u32 Evaluate(void* module, CJaguarSystem* machine) = 0;
    virtual void Unload(void* module) = 0;
};
// Installs the compiler (null: none, the default). The caller keeps it alive.
void Dbg_SetConditionCompiler(IDbgConditionCompiler* compiler);

// The condition hooks installed by the machine-ready hook.
void* Dbg_CompileCondition(const char* conditionText);
u32 Dbg_EvalCompiledCondition(CJaguarSystem* machine, void* module);
void Dbg_FreeConditionModules();

class CKorvaneMachineDebugServer : public CKorvaneDebugServer {
public:
    explicit CKorvaneMachineDebugServer(const SDbgServerOptions& options = SDbgServerOptions())
        : CKorvaneDebugServer(options) {}

    // Installs the machine's callbacks and makes the system the owner.
    void Attach(CJaguarSystem* sys) override;
    void AnnounceActiveContext(CJaguarSystem* sys) override;
    bool StopsProcessor(s32 processor) const override { return static_cast<u32>(processor) == ActiveContext(); }

    // The condition hooks; installed by the machine-ready hook (null until then).
    void* (*compileConditionHook)(const char* text) = nullptr;
    u32 (*evalConditionHook)(CJaguarSystem* machine, void* module) = nullptr;
    void (*freeConditionsHook)() = nullptr;
};

CJaguarSystem* Dbg_System(CKorvaneDebugServer* server);

// The machine's callbacks (exposed for tests).
u32 Dbg_ReadMemory(CKorvaneDebugServer* server, void* dst, u64 address, u32 length);
u32 Dbg_WriteMemory(CKorvaneDebugServer* server, const void* src, u64 address, u32 length);
bool Dbg_ReadRegister(CKorvaneDebugServer* server, void* dst, u32 index);
bool Dbg_WriteRegister(CKorvaneDebugServer* server, const void* src, u32 index, u32 payloadSize);
void Dbg_Disassemble(CKorvaneDebugServer* server, SDbgBuffer* out, u64 address, u64 arg2, u32 count);
void Dbg_QueryPc(CKorvaneDebugServer* server, SDbgBuffer* out, u64 address);
void Dbg_UploadBreakpoints(CKorvaneDebugServer* server, u32 list, std::vector<SDbgBreakpoint>* breakpoints);
// ORs the bit into the flag bytes (16 MB, one per address) that the list's enabled breakpoints cover,
// addresses wrapping at 16 MB; each byte is written at most once. Answers the number of bytes written.
u64 Dbg_MarkBreakpointFlags(u8* flags, u8 bit, const std::vector<SDbgBreakpoint>& breakpoints);
void Dbg_OnStateChange(CKorvaneDebugServer* server, u32 state);
bool Dbg_EvalCondition(CKorvaneDebugServer* server, const SDbgBreakpoint* bp);
