// korv_post_close [COMMAND...]: asks the running KorvaneDev window to close (WM_CLOSE), as the window's close
// box does; with numbers, posts those menu commands (WM_COMMAND) in order instead. An argument of the form
// MESSAGE,WPARAM,LPARAM (numbers in C notation, e.g. 0x240,1,0x1234) posts that message as it is. Exit code
// 0 when the window was found and took the posts. Without the program's own window (a video plug-in's window is the main window)
// the window titled "Korvane" is the one asked. A first argument "@X,Y" asks the top-level window at that
// screen point instead (one of several programs); the rest is as above.
#include <windows.h>

#include <cstdio>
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
    // The window is looked for for up to 30 s (a busy machine may still be making it); a post that the
    // system refuses is tried again. Exit code 1: no window found, 2: a post refused every time; the error
    // output says which.
    HWND w = nullptr;
    for (int i = 0; i < 300 && !w; i++) {
        if (byPoint) {
            w = WindowFromPoint(at);
            if (w) w = GetAncestor(w, GA_ROOT);
        } else {
            w = FindWindowW(L"KORVANE", L"Korvane");
            if (!w) w = FindWindowW(nullptr, L"Korvane");
        }
        if (!w) Sleep(100);
    }
    if (!w) {
        std::fwprintf(stderr, L"korv_post_close: no window %ls within 30 s\n", byPoint ? L"at the point" : L"\"Korvane\"");
        return 1;
    }
    auto post = [w](UINT message, WPARAM wParam, LPARAM lParam) {
        for (int attempt = 0; attempt < 50; attempt++) {
            if (PostMessageW(w, message, wParam, lParam)) return true;
            Sleep(100);
        }
        std::fwprintf(stderr, L"korv_post_close: message 0x%x refused (error %lu)\n", message, GetLastError());
        return false;
    };
    bool posted = true;
    if (argc < 2) posted = post(WM_CLOSE, 0, 0);
    for (int a = 1; a < argc && posted; a++) {
        wchar_t* end = nullptr;
        const unsigned long long first = std::wcstoull(argv[a], &end, 0);
        if (*end == L',') {
            const unsigned long long wParam = std::wcstoull(end + 1, &end, 0);
            const unsigned long long lParam = *end == L',' ? std::wcstoull(end + 1, &end, 0) : 0;
            posted = post(static_cast<UINT>(first), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        } else if (first > 0) {
            posted = post(WM_COMMAND, static_cast<WPARAM>(first), 0);
        }
    }
    return posted ? 0 : 2;
}
