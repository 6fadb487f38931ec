// korv_post_close: asks the running KorvaneDev window to close (WM_CLOSE), as the window's close box does.
// Exit code 0 when the window was found.
#include <windows.h>

int wmain() {
    for (int i = 0; i < 50; i++) {
        if (HWND w = FindWindowW(L"KORVANE", L"Korvane")) {
            PostMessageW(w, WM_CLOSE, 0, 0);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
