// Machine set-up shared by every runner.
#include "machine/run_setup.h"

#include "machine/system.h"

// Sets up the parts of a machine that runners share; the flags go in before the clocks and visible
// area, because SetVisibleAreaDefaults picks its values by video standard.
void Jag_ApplyRunnerDefaults(CJaguarSystem* sys, bool pal) {
    sys->flags |= kJagSysFlag_EndSliceOnRiscStart | kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge |
                  kJagSysFlag_OpenWindowEndsAtVs | kJagSysFlag_OpenWindowFromTop;
    if (pal) sys->flags |= kJagSysFlag_Pal;
    sys->RecomputeClocks();
    sys->SetVisibleAreaDefaults();
}

void Jag_ApplySoftwareDefaults(CJaguarSystem* sys) {
    // Executables get the default compatibility record with short sync slices.
    if (sys->flags & kJagSysFlag_ProgramImage) sys->compat.syncSliceCycles = 128;
}

void Jag_SetStandardPad(CJaguarSystem* sys, u32 buttons) {
    SJaguarPadPorts& pads = sys->jerry.pads;
    // Keeps bits 0-20, the four button rows, and drops anything above.
    pads.slots[0].input.buttons = buttons & 0x1FFFFF;
    pads.slots[0].input.type = kPadType_Standard;
    pads.deviceCount = 1;
    // Brings the matrix up to date now, without waiting for a later read.
    Pad_ReadMatrix(&pads);
}
