// korv_desktop_hold READY_FILE: holds the desktop of a Wine session open for as long as the session lasts.
// korv_desktop_hold --probe: asks for the desktop once and leaves (the check that no test's output is held).
//
// Wine starts the desktop's process (explorer.exe /desktop) from the first program that needs the desktop,
// handing it that program's error output, and ends it a second after the last program on the desktop has
// left. Under a test harness that reads a test's output until every holder of the pipe has closed it, the
// test whose program started the desktop then lasts as long as programs of other tests keep the desktop in
// use, minutes on a busy machine. cmake/wine-run.sh starts this program detached (no descriptor of the
// caller's) once per session: the desktop it starts holds nothing of a test, and as a user of the desktop it
// keeps it up until the session ends (wineserver -k ends it with the rest).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    // Returns once the desktop's process has made the desktop window.
    GetDesktopWindow();
    if (argc >= 2 && lstrcmpW(argv[1], L"--probe") == 0) return 0;
    if (argc >= 2) {
        HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(ready);
    }
    for (;;) Sleep(INFINITE);
}
