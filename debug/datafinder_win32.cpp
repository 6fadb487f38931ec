// The Data Finder dialog: reads its choices, runs the search on the running machine's memory image and
// lists the hits. It runs on the main thread's message loop.
#include "debug/datafinder_win32.h"

#include <memory>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "debug/datafinder.h"
#include "debug/datafinder_res.h"
#include "debug/dbg_console.h"
#include "machine/system.h"

namespace {

// Runs a single modeless dialog over a search held in file globals. Dbg_DataFinderDlgProc receives
// the buttons; Create and Refine go to Run, which reads the controls and the literal and calls the
// search on the machine's image, and FillResults then rebuilds the list. The search is made when
// first needed and dropped with the window, while the choices in the globals outlast it.
HWND g_window = nullptr;
std::unique_ptr<CDataFinderSearch> g_search;

// The choices read from the dialog.
u32 g_width = kDataFinder_UInt8;
u32 g_operand1 = kDataFinderOperand_Literal;
u32 g_operand2 = kDataFinderOperand_Memory;
u32 g_operator = kDataFinderOp_Equal;
bool g_littleEndian = false;
bool g_align = false;

const u8* MachineImage() {
    // Null while there is no runner or no machine; callers then leave the search alone.
    IDbgRunner* runner = Dbg_Runner();
    CJaguarSystem* sys = runner ? runner->Machine() : nullptr;
    return sys ? sys->image : nullptr;
}

u32 CheckedIndex(HWND dialog, int first, u32 count) {
    // The answer is the offset from first, so button ids must be consecutive and in enum order:
    // 1006 checked with first 1004 gives 2, kDataFinderOperand_Add.
    for (u32 i = 0; i < count; i++)
        if (IsDlgButtonChecked(dialog, first + static_cast<int>(i)) == BST_CHECKED) return i;
    return 0;
}

void EnsureSearch() {
    if (!g_search) g_search = std::make_unique<CDataFinderSearch>();
}

void ReadControls(HWND dialog) {
    g_width = CheckedIndex(dialog, IDC_DF_UINT8, 3);
    g_operand1 = CheckedIndex(dialog, IDC_DF_OLD_FIRST, kDataFinderOperand_Count);
    g_operand2 = CheckedIndex(dialog, IDC_DF_NEW_FIRST, kDataFinderOperand_Count);
    g_operator = CheckedIndex(dialog, IDC_DF_OP_FIRST, kDataFinderOp_Count);
    g_littleEndian = IsDlgButtonChecked(dialog, IDC_DF_LITTLE_ENDIAN) == BST_CHECKED;
    g_align = IsDlgButtonChecked(dialog, IDC_DF_ALIGN) == BST_CHECKED;
}

void Run(HWND dialog, bool create) {
    EnsureSearch();
    ReadControls(dialog);
    const u8* image = MachineImage();
    if (!image) return;
    wchar_t wide[64] = {};
    GetDlgItemTextW(dialog, IDC_DF_LITERAL, wide, 64);
    char text[64] = {};
    // Non-ASCII characters become '?', which ends number parsing; stopping at 63 keeps the final
    // zero.
    for (int i = 0; i < 63 && wide[i]; i++) text[i] = wide[i] < 128 ? static_cast<char>(wide[i]) : '?';
    if (create) {
        std::vector<SDataFinderRange> ranges;
        DataFinder_AddRanges(&ranges);
        const u32 flags = (g_littleEndian ? u32{kDataFinderFlag_LittleEndian} : 0u) | (g_align ? u32{kDataFinderFlag_Align} : 0u);
        g_search->Create(g_width, DataFinder_ParseLiteral(text, g_width), image, ranges, g_operand1, g_operand2,
                         g_operator, flags);
    } else {
        // The byte order and alignment boxes have no effect here: the search keeps its creation
        // flags, and the literal is cut to its width.
        g_search->Refine(image, DataFinder_ParseLiteral(text, g_search->width), g_operand1, g_operand2, g_operator);
    }
}

void FillResults(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_DF_RESULTS);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (!g_search) return;
    // Limits the list box alone; the search keeps the further hits for refining.
    const size_t n = g_search->hits.size() < kDataFinderMaxListed ? g_search->hits.size() : kDataFinderMaxListed;
    for (size_t i = 0; i < n; i++) {
        const std::string line = DataFinder_FormatHit(g_search->hits[i], g_search->width);
        const std::wstring wide(line.begin(), line.end());
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
}

void CopyResults(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_DF_RESULTS);
    // Works from the list box, so hits beyond the listing limit are not copied.
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::wstring all;
    for (LRESULT i = 0; i < count; i++) {
        const LRESULT len = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (len <= 0 || len > 4095) continue;
        // One extra place for the terminator LB_GETTEXT writes; the resize below drops it again.
        std::wstring line(static_cast<size_t>(len) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<size_t>(len));
        all += line + L"\n";
    }
    Util_CopyToClipboard(all.c_str());
}

}  // namespace

INT_PTR CALLBACK Dbg_DataFinderDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CheckRadioButton(dialog, IDC_DF_UINT8, IDC_DF_UINT32, IDC_DF_UINT8);
            CheckRadioButton(dialog, IDC_DF_OLD_FIRST, IDC_DF_OLD_FIRST + 6, IDC_DF_OLD_FIRST);
            // New starts as Memory and old as Literal, so an unchanged dialog looks for values
            // equal to 0.
            CheckRadioButton(dialog, IDC_DF_NEW_FIRST, IDC_DF_NEW_FIRST + 6, IDC_DF_NEW_FIRST + 1);
            CheckRadioButton(dialog, IDC_DF_OP_FIRST, IDC_DF_OP_FIRST + 5, IDC_DF_OP_FIRST);
            SetDlgItemTextW(dialog, IDC_DF_LITERAL, L"0");
            return TRUE;
        case WM_CLOSE:
            // Sent on as IDCANCEL so that closing and cancelling share one teardown.
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK:
                case IDCANCEL:
                    if (dialog == g_window) {
                        // Forgotten before the window is destroyed, so Dbg_OpenDataFinder finds no
                        // stale handle.
                        g_window = nullptr;
                        g_search.reset();
                    }
                    DestroyWindow(dialog);
                    return TRUE;
                case IDC_DF_CREATE:
                    // Without a machine the list stays as it is.
                    if (!MachineImage()) return TRUE;
                    Run(dialog, true);
                    FillResults(dialog);
                    return TRUE;
                case IDC_DF_REFINE: {
                    if (!MachineImage()) return TRUE;
                    // Saved before ReadControls overwrites g_width; Run then reads the same
                    // controls again. With the type unchanged and nothing created yet, Refine
                    // finds no hits.
                    const u32 width = g_width;
                    EnsureSearch();
                    ReadControls(dialog);
                    // A changed data type starts a new search.
                    Run(dialog, width != g_width);
                    FillResults(dialog);
                    return TRUE;
                }
                case IDC_DF_COPY:
                    CopyResults(dialog);
                    return TRUE;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

HWND Dbg_OpenDataFinder(HINSTANCE instance, HWND parent) {
    // A second request brings the open window forward instead of making another.
    if (g_window) {
        SetForegroundWindow(g_window);
        return g_window;
    }
    g_window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_DATAFINDER), parent, Dbg_DataFinderDlgProc, 0);
    if (g_window) ShowWindow(g_window, SW_SHOW);
    return g_window;
}

HWND Dbg_DataFinderWindow() { return g_window; }

void Dbg_CloseDataFinder() {
    // DestroyWindow sends no IDCANCEL, so the globals are cleared here as well.
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    g_search.reset();
}
