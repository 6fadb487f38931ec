#pragma once
// The machine's current time (CJaguarSystem::GetCurrentTime), inline for the reads that ask for it most:
// the GPU's blitter-status polls ask a few thousand times a field.
#include "cpu68k/m68k.h"
#include "machine/system.h"
#include "risc/risc.h"

// Microseconds since the start of the current field. The running unit is found from the processors' own
// records rather than through the link calls.
inline f64 Jag_TimeNow(const CJaguarSystem* s) {
    if (s->m68k && (s->m68k->flags & kM68KHookFlag_Running) && s->m68kClockMHz > 0)
        return (s->cycles68K + s->m68kCpu.SliceCyclesUsed()) / s->m68kClockMHz;
    if (s->riscClockMHz > 0) {
        const CJaguarRisc* gpu = s->gpu;
        if (gpu->IsInsideRun()) return (s->cyclesGpu + static_cast<f64>(gpu->cycle - gpu->runStart)) / s->riscClockMHz;
        const CJaguarRisc* dsp = s->dsp;
        if (dsp->IsInsideRun()) return (s->cyclesDsp + static_cast<f64>(dsp->cycle - dsp->runStart)) / s->riscClockMHz;
    }
    return s->now;
}
