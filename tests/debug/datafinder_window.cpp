// Opens the Data Finder dialog on a machine whose memory holds known values, presses its buttons the way a
// person would, and reports what the results list shows. With --hold N it keeps the window up N ms so a
// screenshot can be taken; with --until FILE as well, only until that file exists (the screenshot is taken).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "debug/datafinder_res.h"
#include "debug/datafinder_win32.h"
#include "debug/dbg_console.h"
#include "machine/system.h"

namespace {

class CRunner final : public IDbgRunner {
public:
    CJaguarSystem* sys = nullptr;
    bool paused = false, oneFrame = false;
    std::recursive_mutex lock;
    CJaguarSystem* Machine() override { return sys; }
    void Lock() override { lock.lock(); }
    void Unlock() override { lock.unlock(); }
    bool Paused() override { return paused; }
    void SetPaused(bool p) override { paused = p; }
    void SetOneFrameRequest(bool r) override { oneFrame = r; }
    void RequestTrace(u32, const std::wstring&) override {}
    void SetPendingOpDump(FnOpDumpCallback) override {}
};

void Pump(DWORD ms, const char* until) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (until && GetFileAttributesA(until) != INVALID_FILE_ATTRIBUTES) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageW(Dbg_DataFinderWindow(), &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        Sleep(10);
    }
}

void ListLines(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_DF_RESULTS);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::printf("results: %ld\n", static_cast<long>(n));
    for (LRESULT i = 0; i < n && i < 4; i++) {
        wchar_t line[64] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
        std::printf("line: %ls\n", line);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    DWORD hold = 0;
    const char* until = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--hold") hold = static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::string(argv[i]) == "--until") until = argv[i + 1];
    }
    CJaguarSystem* sys = new CJaguarSystem();
    std::memset(sys->image, 0, kDramSize);
    sys->image[0x1234] = 5;
    sys->image[0x5678] = 5;
    sys->image[0xF03010] = 5;
    CRunner runner;
    runner.sys = sys;
    Dbg_SetRunner(&runner);

    HWND dialog = Dbg_OpenDataFinder(GetModuleHandleW(nullptr), nullptr);
    if (!dialog) {
        std::printf("the dialog did not open (%lu)\n", GetLastError());
        return 1;
    }
    wchar_t caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    std::printf("caption: %ls\n", caption);
    SetDlgItemTextW(dialog, IDC_DF_LITERAL, L"$5");
    SendMessageW(dialog, WM_COMMAND, IDC_DF_CREATE, 0);
    ListLines(dialog);
    // The value at 0x1234 grows by one: refine with Old = Memory, New = M - L, literal 1.
    sys->image[0x1234] = 6;
    CheckRadioButton(dialog, IDC_DF_OLD_FIRST, IDC_DF_OLD_FIRST + 6, IDC_DF_OLD_FIRST + 1);
    CheckRadioButton(dialog, IDC_DF_NEW_FIRST, IDC_DF_NEW_FIRST + 6, IDC_DF_NEW_FIRST + 3);
    SetDlgItemTextW(dialog, IDC_DF_LITERAL, L"1");
    SendMessageW(dialog, WM_COMMAND, IDC_DF_REFINE, 0);
    ListLines(dialog);
    Pump(hold, until);
    std::printf("window: %s\n", Dbg_DataFinderWindow() ? "open" : "closed");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    std::printf("after exit: %s\n", Dbg_DataFinderWindow() ? "open" : "closed");
    Dbg_SetRunner(nullptr);
    delete sys;
    return 0;
}
