// Korvane_Various_SDL2: the window and its GL context, the event pump, displays, window placement,
// text input and the clipboard.
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#include "plugins/sdl2/sdl_state.h"

namespace {

// Turns the host's display request into an SDL window with a GL context, keeps both in the shared
// module state and feeds SDL events back to the host and the input part. Creation and later
// placement read a fresh request and derive flags and position from it through one function, and
// the flags last applied are remembered so that placement changes only what differs. The pump
// handles queued events first, then refreshes controllers and mouse. Display lists, text input and
// the clipboard are separate services on the same state.
constexpr s32 kAnyPos = static_cast<s32>(0x80000000u);
constexpr u32 kFlagsWindowed = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;           // 0x26
constexpr u32 kFlagsExclusive = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN;  // 0x17
constexpr u32 kFlagsDesktop = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS |
                              SDL_WINDOW_FULLSCREEN_DESKTOP;  // 0x1017

// The defaults are filled in before the host is asked, so without a host callback the result is a
// 960x720 window at any position with no flags set.
SDisplayRequest Request() {
    SDisplayRequest r{};
    r.x = r.y = kAnyPos;
    r.width = 960;
    r.height = 720;
    const SSdlModule& m = Sdl_Module();
    if (m.host && m.host->Plugin_GetDisplayRequest) m.host->Plugin_GetDisplayRequest(&r);
    return r;
}

// Gives the pixel format for the exclusive mode search; any depth other than 8, 16 or 24,
// including 0, asks for a 32-bit format.
u32 FormatForBits(s32 bits) {
    switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_ARGB1555;
    case 24: return SDL_PIXELFORMAT_RGB24;
    default: return SDL_PIXELFORMAT_ABGR8888;
    }
}

void QueueText(const char* utf8, u32 count) {
    const SSdlModule& m = Sdl_Module();
    if (m.host && m.host->Plugin_QueueTextInput) m.host->Plugin_QueueTextInput(utf8, count);
}

}  // namespace

// Writes *x and *y only when it returns fullscreen flags; for a windowed request, or when the
// display's bounds cannot be read, the caller's values stay. If both fullscreen bits are
// requested, exclusive wins. A negative display index means display 0.
u32 Sdl_FlagsForRequest(const SDisplayRequest& request, s32* x, s32* y) {
    if (!(request.flags & (kDisplayRequest_Exclusive | kDisplayRequest_Desktop))) return kFlagsWindowed;
    const s32 display = std::max(request.displayIndex, 0);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        Sdl_Log(kPluginLog_Error, "SDL_GetDisplayBounds failed on display %i: %s\n", display,
                Sdl_ErrorText("<unspecified>"));
        return kFlagsWindowed;
    }
    *x = bounds.x;
    *y = bounds.y;
    return (request.flags & kDisplayRequest_Exclusive) ? kFlagsExclusive : kFlagsDesktop;
}

