/*
 * Declares the shared state through which tests set the client size and inspect the window calls.
 */
#pragma once
#include <vector>

#include "plugins/video_software/soft_platform.h"

struct SFakeWindowSystem {
    s32 clientWidth = 64;
    s32 clientHeight = 48;
    s32 dcsTaken = 0;
    s32 dcsReleased = 0;
    s32 surfacesMade = 0;
    s32 surfacesFreed = 0;
    std::vector<u8> presented;
};
extern SFakeWindowSystem g_fakeWindows;
