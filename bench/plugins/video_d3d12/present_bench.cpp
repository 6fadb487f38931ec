// Milliseconds per presented frame: the emulated screen (a 320 x 240 texture uploaded every frame and
// drawn over a 640 x 480 back buffer) plus 50 overlay quads, on Korvane_Video_OpenGL through its slots
// and on the Direct3D 12 plug-in's GL layer through the GL calls that frame makes (texture upload,
// vertex and index writes, indexed draws), both under Wine. Usage: d3d12_present_bench [frames].
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/video_d3d12/dx12_device.h"
#include "plugins/video_d3d12/gl_layer/gl_buffer.h"
#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_state.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"
#include "plugins/video_d3d12/gl_layer/gl_uniform.h"
#include "plugins/video_d3d12/shaders/shader_packages.h"
#include "tests/plugins/common/test_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"

namespace {

// Draws the same scene through two renderers and compares their time per frame. The main function
// makes one picture and its colour inverse, then gives both to RunOpenGL and RunD3D12, which run
// one after the other, each with its own window and device. Both share the overlay layout from
// OverlayRect, draw ten untimed frames, and drain the queued work before each reading of the
// clock. A runner returns milliseconds per frame, or -1 when its setup fails, and one failure is
// enough for the program to exit with 1.
constexpr int kBackWidth = 640, kBackHeight = 480;
constexpr u32 kScreenWidth = 320, kScreenHeight = 240;
constexpr u32 kOverlays = 50;

// An emulated screen: a gradient pattern, opaque.
std::vector<u32> Pattern(u32 w, u32 h) {
    std::vector<u32> p((size_t)w * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            // Each channel is one byte, lowest first, with the top byte fixed at 255. At x = 10, y
            // = 20 the bytes are 70, 60 and 110, which gives 0xFF6E3C46.
            p[(size_t)y * w + x] = ((x * 7) & 255) | ((y * 3) & 255) << 8 | ((x + y * 5) & 255) << 16 | 0xFF000000u;
        }
    return p;
}

// The counter has no meaningful zero, so only the difference of two calls is of use.
double Seconds() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

// The overlay quads: small rectangles in a grid, half transparent.
void OverlayRect(u32 i, f32 r[4]) {
    // The result is left, top, width, height. The grid has ten columns and five rows; the last
    // quad, i = 49, starts at 568, 370 and ends at 618, 400, still inside the 640 x 480 back
    // buffer.
    r[0] = 10.0f + (f32)(i % 10) * 62.0f;
    r[1] = 10.0f + (f32)(i / 10) * 90.0f;
    r[2] = 50.0f;
    r[3] = 30.0f;
}

double RunOpenGL(int frames, const std::vector<u32>& a, const std::vector<u32>& b) {
    gltest::LoadedVideoPlugin plugin;
    std::string error;
    if (!gltest::LoadVideoPlugin(&plugin, &error)) {
        fprintf(stderr, "Korvane_Video_OpenGL: %s\n", error.c_str());
        return -1;
    }
    // This is a reference into the loaded plug-in, so `plugin` has to live until the last call
    // through it.
    const SPluginInterface& r = plugin.record;
    HWND window = testwin::MakeWindow(kBackWidth, kBackHeight, L"Korvane OpenGL frame benchmark");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    if (!r.CreateDevice(0, false, false)) {
        fprintf(stderr, "OpenGL CreateDevice failed: %s\n", gltest::HostLog().c_str());
        return -1;
    }
    r.SetViewport(0, 0, kBackWidth, kBackHeight, 1.0f, 1.0f, false);
    const f32 screen[4] = {0, 0, (f32)kBackWidth, (f32)kBackHeight};
    const f32 top[4] = {1.0f, 0.5f, 0.2f, 0.5f}, bottom[4] = {0.2f, 0.5f, 1.0f, 0.5f};
    // The order is fixed: upload, begin, screen, overlays, present. The overlays are blended, so
    // the screen has to be down before them.
    auto frame = [&](const std::vector<u32>& pixels) {
        r.UploadScreen(pixels.data(), kScreenWidth, kScreenHeight, 0, 0);
        r.BeginFrame(0.0, 1.0f, 1.0f, 1.0f);
        r.DrawScreen(screen, 0);
        for (u32 i = 0; i < kOverlays; ++i) {
            f32 rect[4];
            OverlayRect(i, rect);
            r.DrawQuad(nullptr, rect[0], rect[1], rect[2], rect[3], top, bottom);
        }
        r.Present();
    };
    for (int i = 0; i < 10; ++i) frame(a);
    // Waits for the warm-up frames, so that their remaining work is not charged to the timed ones.
    r.Finish();
    const double start = Seconds();
    for (int i = 0; i < frames; ++i) {
        testwin::PumpMessages();
        // Alternating the two pictures makes every timed upload differ from the one before it.
        frame((i & 1) ? b : a);
    }
    // Without this wait the clock would stop while frames could still be queued, and the result
    // would come out too low.
    r.Finish();
    const double ms = (Seconds() - start) * 1000.0 / frames;
    r.DestroyDevice();
    DestroyWindow(window);
    return ms;
}

// One textured quad in pixels: four 36-byte vertices (position, texture coordinate, colour) at
// vertex `base`, six indices at index `base` / 4 * 6.
void WriteQuad(u32 base, const f32 rect[4], const f32 top[4], const f32 bottom[4]) {
    f32 v[4][9] = {};
    // The corners run top left, top right, bottom right, bottom left; the texture coordinates and
    // colours below depend on this order.
    const f32 xs[4] = {rect[0], rect[0] + rect[2], rect[0] + rect[2], rect[0]};
    const f32 ys[4] = {rect[1], rect[1], rect[1] + rect[3], rect[1] + rect[3]};
    for (int i = 0; i < 4; ++i) {
        const f32* c = i < 2 ? top : bottom;
        // The horizontal texture coordinate is 1 for the right corners (1 and 2), the vertical one
        // for the bottom corners (2 and 3). The first two corners take the top colour, the others
        // the bottom one.
        const f32 vertex[9] = {xs[i], ys[i], 0.5f, (f32)(i == 1 || i == 2), (f32)(i >= 2), c[0], c[1], c[2], c[3]};
        std::memcpy(v[i], vertex, sizeof(vertex));
    }
    const u16 b = (u16)base;
    // Two triangles, corners 0, 3, 2 and 0, 2, 1, share the diagonal. The largest base used is
    // 200, so the indices fit in 16 bits.
    const u16 indices[6] = {b, (u16)(b + 3), (u16)(b + 2), b, (u16)(b + 2), (u16)(b + 1)};
    // Writes go to whichever buffers are bound, so both must be bound beforehand. For base 4 the
    // vertices start at byte 144 and the indices at byte 12.
    glBufferSubDataARB(kGL_ArrayBuffer, (ptrdiff_t)base * 36, sizeof(v), v);
    glBufferSubDataARB(kGL_ElementArrayBuffer, (ptrdiff_t)base / 4 * 12, sizeof(indices), indices);
    // With an index buffer bound, the last argument is a byte offset into it and not a real
    // address.
    glDrawElements(0x0004, 6, 0x1403, reinterpret_cast<const void*>((uintptr_t)base / 4 * 12));
}

double RunD3D12(int frames, const std::vector<u32>& a, const std::vector<u32>& b) {
    HWND window = testwin::MakeWindow(kBackWidth, kBackHeight, L"Korvane Direct3D 12 frame benchmark");
    Dx12_SetWindow(window, 0, GetModuleHandleW(nullptr));
    Dx12_SetupWindowContext(false, false);
    // The setup call's outcome is read from this shared flag.
    if (!g_dx12.deviceCreated) {
        fprintf(stderr, "Direct3D 12 CreateDeviceContext failed\n");
        return -1;
    }
    Dx12_ApplyViewport(0, 0, kBackWidth, kBackHeight);
    CGLDeviceContext* c = g_dx12.context;
    u32 program = 0;  // the default program's name
    for (u32 i = 0; i < c->objects.objects.size(); ++i) {
        // An object's name is its index plus one, which leaves 0 to mean that no program was
        // found.
        if (c->objects.objects[i].get() == c->defaultProgram) program = i + 1;
    }
    u32 texture = 0, buffers[2] = {};
    glGenTextures(1, &texture);
    glGenBuffersARB(2, buffers);
    glBindBufferARB(kGL_ArrayBuffer, buffers[0]);
    // Room for 51 quads, the screen and 50 overlays: 7,344 bytes of vertices here and 612 bytes of
    // indices below. The null pointer reserves space without filling it.
    glBufferDataARB(kGL_ArrayBuffer, (kOverlays + 1) * 4 * 36, nullptr, 0);
    glBindBufferARB(kGL_ElementArrayBuffer, buffers[1]);
    glBufferDataARB(kGL_ElementArrayBuffer, (kOverlays + 1) * 12, nullptr, 0);
    for (u32 i = 0; i < 3; ++i) {
        // Position takes 12 bytes and the texture coordinate 8, so the colour starts at byte 20
        // and ends the vertex at byte 36.
        const uintptr_t offset = i == 0 ? 0 : i == 1 ? 12 : 20;
        glVertexAttribPointerARB(i, 4, 0x1406, 0, 36, reinterpret_cast<const void*>(offset));
        glEnableVertexAttribArrayARB(i);
    }
    // The uniform call below writes to the program in use, so this has to come first.
    glUseProgramObjectARB(program);
    f32 m[16] = {};
    // Maps pixels with y pointing down to clip space: 0, 0 becomes -1, 1 and 640, 480 becomes 1,
    // -1. Elements 12 and 13 hold the translation, as the matrix is stored by columns.
    m[0] = 2.0f / kBackWidth, m[5] = -2.0f / kBackHeight, m[10] = 1.0f, m[12] = -1.0f, m[13] = 1.0f, m[15] = 1.0f;
    glUniformMatrix4fvARB(glGetUniformLocationARB(program, "mvp"), 1, 0, m);
    glBlendFunc(0x0302, 0x0303);
    glDisable(kGL_CullFace);
    const f32 white[4] = {1, 1, 1, 1};
    const f32 top[4] = {1.0f, 0.5f, 0.2f, 0.5f}, bottom[4] = {0.2f, 0.5f, 1.0f, 0.5f};
    const f32 screen[4] = {0, 0, (f32)kBackWidth, (f32)kBackHeight};
    auto frame = [&](const std::vector<u32>& pixels) {
        glClearColor(0, 0, 0, 0);
        glClear(kGL_ColorBufferBit);
        glBindTexture(kGL_Texture2D, texture);
        glTexImage2D(kGL_Texture2D, 0, kGL_Rgba, kScreenWidth, kScreenHeight, 0, kGL_Rgba, 0x1401, pixels.data());
        // The screen is drawn textured and unblended, then both states are swapped for the
        // overlays; they carry over between frames, so each frame sets them again.
        glEnable(kGL_Texture2D);
        glDisable(kGL_Blend);
        WriteQuad(0, screen, white, white);
        glDisable(kGL_Texture2D);
        glEnable(kGL_Blend);
        for (u32 i = 0; i < kOverlays; ++i) {
            f32 rect[4];
            OverlayRect(i, rect);
            // Slot 0 belongs to the screen, so overlay i starts at vertex 4 * (i + 1). Having its
            // own slot, no quad overwrites the data of another one drawn in the same frame.
            WriteQuad(4 * (i + 1), rect, top, bottom);
        }
        Dx12_Present();
    };
    for (int i = 0; i < 10; ++i) frame(a);
    c->WaitForGpu();
    const double start = Seconds();
    for (int i = 0; i < frames; ++i) {
        testwin::PumpMessages();
        frame((i & 1) ? b : a);
    }
    c->WaitForGpu();
    const double ms = (Seconds() - start) * 1000.0 / frames;
    // The counters are read through the context, so this has to precede its release.
    printf("d3d12 layer: %llu pipeline states, %llu draws\n", (unsigned long long)c->counters.pipelinesCreated,
           (unsigned long long)c->counters.draws);
    Dx12_ReleaseWindowContext();
    DestroyWindow(window);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 300;
    std::vector<u32> a = Pattern(kScreenWidth, kScreenHeight), b(a.size());
    // Inverting also clears the top byte, so it is set again to keep the picture opaque:
    // 0xFF6E3C46 becomes 0xFF91C3B9.
    for (size_t i = 0; i < a.size(); ++i) b[i] = ~a[i] | 0xFF000000u;
    const double gl = RunOpenGL(frames, a, b);
    const double d3d = RunD3D12(frames, a, b);
    if (gl < 0 || d3d < 0) return 1;
    // The ratio is Direct3D 12 time over OpenGL time, so 3 ms against 2 ms prints 1.50x and a
    // value above 1 means Direct3D 12 was slower.
    printf("frame of a %ux%u screen + %u overlays into %dx%d: OpenGL %.3f ms, Direct3D 12 %.3f ms (%.2fx), %d frames\n",
           kScreenWidth, kScreenHeight, kOverlays, kBackWidth, kBackHeight, gl, d3d, d3d / gl, frames);
    return 0;
}