// Window and context are checked separately: if only the context fails, the window stays and the
// next call retries just the context. With both present, the call only makes the context current
// and raises the window.
bool Sdl_CreateWindowAndContext(bool forceGpuSync) {
    SSdlModule& m = Sdl_Module();
    if (!m.window) {
        const SDisplayRequest request = Request();
        s32 x = request.x, y = request.y;
        const u32 flags = Sdl_FlagsForRequest(request, &x, &y);
        m.fullscreenPlacement = (request.flags & (kDisplayRequest_Exclusive | kDisplayRequest_Desktop)) != 0;
        const s32 bits = m.hdrOutput ? 16 : 8;
        // SDL reads these attributes when it creates the window and the context, so they must be
        // set before both. HDR output asks for 16 bits per colour channel instead of 8.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, bits);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, bits);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, bits);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, forceGpuSync ? 0 : 1);
        Sdl_ResetMouse();
        m.textInput = false;
        if (m.host && m.host->Plugin_ReleaseHostWindow) m.host->Plugin_ReleaseHostWindow();
        const char* title = (m.host && m.host->Plugin_GetProductName) ? m.host->Plugin_GetProductName() : "Korvane";
        m.window = SDL_CreateWindow(title ? title : "Korvane", x == kAnyPos ? SDL_WINDOWPOS_UNDEFINED : x,
                                    y == kAnyPos ? SDL_WINDOWPOS_UNDEFINED : y, std::max(request.width, 1),
                                    std::max(request.height, 1), flags);
        // Follows the creation attempt even when it failed, so each release call to the host above
        // is paired with this one.
        if (m.host && m.host->Plugin_AdoptPluginWindow) m.host->Plugin_AdoptPluginWindow();
        if (!m.window) {
            Sdl_Log(kPluginLog_Error, "SDL_CreateWindow failed: %s\n", Sdl_ErrorText("<unspecified>"));
            return false;
        }
        m.windowFlags = flags;
        if (request.flags & kDisplayRequest_Exclusive) {
            SDL_DisplayMode want{FormatForBits(request.bitsPerPixel), request.width, request.height,
                                 request.refreshRate, nullptr};
            SDL_DisplayMode closest;
            const s32 display = std::max(request.displayIndex, 0);
            // SDL picks the nearest mode the display supports, so the result may differ from the
            // request. A failure is only logged and the window is kept.
            if (!SDL_GetClosestDisplayMode(display, &want, &closest) || SDL_SetWindowDisplayMode(m.window, &closest) != 0)
                Sdl_Log(kPluginLog_Error, "SDL_SetWindowDisplayMode failed: %s\n", Sdl_ErrorText("<unspecified>"));
        }
    }
    if (!m.context) {
        m.context = SDL_GL_CreateContext(m.window);
        if (!m.context) {
            Sdl_Log(kPluginLog_Error, "SDL_GL_CreateContext failed: %s\n", Sdl_ErrorText("<unspecified>"));
            return false;
        }
        s32 doubleBuffer = 1;
        // The driver may not grant the requested buffering, so the actual value is read back;
        // present relies on it to choose between finishing and swapping.
        SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
        m.singleBuffered = doubleBuffer == 0;
        const SDisplayRequest request = Request();
        // The swap interval applies to the current context, which SDL_GL_CreateContext has just
        // made current, so it cannot be set earlier.
        SDL_GL_SetSwapInterval((request.flags & kDisplayRequest_VSync) ? 1 : 0);
    }
    SDL_GL_MakeCurrent(m.window, m.context);
    SDL_RaiseWindow(m.window);
    return true;
}

// The context goes before the window it was made for. Both pointers are cleared, so a second call
// does nothing and a later creation starts afresh.
void Sdl_ReleaseWindow() {
    SSdlModule& m = Sdl_Module();
    if (m.context) SDL_GL_DeleteContext(m.context);
    m.context = nullptr;
    if (m.window) SDL_DestroyWindow(m.window);
    m.window = nullptr;
}

// Returns false as soon as a quit event is read; later events stay queued and the input update is
// skipped for that call. Otherwise it returns true, whether or not input is open.
bool Sdl_PumpEvents() {
    SSdlModule& m = Sdl_Module();
    if (m.input.open) Sdl_ResetMouse();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
            if (m.input.open) Sdl_RebuildControllers();
            break;
        case SDL_WINDOWEVENT:
            // Only this plug-in's own window counts, and only while the video glue has its
            // callback installed. Sizes are raised to at least 1 so the viewport never gets a zero
            // side.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && m.window &&
                e.window.windowID == SDL_GetWindowID(m.window) && m.onWindowResized)
                m.onWindowResized(std::max(e.window.data1, 1), std::max(e.window.data2, 1));
            break;
        case SDL_TEXTINPUT:
            if (m.textInput) QueueText(e.text.text, static_cast<u32>(std::strlen(e.text.text)));
            break;
        case SDL_KEYDOWN:
            // SDL's text events carry typed text but not these editing keys, so their control
            // bytes are queued from key-down events. Key repeats are not filtered out, so holding
            // a key queues the byte again.
            if (m.textInput) {
                const s32 sc = e.key.keysym.scancode;
                if (sc == 42 || sc == 187) QueueText("\x08", 1);
                if (sc == 40 || sc == 158) QueueText("\x0D", 1);
            }
            break;
        default:
            break;
        }
    }
    // With input closed, only the events above are handled; mouse mode, controllers and mouse
    // motion are left alone.
    if (!m.input.open) return true;
    if (m.window) {
        m.mouseInput = m.host && m.host->Plugin_IsMouseInputEnabled && m.host->Plugin_IsMouseInputEnabled();
        // A fullscreen placement captures the mouse even if the host does not want mouse input.
        // SDL is called only when the wanted mode changes.
        const bool relative = m.mouseInput || m.fullscreenPlacement;
        if (relative != m.relativeMouse) {
            SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
            m.relativeMouse = relative;
        }
    }
    Sdl_UpdateInput();
    if (m.mouseInput) {
        f32 sensitivity = 1.0f, threshold = 0.5f;
        if (m.host && m.host->Plugin_GetMouseParams) m.host->Plugin_GetMouseParams(&sensitivity, &threshold);
        s32 dx = 0, dy = 0;
        // SDL returns the motion since the previous call, so each movement is counted once. Its
        // button bits are reordered because SDL puts middle before right: left plus right is 1 + 4
        // = 5 from SDL and becomes 1 + 2 = 3 here.
        const u32 sdlButtons = SDL_GetRelativeMouseState(&dx, &dy);
        u32 mask = 0;
        if (sdlButtons & SDL_BUTTON(SDL_BUTTON_LEFT)) mask |= 1;
        if (sdlButtons & SDL_BUTTON(SDL_BUTTON_RIGHT)) mask |= 2;
        if (sdlButtons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) mask |= 4;
        if (sdlButtons & SDL_BUTTON(SDL_BUTTON_X1)) mask |= 8;
        if (sdlButtons & SDL_BUTTON(SDL_BUTTON_X2)) mask |= 16;
        // The host gets the raw counts; sensitivity applies only to the sums kept for the input
        // part. With dx 4 and sensitivity 0.5 the host sees 4 and mouseDx grows by 2.0.
        if (m.host && m.host->Plugin_AddMouseMotion) m.host->Plugin_AddMouseMotion(dx, dy, static_cast<s32>(mask));
        m.input.mouseButtons = mask;
        m.input.mouseThreshold = threshold;
        m.input.mouseValid = true;
        m.input.mouseDx += static_cast<f32>(dx) * sensitivity;
        m.input.mouseDy += static_cast<f32>(dy) * sensitivity;
    }
    return true;
}

