/*
 * Loads an audio plug-in DLL, hands it a table of host services and keeps the record it fills.
 * Load resolves the two exports and fills the services before it runs the plug-in's init; Unload
 * calls the record's Shutdown while the DLL is still mapped, then frees it. The log callbacks
 * append under a mutex to one list shared by all hosts, which TestHost_TakeLog returns and
 * empties.
 */
#include "plugin_host.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "audio/host_entries.h"

namespace {

std::mutex g_logLock;
std::vector<SLoggedLine> g_log;

void CaptureLog(s32 level, const char* fmt, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.push_back({level, buffer});
    fprintf(stderr, "[plug-in %d] %s", level, buffer);
}

void CaptureLogW(s32 level, const wchar_t* fmt, ...) {
    wchar_t wide[4096];
    va_list args;
    va_start(args, fmt);
    // On truncation _vsnwprintf writes no terminator, so the last element is left out of the count
    // and zeroed by hand.
    _vsnwprintf(wide, 4095, fmt, args);
    wide[4095] = 0;
    va_end(args);
    // A UTF-16 unit needs at most 3 UTF-8 bytes (a surrogate pair: 4 for 2 units), so 4096 units
    // always fit.
    char utf8[4096 * 3];
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof(utf8), nullptr, nullptr);
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.push_back({level, utf8});
    fprintf(stderr, "[plug-in %d] %s", level, utf8);
}

bool Verbose() { return true; }

}  // namespace

std::vector<SLoggedLine> TestHost_TakeLog() {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::vector<SLoggedLine> out;
    out.swap(g_log);
    return out;
}

bool STestPluginHost::Load(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) slash[1] = 0;
    wcscat(path, L"Plugins\\");
    wcscat(path, name);
    wcscat(path, L".dll");
    HMODULE m = LoadLibraryW(path);
    if (!m) return false;
    // Stored before the exports are checked, so Unload can still free the library after Load
    // returns false.
    module = m;
    auto getVersion = (s32(*)())(void*)GetProcAddress(m, KORV_PLUGIN_EXPORT_VERSION);
    auto init = (bool (*)(SPluginInterface*, const SPluginHostServices*))(void*)GetProcAddress(m, KORV_PLUGIN_EXPORT_INIT);
    if (!getVersion || !init) return false;
    version = getVersion();
    services.Log_IsVerbose = Verbose;
    services.Log_Print = CaptureLog;
    services.Log_PrintW = CaptureLogW;
    HostAudio_FillServices(&services);
    memset(&record, 0xCD, sizeof(record));  // the plug-in must zero what it does not serve
    // A failed init still lets Load return true, so callers test initOk too.
    initOk = init(&record, &services);
    return true;
}

void STestPluginHost::Unload() {
    if (record.Shutdown) record.Shutdown();
    if (module) FreeLibrary((HMODULE)module);
    module = nullptr;
}

HWND STestPluginHost::TestWindow() {
    static HWND window = nullptr;
    // Created once and reused, as registering the same class name again would fail.
    if (!window) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvaneAudioTestHost";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"audio test host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    }
    return window;
}
