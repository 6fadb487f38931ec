#pragma once
#include "core/host_only.h"
// Touch points of the main loop: at most 10 in arrival order, fed by the window's touch messages and by
// the mouse acting as a finger. A swipe's vertical motion scrolls the menu with momentum; hit tests answer
// which touch lies over a screen rectangle. Main thread only.
#include <mutex>
#include <vector>

#include "core/types.h"

enum : u32 { kTouchMaxPoints = 10 };

// One queued touch event of the window; x, y and size in client pixels.
struct STouchEvent {
    u64 id;
    s32 kind;  // 0 down, 1 move, 2 up
    f32 x, y, size;
};

struct STouchPoint {
    u64 id;
    f32 x, y;            // current position, UI units
    f32 startX, startY;
    f32 dx, dy;          // motion since the last scroll read
    f32 radius;
    u32 buttons;         // mouse buttons of the mouse's point
    u8 moved;            // left the tap radius once: no longer a tap

    // A move of a known contact: the motion of this update, the new position and radius; moved is set once
    // the point is "TapRadius" or more from its start and never cleared here.
    void Update(f32 newX, f32 newY, f32 newRadius);
};

// One touch record of the window as the system hands it over: position in hundredths of a screen pixel,
// the contact's flags and, with kTouchRecord_ContactArea in mask, its size in hundredths of a pixel.
enum : u32 { kTouchRecord_Move = 0x1, kTouchRecord_Down = 0x2, kTouchRecord_Up = 0x4 };
enum : u32 { kTouchRecord_ContactArea = 0x4 };
struct STouchRecord {
    s32 x, y;
    u64 id;
    u32 flags;
    u32 mask;
    u32 contactWidth, contactHeight;
};

// The window procedure's two queues under the touch lock: downs and moves, and ups.
struct STouchQueues {
    std::mutex lock;
    std::vector<STouchEvent> contacts;
    std::vector<STouchEvent> releases;
};
extern STouchQueues g_touchQueues;

// Appends the events of the records in order (one record may give a down, a move and an up); the origin is
// the client area's top left in screen pixels. Each append holds the touch lock.
void Input_QueueTouchRecords(STouchQueues* q, const STouchRecord* records, u32 count, f32 originX, f32 originY);
// Swaps both queues with the caller's (emptied first) under the touch lock.
void Input_TakeTouchQueues(STouchQueues* q, std::vector<STouchEvent>* contacts, std::vector<STouchEvent>* releases);

// What the touch code needs of the UI and the window (null: absent).
struct STouchHooks {
    void (*windowSize)(f32* width, f32* height) = nullptr;  // the display request's size
    void (*uiSize)(f32* width, f32* height) = nullptr;      // the video plug-in's UI size
    bool (*uiExists)() = nullptr;
    bool (*menuOpen)() = nullptr;
    void (*queueRelease)(u64 id) = nullptr;                 // a released touch for the UI manager
    bool (*hitTestOverlay)(f32 x, f32 y, f32 radius) = nullptr;  // the circle touches an overlay hot spot
    // The UI manager's swipe totals: cleared while the menu is open, else added to.
    void (*swipe)(f32 dx, f32 dy, u64 swipingId, bool clear) = nullptr;
};

struct STouchState {
    STouchPoint points[kTouchMaxPoints] = {};
    u32 count = 0;
    s32 mouseIndex = -1;
    u16 mouseCounter = 0;
    bool mouseTouchAvailable = true;
    bool realTouchSeen = false;
    f32 cursorX = 0.0f, cursorY = 0.0f;  // window pixels
    f32 motionX = 0.0f, motionY = 0.0f;  // mouse motion since the last update
    bool motionReceived = false;
    u32 mouseButtons = 0;                // bit 0 left, bit 1 right
    s32 wheelTotal = 0;
    f32 wheelImpulse = 0.0f;
    f32 velocity = 0.0f;
    STouchHooks hooks;
};

extern STouchState g_touch;

// Once per main-loop pass: moves the mouse's touch point.
void Input_UpdateMouseTouch(STouchState* t);
// Called by the UI manager each frame: the touch motion, with the scroll momentum and the wheel in dy.
void Input_UpdateTouchScroll(STouchState* t, f32* dx, f32* dy, f32* rawDx, f32* rawDy, f64 elapsedMs);
void Input_ClearTouchPoints(STouchState* t);
// The squared distance from a point to the rectangle (0 inside), and whether the circle (cx, cy, r) touches
// it.
f32 Input_DistanceSquaredToRect(f32 px, f32 py, f32 x, f32 y, f32 w, f32 h);
bool Input_CircleTouchesRect(f32 cx, f32 cy, f32 r, f32 x, f32 y, f32 w, f32 h);
// The untapped point over the rectangle closest to its vertical centre; -1 when none.
s32 Input_FindTouchInRect(const STouchState* t, f32* distance, f32 x, f32 y, f32 w, f32 h);
// The point that started over the rectangle; *stillInside tells whether it is still over it.
s32 Input_FindTouchStartInRect(const STouchState* t, bool* stillInside, f32 x, f32 y, f32 w, f32 h);

// What turning client pixels into UI units needs: the client size (0 without a main window) and the video
// plug-in's UI size (0 without one); compact halves the radius.
struct STouchView {
    f32 clientWidth, clientHeight;
    f32 uiWidth, uiHeight;
    bool compact;
};
// Applies queued events to the touch points in order: downs add a point (at most 10), moves update theirs,
// ups remove theirs and tell the UI (the later points move up). Events of unknown ids are ignored.
void Input_ApplyTouchEvents(STouchState* t, const STouchEvent* events, size_t count, const STouchView& view);
