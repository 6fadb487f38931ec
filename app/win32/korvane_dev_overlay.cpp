// KorvaneDev's status overlay: the program's notices drawn through the video plug-in's overlay slots, with a
// font page rasterised from the system's fonts by GDI when the string table first draws text.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/app_strings.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/shell_neighbours.h"
#include "app/thread_clock.h"
#include "app/ui_notices.h"
#include "app/win32/korvane_dev.h"
#include "core/log.h"

namespace {

constexpr int kFontPixels = 20;
constexpr u32 kAtlasColumns = 16;

CUiNotices g_notices;

// The printable ASCII glyphs of one font in a grid of equal cells, white with the coverage in alpha.
SFontAtlas RasteriseFont() {
    SFontAtlas atlas;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return atlas;
    HFONT font = CreateFontW(-kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm = {};
    INT widths[kFontCharCount] = {};
    const bool measured = font && GetTextMetricsW(dc, &tm) &&
                          GetCharWidth32W(dc, kFontFirstChar, kFontLastChar, widths);
    const u32 cellW = measured ? static_cast<u32>(tm.tmMaxCharWidth) + 2 : 0;
    const u32 cellH = measured ? static_cast<u32>(tm.tmHeight) + 2 : 0;
    const u32 rows = (kFontCharCount + kAtlasColumns - 1) / kAtlasColumns;
    const u32 width = cellW * kAtlasColumns, height = cellH * rows;
    void* bits = nullptr;
    HBITMAP bitmap = nullptr;
    if (measured && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    if (bitmap && bits) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        std::memset(bits, 0, static_cast<size_t>(width) * height * 4);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        for (u32 i = 0; i < kFontCharCount; ++i) {
            const wchar_t ch = static_cast<wchar_t>(kFontFirstChar + i);
            const u32 cx = (i % kAtlasColumns) * cellW + 1, cy = (i / kAtlasColumns) * cellH + 1;
            TextOutW(dc, static_cast<int>(cx), static_cast<int>(cy), &ch, 1);
            const f32 advance = static_cast<f32>(std::max(widths[i], 0));
            SFontGlyph& g = atlas.glyphs[i];
            g.u0 = static_cast<f32>(cx) / width;
            g.v0 = static_cast<f32>(cy) / height;
            g.u1 = (static_cast<f32>(cx) + advance) / width;
            g.v1 = static_cast<f32>(cy + tm.tmHeight) / height;
            g.width = advance;
            g.height = static_cast<f32>(tm.tmHeight);
            g.advance = advance;
        }
        GdiFlush();
        atlas.width = width;
        atlas.height = height;
        atlas.lineHeight = static_cast<f32>(tm.tmHeight);
        atlas.rgba.resize(static_cast<size_t>(width) * height * 4);
        const u8* src = static_cast<const u8*>(bits);
        for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
            const u8 coverage = std::max({src[p * 4], src[p * 4 + 1], src[p * 4 + 2]});
            atlas.rgba[p * 4] = atlas.rgba[p * 4 + 1] = atlas.rgba[p * 4 + 2] = 255;
            atlas.rgba[p * 4 + 3] = coverage;
        }
        SelectObject(dc, oldBitmap);
    }
    if (bitmap) DeleteObject(bitmap);
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    DeleteDC(dc);
    return atlas;
}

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

void App_GiveStringsFont(CKorvaneStrings* strings) {
    strings->SetFont(RasteriseFont());
    // Without a font the notices still show their boxes, without text.
    if (!strings->Font().Valid()) Log_Print(kLog_Warning, "The overlay font could not be made.\n");
}

void App_ReleaseOverlayTextures() {
    if (g_strings) g_strings->ReleaseFontTextures(g_pluginSetup.videoUp ? Plugin_GetVideo() : nullptr);
}

void Present_DrawStatusOverlay(SPluginInterface* video, f64 timeMs) {
    if (!g_strings || !video || !video->BeginOverlay || !video->EndOverlay || !video->DrawChars || !video->DrawQuad)
        return;
    App_ShowPhysicalDiscNotice();
    g_strings->CreateFontTextures(video);
    video->BeginOverlay(g_strings->FontPages(), 0, 0.0f);
    g_shellNeighbours.overlay->Draw(video, timeMs);
    video->EndOverlay();
}
