// KorvaneDev's frame presentation through the video plug-in, and screenshots.
#include <windows.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/present_geometry.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/stereo.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_loop.h"
#include "app/win32/korvane_dev_overlay.h"
#include "app/win32/korvane_dev_present.h"
#include "app/win32/korvane_dev_turn.h"
#include "app/win32/korvane_dev_vr.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// The picture of the last frame, kept for redraws between frames.
u32 g_pictureWidth = 0, g_pictureHeight = 0;
// The last frame was a stereo pair shown side by side (twice the width).
bool g_sideBySide = false;
// The multisample count last passed to the plug-in (none yet: the first frame passes it).
s64 g_multisample = -1;
std::vector<u32> g_stereoBuffer;
// A script's picture aspect (width over height; none at 0 or below), under the presentation lock: scripts
// set it on the main thread, the runner's frames are shown with it.
std::mutex g_presentLock;
f64 g_aspectOverride = 0.0;

// The back buffer's size: the plug-in's own answer, else the viewport it was given (the client area).
void BackbufferSize(SPluginInterface* video, f32* bw, f32* bh) {
    *bw = 960.0f;
    *bh = 720.0f;
    RECT client;
    if (video->GetBackbufferSize) {
        video->GetBackbufferSize(bw, bh);
    } else if (g_mainWindow && GetClientRect(g_mainWindow, &client) && client.right > 0 && client.bottom > 0) {
        *bw = static_cast<f32>(client.right);
        *bh = static_cast<f32>(client.bottom);
    }
}

// The size at which the emulated picture is shown before scaling.
void PictureSize(u32* width, u32* height, SPluginInterface* video) {
    s32 frameW = 0, frameH = 0;
    u8 tag = 0;
    const bool interlaced = video->GetScreenInfo && video->GetScreenInfo(&frameW, &frameH, &tag) != 0;
    const s32 areaHeight = g_turnRunnerView.areaHeight;
    const bool pal = g_turnRunnerView.pal;
    *height = Present_PictureHeight(interlaced && frameH > 0 ? static_cast<u32>(frameH) : 0u, areaHeight, pal);
    *width = Present_PictureWidth(*height, pal, g_sideBySide, g_settings.Video);
    std::lock_guard<std::mutex> lock(g_presentLock);
    if (g_aspectOverride > 0.0) *width = static_cast<u32>(std::lround(static_cast<f64>(*height) * g_aspectOverride));
}

void TakeScreenshot(const SRunnerFrame* frame) {
    const std::wstring path = Session_GetScreenshotPath();
    const bool ok = Screenshot_WriteTga(path.c_str(), frame->pixels, frame->width, frame->height);
    const wchar_t* result = Localise(ok ? L"STR_SCREENSHOT_SUCCESS" : L"STR_SCREENSHOT_FAILED");
    std::wstring shown = path;
    Ui_DefuseMarkup(shown);
    g_shellNeighbours.overlay->Notify(std::wstring(result) + L" " + shown);
    if (!ok) Log_PrintW(kLog_Error, L"The screenshot could not be written: %ls\n", path.c_str());
    if (g_exitAfterScreenshot && !g_quitPosted) {
        g_quitPosted = true;
        PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
    }
}

void BeginFrame(SPluginInterface* video, f64 now) {
    if (video->BeginFrame)
        video->BeginFrame(now, g_settings.Video.HDRGamma, g_settings.Video.HDRScale, g_cmdOptions.uiScale);
}

}  // namespace

void Present_StatusFrame() {
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video) return;
    const f64 now = App_GetTimeMs();
    BeginFrame(video, now);
    Present_DrawStatusOverlay(video, now);
    if (video->Present) video->Present();
}

void Present_ClearSideBySide() { g_sideBySide = false; }

void Present_SetAspectOverride(f64 aspect) {
    std::lock_guard<std::mutex> lock(g_presentLock);
    g_aspectOverride = aspect;
}

bool Present_GetPictureRect(f32 rect[4]) {
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video || !g_pictureWidth) return false;
    u32 width = 0, height = 0;
    PictureSize(&width, &height, video);
    f32 bw, bh;
    BackbufferSize(video, &bw, &bh);
    Present_PictureRectIn(rect, width, height, bw, bh, g_settings.Video);
    return true;
}

void Present_ShowFrame(const SRunnerFrame* frame) {
    if (!frame || !frame->pixels) return;
    if (g_screenshotRequest) {
        g_screenshotRequest = false;
        TakeScreenshot(frame);
    }
    g_sideBySide = false;
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video) return;
    const u32 samples = Present_MultisampleCount(g_settings.Video.MSAAPref);
    if (static_cast<s64>(samples) != g_multisample && video->SetMultisample) {
        video->SetMultisample(samples);
        g_multisample = samples;
    }
    if (!video->UploadScreen) return;
    // The menu shows its captured screen in place of the running picture.
    if (g_ui && g_ui->ShowsCapturedScreen()) return;
    const u32 flags = g_settings.Video.ScreenFilter == 0 ? 8u : 0u;
    const u32* pixels = frame->pixels;
    u32 width = frame->width;
    App_VrSetEyeImages(frame);
    if (frame->pixels2) {
        // A stereo frame: the two pictures become one (the buffer is kept for the next frames).
        width = Stereo_Combine(&g_stereoBuffer, frame->pixels, frame->pixels2, frame->width, frame->height,
                               Stereo_CurrentSettings());
        pixels = g_stereoBuffer.data();
        g_sideBySide = width != frame->width;
    }
    video->UploadScreen(pixels, width, frame->height, frame->interlaced, flags);
    g_pictureWidth = width;
    g_pictureHeight = frame->height;
    g_framesShown++;
}

void Present_RenderFrame() {
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video) return;
    const f64 now = App_GetTimeMs();
    if (g_ui && g_ui->ShowsCapturedScreen()) {
        g_ui->UploadMenuScreen(video);
        if (!g_pictureWidth) {
            g_pictureWidth = g_ui->captureWidth;
            g_pictureHeight = g_ui->captureHeight;
        }
    }
    u32 width = 0, height = 0;
    f32 rect[4] = {};
    if (g_pictureWidth) {
        PictureSize(&width, &height, video);
        f32 bw, bh;
        BackbufferSize(video, &bw, &bh);
        Present_PictureRectIn(rect, width, height, bw, bh, g_settings.Video);
        App_VrRenderEyes(width, height);
    }
    BeginFrame(video, now);
    if (g_ui) g_ui->DrawBackground(video);
    if (g_pictureWidth && video->DrawScreen) video->DrawScreen(rect, g_settings.Video.ScreenAnchor);
    Present_DrawStatusOverlay(video, now);
    if (video->Present) video->Present();
}
