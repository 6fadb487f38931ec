/*
 * Turns window touch records and mouse motion into one small array of touch points, then answers
 * scroll amounts and rectangle hits from it. Records pass through two locked queues, are swapped
 * out, and are applied to the points, which hold UI units. The mouse keeps one point of its own in
 * the same array, tracked by index, so each removal has to correct that index. Contacts must be
 * applied before releases from the same take, or the up of a quick tap finds no point and the
 * later down leaves one behind.
 */
#include "app/input/touch_input.h"

#include <algorithm>
#include <cmath>

#include "app/config/settings.h"

STouchState g_touch;
STouchQueues g_touchQueues;

// Clamping the point into the rectangle gives its nearest point, so w and h must not be negative.
// For x 10 to 20, a px of 5 gives nx 5, and a px of 15 gives 0.
f32 Input_DistanceSquaredToRect(f32 px, f32 py, f32 x, f32 y, f32 w, f32 h) {
    const f32 nx = std::clamp(px, x, x + w) - px;
    const f32 ny = std::clamp(py, y, y + h) - py;
    return nx * nx + ny * ny;
}

bool Input_CircleTouchesRect(f32 cx, f32 cy, f32 r, f32 x, f32 y, f32 w, f32 h) {
    return Input_DistanceSquaredToRect(cx, cy, x, y, w, h) <= r * r;
}

namespace {

// Closes the gap by shifting, which keeps arrival order. The index must be below count. With the
// mouse at 3, removing 1 moves it to 2; removing 3 itself leaves -1.
void RemovePoint(STouchState* t, u32 index) {
    for (u32 i = index; i + 1 < t->count; ++i) t->points[i] = t->points[i + 1];
    --t->count;
    if (t->mouseIndex == static_cast<s32>(index))
        t->mouseIndex = -1;
    else if (t->mouseIndex > static_cast<s32>(index))
        --t->mouseIndex;
}

bool MenuOpen(const STouchState* t) { return t->hooks.menuOpen && t->hooks.menuOpen(); }

s32 FindPoint(const STouchState* t, u64 id) {
    for (u32 i = 0; i < t->count; ++i)
        if (t->points[i].id == id) return static_cast<s32>(i);
    return -1;
}

}  // namespace

void Input_UpdateMouseTouch(STouchState* t) {
    const SKorvInputSettings& s = g_settings.Input;
    const bool works = t->mouseTouchAvailable && s.TouchUI == 1 && (!t->realTouchSeen || s.MouseInput == 1) &&
                       (MenuOpen(t) || s.TouchOverlay == 1);
    if (works) {
        f32 width = 1.0f, height = 1.0f;
        if (t->hooks.windowSize) t->hooks.windowSize(&width, &height);
        width = std::max(width, 1.0f);
        height = std::max(height, 1.0f);
        if (t->motionReceived) {
            // The last pixel is the limit: a width of 800 stops the cursor at 799.
            t->cursorX = std::clamp(t->cursorX + t->motionX, 0.0f, width - 1.0f);
            t->cursorY = std::clamp(t->cursorY + t->motionY, 0.0f, height - 1.0f);
        }
        if (t->mouseButtons & 3) {
            f32 uiW = width, uiH = height;
            if (t->hooks.uiSize) t->hooks.uiSize(&uiW, &uiH);
            // Window pixels become UI units by proportion: cursor 400 in a window 800 wide with a
            // UI 1600 wide gives 800.
            const f32 x = t->cursorX / width * uiW, y = t->cursorY / height * uiH;
            if (t->mouseIndex < 0 && t->count < kTouchMaxPoints) {
                // The 16-bit counter skips 0 when it wraps, and the top byte of the id is 0xFF, so
                // consecutive presses get different ids.
                if (++t->mouseCounter == 0) t->mouseCounter = 1;
                STouchPoint& p = t->points[t->count];
                p = STouchPoint{};
                p.id = (0xFFull << 56) | t->mouseCounter;
                p.x = p.startX = x;
                p.y = p.startY = y;
                p.radius = s.TouchScale;
                p.buttons = t->mouseButtons;
                t->mouseIndex = static_cast<s32>(t->count++);
            } else if (t->mouseIndex >= 0) {
                STouchPoint& p = t->points[t->mouseIndex];
                p.dx = x - p.x;
                p.dy = y - p.y;
                p.x = x;
                p.y = y;
                p.radius = s.TouchScale;
                p.buttons = t->mouseButtons;
                if (std::hypot(x - p.startX, y - p.startY) >= s.TapRadius) p.moved = 1;
            }
        } else if (t->mouseIndex >= 0) {
            // The id is read before the removal, because afterwards this index belongs to the next
            // point or to none.
            const u64 id = t->points[t->mouseIndex].id;
            if (t->hooks.uiExists && t->hooks.uiExists() && s.TouchUI == 1 && t->hooks.queueRelease)
                t->hooks.queueRelease(id);
            RemovePoint(t, static_cast<u32>(t->mouseIndex));
        }
    }
    // Consumed even when the mouse is not acting as a finger, so old motion cannot jump the cursor
    // once it does again. The impulse lasts until the next update replaces it.
    t->wheelImpulse = static_cast<f32>(std::clamp(t->wheelTotal, -50, 50));
    t->wheelTotal = 0;
    t->motionX = t->motionY = 0.0f;
    t->motionReceived = false;
}

