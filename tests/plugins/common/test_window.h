#pragma once
// Visible top-level windows for the video plug-ins' tests under Wine + Xvfb (no graphics API header:
// the GL tests and the Direct3D 12 tests, whose layer offers GL names of its own, both include it).
#include <windows.h>

namespace testwin {

// The window class "KorvaneGlTestWindow" (registered once): an own device context, no background.
inline void RegisterTestWindowClass() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvaneGlTestWindow";
        RegisterClassW(&wc);
        registered = true;
    }
}

// The window class "KorvaneWhiteTestWindow" (registered once): painted white until something presents.
inline void RegisterWhiteWindowClass() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = L"KorvaneWhiteTestWindow";
        RegisterClassW(&wc);
        registered = true;
    }
}

// A shown window of a registered class with a client area of the given size at the screen's origin.
inline HWND MakeWindow(int clientWidth, int clientHeight, const wchar_t* title,
                       const wchar_t* className = L"KorvaneGlTestWindow") {
    RegisterTestWindowClass();
    RegisterWhiteWindowClass();
    RECT r = {0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowW(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    return w;
}

inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace testwin
