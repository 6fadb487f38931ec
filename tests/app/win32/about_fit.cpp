// korv_about_fit PROGRAM: opens the About box from the program's own resources, writes the version line as the
// program does, and checks that every text line fits its control in the dialog's font. Exit code 0 when all fit.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/state/state_container.h"
#include "app/win32/resource.h"

namespace {

// Measures the text of a dialog's static controls in their own font against their client areas.
// wmain maps the program as data, creates the dialog from its template and fills in the version
// line before EnumChildWindows hands the child windows to CheckControl, which adds its counts to
// the SFit passed as LPARAM. No message loop runs, so the procedure only has to accept
// WM_INITDIALOG.
INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

struct SFit {
    int lines = 0;
    int failures = 0;
};

BOOL CALLBACK CheckControl(HWND control, LPARAM param) {
    SFit* fit = reinterpret_cast<SFit*>(param);
    wchar_t cls[32] = {};
    GetClassNameW(control, cls, 32);
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    // Other controls and empty statics are not counted; TRUE keeps the enumeration going.
    if (_wcsicmp(cls, L"Static") != 0 || text[0] == 0) return TRUE;
    HDC dc = GetDC(control);
    // A fresh device context holds the default font, which would give the wrong widths.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT r;
    GetClientRect(control, &r);
    // The client area starts at 0,0, so right and bottom are its size; an exact match fits.
    const bool fits = size.cx <= r.right && size.cy <= r.bottom;
    std::printf("%s: \"%ls\" needs %ldx%ld, has %ldx%ld\n", fits ? "fits" : "CUT OFF", text, size.cx, size.cy, r.right,
                r.bottom);
    fit->lines++;
    if (!fits) fit->failures++;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HMODULE program = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!program) {
        std::printf("cannot open %ls\n", argv[1]);
        return 2;
    }
    HWND dialog = CreateDialogParamW(program, MAKEINTRESOURCEW(IDD_ABOUTBOX), nullptr, Proc, 0);
    if (!dialog) {
        std::printf("the About box does not open\n");
        return 2;
    }
    const std::wstring version =
        L"Korvane, Version " + std::wstring(kKorvBuildVersion, kKorvBuildVersion + std::strlen(kKorvBuildVersion));
    if (!SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, version.c_str())) {
        std::printf("the About box has no version line\n");
        return 2;
    }
    SFit fit;
    EnumChildWindows(dialog, CheckControl, reinterpret_cast<LPARAM>(&fit));
    DestroyWindow(dialog);
    std::printf("%d lines, %d cut off\n", fit.lines, fit.failures);
    // Asking for two lines keeps a dialog with no measured text from passing.
    return fit.lines >= 2 && fit.failures == 0 ? 0 : 1;
}
