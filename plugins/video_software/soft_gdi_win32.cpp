// The software video plug-in's window side: GDI device contexts, a bitmap of the back buffer's
// size and the copy to the window.
#include <windows.h>

#include "plugins/video_software/soft_platform.h"

namespace {

// The back buffer goes to the window straight from the plug-in's own pixels: no bitmap of the window's
// size is held beside it (under Wine that was a second copy of the back buffer, kept as long as the plug-in).
struct SGdiSurface {
    s32 width;
    s32 height;
};

}  // namespace

bool SoftPlat_GetClientSize(HWND window, s32* width, s32* height) {
    RECT rc{};
    if (!GetClientRect(window, &rc)) {
        *width = *height = 0;
        return false;
    }
    *width = rc.right - rc.left;
    *height = rc.bottom - rc.top;
    return true;
}

uintptr_t SoftPlat_GetDC(HWND window) { return reinterpret_cast<uintptr_t>(GetDC(window)); }

void SoftPlat_ReleaseDC(HWND window, uintptr_t dc) { ReleaseDC(window, reinterpret_cast<HDC>(dc)); }

void* SoftPlat_MakeSurface(uintptr_t dc, s32 width, s32 height) {
    if (!dc || width <= 0 || height <= 0) return nullptr;
    return new SGdiSurface{width, height};
}

void SoftPlat_FreeSurface(void* surface) { delete static_cast<SGdiSurface*>(surface); }

void SoftPlat_Present(void* surface, uintptr_t dc, const u8* pixels, s32 width, s32 height) {
    const SGdiSurface* s = static_cast<const SGdiSurface*>(surface);
    if (!s || !dc || !pixels || width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: rows bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(reinterpret_cast<HDC>(dc), 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels, &info, DIB_RGB_COLORS);
}
