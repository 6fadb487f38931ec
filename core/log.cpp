// The program's log: debugger output, an optional sink and the log file.
#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include "core/file.h"
#include "core/platform.h"
#include "core/text.h"

namespace {

constexpr size_t kLineBytes = 4096;
constexpr size_t kWideLineChars = 4096;
constexpr size_t kWideUtf8Bytes = 8192;

// The print path reads the state from any thread without a lock, so the fields it reads
// are atomic; the file name is read and written under the open lock.
std::atomic<bool> g_verbose{false};
std::atomic<bool> g_fileLogging{false};
std::atomic<FILE*> g_file{nullptr};
std::atomic<FnLogSink> g_sink{nullptr};
std::wstring g_fileName;
// Makes the first open safe when two threads print their first line at the same moment.
std::mutex g_openMutex;

const char* PrefixOf(s32 level) {
    switch (level) {
    case kLog_Warning:
        return "Warning: ";
    case kLog_Error:
        return "Error: ";
    default:
        return "";
    }
}

void WriteLine(s32 level, const char* text) {
    Plat_DebugOutput(text);
    const char* prefix = PrefixOf(level);
    if (FnLogSink sink = g_sink.load(std::memory_order_acquire)) sink(level, prefix, text);
    if (FILE* f = g_file.load(std::memory_order_acquire)) {
        // One formatted write per line: the stream's own lock keeps it whole.
        std::fprintf(f, "%s%s", prefix, text);
        std::fflush(f);
    }
}

bool HasOutput() {
    return g_file.load(std::memory_order_acquire) != nullptr || g_sink.load(std::memory_order_acquire) != nullptr;
}

}  // namespace

void Log_OpenFile() {
    if (!g_verbose.load(std::memory_order_relaxed) || !g_fileLogging.load(std::memory_order_relaxed) ||
        g_file.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(g_openMutex);
    if (g_file.load(std::memory_order_acquire) || g_fileName.empty()) return;
    wchar_t path[kKorvPathMax];
    path[0] = 0;
    const wchar_t* dir = File_GetExeDir();
    std::wcsncpy(path, dir, kKorvPathMax - 1);
    path[kKorvPathMax - 1] = 0;
    if (!File_AppendPath(path, g_fileName.c_str())) return;
    File_ToBackslashes(path);
    // Text mode with truncation: each run starts a new log. A failure is retried on the next print.
    if (FILE* f = Plat_FileOpen(path, "w")) g_file.store(f, std::memory_order_release);
}

void Log_Print(s32 level, const char* fmt, ...) {
    Log_OpenFile();
    if (!HasOutput() || !fmt) return;
    char line[kLineBytes];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0) line[0] = 0;
    WriteLine(level, line);
}

void Log_PrintW(s32 level, const wchar_t* fmt, ...) {
    Log_OpenFile();
    if (!HasOutput() || !fmt) return;
    wchar_t wide[kWideLineChars];
    va_list args;
    va_start(args, fmt);
    const int n = std::vswprintf(wide, kWideLineChars, fmt, args);
    va_end(args);
    // vswprintf answers -1 when the text was cut; the buffer then holds the first part,
    // terminated (a zero-filled tail is kept for the C libraries that leave it unterminated).
    if (n < 0) wide[kWideLineChars - 1] = 0;
    // A broken surrogate is written as U+FFFD so that the rest of the line is kept.
    char utf8[kWideUtf8Bytes];
    Str_Utf16ToUtf8Lossy(utf8, sizeof utf8, wide);
    Log_Print(level, "%s", utf8);
}

bool Log_IsVerbose() { return g_verbose.load(std::memory_order_relaxed); }

void Log_SetFileName(const wchar_t* name) {
    std::lock_guard<std::mutex> guard(g_openMutex);
    g_fileName = name ? name : L"";
}
void Log_SetFileLogging(bool on) { g_fileLogging.store(on, std::memory_order_relaxed); }
void Log_SetVerbose(bool on) { g_verbose.store(on, std::memory_order_relaxed); }
void Log_SetSink(FnLogSink sink) { g_sink.store(sink, std::memory_order_release); }

void Log_CloseFile() {
    std::lock_guard<std::mutex> guard(g_openMutex);
    if (FILE* f = g_file.exchange(nullptr, std::memory_order_acq_rel)) std::fclose(f);
}
