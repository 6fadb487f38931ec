#pragma once
// What the software video plug-in needs of the window system: the window's client size, a device
// context for it, a memory context with a bitmap of the back buffer's size, and the copy of the
// back buffer to the window. soft_gdi_win32.cpp serves it with GDI.
#include "plugins/common/plugin_api.h"

bool SoftPlat_GetClientSize(HWND window, s32* width, s32* height);
uintptr_t SoftPlat_GetDC(HWND window);
void SoftPlat_ReleaseDC(HWND window, uintptr_t dc);
// A memory device context compatible with dc holding a width x height bitmap, or null.
void* SoftPlat_MakeSurface(uintptr_t dc, s32 width, s32 height);
void SoftPlat_FreeSurface(void* surface);
// The bottom-up B G R A pixels into the bitmap, then the bitmap to dc at (0, 0).
void SoftPlat_Present(void* surface, uintptr_t dc, const u8* pixels, s32 width, s32 height);
