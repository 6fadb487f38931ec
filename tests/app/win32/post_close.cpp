// korv_post_close [COMMAND...]: asks the running KorvaneDev window to close (WM_CLOSE), as the window's close
// box does; with numbers, posts those menu commands (WM_COMMAND) in order instead. An argument of the form
// MESSAGE,WPARAM,LPARAM (numbers in C notation, e.g. 0x240,1,0x1234) posts that message as it is. Exit code
// 0 when the window was found. Without the program's own window (a video plug-in's window is the main window)
// the window titled "Korvane" is the one asked. A first argument "@X,Y" asks the top-level window at that
// screen point instead (one of several programs); the rest is as above.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    POINT at = {};
    const bool byPoint = argc >= 2 && argv[1][0] == L'@';
    if (byPoint) {
        wchar_t* end = nullptr;
        at.x = static_cast<LONG>(std::wcstol(argv[1] + 1, &end, 0));
        at.y = *end == L',' ? static_cast<LONG>(std::wcstol(end + 1, &end, 0)) : 0;
        --argc;
        ++argv;
    }
    for (int i = 0; i < 50; i++) {
        HWND w = nullptr;
        if (byPoint) {
            w = WindowFromPoint(at);
            if (w) w = GetAncestor(w, GA_ROOT);
        } else {
            w = FindWindowW(L"KORVANE", L"Korvane");
            if (!w) w = FindWindowW(nullptr, L"Korvane");
        }
        if (w) {
            if (argc < 2) PostMessageW(w, WM_CLOSE, 0, 0);
            for (int a = 1; a < argc; a++) {
                wchar_t* end = nullptr;
                const unsigned long long first = std::wcstoull(argv[a], &end, 0);
                if (*end == L',') {
                    const unsigned long long wParam = std::wcstoull(end + 1, &end, 0);
                    const unsigned long long lParam = *end == L',' ? std::wcstoull(end + 1, &end, 0) : 0;
                    PostMessageW(w, static_cast<UINT>(first), static_cast<WPARAM>(wParam),
                                 static_cast<LPARAM>(lParam));
                } else if (first > 0) {
                    PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(first), 0);
                }
            }
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
