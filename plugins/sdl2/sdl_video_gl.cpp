// Korvane_Various_SDL2: the video slots. The shared GL renderer draws on the GL context of this
// plug-in's own SDL window; only device creation, teardown, the viewport and present differ from
// the OpenGL plug-in.
#include "plugins/gl_renderer/gfx_renderer.h"
#include "plugins/gl_renderer/gfx_gl_headers.h"
#include "plugins/sdl2/sdl_state.h"

namespace {

bool g_videoSubsystem = false;  // the video subsystem holds one SDL use
bool g_vsync = false;

void* SdlLookup(const char* name) { return SDL_GL_GetProcAddress(name); }

void OnWindowResized(s32 width, s32 height) { Gfx_SetViewport(0, 0, width, height, 1.0f, 1.0f, g_vsync); }

bool SdlVid_CreateDevice(s32 forceCompat, bool hdrOutput, bool forceGpuSync) {
    SSdlModule& m = Sdl_Module();
    if (!g_videoSubsystem) {
        if (!Sdl_OpenSubsystem(SDL_INIT_VIDEO)) return false;
        g_videoSubsystem = true;
    }
    m.hdrOutput = hdrOutput;
    m.videoUp = true;
    m.onWindowResized = OnWindowResized;
    Gfx_SetProcLookup(SdlLookup);
    if (!Sdl_CreateWindowAndContext(forceGpuSync)) {
        m.videoUp = false;
        return false;
    }
    g_vsync = false;
    s32 w = 1, h = 1;
    SDL_GL_GetDrawableSize(m.window, &w, &h);
    if (!Gfx_CreateDeviceOnCurrentContext(forceCompat != 0, w, h)) {
        Sdl_Log(kPluginLog_Error, "Failed to create an OpenGL context. This indicates a driver problem.\n");
        Gfx_DestroyDevice();
        m.videoUp = false;
        return false;
    }
    return true;
}

void SdlVid_DestroyDevice() {
    SSdlModule& m = Sdl_Module();
    Gfx_DestroyDevice();
    m.videoUp = false;
    m.fullscreenPlacement = false;
    m.onWindowResized = nullptr;
    if (g_videoSubsystem) {
        // Quitting SDL's video takes its windows with it: the window and context go first, also
        // while audio or input still hold SDL, so no handle to a destroyed window is kept.
        Sdl_ReleaseWindow();
        g_videoSubsystem = false;
        Sdl_CloseSubsystem(SDL_INIT_VIDEO);
    }
}

void SdlVid_SetViewport(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync) {
    if (width < 0 || height < 0) {
        s32 w = 1, h = 1;
        if (Sdl_Module().window) SDL_GL_GetDrawableSize(Sdl_Module().window, &w, &h);
        if (width < 0) width = w;
        if (height < 0) height = h;
    }
    g_vsync = vsync;
    Gfx_SetViewport(x, y, width, height, scaleX, scaleY, vsync);
}

void SdlVid_Present() {
    SSdlModule& m = Sdl_Module();
    Gfx_PresentHdrTarget();
    if (!m.window) return;
    if (m.singleBuffered)
        glFinish();
    else
        SDL_GL_SwapWindow(m.window);
}

s32 SdlVid_GetGraphicsApi() { return kGfxApi_OpenGL; }

}  // namespace

void Sdl_FillVideoSlots(SPluginInterface* r) {
    // Every slot of the shared renderer (overlay, glyphs, screen effects, script layers, render to target),
    // then the four that differ on this plug-in's own window.
    Gfx_FillVideoSlots(r);
    r->CreateDevice = SdlVid_CreateDevice;
    r->DestroyDevice = SdlVid_DestroyDevice;
    r->SetViewport = SdlVid_SetViewport;
    r->GetGraphicsApi = SdlVid_GetGraphicsApi;
    r->Present = SdlVid_Present;
}
