#pragma once
// The shell's own operating-system services beyond the core's platform layer.
// app_platform_win32.cpp implements them over Win32; app_platform_posix.cpp for the native build.
#include <string>

#include "core/types.h"

// The user's application-data folder (CSIDL_APPDATA on Windows); false when there is none.
bool AppPlat_GetAppDataFolder(std::wstring* out);
// Milliseconds since the system started (GetTickCount), wrapping at 2^32.
u32 AppPlat_GetTickCount();
// Raises the calling thread's priority one step above normal.
void AppPlat_RaiseThreadPriority();