void Input_UpdateTouchScroll(STouchState* t, f32* dx, f32* dy, f32* rawDx, f32* rawDy, f64 elapsedMs) {
    f32 sumX = 0.0f, sumY = 0.0f, swipeX = 0.0f, swipeY = 0.0f;
    u64 swipingId = 0;
    const bool swipes = g_settings.Input.SwipeSens > 0.1f && t->hooks.uiExists && t->hooks.uiExists();
    for (u32 i = 0; i < t->count; ++i) {
        STouchPoint& p = t->points[i];
        sumX += p.dx;
        sumY += p.dy;
        // A finger that is on an overlay hot spot, or started on one, does not swipe, though its
        // motion still counts in the scroll sums.
        if (swipes && !(t->hooks.hitTestOverlay && (t->hooks.hitTestOverlay(p.x, p.y, p.radius) ||
                                                    t->hooks.hitTestOverlay(p.startX, p.startY, p.radius)))) {
            swipeX += p.dx;
            swipeY += p.dy;
            swipingId = p.id;
        }
        // Motion is handed out once; a finger that then rests adds nothing to the next read.
        p.dx = p.dy = 0.0f;
    }
    if (t->hooks.uiExists && t->hooks.uiExists() && t->hooks.swipe)
        t->hooks.swipe(swipeX, swipeY, swipingId, MenuOpen(t));
    // The raw sums are taken before momentum and wheel are added.
    if (rawDx) *rawDx = sumX;
    if (rawDy) *rawDy = sumY;
    f32& v = t->velocity;
    if (t->count > 0) {
        // While touched, the velocity closes on this frame's motion over 50 ms: from 0 towards 10,
        // a 25 ms frame gives 5.
        if (std::fabs(sumY - v) < 0.001f)
            v = sumY;
        else
            v += (sumY - v) * static_cast<f32>(std::min(elapsedMs / 50.0, 1.0));
    } else if (v != 0.0f) {
        if (std::fabs(v) < 1.0f) {
            v = 0.0f;
        } else {
            // With no touch left, friction eats a share of the speed: 20 at friction 2 over 100 ms
            // loses 4 and scrolls by 16. The floor at 0 keeps a long frame from reversing the
            // direction.
            const f32 shrink = std::fabs(v) * static_cast<f32>(elapsedMs / 1000.0) * g_settings.Input.ScrollFriction;
            v = std::copysign(std::max(std::fabs(v) - shrink, 0.0f), v);
            sumY += v;
        }
    }
    v = std::clamp(v, -30.0f, 30.0f);
    if (dx) *dx = sumX;
    // The wheel is added after the velocity is settled, so it never builds momentum.
    if (dy) *dy = sumY + t->wheelImpulse;
}

void Input_ClearTouchPoints(STouchState* t) {
    t->count = 0;
    t->mouseIndex = -1;
    t->velocity = 0.0f;
}

// Points that have left the tap radius are skipped. Only vertical distance ranks the rest, a tie
// keeps the earlier point, and *distance stays unwritten when nothing matches.
s32 Input_FindTouchInRect(const STouchState* t, f32* distance, f32 x, f32 y, f32 w, f32 h) {
    s32 best = -1;
    f32 bestDistance = 0.0f;
    const f32 centre = y + h * 0.5f;
    for (u32 i = 0; i < t->count; ++i) {
        const STouchPoint& p = t->points[i];
        if (p.moved || !Input_CircleTouchesRect(p.x, p.y, p.radius, x, y, w, h)) continue;
        const f32 d = std::fabs(p.y - centre);
        if (best < 0 || d < bestDistance) {
            best = static_cast<s32>(i);
            bestDistance = d;
        }
    }
    if (best >= 0 && distance) *distance = bestDistance;
    return best;
}

// Moved points count here too. The start position is tested with the point's current radius, and a
// point still inside replaces a best one that has left.
s32 Input_FindTouchStartInRect(const STouchState* t, bool* stillInside, f32 x, f32 y, f32 w, f32 h) {
    s32 best = -1;
    bool bestInside = false;
    f32 bestDistance = 0.0f;
    const f32 centre = y + h * 0.5f;
    for (u32 i = 0; i < t->count; ++i) {
        const STouchPoint& p = t->points[i];
        if (!Input_CircleTouchesRect(p.startX, p.startY, p.radius, x, y, w, h)) continue;
        const bool inside = Input_CircleTouchesRect(p.x, p.y, p.radius, x, y, w, h);
        const f32 d = std::fabs(p.y - centre);
        if (best < 0 || d < bestDistance || (!bestInside && inside)) {
            best = static_cast<s32>(i);
            bestInside = inside;
            bestDistance = d;
        }
    }
    if (stillInside) *stillInside = best >= 0 && bestInside;
    return best;
}

