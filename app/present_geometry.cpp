/*
 * Turns the visible area and the display settings into a picture size, then into a rectangle in
 * the back buffer. The height is settled first because the width is derived from it when the
 * aspect is locked. Both then go to the rectangle step, which scales before it anchors, since the
 * offset depends on the scaled size. Nothing is kept between calls.
 */
#include "app/present_geometry.h"

#include "core/mathutil.h"

u32 Present_PictureHeight(u32 interlacedFrameHeight, s32 areaHeight, bool pal) {
    if (interlacedFrameHeight) return interlacedFrameHeight;
    if (areaHeight >= 0) return static_cast<u32>(areaHeight);
    return pal ? 288u : 240u;
}

u32 Present_PictureWidth(u32 height, bool pal, bool sideBySide, const SKorvVideoSettings& video) {
    // The shapes "ScreenAspect" offers, width over height.
    static const f32 kAspects[13] = {1.0f,       10.0f / 9.0f, 4.0f / 3.0f, 1.3833333f, 1.4833333f,
                                     14.0f / 9.0f, 1.6f,       1.66f,       16.0f / 9.0f, 1.85f,
                                     2.0f,       7.0f / 3.0f,  8.0f / 3.0f};
    u32 width;
    if (video.LockAspect == 1) {
        const s32 index = video.ScreenAspect < 0 ? 0 : (video.ScreenAspect > 12 ? 12 : video.ScreenAspect);
        // Adding 0.5 rounds to the nearest pixel: height 240 with ScreenAspect 2 (4/3) gives 320,
        // with 6 (1.6) gives 384.
        width = static_cast<u32>(static_cast<f32>(height) * kAspects[index] + 0.5f);
    } else {
        const s32 configured = pal ? video.WidthPAL : video.WidthNTSC;
        // A configured width of 1280 gives 320; zero or less gives 0.
        width = configured > 0 ? static_cast<u32>(configured / 4) : 0u;
    }
    return sideBySide ? width * 2 : width;
}

void Present_PictureRectIn(f32 rect[4], u32 width, u32 height, f32 backW, f32 backH, const SKorvVideoSettings& video) {
    // An unknown scaling mode leaves the size as it came.
    f32 w = static_cast<f32>(width), h = static_cast<f32>(height);
    if (width && height && backW > 0.0f && backH > 0.0f)
        Util_ComputeDisplaySize(&w, &h, static_cast<f32>(width), static_cast<f32>(height), backW, backH,
                                video.ScreenScaling);
    f32 x = 0.0f, y = 0.0f;
    Util_ComputeDisplayOffset(&x, &y, w, h, backW, backH, video.ScreenAnchor, 0.0f, 0.0f);
    rect[0] = x;
    rect[1] = y;
    rect[2] = w;
    rect[3] = h;
}

u32 Present_MultisampleCount(s32 preference) {
    static const u32 kSamples[5] = {0, 2, 4, 8, 16};
    return preference >= 0 && preference < 5 ? kSamples[preference] : 0u;
}