// Builds the list once and then returns the cached one while displaysBuilt stays set. The returned
// memory belongs to the module; null means that video is down or no display was found.
const SDisplayInfo* Sdl_GetDisplayModes() {
    SSdlModule& m = Sdl_Module();
    if (!m.videoUp) return nullptr;
    if (m.displaysBuilt) return m.displays.empty() ? nullptr : m.displays.data();
    const s32 count = std::max(SDL_GetNumVideoDisplays(), 0);
    // Modes are counted first so that m.modes gets its final size before pointers into it are
    // handed out; growing it later could leave them dangling. With 3 and 2 modes, five entries are
    // allocated and the second display starts at index 3.
    std::vector<s32> modeCounts(static_cast<size_t>(count));
    size_t totalModes = 0;
    for (s32 d = 0; d < count; d++) {
        modeCounts[d] = std::max(SDL_GetNumDisplayModes(d), 0);
        totalModes += static_cast<size_t>(modeCounts[d]);
    }
    m.displays.assign(static_cast<size_t>(count), SDisplayInfo{});
    m.modes.assign(totalModes, SDisplayMode{});
    size_t next = 0;
    for (s32 d = 0; d < count; d++) {
        SDisplayInfo& info = m.displays[d];
        info.modes = m.modes.data() + next;
        info.modeCount = modeCounts[d];
        if (const char* name = SDL_GetDisplayName(d)) {
            std::strncpy(info.name, name, sizeof(info.name) - 1);
            info.name[sizeof(info.name) - 1] = 0;
        }
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(d, &bounds) == 0) {
            info.x = bounds.x;
            info.y = bounds.y;
            info.width = bounds.w;
            info.height = bounds.h;
        }
        for (s32 i = 0; i < modeCounts[d]; i++) {
            SDL_DisplayMode mode;
            // An unreadable mode keeps its zeroed entry and still counts in modeCount, so readers
            // can meet a mode of width 0.
            if (SDL_GetDisplayMode(d, i, &mode) != 0) continue;
            SDisplayMode& out = m.modes[next + static_cast<size_t>(i)];
            out.width = static_cast<u32>(mode.w);
            out.height = static_cast<u32>(mode.h);
            out.refreshRate = static_cast<u32>(mode.refresh_rate);
            // SDL stores the bits per pixel in the second byte of its format value: ABGR8888 is
            // 0x16762004, which gives 0x20, or 32.
            out.bitsPerPixel = (mode.format >> 8) & 0xFF;
        }
        next += static_cast<size_t>(modeCounts[d]);
    }
    m.displaysBuilt = true;
    return m.displays.empty() ? nullptr : m.displays.data();
}

