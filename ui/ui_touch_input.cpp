// Touch input on the overlay: hit tests of touch circles against the elements' hot spots, the per-frame
// hot-spot masks that the runner's input read turns into pad bits, the menu button (a tap that begins and
// ends on it), and the swipe that moves the pad's analog stick with a fling that friction slows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/config/settings.h"
#include "machine/pads.h"
#include "ui/ui_manager.h"

namespace {

// The hot spots of one element that the circle (x, y, r) touches, as a mask; 0 for an element of zero size
// or one whose numbers are not usable.
s32 HitElement(const SKorvTouchElement& e, f32 orientation, f32 x, f32 y, f32 r) {
    if (e.sizeX == 0.0f || e.sizeY == 0.0f) return 0;
    f32 sx, sy;
    Touch_ElementScale(e, orientation, &sx, &sy);
    const f32 cx = e.posX + e.sizeX / 2.0f, cy = e.posY + e.sizeY / 2.0f;
    f32 dx = x - cx, dy = y - cy;
    if (e.angle != 0.0f) {
        const f32 a = e.angle * static_cast<f32>(M_PI / 180.0);
        const f32 c = std::cos(a), s = std::sin(a);
        const f32 rx = dx * c + dy * s, ry = dy * c - dx * s;
        dx = rx;
        dy = ry;
    }
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(sx) || !std::isfinite(sy)) return 0;
    s32 mask = 0;
    for (u32 j = 0; j < Touch_HotSpotCount(e); ++j) {
        const SKorvTouchHotSpot& h = e.hotSpots[j];
        const f32 hx = sx * h.posX, hy = -sy * h.posY;
        const f32 ex = std::fabs(sx * h.sizeX * h.scaleX / 2.0f), ey = std::fabs(sy * h.sizeY * h.scaleY / 2.0f);
        if (!std::isfinite(hx) || !std::isfinite(hy) || !std::isfinite(ex) || !std::isfinite(ey)) continue;
        const f32 nx = std::clamp(dx, hx - ex, hx + ex) - dx, ny = std::clamp(dy, hy - ey, hy + ey) - dy;
        if (nx * nx + ny * ny <= r * r) mask |= 1 << j;
    }
    return mask;
}

const STouchPoint* FindPoint(u64 id) {
    for (u32 i = 0; i < g_touch.count; ++i)
        if (g_touch.points[i].id == id) return &g_touch.points[i];
    return nullptr;
}

// Pad bits of the overlay's hot spots: the d-pad's four, then one for each of elements 1 to 17.
constexpr u32 kDPadBits[4] = {0x10, 0x4, 0x20, 0x8};
constexpr u32 kElementBits[18] = {0,      0x2,    0x40,    0x800, 0x1,     0x10000, 0x400,  0x8000, 0x100000,
                                  0x200,  0x4000, 0x80000, 0x100, 0x2000,  0x40000, 0x80,   0x1000, 0x20000};

}  // namespace

u32 Touch_MasksToPadBits(const s32 masks[kTouchLayoutElements]) {
    u32 bits = 0;
    for (u32 d = 0; d < 4; ++d)
        if (masks[0] >> d & 1) bits |= kDPadBits[d];
    for (u32 i = 1; i < 18; ++i)
        if (masks[i] & 1) bits |= kElementBits[i];
    return bits;
}

s32 CKorvaneUIManager::HitTestTouchOverlay(s32 masks[kTouchLayoutElements], const f32 point[2], f32 radius) {
    f32 orientation;
    SKorvTouchLayout* layout = Touch_CurrentLayout(this, &orientation);
    if (!layout->HasDefaultPos) {
        SPluginInterface* vid = Plugin_GetVideo();
        if (!vid) return 0;
        BuildTouchLayout(vid, layout, portrait != 0);
    }
    s32 hits = 0;
    const u32 count = Touch_ActiveElementCount();
    for (u32 i = 0; i < count; ++i) {
        if ((hiddenTouchElements >> i & 1) && !MenuShown()) {
            masks[i] = 0;
            continue;
        }
        const s32 m = HitElement(layout->elements[i], orientation, point[0], point[1], radius);
        masks[i] |= m;
        for (s32 bits = m; bits; bits &= bits - 1) ++hits;
    }
    return hits;
}

void Touch_UpdatePointers(CKorvaneUIManager* ui) {
    if (g_settings.Input.TouchUI != 1) return;
    f32 orientation;
    SKorvTouchLayout* layout = Touch_CurrentLayout(ui, &orientation);
    SKorvLockGuard lock(&ui->touchLock);
    std::fill(std::begin(ui->touchMasks), std::end(ui->touchMasks), 0);
    if (ui->MenuShown()) return;
    for (u32 p = 0; p < g_touch.count; ++p) {
        const STouchPoint& t = g_touch.points[p];
        const bool menuBefore = ui->touchMasks[kTouchElem_Menu] != 0;
        const f32 at[2] = {t.x, t.y};
        ui->HitTestTouchOverlay(ui->touchMasks, at, t.radius);
        // The menu button counts only for a touch that began on it.
        if (!menuBefore && ui->touchMasks[kTouchElem_Menu] != 0 &&
            HitElement(layout->elements[kTouchElem_Menu], orientation, t.startX, t.startY, t.radius) == 0)
            ui->touchMasks[kTouchElem_Menu] = 0;
    }
}

