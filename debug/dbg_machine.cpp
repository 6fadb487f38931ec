// The machine's side of its debug server: the debugger's view of memory, the register table of the
// three processors, disassembly, the program counter, breakpoint flags and breakpoint conditions.
#include "debug/dbg_machine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cpu68k/m68k.h"
#include "cpu68k/m68k_disasm.h"
#include "debug/dbg_console.h"
#include "machine/bus.h"
#include "machine/links.h"
#include "machine/system.h"
#include "risc/risc.h"
#include "risc/risc_dasm.h"

namespace {

// Answers a debugger front end's requests against the emulated console. Attach installs the
// callbacks in the server, and each one finds the machine again through Dbg_System. Memory
// requests go through ViewRead and ViewWrite; register, disassembly and program counter requests
// follow the active context, which selects the 68000 or one of the two RISC processors. Uploaded
// breakpoints become bits in a flag map with one byte per address, and their condition texts
// become compiled modules. A list upload only adds bits, so the old map must be cleared first. The
// condition compiler, the module list and the scratch word are shared by all servers in the
// process.
IDbgConditionCompiler* g_conditionCompiler = nullptr;
// Modules made by Dbg_CompileCondition, kept until Dbg_FreeConditionModules unloads them through
// whichever compiler is installed then. Free them before installing a different compiler.
std::vector<void*> g_conditionModules;

// Registers that do not belong to the active context are served by this word.
u32 g_scratchRegister = 0;

// 16 MB, the reach of a 24-bit address. It is also the size of the breakpoint flag map and of the
// image range given to the 68000 disassembler.
constexpr u32 kSpaceSize = 0x1000000;

// One debugger access of width 1, 2 or 4 at a 24-bit address; the value in console (big-endian) order.
// These accesses bypass the breakpoint flags: the debugger must never stop itself.
u32 ViewRead(CKorvaneDebugServer* server, CJaguarSystem* sys, u32 a, u32 w) {
    // The sum is 64-bit so that an address near the top of u32 cannot wrap past the test. An
    // access that overruns is masked and then pulled back to fit: 0x1000010 becomes 0x10, while a
    // 4-byte read at 0xFFFFFE becomes one at 0xFFFFFC.
    if (static_cast<u64>(a) + w > kSpaceSize) a = std::min(a & 0xFFFFFF, kSpaceSize - w);
    const u32 end = a + w;
    u32 v = 0;
    if (end <= 0x800000) {
        // The mask repeats the DRAM throughout the range below 0x800000, which needs kDramSize to
        // be a power of two. Shifting in the lowest address first gives the big-endian value.
        for (u32 i = 0; i < w; i++) v = v << 8 | sys->image[(a + i) & (kDramSize - 1)];
        return v;
    }
    if (end <= kBusIoBase) {
        for (u32 i = 0; i < w; i++) v = v << 8 | sys->image[a + i];
        return v;
    }
    // The access starts in the image and ends in the I/O range, so neither path can serve all of
    // it. It reads as 0 and the client gets a message.
    if (a < kBusIoBase) {
        server->Printf("Read straddles regions: %08X -> %08X", a, end);
        return 0;
    }
    // From here the access lies wholly in the I/O range and goes through the handlers of the
    // debugger's own view, one page entry per address range.
    const SJaguarBusReadPage* pages = sys->readViews[kBusView_Debugger];
    const SJaguarBusReadPage& p = pages[Bus_PageOf(a)];
    if (w == 1) return p.read8(sys, a);
    if (w == 2) return p.read16(sys, a);
    // A page may have no 32-bit handler. The read is then made of two 16-bit halves, and the
    // second half looks up its page again because a + 2 can fall in the next one.
    if (p.read32) return p.read32(sys, a);
    const u32 lo = pages[Bus_PageOf(a + 2)].read16(sys, a + 2);
    const u32 hi = p.read16(sys, a);
    return hi << 16 | lo;
}

// Mirrors ViewRead: same clamping, same DRAM folding, and v in console order, so its highest byte
// goes to the lowest address. A 2-byte write of 0x1234 stores 0x12 at a and 0x34 at a + 1.
void ViewWrite(CKorvaneDebugServer* server, CJaguarSystem* sys, u32 a, u32 w, u32 v) {
    if (static_cast<u64>(a) + w > kSpaceSize) a = std::min(a & 0xFFFFFF, kSpaceSize - w);
    const u32 end = a + w;
    if (end <= 0x800000) {
        for (u32 i = 0; i < w; i++) sys->image[(a + i) & (kDramSize - 1)] = static_cast<u8>(v >> (8 * (w - 1 - i)));
        return;
    }
    if (end <= kBusIoBase) return;  // read-only to the debugger
    if (a < kBusIoBase) {
        server->Printf("Write straddles regions: %08X -> %08X", a, end);
        return;
    }
    const SJaguarBusWritePage* pages = sys->writeViews[kBusView_Debugger];
    const SJaguarBusWritePage& p = pages[Bus_PageOf(a)];
    if (w == 1) {
        p.write8(sys, a, static_cast<u8>(v));
    } else if (w == 2) {
        p.write16(sys, a, static_cast<u16>(v));
    } else if (p.write32) {
        p.write32(sys, a, v);
    } else {
        // Without a 32-bit handler the high half is written first, at the lower address.
        p.write16(sys, a, static_cast<u16>(v >> 16));
        pages[Bus_PageOf(a + 2)].write16(sys, a + 2, static_cast<u16>(v));
    }
}

// Any context other than the GPU yields the DSP, so callers must rule out the 68000 first.
CJaguarRisc* ActiveRisc(CKorvaneDebugServer* server, CJaguarSystem* sys) {
    return server->ActiveContext() == kDbgCtx_Gpu ? sys->gpu : sys->dsp;
}

// The 12 state words of a RISC processor in register order (the multiply accumulator as two words).
u32 RiscGet(CJaguarRisc* r, u32 index) {
    // Indexes 0 to 11 are the state words, 12 to 43 the 32 registers of the current bank and 44 to
    // 75 those of the other bank; 76 is where the 68000's begin. Index 50, for example, is
    // otherBank[6]. A null bank or a higher index yields the scratch word.
    switch (index) {
        case 0: return r->flags;
        case 1: return r->pc;
        case 2: return r->control;
        case 3: return r->matrixControl;
        case 4: return r->matrixAddress;
        case 5: return r->highData;
        case 6: return r->divideRemainder;
        case 7: return r->divideControl;
        case 8: return static_cast<u32>(static_cast<u64>(r->accumulator));
        case 9: return static_cast<u32>(static_cast<u64>(r->accumulator) >> 32);
        case 10: return r->moduloMask;
        case 11: return r->endian;
        default: break;
    }
    if (index < 44) return r->currentBank ? r->currentBank[index - 12] : g_scratchRegister;
    if (index < kDbgReg_M68KFirst) return r->otherBank ? r->otherBank[index - 44] : g_scratchRegister;
    return g_scratchRegister;
}

// Takes the same indexes as RiscGet, and the two must stay in step. What has no place in the
// processor lands in the scratch word.
void RiscSet(CJaguarRisc* r, u32 index, u32 v) {
    u64 acc = static_cast<u64>(r->accumulator);
    switch (index) {
        case 0: r->flags = v; return;
        case 1: r->pc = v; return;
        case 2: r->control = v; return;
        case 3: r->matrixControl = v; return;
        case 4: r->matrixAddress = v; return;
        case 5: r->highData = v; return;
        case 6: r->divideRemainder = v; return;
        case 7: r->divideControl = v; return;
        // The accumulator is written one half at a time, so each case keeps the other 32 bits as
        // they were.
        case 8: r->accumulator = static_cast<s64>((acc & 0xFFFFFFFF00000000ull) | v); return;
        case 9: r->accumulator = static_cast<s64>((acc & 0xFFFFFFFFull) | static_cast<u64>(v) << 32); return;
        case 10: r->moduloMask = v; return;
        case 11: r->endian = v; return;
        default: break;
    }
    if (index < 44 && r->currentBank)
        r->currentBank[index - 12] = v;
    else if (index >= 44 && index < kDbgReg_M68KFirst && r->otherBank)
        r->otherBank[index - 44] = v;
    else
        g_scratchRegister = v;
}

}  // namespace

