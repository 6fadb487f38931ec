#pragma once
// What every runner of the machine does around the field loop (the program's emulation runner, the
// headless tool, the tests): the flags a machine starts with, the settings that follow from the kind of
// software loaded, and the pad input before each field.
#include "core/types.h"

class CJaguarSystem;

// Flags every runner starts a machine with, then the clocks and the visible area of the video standard.
void Jag_ApplyRunnerDefaults(CJaguarSystem* sys, bool pal);
// After LoadSoftware and before Reset: settings that follow from the kind of software loaded.
void Jag_ApplySoftwareDefaults(CJaguarSystem* sys);
// One standard pad in port 1 (the only device) with the given button word (bits 0-20), read into the
// matrix at once.
void Jag_SetStandardPad(CJaguarSystem* sys, u32 buttons);
