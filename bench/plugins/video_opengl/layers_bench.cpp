// Milliseconds per frame of Korvane_Video_OpenGL for the user interface, screen-effect and script
// drawing: 2,000 glyphs over 3 pages, a 3-pass screen effect (the shipped blur and scan lines),
// and a script scene of 10,000 vertices handed over every frame. Runs under Wine (llvmpipe on Xvfb
// in CI). Usage: gl_layers_bench [frames].
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/common/screen_effect.h"
#include "plugins/common/script_layers.h"
#include "tests/plugins/gl_renderer/gl_window.h"
#include "tests/plugins/video_opengl/plugin_host.h"

#ifndef KORV_EFFECT_DIR
// Times several kinds of drawing on one device and window, one after the other. The Run template
// holds the common frame (upload, begin, present) and the clock, and takes the drawing in between
// as a callable, so the printed figures differ only by that part and by the state set up before
// it. Pass describes one step of the screen effect, whose shader files the plug-in reads through
// FileSize and ReadAll. These two must be in the service table before the plug-in is initialised
// again and the effect is loaded. What one measurement sets up is removed or replaced before it
// could affect the next.
#define KORV_EFFECT_DIR L""
#endif

namespace {

double Seconds() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

// Returns 0 for a file that cannot be queried, the same answer as for an empty one.
u64 FileSize(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return ((u64)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// Reads at most maxBytes and returns the number actually read, which is smaller for a short file
// and 0 when it cannot be opened.
u64 ReadAll(void* buffer, u64 maxBytes, const wchar_t* path) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return 0;
    const size_t got = fread(buffer, 1, (size_t)maxBytes, f);
    fclose(f);
    return got;
}

// The frame loop around one kind of drawing; ms per frame.
template <typename Draw>
double Run(const SPluginInterface& r, int frames, int bw, int bh, Draw draw) {
    std::vector<u32> picture = gltest::Pattern(326, 240);
    const f32 scale = (f32)bh / 240.0f;
    // The picture keeps its shape and fills the height. For 1280 x 960 the scale is 4 and the
    // width 1304, so the left edge is at -12 and 12 pixels are cut off on each side.
    const f32 rect[4] = {(bw - 326 * scale) * 0.5f, 0.0f, 326 * scale, (f32)bh};
    auto frame = [&](int i) {
        gltest::PumpMessages();
        r.UploadScreen(picture.data(), 326, 240, 0, 0);
        r.BeginFrame(i * 16.667, 1.0f, 1.0f, 1.0f);
        // The callable runs between BeginFrame and Present, and has to draw the screen itself.
        draw(rect, i);
        r.Present();
    };
    for (int i = 0; i < 10; ++i) frame(i);
    // Waiting here keeps warm-up work out of the timing; the second wait below makes sure the
    // timed frames are finished before the clock is read.
    r.Finish();
    const double start = Seconds();
    for (int i = 0; i < frames; ++i) frame(i);
    r.Finish();
    return (Seconds() - start) * 1000.0 / frames;
}

SFxPass Pass(const wchar_t* pixel, s32 sizeType, s32 source, const f32 direction[2]) {
    SFxPass p;
    // The folder and file name are simply joined, so KORV_EFFECT_DIR has to end with a separator
    // unless it is empty.
    p.shaders[kFxShader_VertexGLSL] = std::wstring(KORV_EFFECT_DIR) + L"fullscreen_vs.glsl";
    p.shaders[kFxShader_PixelGLSL] = std::wstring(KORV_EFFECT_DIR) + pixel;
    p.sizeType[0] = p.sizeType[1] = sizeType;
    SFxTextureProvider t;
    t.name = "source";
    t.sourceType = source;
    p.textureProviders.push_back(t);
    // Both kinds of pass get the matrix and the screen size as loose values, outside any constant
    // buffer.
    SFxDataBlock loose;
    loose.type = kFxBlock_Loose;
    SFxDataProvider mvp;
    mvp.name = "mvp";
    mvp.type = kFxType_Float4x4;
    mvp.sourceType = kFxSource_MVP;
    loose.providers.push_back(mvp);
    SFxDataProvider size;
    size.name = "screenSize";
    size.type = kFxType_Float4;
    size.sourceType = kFxSource_UnfilteredScreenSize;
    loose.providers.push_back(size);
    p.dataBlocks.push_back(loose);
    // Only the blur passes give a direction; with null, as for the scan lines, the pass has no
    // BlurParams block.
    if (direction) {
        SFxDataBlock params;
        params.name = "BlurParams";
        params.type = kFxBlock_ConstantBuffer;
        // Two four-float values of 16 bytes each: texelSize first, then direction at offset 16.
        params.size = 32;
        SFxDataProvider texel;
        texel.name = "texelSize";
        texel.type = kFxType_Float4;
        texel.sourceType = kFxSource_PreviousPassSize;
        params.providers.push_back(texel);
        SFxDataProvider dir;
        dir.name = "direction";
        dir.type = kFxType_Float4;
        dir.sourceType = kFxSource_InlineData;
        dir.offset = 16;
        // The two numbers are copied, so the caller's array is not needed after this call.
        dir.inlineData[0] = direction[0];
        dir.inlineData[1] = direction[1];
        params.providers.push_back(dir);
        p.dataBlocks.push_back(params);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 200;
    gltest::LoadedVideoPlugin plugin;
    std::string error;
    if (!gltest::LoadVideoPlugin(&plugin, &error)) {
        fprintf(stderr, "plug-in: %s\n", error.c_str());
        return 1;
    }
    // The effect passes read their shader files through the host.
    plugin.services.File_GetSize = FileSize;
    plugin.services.File_ReadAll = ReadAll;
    SPluginInterface r = plugin.record;
    {
        // Init again so the renderer takes the file services.
        auto init = reinterpret_cast<FnKorvanePluginInit>(
            reinterpret_cast<void*>(GetProcAddress(plugin.module, KORV_PLUGIN_EXPORT_INIT)));
        // The copy is emptied first, so that the slots used from here on come from this second
        // initialisation and not from the first.
        memset(&r, 0, sizeof(r));
        init(&r, &plugin.services);
    }
    const int bw = 1280, bh = 960;
    HWND window = gltest::MakeWindow(bw, bh, L"Korvane layers benchmark");
    r.SetWindow(window, 0, GetModuleHandleW(nullptr));
    if (!r.CreateDevice(0, false, false)) {
        fprintf(stderr, "CreateDevice failed: %s\n", gltest::HostLog().c_str());
        return 1;
    }
    r.SetViewport(0, 0, bw, bh, 1.0f, 1.0f, false);

    // 2,000 glyphs over 3 pages (one distance-field page, two icon pages).
    SGfxTexture* pages[4] = {};
    for (int p = 0; p < 3; ++p) {
        std::vector<u32> texels = gltest::Pattern(256, 256);
        r.CreateTexture(&pages[p], texels.data(), 1, 256, 256, 1, 0);
    }
    std::vector<SDrawChar> chars(2000);
    for (int i = 0; i < 2000; ++i) {
        SDrawChar& c = chars[i];
        memset(&c, 0, sizeof(c));
        // 80 glyphs per row and 25 rows: the last one, i = 1999, is placed at 632, 432.
        c.x = (f32)(i % 80) * 8.0f;
        c.y = (f32)(i / 80) * 18.0f;
        c.width = 8.0f;
        c.height = 16.0f;
        c.texRight = c.texBottom = 0.1f;
        for (f32& v : c.colour) v = 1.0f;
        // Neighbouring glyphs are on different pages, so drawing them strictly in order would
        // change the page at each glyph.
        c.page = i % 3;
    }
    double glyphs = Run(r, frames, bw, bh, [&](const f32* rect, int) {
        r.DrawScreen(rect, 0);
        r.BeginOverlay(pages, 1, 1.0f);
        r.DrawChars(chars.data(), (u32)chars.size());
        r.EndOverlay();
    });
    printf("glyphs 2000 over 3 pages %dx%d: %.3f ms/frame (%d frames)\n", bw, bh, glyphs, frames);

    // A 3-pass effect: blur across, blur down, scan lines.
    SScreenEffect effect;
    const f32 across[2] = {1, 0}, down[2] = {0, 1};
    // The first pass takes its size from the unfiltered screen and the other two from the pass
    // before them, so the order of these three matters.
    effect.passes.push_back(Pass(L"blur_ps.glsl", kFxSize_UnfilteredScreen, kFxSampler_PreviousPass, across));
    effect.passes.push_back(Pass(L"blur_ps.glsl", kFxSize_PreviousPass, kFxSampler_PreviousPass, down));
    effect.passes.push_back(Pass(L"scanlines_ps.glsl", kFxSize_PreviousPass, kFxSampler_PreviousPass, nullptr));
    if (!r.LoadScreenEffect(&effect, false)) {
        fprintf(stderr, "LoadScreenEffect failed: %s\n", gltest::HostLog().c_str());
        return 1;
    }
    // The draw call is the plain screen one; the loaded effect is what makes the difference.
    double fx = Run(r, frames, bw, bh, [&](const f32* rect, int) { r.DrawScreen(rect, 0); });
    // Removed before the script scenes, whose times would otherwise include the three passes.
    r.UnloadScreenEffect();
    printf("screen effect 3 passes %dx%d: %.3f ms/frame (%d frames)\n", bw, bh, fx, frames);

    // A script scene of 10,000 vertices: 2,500 quads, a new list every frame as the host hands it.
    std::vector<SGfxDrawBatch> batches(2500);
    for (int i = 0; i < 2500; ++i) {
        SGfxDrawBatch& b = batches[i];
        // Clears all that follows the vertex list. Zeroing the list as well would overwrite a live
        // container, so `vertices` has to stay the first member and the members after it plain
        // data.
        memset(reinterpret_cast<u8*>(&b) + sizeof(b.vertices), 0, sizeof(b) - sizeof(b.vertices));
        b.layer = -1;
        // Alternates from quad to quad, so no two neighbours share a blend state.
        b.blend = i & 1;
        // A grid of 50 by 50 with a step of 0.02 and quads about 0.0167 wide, which leaves gaps
        // between them; the last quad ends near 0.997, inside the unit square.
        const f32 x = (f32)(i % 50) / 50.0f, y = (f32)(i / 50) / 50.0f, d = 1.0f / 60.0f;
        const u32 c = gltest::Rgba((u32)i & 255, 128, 255 - ((u32)i & 255));
        b.vertices = {{x, y, 0.1f, 0, 0, c}, {x + d, y, 0.1f, 1, 0, c}, {x + d, y + d, 0.1f, 1, 1, c},
                      {x, y + d, 0.1f, 0, 1, c}};
    }
    double scene = Run(r, frames, bw, bh, [&](const f32* rect, int) {
        r.SetScriptLayers(&batches, nullptr, false);
        r.DrawScreen(rect, 0);
    });
    printf("script scene 10000 vertices, blend changing every quad %dx%d: %.3f ms/frame (%d frames)\n", bw, bh,
           scene, frames);
    // The geometry stays the same and only the blend changes become unnecessary, so the gap
    // between the two script results is the cost of switching state.
    for (SGfxDrawBatch& b : batches) b.blend = 1;
    scene = Run(r, frames, bw, bh, [&](const f32* rect, int) {
        r.SetScriptLayers(&batches, nullptr, false);
        r.DrawScreen(rect, 0);
    });
    printf("script scene 10000 vertices, one state %dx%d: %.3f ms/frame (%d frames)\n", bw, bh, scene, frames);

    // Withdraws the pointer to the local list before the device is torn down.
    r.SetScriptLayers(nullptr, nullptr, false);
    for (SGfxTexture* t : pages)
        if (t) r.ReleaseTexture(t);
    r.DestroyDevice();
    DestroyWindow(window);
    return 0;
}
