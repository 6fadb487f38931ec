#pragma once
// Joystick arithmetic of the DirectInput plug-in: rest-position snapping, axis normalisation with
// a radial dead zone, hat words as fractions of a turn, the hat distance and the response curve.
#include "core/types.h"

// Rest position of an axis snapped to the middle or an end of the 0..0xFFFF range when it lies
// within `threshold` of it (within half of it for the middle).
s32 DInput_SnapCentre(s32 centre, s32 threshold);
// 1 / (1 - deadZone), 0 when deadZone is 1; deadZone clamped to 0..1 first.
f32 DInput_DeadZoneScale(f32 deadZone);
// Raw axis reading around its rest position as -1..1 with the dead zone cut out and rescaled.
f32 DInput_NormaliseAxis(s32 raw, s32 centre, f32 deadZone, f32 deadZoneScale);
// A hat word as a fraction of a full turn clockwise from up, -1 when centred.
f32 DInput_HatValue(u32 word);
// How far apart two hat directions are: around the circle when both are directions, plainly
// otherwise (so the centred value -1 is near only -1).
f32 DInput_HatDistance(f32 h, f32 d);
// sign(v) * |v|^exponent; exponents 0 and 1 (and v = 0) leave v unchanged.
f32 DInput_ApplyExponent(f32 v, f32 exponent);
