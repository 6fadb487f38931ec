// Where the picture goes: its size before scaling from the aspect settings, its rectangle in the back buffer
// from the scaling and anchor settings, and the multisample count of "MSAAPref".
#include <gtest/gtest.h>

#include "app/present_geometry.h"
#include "app/config/settings.h"

namespace {

SKorvVideoSettings Video(s32 lock, s32 aspect, s32 scaling, s32 anchor) {
    SKorvVideoSettings v = {};
    v.LockAspect = lock;
    v.ScreenAspect = aspect;
    v.ScreenScaling = scaling;
    v.ScreenAnchor = anchor;
    v.WidthNTSC = 1280;
    v.WidthPAL = 1400;
    return v;
}

TEST(PresentGeometry, PictureSizeFollowsTheAspectSettings) {
    const struct {
        s32 lock, aspect;
        bool pal, sideBySide;
        u32 height, width;
    } cases[] = {
        {1, 2, false, false, 240, 320},   // 4:3
        {1, 8, false, false, 240, 427},   // 16:9, rounded
        {1, 0, true, false, 288, 288},    // square
        {1, 12, false, false, 240, 640},  // 8:3
        {1, 40, false, false, 240, 640},  // past the table: the last shape
        {0, 2, false, false, 240, 320},   // a quarter of "WidthNTSC"
        {0, 2, true, false, 288, 350},    // a quarter of "WidthPAL"
        {1, 2, false, true, 240, 640},    // side by side: twice the width
    };
    for (const auto& c : cases) {
        SKorvVideoSettings v = Video(c.lock, c.aspect, 0, 0);
        EXPECT_EQ(Present_PictureWidth(c.height, c.pal, c.sideBySide, v), c.width)
            << c.lock << " " << c.aspect << " " << c.pal;
    }
    EXPECT_EQ(Present_PictureHeight(0, -1, false), 240u);
    EXPECT_EQ(Present_PictureHeight(0, -1, true), 288u);
    EXPECT_EQ(Present_PictureHeight(0, 200, true), 200u);
    EXPECT_EQ(Present_PictureHeight(480, 200, false), 480u);  // an interlaced frame shows all its lines
}

TEST(PresentGeometry, RectangleFollowsScalingAndAnchor) {
    const struct {
        s32 scaling, anchor;
        u32 w, h;
        f32 rect[4];
    } cases[] = {
        {0, 0, 320, 240, {0, 0, 640, 480}},       // largest whole multiple, centred
        {0, 0, 300, 240, {20, 0, 600, 480}},
        {1, 1, 320, 240, {0, 0, 320, 240}},       // 1x at the top left
        {1, 4, 320, 240, {320, 240, 320, 240}},   // 1x at the bottom right
        {2, 7, 200, 100, {120, 0, 400, 200}},     // 2x at the top
        {5, 8, 427, 240, {0, 120, 640, 360}},     // fit, at the bottom
        {5, 5, 240, 240, {0, 0, 480, 480}},       // fit a taller picture, at the left
        {6, 0, 427, 240, {0, 0, 640, 480}},       // fill
    };
    for (const auto& c : cases) {
        f32 rect[4];
        Present_PictureRectIn(rect, c.w, c.h, 640, 480, Video(1, 2, c.scaling, c.anchor));
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << c.scaling << " " << c.anchor << " " << i;
    }
}

TEST(PresentGeometry, MultisampleCounts) {
    const u32 expected[] = {0, 2, 4, 8, 16};
    for (s32 i = 0; i < 5; i++) EXPECT_EQ(Present_MultisampleCount(i), expected[i]);
    EXPECT_EQ(Present_MultisampleCount(-1), 0u);
    EXPECT_EQ(Present_MultisampleCount(5), 0u);
}

}  // namespace
