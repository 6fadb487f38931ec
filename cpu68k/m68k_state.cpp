// 68000 register file: status register composition, the numbered register interface,
// processor configuration, reset and the save-state block.
#include <cstring>

#include "cpu68k/m68k_internal.h"
#include "core/state_stream.h"

SM68KState g_m68k;
SM68KHost g_m68kHost;

void M68K_SetHost(const SM68KHost& host) { g_m68kHost = host; }

u8 g_m68kHookPages[kM68KHookPageCount];

extern u8 g_m68kCycles68000[65536];  // filled by M68K_BuildTables

namespace {

// Exception cycles of the 68000 by vector number.
struct SExceptionCycles {
    u8 v[256];
    constexpr SExceptionCycles() : v() {
        for (int i = 0; i < 256; ++i) v[i] = 4;
        v[0] = 40;
        v[2] = 50;
        v[3] = 50;
        v[4] = 34;
        v[5] = 38;
        v[6] = 40;
        v[7] = 34;
        v[8] = 34;
        v[9] = 34;
        v[10] = 34;
        v[11] = 34;
        v[15] = 44;
        for (int i = 24; i < 32; ++i) v[i] = 44;
        for (int i = 32; i < 48; ++i) v[i] = 34;
    }
};
constexpr SExceptionCycles kExceptionCycles68000;

// Bank slot of the inactive stack pointers, addressed by S|((S>>1)&M): 0 usp, 4 isp, 6 msp.
u32* StackSlot(u32 s, u32 m) {
    switch (s | ((s >> 1) & m)) {
        case 4: return &g_m68k.isp;
        case 6: return &g_m68k.msp;
        default: return &g_m68k.usp;
    }
}

void SetSRNoSwitch(u16 value) {
    value &= (u16)g_m68k.srMask;
    g_m68k.t1 = value & 0x8000;
    g_m68k.t0 = value & 0x4000;
    g_m68k.intMask = value & 0x700;
    M68K_SetCCR(value);
    g_m68k.s = (value >> 11) & 4;
    g_m68k.m = (value >> 11) & 2;
}

}  // namespace

const u8* M68K_GetExceptionCycles68000() { return kExceptionCycles68000.v; }

u16 M68K_GetSR() { return M68K_SROf(g_m68k); }

u16 M68K_SROf(const SM68KState& s) {
    return (u16)(s.t1 | s.t0 | ((s.s | s.m) << 11) | s.intMask | ((s.x & 0x100) >> 4) | ((s.n & 0x80) >> 4) |
                 (s.notZ == 0 ? 4 : 0) | ((s.v & 0x80) >> 6) | ((s.c & 0x100) >> 8));
}

void M68K_SetCCR(u16 value) {
    g_m68k.x = (value & 0x10) << 4;
    g_m68k.n = (value & 8) << 4;
    g_m68k.notZ = (value & 4) ? 0 : 1;
    g_m68k.v = (value & 2) << 6;
    g_m68k.c = (value & 1) << 8;
}

void M68K_SetSR(u16 value) {
    *StackSlot(g_m68k.s, g_m68k.m) = M68K_SP;
    SetSRNoSwitch(value);
    M68K_SP = *StackSlot(g_m68k.s, g_m68k.m);
}

u32 M68K_GetReg(u32 index) { return M68K_RegOf(g_m68k, index); }

u32 M68K_RegOf(const SM68KState& s, u32 index) {
    if (index < 16) return s.regs[index];
    switch (index) {
        case kM68KReg_PC: return s.pc;
        case kM68KReg_SR: return M68K_SROf(s);
        case kM68KReg_SP: return s.regs[15];
        case kM68KReg_USP: return s.s ? s.usp : s.regs[15];
        case kM68KReg_ISP: return (s.s && !s.m) ? s.regs[15] : s.isp;
        case kM68KReg_MSP: return (s.s && s.m) ? s.regs[15] : s.msp;
        case kM68KReg_SFC: return s.sfc;
        case kM68KReg_DFC: return s.dfc;
        case kM68KReg_VBR: return s.vbr;
        case kM68KReg_CACR: return s.cacr;
        case kM68KReg_CAAR: return s.caar;
        case kM68KReg_PrefAddr: return s.prefetchAddr;
        case kM68KReg_PrefData: return s.prefetchData;
        case kM68KReg_PPC: return s.ppc;
        case kM68KReg_IR: return s.ir;
        case kM68KReg_CpuType: return 1;
        default: return 0;
    }
}

