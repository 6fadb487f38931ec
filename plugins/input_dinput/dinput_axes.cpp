// Joystick arithmetic of the DirectInput plug-in.
#include "plugins/input_dinput/dinput_axes.h"

#include <cmath>

// Pure arithmetic without stored state: the first four functions turn raw axis and hat words into
// normalised values when a controller is read, and the last two compare or shape those values when
// a binding is evaluated.
s32 DInput_SnapCentre(s32 centre, s32 threshold) {
    const s32 half = threshold >> 1;
    if (centre >= 0x7FFF - half && centre <= 0x7FFF + half) return 0x7FFF;
    if (centre >= 0xFFFF - threshold) return 0xFFFF;
    if (centre <= threshold) return 0;
    return centre;
}

f32 DInput_DeadZoneScale(f32 deadZone) {
    if (!(deadZone > 0.0f)) deadZone = 0.0f;  // NaN counts as no dead zone
    if (deadZone >= 1.0f) return 0.0f;
    return 1.0f / (1.0f - deadZone);
}

f32 DInput_NormaliseAxis(s32 raw, s32 centre, f32 deadZone, f32 deadZoneScale) {
    f64 v = (static_cast<f64>(raw) - static_cast<f64>(centre)) / 32767.0;
    // A centre snapped to 0 lets a raw 65535 come out near 2.0, so the value is clamped before the
    // dead zone is applied.
    if (v < -1.0) v = -1.0;
    if (v > 1.0) v = 1.0;
    const f32 s = v < 0.0 ? -1.0f : 1.0f;
    const f32 m = static_cast<f32>(std::fabs(v));
    if (m <= deadZone) return 0.0f;
    f32 out = (m - deadZone) * deadZoneScale * s;
    if (out < -1.0f) out = -1.0f;
    if (out > 1.0f) out = 1.0f;
    return out;
}

f32 DInput_HatValue(u32 word) {
    if ((word & 0xFFFF) == 0xFFFF) return -1.0f;
    const f32 v = static_cast<f32>(word / 36000.0);
    return v > 1.0f ? 1.0f : v;
}

f32 DInput_HatDistance(f32 h, f32 d) {
    const f32 apart = std::fabs(h - d);
    // Going round the circle, 0.875 and 0 are 0.125 apart, not 0.875.
    if (h >= 0.0f && d >= 0.0f) return apart < 1.0f - apart ? apart : 1.0f - apart;
    return apart;
}

f32 DInput_ApplyExponent(f32 v, f32 exponent) {
    if (exponent == 0.0f || exponent == 1.0f || v == 0.0f) return v;
    const f32 m = std::pow(std::fabs(v), exponent);
    return v < 0.0f ? -m : m;
}
