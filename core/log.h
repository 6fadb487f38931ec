#pragma once
// The program's log: levels 0 information, 1 warning, 2 error.
#include "core/types.h"

enum : s32 {
    kLogLevel_Info = 0,
    kLogLevel_Warning = 1,
    kLogLevel_Error = 2,
};

void Log_Print(s32 level, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void Log_PrintW(s32 level, const wchar_t* fmt, ...);
bool Log_IsVerbose();
void Log_OpenFile();
