#pragma once
// The fixture of the GL renderer's tests on a real context (Wine's WGL on Mesa llvmpipe under
// Xvfb): a window, a device made for every test with the host hooks recording the log, and
// pixel comparison helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/texture.h"
#include "plugins/gl_renderer/gfx_formats.h"
#include "plugins/gl_renderer/gfx_internal.h"
#include "plugins/gl_renderer/gfx_shader_text.h"
#include "plugins/gl_renderer/gfx_texdata.h"
#include "tests/plugins/gl_renderer/gl_window.h"

namespace gfxtest {

using gltest::Rgba;

inline std::string g_log;

inline void CaptureLog(s32 level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_log += std::to_string(level) + ":" + text;
}

inline bool DecodeDxt(u8* dst, const void* blocks, int format, u32 w, u32 h) {
    return Util_DecodeDxtBlocks(dst, static_cast<const u8*>(blocks), format, w, h);
}

constexpr int kWidth = 640, kHeight = 480;

// wglSwapIntervalEXT is looked up once per process; the tests count the calls through this one.
inline int g_swapIntervalCalls = 0;
inline int g_lastSwapInterval = -1;
inline BOOL WINAPI CountingSwapInterval(int interval) {
    ++g_swapIntervalCalls;
    g_lastSwapInterval = interval;
    return TRUE;
}
inline void* LookupWithCountingSwapInterval(const char* name) {
    if (strcmp(name, "wglSwapIntervalEXT") == 0) return (void*)CountingSwapInterval;
    void* p = (void*)wglGetProcAddress(name);
    return (uintptr_t)p <= 3 || (intptr_t)p == -1 ? nullptr : p;
}

class GfxGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_window = gltest::MakeWindow(kWidth, kHeight);
        Gfx_SetProcLookup(LookupWithCountingSwapInterval);
    }

    void SetUp() override {
        SGfxHostHooks hooks;
        hooks.logPrint = CaptureLog;
        hooks.decodeDxtBlocks = DecodeDxt;
        Gfx_SetHostHooks(hooks);
        g_log.clear();
        Gfx_SetWindow(s_window, 0, GetModuleHandleW(nullptr));
        ASSERT_TRUE(Gfx_CreateDevice(ForceCompat(), false, false)) << g_log;
        gltest::PumpMessages();
    }
    void TearDown() override { Gfx_DestroyDevice(); }
    virtual bool ForceCompat() const { return false; }

    // Uploads the pattern and draws it 1:1 at (x, y); answers the read-back rectangle.
    std::vector<u32> DrawPattern(u32 w, u32 h, int x, int y, u32 flags) {
        std::vector<u32> pattern = gltest::Pattern(w, h);
        Gfx_SetViewport(0, 0, kWidth, kHeight, 1.0f, 1.0f, false);
        Gfx_UploadScreen(pattern.data(), w, h, 7, flags);
        Gfx_BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        const f32 rect[4] = {(f32)x, (f32)y, (f32)w, (f32)h};
        Gfx_DrawScreen(rect, 0);
        glFinish();
        return gltest::ReadPixelsTopDown(x, y, (int)w, (int)h, kHeight);
    }

    inline static HWND s_window = nullptr;
};

class GfxGlCompat : public GfxGl {
protected:
    bool ForceCompat() const override { return true; }
};

inline void ExpectSamePicture(const std::vector<u32>& got, const std::vector<u32>& want, u32 w) {
    ASSERT_EQ(got.size(), want.size());
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            if (!bad) first = i;
            ++bad;
        }
    }
    EXPECT_EQ(bad, 0u) << "first difference at (" << first % w << "," << first / w << "): got " << std::hex
                       << got[first] << " want " << want[first];
}


}  // namespace gfxtest
