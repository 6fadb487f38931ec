#pragma once
// Where the host's time goes, per unit of the machine. Off by default: then every scope is one test of a
// flag. When on, each unit slice reads the processor's time-stamp counter on entry and exit and charges
// the ticks in between to the unit; a unit entered inside another (a blit started by the GPU, a GPU object
// run by the object processor) is charged to the inner unit only. Only the host clock is read: nothing
// the emulated machine can see changes.
#include "core/types.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

enum EJagProfUnit : u32 {
    kJagProf_Other,    // the field loop, events, audio and whatever runs outside the units below
    kJagProf_M68K,
    kJagProf_Gpu,
    kJagProf_Dsp,
    kJagProf_Blitter,
    kJagProf_ObjProc,  // the object processor's list walk and line rendering
    kJagProf_LineOut,  // line output and pixel conversion
    kJagProf_Count
};

struct SJagUnitProfile {
    bool on = false;
    u32 current = kJagProf_Other;
    u64 mark = 0;
    u64 ticks[kJagProf_Count] = {};
};

// One machine runs at a time on its thread, so one record serves the process.
extern SJagUnitProfile g_jagProfile;

inline u64 JagProf_Now() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Starts (or restarts) the counts; time until then is not charged.
void JagProf_Start();
// Charges the time since the last switch to the unit running now and stops counting.
void JagProf_Stop();
// Counts on from here, keeping the counts so far.
void JagProf_Resume();
const char* JagProf_UnitName(u32 unit);

// Charges a unit for the lifetime of the scope.
class CJagProfScope {
public:
    explicit CJagProfScope(u32 unit) {
        if (!g_jagProfile.on) return;
        const u64 t = JagProf_Now();
        g_jagProfile.ticks[g_jagProfile.current] += t - g_jagProfile.mark;
        g_jagProfile.mark = t;
        prev_ = g_jagProfile.current;
        g_jagProfile.current = unit;
        active_ = true;
    }
    ~CJagProfScope() {
        if (!active_) return;
        if (g_jagProfile.on) {
            const u64 t = JagProf_Now();
            g_jagProfile.ticks[g_jagProfile.current] += t - g_jagProfile.mark;
            g_jagProfile.mark = t;
        }
        g_jagProfile.current = prev_;
    }
    CJagProfScope(const CJagProfScope&) = delete;
    CJagProfScope& operator=(const CJagProfScope&) = delete;

private:
    u32 prev_ = kJagProf_Other;
    bool active_ = false;
};
