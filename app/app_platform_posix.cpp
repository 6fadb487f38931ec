// Native side of the shell's platform services (the build the tests run on).
#include <cstdlib>
#include <ctime>

#include "app/app_platform.h"
#include "core/text.h"

bool AppPlat_GetAppDataFolder(std::wstring* out) {
    // The XDG data folder stands in for the Windows application-data folder.
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return false;
    }
    std::wstring wide;
    Str_Utf8ToWString(wide, base);
    if (wide.empty()) return false;
    *out = wide;
    return true;
}

u32 AppPlat_GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u);
}

void AppPlat_RaiseThreadPriority() {}
