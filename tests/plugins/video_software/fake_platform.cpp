// The window side of the software video plug-in for native tests: a client size the test sets,
// device contexts counted so that every one taken is given back.
#include "tests/plugins/video_software/fake_platform.h"

SFakeWindowSystem g_fakeWindows;

bool SoftPlat_GetClientSize(HWND, s32* width, s32* height) {
    *width = g_fakeWindows.clientWidth;
    *height = g_fakeWindows.clientHeight;
    return true;
}
uintptr_t SoftPlat_GetDC(HWND) {
    g_fakeWindows.dcsTaken++;
    return 0x1000 + static_cast<uintptr_t>(g_fakeWindows.dcsTaken);
}
void SoftPlat_ReleaseDC(HWND, uintptr_t) { g_fakeWindows.dcsReleased++; }
void* SoftPlat_MakeSurface(uintptr_t, s32, s32) {
    g_fakeWindows.surfacesMade++;
    return &g_fakeWindows;
}
void SoftPlat_FreeSurface(void*) { g_fakeWindows.surfacesFreed++; }
void SoftPlat_Present(void*, uintptr_t, const u8* pixels, s32 width, s32 height) {
    g_fakeWindows.presented.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
}