CJaguarSystem* Dbg_System(CKorvaneDebugServer* server) { return static_cast<CJaguarSystem*>(server->Owner()); }

// ---- Memory ----

u32 Dbg_ReadMemory(CKorvaneDebugServer* server, void* dst, u64 address, u32 length) {
    CJaguarSystem* sys = Dbg_System(server);
    u8* out = static_cast<u8*>(dst);
    // Refusing longer requests also keeps the subtraction below from going under zero.
    if (!sys || length > kSpaceSize) return 0;
    // A read ends at or below 16 MB.
    const u32 start = static_cast<u32>(std::min<u64>(address, kSpaceSize - length));
    // Lengths 2 and 4 are treated as one number and made as a single access of that width, so an
    // I/O handler sees the full width. Memory bytes 12 34 56 78 give 0x12345678 and leave as 78 56
    // 34 12. Other lengths are copied byte by byte in memory order.
    if (length == 2 || length == 4) {
        const u32 v = ViewRead(server, sys, start, length);
        // Numbers travel little-endian.
        for (u32 i = 0; i < length; i++) out[i] = static_cast<u8>(v >> (8 * i));
        return 1;
    }
    for (u32 i = 0; i < length; i++) out[i] = static_cast<u8>(ViewRead(server, sys, start + i, 1));
    return 1;
}

