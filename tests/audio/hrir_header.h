#pragma once
// The header of a test response set: `az` azimuths over the full circle, `el` elevations ten degrees apart.
#include "audio/hrtf.h"

namespace hrirtest {

inline SHrirHeader Header(u32 taps, u32 az, u32 el = 1, u32 rate = 48000) {
    SHrirHeader h{};
    h.magic = kHrirMagic;
    h.version = kHrirVersion;
    h.taps = taps;
    h.azimuthCount = az;
    h.elevationCount = el;
    h.sampleRate = rate;
    h.azimuthMin = 0.0f;
    h.azimuthMax = 360.0f;
    h.elevationMin = 0.0f;
    h.elevationMax = 10.0f * (f32)el;
    return h;
}

}  // namespace hrirtest
