#pragma once
// SMMDevAPI: the audio-capture table offered under the extension name "MMDev_GetMMDevAPI" (by the Core Audio
// extension plug-in and, with the same shape, by the SDL2 plug-in); the CD unit's system-audio disc and the
// program read it. Frame counts are stereo frames of two signed 16-bit samples; an index is a position in
// the device list.
#include "core/types.h"

struct SMMDevAPI {
    // Builds the device list once; later calls only report whether the list exists.
    bool (*EnumerateDevices)();
    // Number of listed devices; -1 before a successful enumeration and after a failed one.
    s32 (*GetDeviceCount)();
    // Display name; a negative index means the default device; "<invalid index>" when out of range.
    const wchar_t* (*GetDeviceName)(s32 index);
    // Index of the default capture device, -1 when there is none.
    s32 (*GetDefaultDeviceIndex)();
    // Reference-counted open; an index out of range means the default device.
    bool (*OpenDevice)(s32 index);
    // Drops one open reference; the last one stops capture.
    void (*CloseDevice)();
    // The open device is a render endpoint captured in loopback.
    bool (*IsLoopback)();
    // Frames per second of the open device's stream; 0 when nothing is open.
    u32 (*GetSampleRate)();
    // Writes exactly maxFrames frames to out and answers how many of them the caller is to consume.
    u32 (*ReadFrames)(s16* out, s32 wanted, s32 maxFrames, bool fixedCount);
};
