// KorvaneDev's status overlay: the program's notices drawn through the video plug-in's overlay slots with the
// string table's distance-field font.
#include <windows.h>

#include "app/plugin_host/plugin_loader.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/ui_notices.h"
#include "app/win32/korvane_dev.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

CUiNotices g_notices;

// The overlay the program has while the UI manager is absent: its notices on screen as well as in the log.
class CProgramOverlay final : public IAppOverlay {
public:
    void Notify(const std::wstring& text) override {
        IAppOverlay::Notify(text);
        g_notices.Add(text, App_GetTimeMs());
    }
    void Draw(SPluginInterface* video, f64 timeMs) override {
        f32 w = 0.0f, h = 0.0f;
        if (video->GetUISize) video->GetUISize(&w, &h);
        g_notices.Draw(g_strings, video, timeMs, w, h);
    }
};
CProgramOverlay g_programOverlay;

}  // namespace

void App_InstallOverlay() { g_shellNeighbours.overlay = &g_programOverlay; }

void Present_DrawStatusOverlay(SPluginInterface* video, f64 timeMs) {
    if (!video || !video->BeginOverlay || !video->EndOverlay || !video->DrawChars || !video->DrawQuad) return;
    // Without a font the pass still runs (page count and spread 0): the notices show their boxes only.
    const bool font = g_strings && g_strings->FontHeader();
    video->BeginOverlay(font ? g_strings->FontTextures() : nullptr, font ? static_cast<s32>(g_strings->FontPageCount()) : 0,
                        font ? g_strings->FontSpread() : 0.0f);
    Ui_SetFontStyle(video, nullptr);
    g_shellNeighbours.overlay->Draw(video, timeMs);
    video->EndOverlay();
}
