#pragma once
// The DirectSound plug-in's byte arithmetic, kept free of Windows headers so that it is checked natively.
#include <algorithm>

#include "core/types.h"

enum : u32 {
    // Bytes the main queue and the host-mix buffer hold.
    kDsQueueBytes = 192000,
    kDsMixBufferBytes = 192000,
};

struct SDsSizes {
    u32 ringBytes;    // one second of the format: the main buffer's size
    u32 bufferBytes;  // data kept ahead of the hardware before the thread waits
    u32 periodBytes;  // one period, a multiple of 4
};

// bufferMs and periodMs of 0 count as 1, above 1000 as 1000.
inline SDsSizes DSound_ComputeSizes(u32 bits, u32 rate, u32 channels, u32 bufferMs, u32 periodMs) {
    SDsSizes s;
    s.ringBytes = (bits * rate * channels + 7) / 8;
    bufferMs = std::clamp<u32>(bufferMs, 1, 1000);
    periodMs = std::clamp<u32>(periodMs, 1, 1000);
    s.bufferBytes = s.ringBytes / (1000 / bufferMs);
    s.periodBytes = ((s.ringBytes / (1000 / periodMs)) + 3) & ~3u;
    return s;
}

// Distance of a write cursor ahead of the hardware's write cursor in a looping buffer of ringBytes.
inline s32 DSound_Ahead(s32 writeCursor, s32 hardwareWrite, u32 ringBytes) {
    s32 ahead = writeCursor - hardwareWrite;
    if (ahead <= -(s32)(ringBytes / 2)) ahead += (s32)ringBytes;
    return ahead;
}

// The host's lag in stereo frames from the main stream's last measured distance.
inline u32 DSound_LagFrames(u32 periodBytes, s32 lagBytes) {
    const s64 d = (s64)periodBytes - lagBytes;
    return d > 0 ? (u32)((d + 3) / 4) : 0u;
}
