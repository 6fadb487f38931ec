// KorvaneDev's frame presentation through the video plug-in, and screenshots.
#include <windows.h>

#include <cmath>
#include <string>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "core/log.h"
#include "core/settings.h"

namespace {

// The picture of the last frame, kept for redraws between frames.
u32 g_pictureWidth = 0, g_pictureHeight = 0;
bool g_quitPosted = false;

void PictureRect(f32 rect[4], u32 width, u32 height, SPluginInterface* video) {
    f32 bw = 960.0f, bh = 720.0f;
    if (video->GetBackbufferSize) video->GetBackbufferSize(&bw, &bh);
    (void)width;
    (void)height;
    // The picture keeps the console's 4:3 shape and fills the back buffer's height or width.
    f32 w = bw, h = bw * 3.0f / 4.0f;
    if (h > bh) {
        h = bh;
        w = bh * 4.0f / 3.0f;
    }
    rect[0] = std::floor((bw - w) * 0.5f);
    rect[1] = std::floor((bh - h) * 0.5f);
    rect[2] = w;
    rect[3] = h;
}

void TakeScreenshot(const SRunnerFrame* frame) {
    const std::wstring path = Session_GetScreenshotPath();
    const bool ok = Screenshot_WriteTga(path.c_str(), frame->pixels, frame->width, frame->height);
    Log_PrintW(ok ? kLog_Info : kLog_Error, L"%ls %ls\n",
               Localise(ok ? L"STR_SCREENSHOT_SUCCESS" : L"STR_SCREENSHOT_FAILED"), path.c_str());
    if (g_exitAfterScreenshot && !g_quitPosted) {
        g_quitPosted = true;
        PostMessageW(g_mainWindow, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void Present_ShowFrame(const SRunnerFrame* frame) {
    if (!frame || !frame->pixels) return;
    if (g_screenshotRequest) {
        g_screenshotRequest = false;
        TakeScreenshot(frame);
    }
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video || !video->UploadScreen) return;
    const u32 flags = g_settings.Video.ScreenFilter == 0 ? 8u : 0u;
    video->UploadScreen(frame->pixels, frame->width, frame->height, frame->interlaced, flags);
    g_pictureWidth = frame->width;
    g_pictureHeight = frame->height;
    g_framesShown++;
}

void Present_RenderFrame() {
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video) return;
    const f64 now = App_GetTimeMs();
    if (video->BeginFrame) video->BeginFrame(now, 1.0f, 1.0f, g_cmdOptions.uiScale);
    if (g_pictureWidth && video->DrawScreen) {
        f32 rect[4];
        PictureRect(rect, g_pictureWidth, g_pictureHeight, video);
        video->DrawScreen(rect, 0);
    }
    g_shellNeighbours.overlay->Draw(video, now);
    if (video->Present) video->Present();
}
