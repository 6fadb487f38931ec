// Korvane_Input_DirectInput under Wine + Xvfb through the program's own loader: the record it
// installs, then a window that the driver script (dinput_keys.py) types into with xdotool. The
// probe prints "READY <window title>" once it waits for keys, "PRESSED" when the A key (scancode
// 30) is reported pressed and captured, "RELEASED" when it is up again, and exits 0 when every
// check held.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_module.h"
#include "tests/app/plugin_host/plugin_test_support.h"

namespace {

// Loads the plug-in, checks its table of function pointers against the expected slots, then opens
// it on a real window and polls until the A key has gone down and up again. Failures are printed
// and counted in g_failures while the run carries on, so one run can report several; only a failed
// load or a failed InputOpen ends main early. The count at the end decides the exit code.
int g_failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL %s\n", what);
        std::fflush(stdout);
        ++g_failures;
    }
}

void Pump() {
    MSG msg;
    // PeekMessageW does not block, so the polling loop keeps reading the keyboard when no message
    // is waiting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool Captured(const SPluginInterface& r, s32 code) {
    SInputBinding active[32];
    // The last argument leaves Escape out of the capture.
    const u32 n = r.InputGetActiveBindings(active, 32, true);
    for (u32 i = 0; i < n; ++i)
        if (active[i].keyboard == 1 && active[i].code == code) return true;
    return false;
}

}  // namespace

int main() {
    plugtest::FreshConfig();
    g_pluginLoader = new CKorvanePluginLoader();
    SLoadedPlugin* plugin = g_pluginLoader->Load(L"Korvane_Input_DirectInput", kPluginKind_Input);
    if (plugin == nullptr) {
        std::printf("FAIL the loader refused Korvane_Input_DirectInput\n");
        return 1;
    }
    Check(g_pluginLoader->input.plugin == plugin, "installed as the input plug-in");
    const SPluginInterface& r = plugin->record;
    Check(r.GetKind() == kPluginKind_Input, "kind 4");
    Check(std::strcmp(r.GetDescription(), "Stock DirectInput input component.") == 0, "description");
    // The plug-in's own fill, on a record full of garbage: exactly the common and input slots, 544 null.
    auto init = reinterpret_cast<FnKorvanePluginInit>(PluginModule_Find(plugin->module, KORV_PLUGIN_EXPORT_INIT));
    Check(init != nullptr, "init export");
    SPluginInterface own;
    // The fill makes an unwritten slot visible: the plug-in has to store null itself, or 0xCD
    // bytes remain and the slot counts as filled.
    std::memset(&own, 0xCD, sizeof(own));
    Check(init && init(&own, &g_pluginLoader->services), "init answers true");
    const void* const* ownSlots = reinterpret_cast<const void* const*>(&own);
    const void* const* slots = reinterpret_cast<const void* const*>(&r);
    for (size_t offset = 0; offset < sizeof(SPluginInterface); offset += 8) {
        // Offsets 0 to 24 are 4 slots and 392 to 560 are 22, less the null one at 544: 25 filled
        // slots in all.
        const bool served = offset <= 24 || (offset >= 392 && offset <= 560 && offset != 544);
        if ((ownSlots[offset / 8] != nullptr) != served) {
            std::printf("FAIL slot %u %s\n", static_cast<unsigned>(offset), served ? "null" : "filled");
            ++g_failures;
        }
        // What the loader installed serves the same input slots (it adds only its own stand-ins elsewhere).
        if (offset >= 392 && offset <= 560 && (slots[offset / 8] != ownSlots[offset / 8])) {
            std::printf("FAIL installed slot %u differs\n", static_cast<unsigned>(offset));
            ++g_failures;
        }
    }

    const wchar_t* title = L"Korvane DirectInput probe";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvaneDInputProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    Check(window != nullptr, "window");
    Pump();
    // The window and instance go in before InputOpen, which uses the instance to create its
    // DirectInput object.
    r.SetWindow(window, 0, wc.hInstance);
    if (!r.InputOpen(false, true)) {
        std::printf("FAIL InputOpen\n");
        return 1;
    }
    Check(r.InputHasKeyboard(), "a keyboard is listed");
    Check(r.InputGetNativeKeyCode(14) == 30 && r.InputGetNativeKeyCode(23) == 39, "host key indices");
    SInputBinding a = {};
    Check(r.InputBindingFromVirtualKey(&a, 'A') && a.keyboard == 1 && a.code == 30, "virtual key A is scancode 30");
    wchar_t name[4096] = L"";
    Check(r.InputGetBindingName(name, &a) && name[0] != 0, "the key has a name");
    // One read before typing gives the "up" check a real keyboard state to look at.
    r.InputUpdateKeyboard();
    Check(!r.InputIsBindingPressed(&a), "A is up before typing");

    std::printf("READY Korvane DirectInput probe\n");
    // Output to a pipe is buffered, so without the flush a script waiting for READY would not see
    // it and would never type.
    std::fflush(stdout);
    bool pressed = false, released = false;
    const DWORD start = GetTickCount();
    // Waits at most 30 seconds. The unsigned subtraction stays correct even if the tick count
    // wraps to 0 meanwhile.
    while (!released && GetTickCount() - start < 30000) {
        Pump();
        r.InputUpdateKeyboard();
        const bool down = r.InputIsBindingPressed(&a);
        // The latch handles only the first poll that finds the key down, so PRESSED is printed
        // once however long it is held.
        if (!pressed && down) {
            pressed = true;
            Check(Captured(r, 30), "A is captured by InputGetActiveBindings");
            u8 vk[256];
            r.InputGetKeyboardState(vk);
            // Bit 7 of a key's byte means down.
            Check((vk['A'] & 0x80) != 0, "A is down in the keyboard state by virtual key");
            std::printf("PRESSED\n");
            std::fflush(stdout);
        } else if (pressed && !down) {
            released = true;
            Check(!Captured(r, 30), "A is no longer captured");
            std::printf("RELEASED\n");
            std::fflush(stdout);
        }
        Sleep(5);
    }
    // A timeout shows up here: the loop itself reports nothing when no key arrives.
    Check(pressed, "A was reported pressed");
    Check(released, "A was reported released");
    // r refers into the loaded plug-in's record, so input is closed before the window and the
    // loader go away.
    r.InputClose();
    DestroyWindow(window);
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    plugtest::ReleaseConfig();
    std::printf("%s\n", g_failures == 0 ? "OK" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
