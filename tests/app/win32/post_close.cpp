// korv_post_close [COMMAND]: asks the running KorvaneDev window to close (WM_CLOSE), as the window's close
// box does; with a number, posts that menu command (WM_COMMAND) instead. Exit code 0 when the window was
// found. Without the program's own window (a video plug-in's window is the main window) the window titled
// "Korvane" is the one asked.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    const long command = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0;
    for (int i = 0; i < 50; i++) {
        HWND w = FindWindowW(L"KORVANE", L"Korvane");
        if (!w) w = FindWindowW(nullptr, L"Korvane");
        if (w) {
            if (command > 0)
                PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(command), 0);
            else
                PostMessageW(w, WM_CLOSE, 0, 0);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