void M68K_SetReg(u32 index, u32 value) {
    SM68KState& s = g_m68k;
    if (index < 16) {
        s.regs[index] = value;
        return;
    }
    switch (index) {
        case kM68KReg_PC: s.pc = value; break;
        case kM68KReg_SR: SetSRNoSwitch((u16)value); break;
        case kM68KReg_SP: s.regs[15] = value; break;
        case kM68KReg_USP: (s.s ? s.usp : s.regs[15]) = value; break;
        case kM68KReg_ISP: ((s.s && !s.m) ? s.regs[15] : s.isp) = value; break;
        case kM68KReg_MSP: ((s.s && s.m) ? s.regs[15] : s.msp) = value; break;
        case kM68KReg_SFC: s.sfc = value & 7; break;
        case kM68KReg_DFC: s.dfc = value & 7; break;
        case kM68KReg_VBR: s.vbr = value; break;
        case kM68KReg_CACR: s.cacr = value; break;
        case kM68KReg_CAAR: s.caar = value; break;
        case kM68KReg_PPC: s.ppc = value; break;
        case kM68KReg_IR: s.ir = value & 0xFFFF; break;
        case kM68KReg_CpuType: M68K_SetCpuType(value); break;
        default: break;  // prefetch words are read-only; indexes above 31 are ignored
    }
}

void M68K_SetCpuType(u32 type) {
    if (type != 1) return;  // only the 68000 exists in this system
    SM68KState& s = g_m68k;
    s.cpuType = 1;
    s.addressMask = 0xFFFFFF;
    s.srMask = 0xA71F;
    s.cycleTable = g_m68kCycles68000;
    s.exceptionCycles = kExceptionCycles68000.v;
    s.cycBccNotTakenB = -2;
    s.cycBccNotTakenW = 2;
    s.cycDbccNotExpired = -2;
    s.cycDbccExpired = 2;
    s.cycSccRegTrue = 2;
    s.cycMovemW = 2;
    s.cycMovemL = 3;
    s.cycShift = 1;
    s.cycReset = 132;
}

void M68K_ClearRegisters() {
    // The whole record: a machine built after another must not start with what the last one left
    // (stack pointers, control registers, a pending level or reset cycles not yet charged).
    // M68K_SetCpuType then puts the configuration back.
    std::memset(static_cast<void*>(&g_m68k), 0, sizeof(g_m68k));
}

void M68K_Init() {
    M68K_ClearRegisters();
    M68K_BuildTables();
    M68K_SetCpuType(1);
}

void M68K_InitHookTable(SM68KHookTable* table, CJaguarSystem* owner) {
    std::memset(table->heads, 0, sizeof(table->heads));
    table->flags = 0;
    table->resetCleared = 0;
    table->overlayPc = 0;
    table->overlaySsp = 0;
    std::memset(table->reserved, 0, sizeof(table->reserved));
    std::memset(table->pool, 0, sizeof(table->pool));
    for (u32 i = 0; i < kM68KPcHookCount; ++i) table->freeStack[i] = i;
    table->freeCount = kM68KPcHookCount;
    table->owner = owner;
    std::memset(g_m68kHookPages, 0, sizeof(g_m68kHookPages));
}

void M68K_Reset(SM68KHookTable* table) {
    SM68KState& s = g_m68k;
    const bool overlay = (table->flags & kM68KHookFlag_OverlayArmed) != 0;
    if (overlay) {
        g_m68kHost.pokeImage32(g_m68kHost.machine, 0, table->overlaySsp);
        g_m68kHost.pokeImage32(g_m68kHost.machine, 4, table->overlayPc);
    }
    table->resetCleared = 0;
    s.pendingLevel = 0;
    s.stopState = 0;
    s.groupZeroStacking = 0;
    s.t1 = s.t0 = 0;
    s.intMask = 0x700;
    s.vbr = 0;
    *StackSlot(s.s, s.m) = M68K_SP;
    M68K_SP = s.isp;
    s.cyclesLeft = 0;
    s.s = 4;
    s.m = 0;
    M68K_SP = M68K_HostRead32(0);
    s.pc = M68K_HostRead32(4);
    s.resetCycles = s.exceptionCycles ? s.exceptionCycles[0] : 40;
    if (overlay) {
        g_m68kHost.pokeImage32(g_m68kHost.machine, 0, 0);
        g_m68kHost.pokeImage32(g_m68kHost.machine, 4, 0);
    }
}

