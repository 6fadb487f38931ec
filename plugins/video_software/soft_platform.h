#pragma once
// What the software video plug-in needs of the window system: the window's client size, a device
// context for it, a surface record of the back buffer's size, and the copy of the back buffer to the
// window. soft_gdi_win32.cpp serves it with GDI.
#include "plugins/common/plugin_api.h"

bool SoftPlat_GetClientSize(HWND window, s32* width, s32* height);
uintptr_t SoftPlat_GetDC(HWND window);
void SoftPlat_ReleaseDC(HWND window, uintptr_t dc);
// The record of a width x height back buffer shown on dc, or null.
void* SoftPlat_MakeSurface(uintptr_t dc, s32 width, s32 height);
void SoftPlat_FreeSurface(void* surface);
// The bottom-up B G R A pixels to dc at (0, 0).
void SoftPlat_Present(void* surface, uintptr_t dc, const u8* pixels, s32 width, s32 height);