// Asks SDL on every call, so after a display change it can differ from the cached list.
s32 Sdl_GetDisplayCount() { return Sdl_Module().videoUp ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }

// Creates the window and context on demand, double-buffered. *ok becomes 1 only when a Win32
// handle is returned; other platforms and SDL video drivers give null.
HWND Sdl_GetWindowHandle(s32* ok) {
    if (ok) *ok = 0;
    SSdlModule& m = Sdl_Module();
    if (!m.window && !Sdl_CreateWindowAndContext(false)) return nullptr;
    if (!m.window) return nullptr;
    SDL_SysWMinfo info;
    // SDL checks this version to know the structure's layout, so it must be filled in before the
    // query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(m.window, &info)) return nullptr;
#if defined(_WIN32)
    if (info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    if (ok) *ok = 1;
    return reinterpret_cast<HWND>(info.info.win.window);
#else
    return nullptr;
#endif
}

// Applies the current request to the existing window without recreating it, so the GL context
// survives. It returns false only when there is no window; failed SDL calls are not reflected in
// the result.
bool Sdl_ApplyWindowPlacement() {
    SSdlModule& m = Sdl_Module();
    if (!m.window) return false;
    const SDisplayRequest request = Request();
    s32 x = request.x, y = request.y;
    const u32 flags = Sdl_FlagsForRequest(request, &x, &y);
    if (flags != m.windowFlags) {
        constexpr u32 kFullscreenBits = SDL_WINDOW_FULLSCREEN_DESKTOP;  // 0x1001
        // The mask covers both fullscreen kinds: windowed gives 0, exclusive 0x1 and desktop
        // 0x1001, so a switch between the two kinds is noticed too.
        if ((flags & kFullscreenBits) != (m.windowFlags & kFullscreenBits)) {
            if (SDL_SetWindowFullscreen(m.window, flags & kFullscreenBits) != 0)
                Sdl_Log(kPluginLog_Error, "SDL_SetWindowFullscreen failed: %s\n", Sdl_ErrorText("<unspecified>"));
            // Matters on the return to a window: an axis without a requested position is centred
            // on the requested display. Desktop fullscreen already has the display's corner in x
            // and y.
            if ((flags & kFullscreenBits) != SDL_WINDOW_FULLSCREEN) {
                const s32 centred = static_cast<s32>(SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(request.displayIndex, 0)));
                if (x == kAnyPos) x = centred;
                if (y == kAnyPos) y = centred;
            }
        }
        // The exclusive or leaves only the changed bits. From windowed 0x26 to desktop 0x1017 it
        // gives 0x1031, so both the resizable and the border setting are updated.
        if ((flags ^ m.windowFlags) & SDL_WINDOW_RESIZABLE)
            SDL_SetWindowResizable(m.window, (flags & SDL_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
        if ((flags ^ m.windowFlags) & SDL_WINDOW_BORDERLESS)
            SDL_SetWindowBordered(m.window, (flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
        m.windowFlags = flags;
    }
    // Size and position are applied even when the flags are unchanged, because the request may
    // have moved or resized the window. The position needs both axes.
    SDL_SetWindowSize(m.window, std::max(request.width, 1), std::max(request.height, 1));
    if (x != kAnyPos && y != kAnyPos) SDL_SetWindowPosition(m.window, x, y);
    return true;
}

// The flag makes repeated calls harmless and also gates the pump, which queues text and editing
// keys only while it is set.
void Sdl_StartTextInput() {
    SSdlModule& m = Sdl_Module();
    if (!m.window || m.textInput) return;
    SDL_StartTextInput();
    m.textInput = true;
}

void Sdl_StopTextInput() {
    SSdlModule& m = Sdl_Module();
    if (!m.window || !m.textInput) return;
    SDL_StopTextInput();
    m.textInput = false;
}

bool Sdl_SetClipboardText(const char* utf8) {
    if (SDL_SetClipboardText(utf8 ? utf8 : "") != 0) {
        Sdl_Log(kPluginLog_Error, "SDL_SetClipboardText failed: %s\n", Sdl_ErrorText("<unspecified>"));
        return false;
    }
    return true;
}

// Text that does not fit is cut to size - 1 bytes and always terminated: a size of 8 keeps 7
// bytes. The cut counts bytes, so it can split a UTF-8 character.
bool Sdl_GetClipboardText(char* out, u32 size) {
    if (!out || size == 0 || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    const size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
    // SDL allocated this copy, so it must be released with SDL_free.
    SDL_free(text);
    return true;
}