// ---- Save state ----
// Block: u32 size (128), then 128 bytes of registers, then 32 bytes of the hook table's fixed words. The
// reset cycles not yet charged ride in the first reserved word of the hook table's part: a state saved
// between a reset and the next slice then charges them like the machine that saved it (older writers left
// the word 0, which is also "nothing to charge").

void M68K_StateBlock(SM68KHookTable* table, CStateIo& io) {
    SM68KState& s = g_m68k;
    u32 size = kM68KStateBlockSize;
    if (!io.Read(&size, (u32)kM68KStateBlockSize, (u32)kM68KStateBlockSize, "68000 block size")) return;
    u32 sr = M68K_GetSR();
    u32 stopped = (s.stopState & kM68KStop_Stopped) ? 1 : 0;
    u32 halted = (s.stopState & kM68KStop_Halted) ? 1 : 0;
    io.Value(sr, "68000 block");
    io.Value(stopped, "68000 block");
    io.Value(halted, "68000 block");
    io.Bytes(s.regs, sizeof(s.regs), "68000 registers");
    io.Value(s.ppc, "68000 block");
    io.Value(s.pc, "68000 block");
    io.Value(s.usp, "68000 block");
    io.Value(s.isp, "68000 block");
    io.Value(s.msp, "68000 block");
    io.Value(s.vbr, "68000 block");
    io.Masked(s.sfc, 7u, "68000 block");
    io.Masked(s.dfc, 7u, "68000 block");
    io.Value(s.cacr, "68000 block");
    io.Value(s.caar, "68000 block");
    // A level above 7 would index past the interrupt vectors.
    io.Masked(s.pendingLevel, 0x700u, "68000 pending interrupt");
    io.Value(s.prefetchAddr, "68000 block");
    io.Value(s.prefetchData, "68000 block");
    if (io.Loading()) {
        SetSRNoSwitch((u16)sr);
        s.stopState = stopped ? (u32)kM68KStop_Stopped : (halted ? (u32)kM68KStop_Halted : 0u);
    }
    if (io.Version() < 13) return;
    // The running bit says whether this machine is inside M68K_Execute now; a stream cannot decide that.
    const u32 running = table->flags & kM68KHookFlag_Running;
    u32 flags = table->flags & ~running;
    io.Masked(flags, (u32)kM68KHookFlag_OverlayArmed, "68000 hook flags");
    if (io.Loading()) table->flags = flags | running;
    io.Value(table->resetCleared, "68000 hook table");
    io.Value(table->overlayPc, "68000 hook table");
    io.Value(table->overlaySsp, "68000 hook table");
    io.Range(s.resetCycles, 0u, 255u, "68000 reset cycles");
    io.Bytes(table->reserved + 4, sizeof(table->reserved) - 4, "68000 hook table");
}

void M68K_SaveBlock(const SM68KHookTable* table, u8* data, u32 capacity, u32* cursor) {
    SJaguarStateStream st;
    st.data = data;
    st.capacity = data ? capacity : 0;
    st.cursor = *cursor;
    st.version = 20;
    CStateIo io(&st, EStateIo::Save);
    M68K_StateBlock(const_cast<SM68KHookTable*>(table), io);  // the save pass only reads
    *cursor = st.cursor;
}

bool M68K_LoadBlock(SM68KHookTable* table, const u8* data, u32 capacity, u32* cursor, u32 version) {
    SJaguarStateStream st;
    st.data = const_cast<u8*>(data);  // the load pass only reads the stream
    st.capacity = capacity;
    st.cursor = *cursor;
    st.version = version;
    // The hook table's words are read only when the stream still holds them.
    if (version >= 13 && ((u64)st.cursor + 4 + kM68KStateBlockSize + 32 > capacity)) st.version = 12;
    SJaguarStateStream probe = st;
    CStateIo check(&probe, EStateIo::Check);
    M68K_StateBlock(table, check);
    if (!check.Ok()) return false;
    CStateIo io(&st, EStateIo::Load);
    M68K_StateBlock(table, io);
    *cursor = st.cursor;
    return io.Ok();
}

// ---- Stream forms of the 68000 block ----

void M68K_SaveState(SM68KHookTable* table, SJaguarStateStream* stream) {
    CStateIo io(stream, EStateIo::Save);
    M68K_StateBlock(table, io);
}

bool M68K_LoadState(SM68KHookTable* table, SJaguarStateStream* stream) {
    return M68K_LoadBlock(table, stream->data, stream->capacity, &stream->cursor, stream->version);
}
