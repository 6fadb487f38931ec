// The per-unit time counts of the machine (see unit_profile.h).
#include "machine/unit_profile.h"

SJagUnitProfile g_jagProfile;

// Counting is switched on last, after the mark is set, so the first charge begins here and goes to
// "other".
void JagProf_Start() {
    for (u64& t : g_jagProfile.ticks) t = 0;
    g_jagProfile.current = kJagProf_Other;
    g_jagProfile.mark = JagProf_Now();
    g_jagProfile.on = true;
}

void JagProf_Stop() {
    if (!g_jagProfile.on) return;
    // Without this last charge, the time since the latest switch would be lost.
    const u64 t = JagProf_Now();
    g_jagProfile.ticks[g_jagProfile.current] += t - g_jagProfile.mark;
    g_jagProfile.mark = t;
    g_jagProfile.on = false;
}

void JagProf_Resume() {
    // Moving the mark keeps the paused time from being charged to the current unit.
    g_jagProfile.mark = JagProf_Now();
    g_jagProfile.on = true;
}

const char* JagProf_UnitName(u32 unit) {
    static const char* const kNames[kJagProf_Count] = {"other",   "68000",           "GPU",        "DSP",
                                                       "blitter", "object processor", "line output"};
    return unit < kJagProf_Count ? kNames[unit] : "?";
}
