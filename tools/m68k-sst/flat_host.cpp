// Flat-memory implementation of the 68000 core's host interface.
#include "tools/m68k-sst/flat_host.h"

#include <cstring>
#include <memory>

#include "cpu68k/m68k_host.h"

namespace {

// The memory, hook table, logs and flags below are shared by the callbacks the core calls and by
// the flathost functions a tool calls. The callbacks log accesses and note dirty bytes; the Poke
// and Peek functions touch memory without either, so a tool can set up or inspect a test without
// disturbing its record.
std::unique_ptr<u8[]> g_mem(new u8[flathost::kMemSize]());
std::unique_ptr<SM68KHookTable> g_table(new SM68KHookTable());
std::unique_ptr<u8[]> g_shadow;
std::vector<u32> g_dirty;
bool g_trackDirty = false;
bool g_trace = false;
std::vector<SFlatAccess> g_log;
s32 g_serviceAnswer = -1;
std::vector<u32> g_serviceCalls;
u32 g_runState = 0;
std::vector<u32> g_bpChecks;

// Keeps the low 24 bits, so 0x01000010 lands on 0x000010. The mask works only while kMemSize is a
// power of two.
inline u32 Wrap(u32 a) { return a & (flathost::kMemSize - 1); }

inline void Log(char kind, u8 size, u32 address, u32 value) {
    if (g_trace) g_log.push_back(SFlatAccess{kind, size, address, value});
}

// Stores one wrapped entry per byte, so each can index Memory() directly. Repeated addresses are
// kept.
inline void Dirty(u32 a, u32 n) {
    if (!g_trackDirty) return;
    for (u32 i = 0; i < n; ++i) g_dirty.push_back(Wrap(a + i));
}


u8 Read8(CJaguarSystem*, u32 a) {
    const u8 v = g_mem[Wrap(a)];
    Log('r', 1, a, v);
    return v;
}

// Goes through Peek16, so a word read is logged once, as two bytes, with the address as the core
// gave it before wrapping.
u16 Read16(CJaguarSystem*, u32 a) {
    const u16 v = flathost::Peek16(a);
    Log('r', 2, a, v);
    return v;
}

u32 Read32(CJaguarSystem*, u32 a) {
    const u32 v = flathost::Peek32(a);
    Log('r', 4, a, v);
    return v;
}

void Write8(CJaguarSystem*, u32 a, u8 v) {
    Log('w', 1, a, v);
    Dirty(a, 1);
    flathost::Poke8(a, v);
}

void Write16(CJaguarSystem*, u32 a, u16 v) {
    Log('w', 2, a, v);
    Dirty(a, 2);
    flathost::Poke16(a, v);
}

void Write32(CJaguarSystem*, u32 a, u32 v) {
    Log('w', 4, a, v);
    Dirty(a, 4);
    flathost::Poke32(a, v);
}

void CheckExecBreakpoint(CJaguarSystem*, u32 pc) { g_bpChecks.push_back(pc); }

// Marks the bytes dirty so they can be undone, but leaves the access log alone, unlike the Write
// callbacks.
void PokeImage32(CJaguarSystem*, u32 address, u32 value) {
    Dirty(address, 4);
    flathost::Poke32(address, value);
}

s32 HostService(CJaguarSystem*, u32, u32 selector) {
    g_serviceCalls.push_back(selector);
    return g_serviceAnswer;
}

// Hands the processor this host; again whenever the shadow comes or goes.
void Install() {
    SM68KHost host = {};
    host.read8 = Read8;
    host.read16 = Read16;
    host.read32 = Read32;
    host.write8 = Write8;
    host.write16 = Write16;
    host.write32 = Write32;
    host.checkExecBreakpoint = CheckExecBreakpoint;
    host.pokeImage32 = PokeImage32;
    host.hostService = HostService;
    host.hookTable = g_table.get();
    host.breakpointShadow = g_shadow.get();
    // The flat memory wraps at its own size, not as the console's memory map does: every read takes the bus.
    host.directMemory = nullptr;
    host.debugRunState = &g_runState;
    M68K_SetHost(host);
}

}  // namespace

namespace flathost {

u8* Memory() { return g_mem.get(); }
SM68KHookTable* HookTable() { return g_table.get(); }
std::vector<u32>& DirtyAddresses() { return g_dirty; }
void TrackDirty(bool on) { g_trackDirty = on; }

// Dirty tracking keeps its setting across a reset. Install comes last because the shadow has just
// been freed and the host must not keep its old pointer.
void Reset() {
    std::memset(g_mem.get(), 0, kMemSize);
    M68K_InitHookTable(g_table.get(), nullptr);
    g_dirty.clear();
    g_log.clear();
    g_trace = false;
    g_serviceAnswer = -1;
    g_serviceCalls.clear();
    g_runState = 0;
    g_bpChecks.clear();
    g_shadow.reset();
    Install();
}

void Poke8(u32 a, u8 v) { g_mem[Wrap(a)] = v; }
void Poke16(u32 a, u16 v) {
    Poke8(a, (u8)(v >> 8));
    Poke8(a + 1, (u8)v);
}
// High half first, so 0x12345678 is stored as 12 34 56 78 whatever the byte order of the host.
// Each byte wraps on its own at the end of memory.
void Poke32(u32 a, u32 v) {
    Poke16(a, (u16)(v >> 16));
    Poke16(a + 2, (u16)v);
}
u8 Peek8(u32 a) { return g_mem[Wrap(a)]; }
u16 Peek16(u32 a) { return (u16)(Peek8(a) << 8 | Peek8(a + 1)); }
u32 Peek32(u32 a) { return (u32)Peek16(a) << 16 | Peek16(a + 2); }

void SetTrace(bool on) { g_trace = on; }
std::vector<SFlatAccess>& Trace() { return g_log; }
void SetServiceAnswer(s32 answer) { g_serviceAnswer = answer; }
std::vector<u32>& ServiceCalls() { return g_serviceCalls; }

u8* Shadow() { return g_shadow.get(); }
// Turning it on twice keeps the existing shadow and its flags. Install must follow either way,
// since the host holds the raw pointer.
void EnableShadow(bool on) {
    if (on && !g_shadow) g_shadow.reset(new u8[kMemSize]());
    if (!on) g_shadow.reset();
    Install();
}
u32& DebugRunState() { return g_runState; }
std::vector<u32>& BreakpointChecks() { return g_bpChecks; }

s32 Run(s32 cycles) {
    g_table->flags |= kM68KHookFlag_Running;
    const s32 used = M68K_Execute(cycles);
    g_table->flags &= ~kM68KHookFlag_Running;
    return used;
}

}  // namespace flathost

