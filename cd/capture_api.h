#pragma once
// SMMDevAPI: the audio-capture table that the capture extension (and the SDL2 plug-in) offer under the
// extension name "MMDev_GetMMDevAPI". Frame counts are stereo frames of two signed 16-bit samples.
#include "core/types.h"

struct SMMDevAPI {
    bool (*EnumerateDevices)();
    int (*GetDeviceCount)();
    // A negative index means the default device; "<invalid index>" past the list.
    const wchar_t* (*GetDeviceName)(int index);
    int (*GetDefaultDeviceIndex)();
    // Reference-counted; an index out of range opens the default device.
    bool (*OpenDevice)(int index);
    void (*CloseDevice)();
    bool (*IsLoopback)();
    u32 (*GetSampleRate)();
    // Writes exactly maxFrames frames to out and answers how many of them the caller consumes.
    u32 (*ReadFrames)(s16* out, int wanted, int maxFrames, bool fixedCount);
};
