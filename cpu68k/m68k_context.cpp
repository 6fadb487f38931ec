// Swapping processors in and out of the core's working record.
#include <cstring>

#include "cpu68k/m68k_internal.h"

struct SM68KSaved {
    SM68KState state;
    SM68KHost host;
    u8 hookPages[kM68KHookPageCount];
    SM68KLoopSlot* loop;
};

CM68K* CM68K::s_bound = nullptr;

CM68K::CM68K() : saved(new SM68KSaved()) { saved->loop = M68K_NewLoopSlot(); }

CM68K::~CM68K() {
    if (s_bound == this) s_bound = nullptr;
    M68K_DeleteLoopSlot(saved->loop);
    delete saved;
}

u32 CM68K::Pc() const { return s_bound == this ? g_m68k.pc : saved->state.pc; }

void CM68K::BindSlow() {
    if (CM68K* previous = s_bound) {
        SM68KSaved& out = *previous->saved;
        std::memcpy(&out.state, &g_m68k, sizeof(g_m68k));
        out.host = g_m68kHost;
        std::memcpy(out.hookPages, g_m68kHookPages, sizeof(g_m68kHookPages));
        M68K_SaveLoopSlot(out.loop);
    }
    if (everBound) {
        const SM68KSaved& in = *saved;
        std::memcpy(&g_m68k, &in.state, sizeof(g_m68k));
        g_m68kHost = in.host;
        std::memcpy(g_m68kHookPages, in.hookPages, sizeof(g_m68kHookPages));
        M68K_LoadLoopSlot(in.loop);
    } else if (s_bound) {
        // The recorded loop belongs to the processor just saved.
        M68K_LoopForget();
    }
    everBound = true;
    s_bound = this;
}
