// Each machine's 68000 as an object: binding it into the core's working record, and the access the rest
// of the program has to it.
#include <cassert>
#include <cstring>

#include "cpu68k/m68k_internal.h"

struct SM68KParked {
    SM68KHost host;
    u8 hookPages[kM68KHookPageCount];
    SM68KLoopSlot* loop;
};

CM68K* CM68K::s_bound = nullptr;

CM68K::CM68K() : parkedState(new SM68KState()), parked(new SM68KParked()) { parked->loop = M68K_NewLoopSlot(); }

CM68K::~CM68K() {
    if (s_bound == this) s_bound = nullptr;
    M68K_DeleteLoopSlot(parked->loop);
    delete parked;
    delete parkedState;
}

void CM68K::BindSlow() {
    // The interpreter holds the working record while it runs: a processor is never swapped in under it.
    assert(!s_bound || !g_m68kHost.hookTable || !(g_m68kHost.hookTable->flags & kM68KHookFlag_Running));
    if (CM68K* previous = s_bound) {
        SM68KParked& out = *previous->parked;
        std::memcpy(static_cast<void*>(previous->parkedState), &g_m68k, sizeof(g_m68k));
        out.host = g_m68kHost;
        std::memcpy(out.hookPages, g_m68kHookPages, sizeof(g_m68kHookPages));
        M68K_SaveLoopSlot(out.loop);
    }
    if (everBound) {
        const SM68KParked& in = *parked;
        std::memcpy(static_cast<void*>(&g_m68k), parkedState, sizeof(g_m68k));
        g_m68kHost = in.host;
        std::memcpy(g_m68kHookPages, in.hookPages, sizeof(g_m68kHookPages));
        M68K_LoadLoopSlot(in.loop);
    } else {
        // A loop left in the working record belongs to another processor (one just parked, or one gone).
        M68K_LoopForget();
    }
    everBound = true;
    s_bound = this;
}

u32 CM68K::Reg(u32 index) const { return M68K_RegOf(State(), index); }

void CM68K::SetReg(u32 index, u32 value) {
    Bind();
    M68K_SetReg(index, value);
}

void CM68K::SetSR(u16 value) {
    Bind();
    M68K_SetSR(value);
}

void CM68K::AddCyclesLeft(s32 delta) {
    Bind();
    g_m68k.cyclesLeft += delta;
}

void CM68K::EndSlice() {
    Bind();
    M68K_EndSlice();
}

void CM68K::StealSlice() {
    Bind();
    if (g_m68k.cyclesLeft > 0) g_m68k.cyclesRequested -= g_m68k.cyclesLeft;
    g_m68k.cyclesLeft = 0;
}

void CM68K::SetLoopReplay(bool on) {
    Bind();
    M68K_SetLoopReplay(on);
}