// The inverse of Dbg_ReadMemory: 2 or 4 bytes arrive as a little-endian number and are stored
// big-endian, other lengths keep their order. The address is cut to 32 bits, and ViewWrite brings
// each access into the 24-bit space.
u32 Dbg_WriteMemory(CKorvaneDebugServer* server, const void* src, u64 address, u32 length) {
    CJaguarSystem* sys = Dbg_System(server);
    const u8* in = static_cast<const u8*>(src);
    if (!sys) return 0;
    const u32 a = static_cast<u32>(address);
    if (length == 2 || length == 4) {
        u32 v = 0;
        for (u32 i = 0; i < length; i++) v |= static_cast<u32>(in[i]) << (8 * i);
        ViewWrite(server, sys, a, length, v);
        return 1;
    }
    for (u32 i = 0; i < length; i++) ViewWrite(server, sys, a + i, 1, in[i]);
    return 1;
}

// ---- Registers ----

bool Dbg_ReadRegister(CKorvaneDebugServer* server, void* dst, u32 index) {
    CJaguarSystem* sys = Dbg_System(server);
    // The server asks for every register whatever the context is, so indexes of the inactive
    // processors must get an answer too; they keep this value.
    u32 v = g_scratchRegister;
    if (sys && server->ActiveContext() == kDbgCtx_M68K) {
        if (index == kDbgReg_M68KFirst)
            v = Link68K_GetReg(sys, kM68KReg_PC);
        else if (index == kDbgReg_M68KSr)
            v = Link68K_GetReg(sys, kM68KReg_SR);  // assembled from the core's flags at this moment
        else if (index > kDbgReg_M68KSr && index < kDbgReg_M68KFirst + 18)
            v = Link68K_GetReg(sys, index - 78);
    } else if (CJaguarRisc* r = sys ? ActiveRisc(server, sys) : nullptr) {
        v = RiscGet(r, index);
    }
    Dbg_PutLe32(static_cast<u8*>(dst), v);
    return true;
}

// The trailing size is not needed, since every register here takes 4 bytes; the server checks the
// payload against the size the register was defined with. Index 78 and up map to core registers 0
// to 15, as in Dbg_ReadRegister.
bool Dbg_WriteRegister(CKorvaneDebugServer* server, const void* src, u32 index, u32) {
    CJaguarSystem* sys = Dbg_System(server);
    const u32 v = Dbg_GetLe32(static_cast<const u8*>(src));
    if (!sys) return false;
    if (server->ActiveContext() == kDbgCtx_M68K) {
        if (index == kDbgReg_M68KFirst)
            Link68K_SetReg(sys, kM68KReg_PC, v);
        else if (index == kDbgReg_M68KSr)
            Link68K_SetSR(sys, static_cast<u16>(v));  // through the core, so mode and stack follow the new value
        else if (index > kDbgReg_M68KSr && index < kDbgReg_M68KFirst + 18)
            Link68K_SetReg(sys, index - 78, v);
        else
            g_scratchRegister = v;
        return true;
    }
    if (CJaguarRisc* r = ActiveRisc(server, sys))
        RiscSet(r, index, v);
    else
        g_scratchRegister = v;
    return true;
}

// ---- Disassembly and program counter ----

