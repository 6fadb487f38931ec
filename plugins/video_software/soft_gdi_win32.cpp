// The software video plug-in's window side: GDI device contexts, a bitmap of the back buffer's
// size and the copy to the window.
#include <windows.h>

#include "plugins/video_software/soft_platform.h"

namespace {

struct SGdiSurface {
    HDC memoryDc;
    HBITMAP bitmap;
    HGDIOBJ previous;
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
    HDC windowDc = reinterpret_cast<HDC>(dc);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    if (!memoryDc) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
    if (!bitmap) {
        DeleteDC(memoryDc);
        return nullptr;
    }
    SGdiSurface* s = new SGdiSurface{memoryDc, bitmap, SelectObject(memoryDc, bitmap)};
    return s;
}

void SoftPlat_FreeSurface(void* surface) {
    SGdiSurface* s = static_cast<SGdiSurface*>(surface);
    if (!s) return;
    SelectObject(s->memoryDc, s->previous);
    DeleteObject(s->bitmap);
    DeleteDC(s->memoryDc);
    delete s;
}

void SoftPlat_Present(void* surface, uintptr_t dc, const u8* pixels, s32 width, s32 height) {
    SGdiSurface* s = static_cast<SGdiSurface*>(surface);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: rows bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBits(s->memoryDc, s->bitmap, 0, static_cast<UINT>(height), pixels, &info, DIB_RGB_COLORS);
    BitBlt(reinterpret_cast<HDC>(dc), 0, 0, width, height, s->memoryDc, 0, 0, SRCCOPY);
}
