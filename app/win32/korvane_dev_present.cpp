// KorvaneDev's frame presentation through the video plug-in, and screenshots.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/screenshot.h"
#include "app/session.h"
#include "app/shell_neighbours.h"
#include "app/stereo.h"
#include "app/thread_clock.h"
#include "app/win32/korvane_dev.h"
#include "core/log.h"
#include "core/settings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// The picture of the last frame, kept for redraws between frames.
u32 g_pictureWidth = 0, g_pictureHeight = 0;
bool g_quitPosted = false;
std::vector<u32> g_stereoBuffer;

void PictureRect(f32 rect[4], u32 width, u32 height, SPluginInterface* video) {
    f32 bw = 960.0f, bh = 720.0f;
    RECT client;
    if (video->GetBackbufferSize) {
        video->GetBackbufferSize(&bw, &bh);
    } else if (g_mainWindow && GetClientRect(g_mainWindow, &client) && client.right > 0 && client.bottom > 0) {
        // A plug-in that does not report its back buffer draws into the viewport it was given: the client area.
        bw = static_cast<f32>(client.right);
        bh = static_cast<f32>(client.bottom);
    }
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

}  // namespace

void Present_ShowFrame(const SRunnerFrame* frame) {
    if (!frame || !frame->pixels) return;
    if (g_screenshotRequest) {
        g_screenshotRequest = false;
        TakeScreenshot(frame);
    }
    SPluginInterface* video = Plugin_GetVideo();
    if (!g_pluginSetup.videoUp || !video || !video->UploadScreen) return;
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
    if (g_pictureWidth) App_VrRenderEyes(g_pictureWidth, g_pictureHeight);
    if (video->BeginFrame) video->BeginFrame(now, 1.0f, 1.0f, g_cmdOptions.uiScale);
    if (g_ui) g_ui->DrawBackground(video);
    if (g_pictureWidth && video->DrawScreen) {
        f32 rect[4];
        PictureRect(rect, g_pictureWidth, g_pictureHeight, video);
        video->DrawScreen(rect, 0);
    }
    Present_DrawStatusOverlay(video, now);
    if (video->Present) video->Present();
}