void Dbg_Disassemble(CKorvaneDebugServer* server, SDbgBuffer* out, u64 address, u64, u32 count) {
    CJaguarSystem* sys = Dbg_System(server);
    if (!sys) return;
    const u32 ctx = server->ActiveContext();
    u64 a = address;
    for (u32 n = 0; n < count; n++) {
        char text[256] = {};
        u32 length = 2;
        // Keeps the decoder at least 16 bytes below the end of the 16 MB space, so a long
        // instruction has bytes to read.
        const u32 at = static_cast<u32>(std::min<u64>(a, 0xFFFFF0));
        if (ctx == kDbgCtx_M68K) {
            // The 68000 disassembler reads through these globals. Base 0 makes an address equal
            // its offset in the image, and they are reset after each call so that no pointer to
            // this machine stays behind.
            M68KDasm_SourceBuffer = sys->image;
            M68KDasm_SourceBase = 0;
            M68KDasm_SourceSize = kSpaceSize;
            length = static_cast<u32>(M68KDasm_Disassemble(text, at));
            M68KDasm_SourceBuffer = nullptr;
            M68KDasm_SourceSize = 0;
        } else {
            length = RiscDasm_Disassemble(text, sys->image + at, ctx == kDbgCtx_Gpu);
        }
        // Each record is the address, the byte count, a zero word, the instruction bytes and the
        // text. The next one starts where this instruction ends.
        out->AppendU64(a);
        out->AppendU32(length);
        out->AppendU32(0);
        // The instruction's bytes as memory holds them (one byte at a time, so no number swapping).
        for (u32 i = 0; i < length; i++) {
            u8 b = 0;
            Dbg_ReadMemory(server, &b, a + i, 1);
            out->Append(&b, 1);
        }
        out->AppendText("%s", text);
        a += length;
    }
}

// Answers 0 when no machine is attached. The second value pads the reply to 16 bytes.
void Dbg_QueryPc(CKorvaneDebugServer* server, SDbgBuffer* out, u64) {
    CJaguarSystem* sys = Dbg_System(server);
    u64 pc = 0;
    if (sys) {
        const u32 ctx = server->ActiveContext();
        if (ctx == kDbgCtx_M68K)
            pc = Link68K_GetReg(sys, kM68KReg_PC);
        else if (CJaguarRisc* r = ActiveRisc(server, sys))
            pc = r->pc;
    }
    out->AppendU64(pc);
    out->AppendU64(0);
}

// ---- Breakpoints and run state ----

u64 Dbg_MarkBreakpointFlags(u8* flags, u8 bit, const std::vector<SDbgBreakpoint>& breakpoints) {
    // The covered spans of the 24-bit space (end exclusive); a span that runs past the top wraps to 0.
    std::vector<std::pair<u32, u32>> spans;
    spans.reserve(breakpoints.size());
    for (const SDbgBreakpoint& bp : breakpoints) {
        if ((bp.flags & kDbgBpFlag_Disabled) || bp.length == 0) continue;
        const u32 start = static_cast<u32>(bp.address & 0xFFFFFF);
        // Capping the length at the whole space limits a span to one wrap. Address 0xFFFFFE with
        // length 4 ends at 0x1000002 and splits into [0xFFFFFE, 0x1000000) and [0, 2).
        const u64 end = static_cast<u64>(start) + std::min<u32>(bp.length, kSpaceSize);
        if (end <= kSpaceSize) {
            spans.push_back({start, static_cast<u32>(end)});
        } else {
            spans.push_back({start, kSpaceSize});
            spans.push_back({0, static_cast<u32>(end - kSpaceSize)});
        }
    }
    // Sorting by start lets the single pass below skip overlaps. For [0x10, 0x20) and [0x18, 0x28)
    // it marks 16 bytes, then only 0x20 to 0x27, and answers 24. A span inside an earlier one adds
    // nothing.
    std::sort(spans.begin(), spans.end());
    // Marked once each, however many breakpoints cover a byte.
    u64 written = 0;
    u32 next = 0;  // bytes below this are marked already
    for (const auto& span : spans) {
        for (u32 a = std::max(span.first, next); a < span.second; a++) flags[a] |= bit;
        if (span.second > next) {
            written += span.second - std::max(span.first, next);
            next = span.second;
        }
    }
    return written;
}

