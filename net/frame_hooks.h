#pragma once
// The runner's frame hooks. Around every emulated frame, on the runner thread under the machine lock, they
// tie netplay to the machine (received input, the serial link, state-synchronised input; nothing while no
// session exists), keep the rewind ring (net/rewind_ring.h), copy changed save data for the main thread's
// writes and measure the frame time.
#include "core/types.h"

class CJaguarSystem;
class IAppNetplay;
struct SJaguarPadInput;
struct SNetRewindRing;

// What the hooks of one machine work on (their hook context): the rewind ring they keep and the netplay they
// tie to the machine. The shell's netplay hands its own (CKorvaneNetplay::FrameContext).
struct SNetFrameContext {
    SNetRewindRing* ring = nullptr;
    IAppNetplay* netplay = nullptr;
};

// Both take the step's machine, the pads its poll answered (the first padCount of them count) and an
// SNetFrameContext.
// Before a frame: false = do not run a frame now.
bool Net_OnFrameStart(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext);
// After a frame: false = run another frame in this step without counting this one (a replay).
bool Net_OnFrameEnd(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext);

// The shell shows the frame time ("FTDisp"): only then is it measured.
void Net_SetFrameTimeMeasuring(bool on);
// Milliseconds the last measured frame took.
f64 Net_LastFrameTimeMs();
