#pragma once
// The runner's frame hooks. Around every emulated frame, on the runner thread under the machine lock, they
// tie netplay to the machine (received input, the serial link, state-synchronised input; nothing while no
// session exists), keep the rewind ring (net/rewind_ring.h), copy changed save data for the main thread's
// writes and measure the frame time.
#include "core/types.h"

class CJaguarSystem;
struct SJaguarPadInput;

// Both take the step's machine and the pads its poll answered (the first padCount of them count).
// Before a frame: false = do not run a frame now.
bool Net_OnFrameStart(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext);
// After a frame: false = run another frame in this step without counting this one (a replay).
bool Net_OnFrameEnd(CJaguarSystem* machine, const SJaguarPadInput* pads, u32 padCount, void* hookContext);

// The shell shows the frame time ("FTDisp"): only then is it measured.
void Net_SetFrameTimeMeasuring(bool on);
// Milliseconds the last measured frame took.
f64 Net_LastFrameTimeMs();
