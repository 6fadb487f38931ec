#pragma once
// The menu's input pages under test: the UI manager of the UI tests with the shipped menu definition and the
// touch points the pages see.
#include <cstring>

#include "app/input/touch_input.h"
#include "core/resources.h"
#include "tests/ui/ui_fixture.h"

class MenuPagesTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        NoTouches();
    }
    void TearDown() override {
        NoTouches();
        UiTest::TearDown();
    }
    static void NoTouches() {
        for (STouchPoint& p : g_touch.points) p = STouchPoint();
        g_touch.count = 0;
    }
    // The program's own menu in place of the empty one of the UI tests.
    void UseShippedMenu() { ASSERT_TRUE(ui->tree->LoadEmbedded(Res_GetMenuDefinition, nullptr)); }
    // A touch point at (x, y) that started at (startX, startY), made by the given mouse buttons.
    static void Touch(u64 id, f32 x, f32 y, f32 startX, f32 startY, u32 buttons = 0) {
        STouchPoint& p = g_touch.points[g_touch.count++];
        std::memset(&p, 0, sizeof(p));
        p.id = id;
        p.x = x;
        p.y = y;
        p.startX = startX;
        p.startY = startY;
        p.radius = 4.0f;
        p.buttons = buttons;
    }
};
