// The window functions scripts reach (find, parent, post, title) over the Windows user interface.
#include <windows.h>

#include "script/vm.h"

namespace {
// Passes window handles to scripts as plain 64-bit numbers, 0 meaning no window, and turns them
// back into handles for the Win32 calls.
HWND Window(u64 value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }
u64 Value(HWND window) { return static_cast<u64>(reinterpret_cast<uintptr_t>(window)); }
}  // namespace

u64 VmWindow_Find(const char* className, const char* title) { return Value(FindWindowA(className, title)); }

u64 VmWindow_Parent(u64 window) { return window ? Value(GetParent(Window(window))) : 0; }

u32 VmWindow_Post(u64 window, u32 message, u64 wParam, u64 lParam)
{
    // 1 means the message was queued, not that the window has handled it.
    return PostMessageW(Window(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) ? 1u : 0u;
}

u32 VmWindow_Text(u64 window, char* out, u32 capacity)
{
    if (!out || capacity == 0) return 0;
    out[0] = 0;
    if (!window) return 0;
    // Cuts the title to fit capacity with its terminator, which the returned length leaves out.
    const int n = GetWindowTextA(Window(window), out, static_cast<int>(capacity));
    return n > 0 ? static_cast<u32>(n) : 0u;
}
