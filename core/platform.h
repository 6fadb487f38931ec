#pragma once
#include "core/host_only.h"
// The few operating-system services the core needs, behind one small interface.
// platform_win32.cpp implements it over Win32 (the only core file that sees windows.h);
// platform_posix.cpp implements it for the native build that the tests run on.
//
// Paths are wide strings with '\' as the separator inside the program. The POSIX side
// converts them to UTF-8 and turns '\' into '/' at the OS boundary; the Win32 side hands
// them to the wide API unchanged.
#include <cstdio>
#include <atomic>
#include <string>
#include <vector>

#include "core/types.h"

// ---------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------

// Longest path (in wide characters, terminator included) that the path helpers handle.
constexpr u32 kKorvPathMax = 4096;

// Opens a file with a stdio mode ("rb", "wb", "r+b", "w" ...). Null on failure.
FILE* Plat_FileOpen(const wchar_t* path, const char* mode);
u64 Plat_FileRead(FILE* file, void* buffer, u64 bytes);
u64 Plat_FileWrite(FILE* file, const void* data, u64 bytes);
// origin is SEEK_SET, SEEK_CUR or SEEK_END; 64-bit offsets on every platform.
bool Plat_FileSeek(FILE* file, s64 offset, int origin);
// Current position, or -1 on error.
s64 Plat_FileTell(FILE* file);
// Flushes stdio and asks the OS to put the data on the disk.
bool Plat_FileFlushToDisk(FILE* file);
// fclose; false when the close reported an error (buffered data may be lost).
bool Plat_FileClose(FILE* file);

// Replaces 'to' with 'from' in one step (the old 'to' stays intact until the rename).
bool Plat_RenameReplace(const wchar_t* from, const wchar_t* to);
bool Plat_DeleteFile(const wchar_t* path);
// Creates one directory; true when it exists afterwards.
bool Plat_CreateDirectory(const wchar_t* path);
bool Plat_IsDirectory(const wchar_t* path);

struct SKorvPlatDirEntry {
    std::wstring name;  // the entry's own name, without the directory
    bool isDirectory = false;
};
// Lists a directory without "." and "..". False when it cannot be read. With stop, the listing ends early
// (still true, with what was found) as soon as *stop is set; it is looked at between found names.
bool Plat_ListDirectory(const wchar_t* dir, std::vector<SKorvPlatDirEntry>& out,
                        const std::atomic<u8>* stop = nullptr);
// Bit i set: drive letter 'A' + i exists. 0 where the system has no drive letters.
u32 Plat_GetLogicalDriveMask();

// Full path of the running program file ('\' separators). Answers its length in
// characters, 0 on failure (dst is then empty). dst holds capacity characters.
u32 Plat_GetProgramPath(wchar_t* dst, u32 capacity);

// ---------------------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------------------

// A recursive lock (a CRITICAL_SECTION on Windows) held in opaque storage so that
// no OS header is needed to embed one.
struct SKorvCriticalSection {
    alignas(16) u8 opaque[64];
};

void Plat_InitCriticalSection(SKorvCriticalSection* cs);
void Plat_EnterCriticalSection(SKorvCriticalSection* cs);
void Plat_LeaveCriticalSection(SKorvCriticalSection* cs);
void Plat_DestroyCriticalSection(SKorvCriticalSection* cs);

struct SKorvLockGuard;
// Leaves the section a guard holds; called by the guard when it ends.
void Util_ReleaseLockGuard(SKorvLockGuard* guard);
// Deletes a critical section (clean-up of an owner whose construction failed).
void Util_DeleteCriticalSection(SKorvCriticalSection* cs);

// Every lock of the program is taken through this guard, so it is left on every path,
// including exception unwinding.
struct SKorvLockGuard {
    SKorvCriticalSection* cs;
    explicit SKorvLockGuard(SKorvCriticalSection* section) : cs(section) { Plat_EnterCriticalSection(cs); }
    ~SKorvLockGuard() { Util_ReleaseLockGuard(this); }
    SKorvLockGuard(const SKorvLockGuard&) = delete;
    SKorvLockGuard& operator=(const SKorvLockGuard&) = delete;
};

// ---------------------------------------------------------------------------------------
// Threads and events
// ---------------------------------------------------------------------------------------

struct SKorvThreadImpl;
typedef SKorvThreadImpl* HKorvThread;
typedef u32 (*FnKorvThreadProc)(void* user);

// Starts a thread at once; null on failure.
HKorvThread Plat_StartThread(FnKorvThreadProc proc, void* user);
// Waits for the thread without time-out and frees its handle.
void Plat_JoinThread(HKorvThread thread);
// Gives up the rest of the time slice (Sleep(0)).
void Plat_YieldThread();
void Plat_SleepMs(u32 ms);

struct SKorvEventImpl;
typedef SKorvEventImpl* HKorvEvent;
constexpr u32 kKorvWaitInfinite = 0xFFFFFFFFu;

// manualReset: stays signalled until reset; otherwise one waiter takes the signal.
HKorvEvent Plat_CreateEvent(bool manualReset, bool initiallySet);
void Plat_DestroyEvent(HKorvEvent ev);
void Plat_SetEvent(HKorvEvent ev);
void Plat_ResetEvent(HKorvEvent ev);
// True when the event was signalled, false on time-out.
bool Plat_WaitEvent(HKorvEvent ev, u32 timeoutMs);

// ---------------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------------

// Monotonic ticks (QueryPerformanceCounter) and their rate per second.
u64 Plat_GetTicks();
u64 Plat_GetTickFrequency();
// Monotonic microseconds since an arbitrary start.
u64 Plat_GetMicroseconds();

// ---------------------------------------------------------------------------------------
// Per-user data protection
// ---------------------------------------------------------------------------------------

// Windows: CryptProtectData / CryptUnprotectData bound to the current user.
// Native (test) build: a keyed, checksummed transform that keeps the data out of clear
// text but is NOT a real protection; it exists so the code paths can be exercised.
bool Plat_ProtectData(const u8* data, u32 bytes, std::vector<u8>& out);
// False when the blob is not one this user protected (or it was damaged).
bool Plat_UnprotectData(const u8* blob, u32 bytes, std::vector<u8>& out);

// ---------------------------------------------------------------------------------------
// Clipboard, debugger output
// ---------------------------------------------------------------------------------------

// Windows: the system clipboard as Unicode text. Native build: an in-process stand-in.
bool Plat_SetClipboardText(const wchar_t* text);
bool Plat_GetClipboardText(std::wstring& out);

// OutputDebugStringA on Windows. The native build writes to stderr only when the
// environment variable "KORV_DEBUG_OUTPUT" is set (to anything but "0").
void Plat_DebugOutput(const char* text);