bool CKorvaneUIManager::PollTouchMenuButton() {
    f32 orientation;
    const SKorvTouchLayout* layout = Touch_CurrentLayout(this, &orientation);
    if (g_settings.Input.TouchUI != 1 || !layout->HasDefaultPos) return false;
    const SKorvTouchElement& button = layout->elements[kTouchElem_Menu];
    if (menuTouchId == 0) {
        s32 mask;
        {
            SKorvLockGuard lock(&touchLock);
            mask = touchMasks[kTouchElem_Menu];
        }
        if (mask == 0 || g_touch.count == 0) return false;
        const STouchPoint* started = nullptr;
        for (u32 p = 0; p < g_touch.count && !started; ++p) {
            const STouchPoint& t = g_touch.points[p];
            if (HitElement(button, orientation, t.startX, t.startY, t.radius)) started = &t;
        }
        if (!started) return false;
        menuTouchId = started->id;
        menuTouchOnButton = false;
    }
    if (const STouchPoint* t = FindPoint(menuTouchId)) {
        menuTouchOnButton = HitElement(button, orientation, t->x, t->y, t->radius) != 0;
        return false;
    }
    const bool tapped = menuTouchOnButton;
    menuTouchId = 0;
    menuTouchOnButton = false;
    return tapped;
}

void CKorvaneUIManager::AddTouchSwipe(f32 dx, f32 dy, u64 touchId, bool clear) {
    SKorvLockGuard lock(&touchLock);
    if (clear) {
        swipeVelocity[0] = swipeVelocity[1] = 0.0f;
        swipeTouchId = 0;
    } else {
        swipeVelocity[0] += dx;
        swipeVelocity[1] += dy;
        swipeTouchId = touchId;
    }
    // What the runner thread's swipe needs of the main thread, taken once a turn: whether the finger that fed
    // the swipe still rests on the screen, the frame time and the screen size.
    swipeTouchHeld = swipeTouchId != 0 && FindPoint(swipeTouchId) != nullptr;
    swipeFrameMs = frameTimeMs;
    swipeScreenKnown = uiWidth != 0.0f && uiHeight != 0.0f;
}

void CKorvaneUIManager::ApplyTouchSwipe(SJaguarPadInput* pad, f32 gain) {
    const SKorvInputSettings& in = g_settings.Input;
    SKorvLockGuard lock(&touchLock);
    f32* v = swipeVelocity;
    if (in.TouchUI != 1 || !swipeScreenKnown || (v[0] == 0.0f && v[1] == 0.0f) || gain == 0.0f) {
        swipeTouchId = 0;
        return;
    }
    if (!(pad->flags & 1)) {
        pad->x = pad->y = 0;
        pad->unused0 = pad->unused1 = 0;
        pad->flags |= 1;
    }
    s32* axes[2] = {&pad->x, &pad->y};
    f32 value[2];
    for (u32 a = 0; a < 2; ++a) {
        const f32 s = std::min(std::fabs(v[a]) * gain / 480.0f, 1.0f);
        value[a] = static_cast<f32>(*axes[a]) / 32767.0f + (v[a] < 0.0f ? -1.0f : 1.0f) * std::pow(s, in.SwipeExponent);
    }
    const f64 dt = swipeFrameMs;
    if (swipeTouchId != 0 && swipeTouchHeld) {
        // The finger rests: the motion stops quickly.
        const f32 e = static_cast<f32>(std::min(1.0, 2.0 * std::min(1.0, dt / 100.0)));
        for (u32 a = 0; a < 2; ++a) {
            v[a] -= v[a] * e;
            if (std::fabs(v[a]) < 0.001f) v[a] = 0.0f;
        }
    } else {
        // A fling after the finger left slows by friction.
        const f32 length = std::hypot(v[0], v[1]);
        if (length < 0.01f) {
            v[0] = v[1] = 0.0f;
        } else {
            const f32 k = std::max(0.0f, length - static_cast<f32>(dt / 1000.0) * length * in.SwipeFriction) / length;
            v[0] *= k;
            v[1] *= k;
        }
    }
    for (u32 a = 0; a < 2; ++a) {
        const f32 scaled = value[a] * 32767.0f + 0.5f;
        s32 out = std::isfinite(scaled) ? static_cast<s32>(std::clamp(scaled, -40000.0f, 40000.0f)) : 0;
        if (out > 32766) out = 32767;
        if (out < -32766) out = -32767;
        *axes[a] = out;
    }
}

void CKorvaneUIManager::ApplyTouchOverlayMasks(SJaguarPadInput* pad) {
    SKorvLockGuard lock(&touchLock);
    pad->buttons |= Touch_MasksToPadBits(touchMasks);
}
