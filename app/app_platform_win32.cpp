// Win32 side of the shell's platform services.
#include <windows.h>
#include <shlobj.h>

#include "app/app_platform.h"

bool AppPlat_GetAppDataFolder(std::wstring* out) {
    wchar_t path[MAX_PATH] = {};
    // The shell answers S_FALSE for a valid folder that does not exist, so the test is against
    // S_OK itself; on failure out stays untouched.
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return false;
    out->assign(path);
    return true;
}

u32 AppPlat_GetTickCount() { return static_cast<u32>(GetTickCount()); }

void AppPlat_RaiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }
