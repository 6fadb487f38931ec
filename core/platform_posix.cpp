// The platform layer for the native (POSIX) build that runs the tests.
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/platform.h"
#include "core/text.h"
#include "core/util.h"

namespace {

// Wide path -> UTF-8 with '/' separators. False when the path is not valid UTF-16.
bool ToNativePath(const wchar_t* path, std::string& out) {
    // A null path fails here, but an empty one converts to an empty string and succeeds, so
    // callers that need a real name test for that themselves.
    if (!path) return false;
    if (!Str_WStringToUtf8(out, std::wstring(path))) return false;
    for (char& c : out)
        if (c == '\\') c = '/';
    return true;
}

// Answers an empty string for a name that does not convert, which Plat_ListDirectory uses as its
// sign to skip the entry.
std::wstring FromNativeName(const char* name) {
    std::wstring w;
    Str_Utf8ToWString(w, std::string(name));
    return w;
}

}  // namespace

// --- Files ---

FILE* Plat_FileOpen(const wchar_t* path, const char* mode) {
    std::string native;
    if (!mode || !ToNativePath(path, native) || native.empty()) return nullptr;
    FILE* f = std::fopen(native.c_str(), mode);
    if (!f) return nullptr;
    // A directory opens for reading on POSIX; on Windows it does not, and callers expect files.
    struct stat st;
    // The test runs on the open stream, not on the path, so it judges the very file that was
    // opened even if the path is replaced meanwhile.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// With an element size of 1, fread counts bytes, so a short answer means the end of the file or an
// error. Null arguments also answer 0.
u64 Plat_FileRead(FILE* file, void* buffer, u64 bytes) {
    if (!file || !buffer) return 0;
    return std::fread(buffer, 1, static_cast<size_t>(bytes), file);
}

// Null data is accepted only together with a count of 0. An answer below bytes means the write
// failed part way.
u64 Plat_FileWrite(FILE* file, const void* data, u64 bytes) {
    if (!file || (!data && bytes)) return 0;
    return std::fwrite(data, 1, static_cast<size_t>(bytes), file);
}

// fseeko takes an off_t, where plain fseek would be limited to the range of long.
bool Plat_FileSeek(FILE* file, s64 offset, int origin) {
    return file && fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

s64 Plat_FileTell(FILE* file) { return file ? static_cast<s64>(ftello(file)) : -1; }

// Two buffers lie between the program and the disk. fflush hands the stdio buffer to the kernel
// and fsync then pushes the kernel's copy out; fsync alone would miss bytes still held by stdio.
bool Plat_FileFlushToDisk(FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0;
}

// The stream is gone after fclose even when this answers false, so the caller must not use or
// close it again.
bool Plat_FileClose(FILE* file) { return file && std::fclose(file) == 0; }

// rename swaps the target in one step but works only within one file system; a temporary file
// therefore has to sit on the same one as its target.
bool Plat_RenameReplace(const wchar_t* from, const wchar_t* to) {
    std::string a, b;
    if (!ToNativePath(from, a) || !ToNativePath(to, b)) return false;
    return std::rename(a.c_str(), b.c_str()) == 0;
}

bool Plat_DeleteFile(const wchar_t* path) {
    std::string p;
    if (!ToNativePath(path, p)) return false;
    return unlink(p.c_str()) == 0;
}

bool Plat_CreateDirectory(const wchar_t* path) {
    std::string p;
    if (!ToNativePath(path, p) || p.empty()) return false;
    // The umask trims the 0777 mode. Missing parent directories are not created, so such a path
    // fails.
    if (mkdir(p.c_str(), 0777) == 0) return true;
    struct stat st;
    // errno has to be tested before stat runs, because stat may overwrite it. A plain file of the
    // same name also gives EEXIST, and the directory test turns that into false.
    return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_IsDirectory(const wchar_t* path) {
    std::string p;
    if (!ToNativePath(path, p) || p.empty()) return false;
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

u32 Plat_GetLogicalDriveMask() { return 0; }

// Appends to out without clearing it, in the order the system returns the names; a caller that
// reuses a vector or wants sorted names must see to that itself.
bool Plat_ListDirectory(const wchar_t* dir, std::vector<SKorvPlatDirEntry>& out, const std::atomic<u8>* stop) {
    std::string p;
    if (!ToNativePath(dir, p) || p.empty()) return false;
    DIR* d = opendir(p.c_str());
    if (!d) return false;
    // The separator is needed for the stat path below, which is built by plain joining: "a/b"
    // becomes "a/b/" and then "a/b/name".
    if (p.back() != '/') p.push_back('/');
    while (dirent* e = readdir(d)) {
        if (stop && stop->load()) break;
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        SKorvPlatDirEntry entry;
        entry.name = FromNativeName(e->d_name);
        if (entry.name.empty()) continue;  // a name that is not UTF-8 cannot be named back
        struct stat st;
        // stat follows symbolic links, so a link to a directory counts as a directory. An entry
        // that stat cannot reach, such as a dangling link, stays in the list as a non-directory.
        entry.isDirectory = stat((p + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(std::move(entry));
    }
    closedir(d);
    return true;
}

u32 Plat_GetProgramPath(wchar_t* dst, u32 capacity) {
    if (!dst || capacity == 0) return 0;
    dst[0] = 0;
    // A character takes up to four bytes in UTF-8, hence four times the path limit.
    char buf[kKorvPathMax * 4];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return 0;
    // readlink does not terminate its result; the byte held back by "sizeof buf - 1" leaves room
    // for this zero.
    buf[n] = 0;
    std::wstring w;
    Str_Utf8ToWString(w, std::string(buf));
    // The terminator needs a place too: a capacity of 10 takes at most 9 characters. A longer path
    // is refused, not cut, and dst stays empty.
    if (w.empty() || w.size() >= capacity) return 0;
    for (size_t i = 0; i < w.size(); ++i) dst[i] = w[i] == L'/' ? L'\\' : w[i];
    dst[w.size()] = 0;
    return static_cast<u32>(w.size());
}

// --- Locks ---

static_assert(sizeof(std::recursive_mutex) <= sizeof(SKorvCriticalSection::opaque), "lock storage too small");
static_assert(alignof(std::recursive_mutex) <= 16, "lock storage under-aligned");

// The mutex object lives inside the opaque bytes, so this is valid only between
// Plat_InitCriticalSection and Plat_DestroyCriticalSection, and the struct must not be copied or
// moved in that time.
static std::recursive_mutex* AsMutex(SKorvCriticalSection* cs) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}

// Placement new builds the mutex in the caller's storage without allocating;
// Plat_DestroyCriticalSection runs the destructor by hand to match.
void Plat_InitCriticalSection(SKorvCriticalSection* cs) { new (cs->opaque) std::recursive_mutex(); }
// The owning thread may enter again without blocking, but needs one leave for each enter.
void Plat_EnterCriticalSection(SKorvCriticalSection* cs) { AsMutex(cs)->lock(); }
void Plat_LeaveCriticalSection(SKorvCriticalSection* cs) { AsMutex(cs)->unlock(); }
void Plat_DestroyCriticalSection(SKorvCriticalSection* cs) { AsMutex(cs)->~recursive_mutex(); }

// --- Threads and events ---

struct SKorvThreadImpl {
    pthread_t thread;
    FnKorvThreadProc proc;
    void* user;
};

// Adapts the program's thread signature to the pthread one. The u32 result of proc is dropped.
static void* ThreadEntry(void* arg) {
    SKorvThreadImpl* t = static_cast<SKorvThreadImpl*>(arg);
    t->proc(t->user);
    return nullptr;
}

HKorvThread Plat_StartThread(FnKorvThreadProc proc, void* user) {
    if (!proc) return nullptr;
    // The block carries proc and user to the new thread, so it must outlive ThreadEntry's reads;
    // after a successful start only Plat_JoinThread frees it.
    SKorvThreadImpl* t = new SKorvThreadImpl{pthread_t(), proc, user};
    if (pthread_create(&t->thread, nullptr, ThreadEntry, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

// Call it once per thread: the block is deleted, so the handle is dead afterwards. A null handle
// is ignored.
void Plat_JoinThread(HKorvThread thread) {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

void Plat_YieldThread() { sched_yield(); }
void Plat_SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// An event made of a flag and a condition variable. The flag holds the signal, so a set with no
// waiter present is kept for the next wait.
struct SKorvEventImpl {
    std::mutex mutex;
    std::condition_variable cond;
    bool manualReset;
    bool set;
};

HKorvEvent Plat_CreateEvent(bool manualReset, bool initiallySet) {
    SKorvEventImpl* ev = new SKorvEventImpl();
    ev->manualReset = manualReset;
    ev->set = initiallySet;
    return ev;
}

void Plat_DestroyEvent(HKorvEvent ev) { delete ev; }

// The flag changes under the mutex so that a waiter cannot test it, miss the change and then sleep
// through the notification. Setting an event that is already set adds nothing: two sets before a
// wait release one auto-reset waiter.
void Plat_SetEvent(HKorvEvent ev) {
    {
        std::lock_guard<std::mutex> g(ev->mutex);
        ev->set = true;
    }
    if (ev->manualReset)
        ev->cond.notify_all();
    else
        ev->cond.notify_one();
}

void Plat_ResetEvent(HKorvEvent ev) {
    std::lock_guard<std::mutex> g(ev->mutex);
    ev->set = false;
}

bool Plat_WaitEvent(HKorvEvent ev, u32 timeoutMs) {
    std::unique_lock<std::mutex> g(ev->mutex);
    // Tested before sleeping and after each wake-up, so a signal that is already set returns at
    // once, spurious wake-ups are ignored and a time-out of 0 simply polls.
    auto ready = [ev] { return ev->set; };
    if (timeoutMs == kKorvWaitInfinite)
        ev->cond.wait(g, ready);
    else if (!ev->cond.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // Still under the mutex, so no second waiter can see the same signal of an auto-reset event.
    if (!ev->manualReset) ev->set = false;
    return true;
}

// --- Clock ---

u64 Plat_GetTicks() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // One tick is one nanosecond, which is why Plat_GetTickFrequency answers 1,000,000,000 and
    // Plat_GetMicroseconds divides by 1000: 1,234,567 ticks are 1234 microseconds.
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

u64 Plat_GetTickFrequency() { return 1000000000ull; }

u64 Plat_GetMicroseconds() { return Plat_GetTicks() / 1000ull; }

// --- Data protection stand-in ---
//
// NOT a protection: the native build has no per-user secret store. The data is XORed with a
// keystream derived from the user id and a fixed key and framed with a marker and an FNV-1a
// check, so it never lies in the file as clear text and damage is detected. Only the Windows
// build protects data for real (CryptProtectData).

namespace {

constexpr u8 kProtectMarker[8] = {'K', 'O', 'R', 'V', 'P', 'X', '0', '1'};

// Depends only on the user id and a constant, so a blob written in one run can be read back by the
// same user in the next.
u64 ProtectKey() {
    u64 uid = static_cast<u64>(getuid());
    return Util_Fnv1a64(&uid, sizeof uid, 0x6B6F7276616E6521ull);
}

// XOR undoes itself, so the same call with the same key both hides and restores the data. The
// generator advances one step per byte and uses only the low byte of each result.
void ApplyKeystream(u8* data, u32 bytes, u64 key) {
    u64 state = key;
    for (u32 i = 0; i < bytes; ++i) {
        // splitmix64 step
        state += 0x9E3779B97F4A7C15ull;
        u64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        data[i] ^= static_cast<u8>(z);
    }
}

}  // namespace

// Blob layout: 8 marker bytes, 8 check bytes with the lowest first, then the transformed data.
// Three bytes of input give a blob of 19.
bool Plat_ProtectData(const u8* data, u32 bytes, std::vector<u8>& out) {
    out.clear();
    if (!data && bytes) return false;
    const u64 key = ProtectKey();
    const u64 check = Util_Fnv1a64(data, bytes, key);
    out.resize(sizeof kProtectMarker + 8 + bytes);
    std::memcpy(out.data(), kProtectMarker, sizeof kProtectMarker);
    for (u32 i = 0; i < 8; ++i) out[sizeof kProtectMarker + i] = static_cast<u8>(check >> (8 * i));
    if (bytes) std::memcpy(out.data() + 16, data, bytes);
    // Mixing the check into the key makes the keystream depend on the content too. The check
    // itself stays untransformed because Plat_UnprotectData needs it to rebuild this key.
    ApplyKeystream(out.data() + 16, bytes, key ^ check);
    return true;
}

bool Plat_UnprotectData(const u8* blob, u32 bytes, std::vector<u8>& out) {
    out.clear();
    // 16 bytes is the header alone, the valid blob of empty data.
    if (!blob || bytes < 16 || std::memcmp(blob, kProtectMarker, sizeof kProtectMarker) != 0) return false;
    u64 check = 0;
    for (u32 i = 0; i < 8; ++i) check |= static_cast<u64>(blob[8 + i]) << (8 * i);
    const u64 key = ProtectKey();
    out.assign(blob + 16, blob + bytes);
    ApplyKeystream(out.data(), bytes - 16, key ^ check);
    // The check covers the restored data, so it is compared after the keystream is applied. Damage
    // to the data or to the stored check shows up here, and out is emptied so that no garbled
    // bytes reach the caller.
    if (Util_Fnv1a64(out.data(), out.size(), key) != check) {
        out.clear();
        return false;
    }
    return true;
}

// --- Clipboard stand-in (in-process) and debugger output ---

namespace {
std::mutex g_clipboardMutex;
std::wstring g_clipboardText;
}  // namespace

bool Plat_SetClipboardText(const wchar_t* text) {
    if (!text) return false;
    std::lock_guard<std::mutex> g(g_clipboardMutex);
    g_clipboardText = text;
    return true;
}

// Succeeds even when no text was ever set; out is then empty.
bool Plat_GetClipboardText(std::wstring& out) {
    std::lock_guard<std::mutex> g(g_clipboardMutex);
    out = g_clipboardText;
    return true;
}

void Plat_DebugOutput(const char* text) {
    // The variable is read once, on the first call; changing it later in the run has no effect.
    static const bool enabled = [] {
        const char* v = std::getenv("KORV_DEBUG_OUTPUT");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    if (enabled && text) std::fputs(text, stderr);
}
