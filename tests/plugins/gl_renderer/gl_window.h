#pragma once
// A visible window for GL tests under Wine + Xvfb, and pixel read-back helpers. Header-only: the
// renderer's tests and the OpenGL plug-in's tests both use it.
#include <windows.h>
#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "core/types.h"
#include "tests/plugins/common/test_window.h"

namespace gltest {

using testwin::PumpMessages;
using testwin::RegisterTestWindowClass;

inline HWND MakeWindow(int clientWidth, int clientHeight, const wchar_t* title = L"korvane gl test") {
    return testwin::MakeWindow(clientWidth, clientHeight, title);
}

// RGBA pixels of a rectangle of the bound read framebuffer, rows top-down for a back buffer of
// `height` pixels (GL counts rows from the bottom).
inline std::vector<u32> ReadPixelsTopDown(int x, int y, int w, int h, int backHeight) {
    std::vector<u32> rows((size_t)w * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, backHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<u32> out((size_t)w * h);
    for (int i = 0; i < h; ++i) memcpy(&out[(size_t)i * w], &rows[(size_t)(h - 1 - i) * w], (size_t)w * 4);
    return out;
}

inline u32 Rgba(u32 r, u32 g, u32 b, u32 a = 255) { return r | (g << 8) | (b << 16) | (a << 24); }

// A test pattern whose every pixel differs from its neighbours: red from x, green from y, blue
// from both, opaque.
inline std::vector<u32> Pattern(u32 w, u32 h) {
    std::vector<u32> p((size_t)w * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) p[(size_t)y * w + x] = Rgba((x * 7) & 255, (y * 3) & 255, (x + y * 5) & 255);
    return p;
}

}  // namespace gltest
