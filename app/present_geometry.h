#pragma once
// Where the emulated picture goes in the video plug-in's back buffer, and the multisample count the
// presentation asks for: plain arithmetic over the display settings, kept apart from the window system.
#include "app/config/settings.h"
#include "core/types.h"

// The picture's height before scaling: the frame's own height for an interlaced frame (two woven fields),
// else the visible area's height (areaHeight, or the standard's 240 / 288 lines when negative).
u32 Present_PictureHeight(u32 interlacedFrameHeight, s32 areaHeight, bool pal);
// The picture's width before scaling: with "LockAspect" the height times the "ScreenAspect" ratio, else a
// quarter of the configured visible width (the machine counts four clocks to a pixel). Doubled when the two
// pictures of a stereo frame stand side by side.
u32 Present_PictureWidth(u32 height, bool pal, bool sideBySide, const SKorvVideoSettings& video);
// The rectangle {x, y, w, h} of a width x height picture in a backW x backH back buffer: scaled by
// "ScreenScaling" and placed by "ScreenAnchor".
void Present_PictureRectIn(f32 rect[4], u32 width, u32 height, f32 backW, f32 backH, const SKorvVideoSettings& video);
// The multisample count of "MSAAPref" (0 to 4: none, 2, 4, 8, 16; out of range: none).
u32 Present_MultisampleCount(s32 preference);
