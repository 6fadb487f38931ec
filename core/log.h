#pragma once
#include "core/host_only.h"
// The program's log: levels 0 information, 1 warning, 2 error.
// A line goes to the debugger output, to the sink (the console that "-conout" opens) and to
// the log file in the program directory. Nothing is formatted or written unless a file is
// open or a sink is installed. Lines are cut at 4,095 bytes; the log adds no line end.
#include "core/types.h"

enum : s32 {
    kLogLevel_Info = 0,
    kLogLevel_Warning = 1,
    kLogLevel_Error = 2,
};
enum : s32 {
    kLog_Info = kLogLevel_Info,
    kLog_Warning = kLogLevel_Warning,
    kLog_Error = kLogLevel_Error,
};

// Receives every line: the level, its prefix ("", "Warning: ", "Error: ") and the text.
typedef void (*FnLogSink)(s32 level, const char* prefix, const char* text);

void Log_Print(s32 level, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void Log_PrintW(s32 level, const wchar_t* fmt, ...);
bool Log_IsVerbose();
// Opens the log file on first need (verbose and file logging on, no file open yet).
void Log_OpenFile();

// --- Set by the shell at start-up and shutdown ---

// Name of the log file relative to the program directory ("debug_log.txt").
void Log_SetFileName(const wchar_t* name);
// "-logging" sets both; "-conout" sets verbose and installs the console sink.
void Log_SetFileLogging(bool on);
void Log_SetVerbose(bool on);
void Log_SetSink(FnLogSink sink);
// Closes the log file and clears its handle.
void Log_CloseFile();
