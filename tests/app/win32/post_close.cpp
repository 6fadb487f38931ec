// korv_post_close [COMMAND...]: asks the running KorvaneDev window to close (WM_CLOSE), as the window's close
// box does; with numbers, posts those menu commands (WM_COMMAND) in order instead. Exit code 0 when the window
// was found.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    for (int i = 0; i < 50; i++) {
        if (HWND w = FindWindowW(L"KORVANE", L"Korvane")) {
            if (argc < 2) PostMessageW(w, WM_CLOSE, 0, 0);
            for (int a = 1; a < argc; a++) {
                const long command = std::wcstol(argv[a], nullptr, 10);
                if (command > 0) PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(command), 0);
            }
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