// Called with no vector to drop everything derived from the old breakpoints, then once per list to
// build it anew. The server must be a CKorvaneMachineDebugServer, because the hooks live there.
void Dbg_UploadBreakpoints(CKorvaneDebugServer* server, u32 list, std::vector<SDbgBreakpoint>* breakpoints) {
    CJaguarSystem* sys = Dbg_System(server);
    auto* machineServer = static_cast<CKorvaneMachineDebugServer*>(server);
    if (!sys) return;
    if (!breakpoints) {
        std::memset(sys->breakpointFlags, 0, kSpaceSize);
        if (machineServer->freeConditionsHook) machineServer->freeConditionsHook();
        return;
    }
    const u8 bit = list == kDbgBpList_Execute ? 1 : list == kDbgBpList_Read ? 2 : list == kDbgBpList_Write ? 4 : 0;
    Dbg_MarkBreakpointFlags(sys->breakpointFlags, bit, *breakpoints);
    for (SDbgBreakpoint& bp : *breakpoints) {
        if ((bp.flags & kDbgBpFlag_Disabled) || !bp.condition) continue;
        // A condition that did not compile leaves a null module, and Dbg_EvalCondition then lets
        // the breakpoint stop every time.
        bp.compiled = machineServer->compileConditionHook ? machineServer->compileConditionHook(bp.condition) : nullptr;
        if (!bp.compiled)
            server->Printf("Host failed to cache the conditional expression for a breakpoint at %016llX, see the "
                           "host log for details.",
                           static_cast<unsigned long long>(bp.address));
    }
}

void Dbg_OnStateChange(CKorvaneDebugServer* server, u32 state) {
    if (CJaguarSystem* sys = Dbg_System(server)) sys->debugRunState = state;
}

// Answers whether to stop. Only a compiled condition that evaluates to 0 lets the machine run on.
bool Dbg_EvalCondition(CKorvaneDebugServer* server, const SDbgBreakpoint* bp) {
    auto* machineServer = static_cast<CKorvaneMachineDebugServer*>(server);
    if (!bp->condition) return true;
    if (bp->compiled && machineServer->evalConditionHook)
        return machineServer->evalConditionHook(Dbg_System(server), bp->compiled) != 0;
    return true;
}

// ---- The machine's server ----

void CKorvaneMachineDebugServer::Attach(CJaguarSystem* sys) {
    SetOwner(sys);
    SetReadMemory(Dbg_ReadMemory);
    SetWriteMemory(Dbg_WriteMemory);
    SetReadRegister(Dbg_ReadRegister);
    SetWriteRegister(Dbg_WriteRegister);
    SetDisassemble(Dbg_Disassemble);
    SetQueryPc(Dbg_QueryPc);
    SetBreakpointsChanged(Dbg_UploadBreakpoints);
    SetRunStateChanged(Dbg_OnStateChange);
    SetEvalCondition(Dbg_EvalCondition);
    // A newly attached machine starts with no flags set; lists uploaded earlier reach it only
    // through another upload or recache.
    if (sys) std::memset(sys->breakpointFlags, 0, kSpaceSize);
}

// Makes the processor that is executing right now the active context, so the client's register
// view and StopsProcessor refer to it. When none is executing, the context stays as it was and
// nothing is sent.
void CKorvaneMachineDebugServer::AnnounceActiveContext(CJaguarSystem* sys) {
    if (!sys) return;
    s32 ctx = -1;
    if (Link68K_IsExecuting(sys))
        ctx = kDbgCtx_M68K;
    else if (LinkRisc_InRun(sys, 0))
        ctx = kDbgCtx_Gpu;
    else if (LinkRisc_InRun(sys, 1))
        ctx = kDbgCtx_Dsp;
    if (ctx >= 0) SetActiveContext(static_cast<u32>(ctx));
}

// ---- Breakpoint conditions ----

void Dbg_SetConditionCompiler(IDbgConditionCompiler* compiler) { g_conditionCompiler = compiler; }

void* Dbg_CompileCondition(const char* conditionText) {
    if (!g_conditionCompiler || !conditionText) return nullptr;
    std::string source = "#include \"korvcrt.h\"\n";
    source += conditionText;
    // The text defines only bp_check, so empty start and stop functions are added. The leading
    // newline keeps a text that ends in a // comment from swallowing them.
    source += "\nvoid korv_init() {}\nvoid korv_shutdown() {}\n";
    void* module = g_conditionCompiler->Compile(source.c_str());
    if (!module) {
        Dbg_ConsolePrint("Error caching conditional breakpoint expression.");
        return nullptr;
    }
    g_conditionModules.push_back(module);
    return module;
}

// Answers 1, meaning stop, when there is nothing to run.
u32 Dbg_EvalCompiledCondition(CJaguarSystem* machine, void* module) {
    if (!module || !g_conditionCompiler) return 1;
    return g_conditionCompiler->Evaluate(module, machine);
}

void Dbg_FreeConditionModules() {
    if (g_conditionCompiler)
        for (void* m : g_conditionModules) g_conditionCompiler->Unload(m);
    g_conditionModules.clear();
}