void STouchPoint::Update(f32 newX, f32 newY, f32 newRadius) {
    dx = newX - x;
    dy = newY - y;
    x = newX;
    y = newY;
    radius = newRadius;
    const f32 ox = newX - startX, oy = newY - startY;
    const f32 tap = g_settings.Input.TapRadius;
    // Squares are compared to avoid a root: with a tap radius of 10, an offset of 6 and 8 gives
    // 100 and counts as moved.
    if (!moved && ox * ox + oy * oy >= tap * tap) moved = 1;
}

void Input_QueueTouchRecords(STouchQueues* q, const STouchRecord* records, u32 count, f32 originX, f32 originY) {
    for (u32 i = 0; i < count; ++i) {
        const STouchRecord& r = records[i];
        STouchEvent e;
        e.id = r.id;
        // Hundredths of a screen pixel become client pixels: 12345 with an origin of 100 gives
        // 23.45.
        e.x = static_cast<f32>(r.x) * 0.01f - originX;
        e.y = static_cast<f32>(r.y) * 0.01f - originY;
        e.size = (r.mask & kTouchRecord_ContactArea)
                     ? static_cast<f32>(std::max(r.contactWidth, r.contactHeight)) * 0.01f
                     : 1.0f;
        if (r.flags & kTouchRecord_Down) {
            e.kind = 0;
            std::lock_guard<std::mutex> lock(q->lock);
            q->contacts.push_back(e);
        }
        if (r.flags & kTouchRecord_Move) {
            e.kind = 1;
            std::lock_guard<std::mutex> lock(q->lock);
            q->contacts.push_back(e);
        }
        if (r.flags & kTouchRecord_Up) {
            e.kind = 2;
            std::lock_guard<std::mutex> lock(q->lock);
            q->releases.push_back(e);
        }
    }
}

// The caller's old events are cleared before locking, and the swap copies none, so the lock is
// held only briefly.
void Input_TakeTouchQueues(STouchQueues* q, std::vector<STouchEvent>* contacts, std::vector<STouchEvent>* releases) {
    contacts->clear();
    releases->clear();
    std::lock_guard<std::mutex> lock(q->lock);
    contacts->swap(q->contacts);
    releases->swap(q->releases);
}

void Input_ApplyTouchEvents(STouchState* t, const STouchEvent* events, size_t count, const STouchView& view) {
    const SKorvInputSettings& s = g_settings.Input;
    const bool sized = view.clientWidth > 0.0f && view.clientHeight > 0.0f && view.uiWidth > 0.0f &&
                       view.uiHeight > 0.0f;
    const f32 sx = sized ? view.uiWidth / view.clientWidth : 1.0f;
    const f32 sy = sized ? view.uiHeight / view.clientHeight : 1.0f;
    // The contact size acts as a diameter, hence the half: size 30 at scale 2 gives 30 times
    // TouchScale. The larger axis scale is used.
    const f32 radiusScale = std::max(sx, sy) * 0.5f * s.TouchScale * (view.compact ? 0.5f : 1.0f);
    for (size_t i = 0; i < count; ++i) {
        const STouchEvent& e = events[i];
        if (e.kind == 0) {
            // A down dropped here leaves its id unknown, so its later moves and up are ignored as
            // well.
            if (t->count >= kTouchMaxPoints || !sized) continue;
            // The first finger down stops a scroll that is still coasting.
            if (t->count == 0) t->velocity = 0.0f;
            STouchPoint& p = t->points[t->count++];
            p = STouchPoint{};
            p.id = e.id;
            p.x = p.startX = e.x * sx;
            p.y = p.startY = e.y * sy;
            p.radius = e.size * radiusScale;
            t->realTouchSeen = true;
        } else if (e.kind == 1) {
            const s32 index = FindPoint(t, e.id);
            if (index < 0 || !sized) continue;
            t->points[index].Update(e.x * sx, e.y * sy, e.size * radiusScale);
        } else if (e.kind == 2) {
            const s32 index = FindPoint(t, e.id);
            // Ups need no valid sizes, so points can still be removed while the window or UI has
            // none.
            if (index < 0) continue;
            if (t->hooks.uiExists && t->hooks.uiExists() && s.TouchUI == 1 && t->hooks.queueRelease)
                t->hooks.queueRelease(e.id);
            RemovePoint(t, static_cast<u32>(index));
        }
    }
}
