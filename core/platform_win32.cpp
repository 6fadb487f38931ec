// The platform layer over Win32: the only core file that includes windows.h.
#include <windows.h>
#include <wincrypt.h>

#include <io.h>
#include <process.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/platform.h"

namespace {

// stdio modes are plain ASCII; the wide C runtime wants them wide.
bool WideMode(const char* mode, wchar_t* out, size_t cap) {
    // cap counts the terminator, so 16 places take a mode of up to 15 characters. A longer one is
    // refused, since a shortened mode could open the file in another way.
    size_t i = 0;
    for (; mode[i]; ++i) {
        if (i + 1 >= cap) return false;
        // Going through unsigned char keeps a byte above 127 from being sign-extended into a
        // different wide character.
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
    }
    out[i] = 0;
    return true;
}

}  // namespace

// --- Files ---

FILE* Plat_FileOpen(const wchar_t* path, const char* mode) {
    wchar_t wmode[16];
    if (!path || !path[0] || !mode || !WideMode(mode, wmode, 16)) return nullptr;
    return _wfopen(path, wmode);
}

// Counts bytes, as the element size is 1; a short answer means the end of the file or an error.
u64 Plat_FileRead(FILE* file, void* buffer, u64 bytes) {
    if (!file || !buffer) return 0;
    return std::fread(buffer, 1, static_cast<size_t>(bytes), file);
}

// Null data passes only with a count of 0. Fewer bytes than asked means the write failed part way.
u64 Plat_FileWrite(FILE* file, const void* data, u64 bytes) {
    if (!file || (!data && bytes)) return 0;
    return std::fwrite(data, 1, static_cast<size_t>(bytes), file);
}

bool Plat_FileSeek(FILE* file, s64 offset, int origin) { return file && _fseeki64(file, offset, origin) == 0; }

s64 Plat_FileTell(FILE* file) { return file ? static_cast<s64>(_ftelli64(file)) : -1; }

bool Plat_FileFlushToDisk(FILE* file) {
    // The stdio buffer must reach the system first, because _commit knows only the file descriptor
    // and would miss what stdio still holds.
    if (!file || std::fflush(file) != 0) return false;
    return _commit(_fileno(file)) == 0;
}

// fclose ends the stream whatever it answers, so the pointer must not be used again after false.
bool Plat_FileClose(FILE* file) { return file && std::fclose(file) == 0; }

bool Plat_RenameReplace(const wchar_t* from, const wchar_t* to) {
    if (!from || !to) return false;
    // Write-through makes the call wait until the move is on the disk. Copying is not allowed by
    // these flags, so a move to another volume fails; keep a temporary file on the volume of its
    // target.
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Plat_DeleteFile(const wchar_t* path) { return path && DeleteFileW(path) != 0; }

bool Plat_CreateDirectory(const wchar_t* path) {
    if (!path || !path[0]) return false;
    if (CreateDirectoryW(path, nullptr)) return true;
    // The error code is read before anything else can change it. A plain file of the same name
    // also reports "already exists", so the directory test decides. Missing parents are not
    // created.
    return GetLastError() == ERROR_ALREADY_EXISTS && Plat_IsDirectory(path);
}

namespace {

// Paths past MAX_PATH reach the file system only in the "\\?\" form, which takes '\' alone and no
// relative parts; shorter paths keep their ordinary form.
std::wstring LongPathForm(const wchar_t* path) {
    std::wstring p(path);
    // MAX_PATH is 260, so the long form starts at 248 characters; the margin also leaves room for
    // the "\*" that Plat_ListDirectory appends. A path that already has the prefix is left alone.
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    // Must come before the tests below, which look only for '\'. "C:/a" turns into "C:\a" and is
    // then recognised as a drive path.
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    if (p.size() >= 3 && p[1] == L':' && p[2] == L'\\') return L"\\\\?\\" + p;
    // A network path swaps its two leading separators for the UNC prefix: "\\server\share" becomes
    // "\\?\UNC\server\share".
    if (p.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + p.substr(2);
    // Any other form, such as a relative path, cannot take the prefix and goes back with only its
    // separators changed.
    return p;
}

}  // namespace

bool Plat_IsDirectory(const wchar_t* path) {
    if (!path || !path[0]) return false;
    const DWORD attr = GetFileAttributesW(LongPathForm(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

u32 Plat_GetLogicalDriveMask() { return GetLogicalDrives(); }

// Appends to out without clearing it, in the order the file system reports the names, just as the
// POSIX side does.
bool Plat_ListDirectory(const wchar_t* dir, std::vector<SKorvPlatDirEntry>& out, const std::atomic<u8>* stop) {
    if (!dir || !dir[0]) return false;
    std::wstring pattern = LongPathForm(dir);
    // The search needs a pattern, not a directory name: "C:\a" becomes "C:\a\*", while "C:\" gets
    // only the star.
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    // "File not found" means the directory exists but has no match, as in an empty drive root,
    // which has no "." entry; that is a successful, empty listing. A missing directory reports a
    // different error and answers false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // FindFirstFileW has already filled fd with the first entry, so the body runs before the next
    // one is fetched.
    do {
        if (stop && stop->load()) break;
        if (!std::wcscmp(fd.cFileName, L".") || !std::wcscmp(fd.cFileName, L"..")) continue;
        SKorvPlatDirEntry e;
        e.name = fd.cFileName;
        // The attributes come with the search result, so no further query per entry is needed.
        e.isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.push_back(std::move(e));
    } while (FindNextFileW(h, &fd));
    // A stop request leaves the loop by break and so still reaches this close.
    FindClose(h);
    return true;
}

u32 Plat_GetProgramPath(wchar_t* dst, u32 capacity) {
    if (!dst || capacity == 0) return 0;
    const DWORD n = GetModuleFileNameW(nullptr, dst, capacity);
    // The answer excludes the terminator when the path fits, but equals capacity when it was cut.
    // Both failures leave dst as an empty string.
    if (n == 0 || n >= capacity) {  // failure, or a path cut to fit
        dst[0] = 0;
        return 0;
    }
    return n;
}

// --- Locks ---

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(SKorvCriticalSection::opaque), "lock storage too small");

// The section lives inside the opaque bytes and must not be copied or moved between its
// initialisation and its deletion.
static CRITICAL_SECTION* AsCs(SKorvCriticalSection* cs) { return reinterpret_cast<CRITICAL_SECTION*>(cs->opaque); }

void Plat_InitCriticalSection(SKorvCriticalSection* cs) { InitializeCriticalSection(AsCs(cs)); }
// The owning thread may enter again, and must then leave as many times as it entered.
void Plat_EnterCriticalSection(SKorvCriticalSection* cs) { EnterCriticalSection(AsCs(cs)); }
void Plat_LeaveCriticalSection(SKorvCriticalSection* cs) { LeaveCriticalSection(AsCs(cs)); }
void Plat_DestroyCriticalSection(SKorvCriticalSection* cs) { DeleteCriticalSection(AsCs(cs)); }

// --- Threads and events ---

struct SKorvThreadImpl {
    HANDLE handle;
    FnKorvThreadProc proc;
    void* user;
};

// Has the signature and calling convention that _beginthreadex asks for. The result becomes the
// thread's exit code, which Plat_JoinThread does not read.
static unsigned __stdcall ThreadEntry(void* arg) {
    SKorvThreadImpl* t = static_cast<SKorvThreadImpl*>(arg);
    return t->proc(t->user);
}

HKorvThread Plat_StartThread(FnKorvThreadProc proc, void* user) {
    if (!proc) return nullptr;
    SKorvThreadImpl* t = new SKorvThreadImpl{nullptr, proc, user};
    // _beginthreadex sets up the C runtime for the new thread.
    const uintptr_t h = _beginthreadex(nullptr, 0, ThreadEntry, t, 0, nullptr);
    // _beginthreadex reports failure as 0. No thread has started then, so the block is still ours
    // to delete.
    if (!h) {
        delete t;
        return nullptr;
    }
    // The new thread may already be running here. That does no harm, because ThreadEntry reads
    // only proc and user, which were filled in before the start.
    t->handle = reinterpret_cast<HANDLE>(h);
    return t;
}

void Plat_JoinThread(HKorvThread thread) {
    if (!thread) return;
    // The wait has to come first: the thread reads its block, which is deleted below. The handle
    // from _beginthreadex is not closed by the thread's end, so it is closed here.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void Plat_YieldThread() { Sleep(0); }
void Plat_SleepMs(u32 ms) { Sleep(ms); }

struct SKorvEventImpl {
    HANDLE handle;
};

// Creates an unnamed event with default security; null when the system refuses.
HKorvEvent Plat_CreateEvent(bool manualReset, bool initiallySet) {
    HANDLE h = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
    if (!h) return nullptr;
    return new SKorvEventImpl{h};
}

void Plat_DestroyEvent(HKorvEvent ev) {
    if (!ev) return;
    CloseHandle(ev->handle);
    delete ev;
}

void Plat_SetEvent(HKorvEvent ev) {
    if (ev) SetEvent(ev->handle);
}

void Plat_ResetEvent(HKorvEvent ev) {
    if (ev) ResetEvent(ev->handle);
}

bool Plat_WaitEvent(HKorvEvent ev, u32 timeoutMs) {
    if (!ev) return false;
    // Anything but a signal counts as false, a failed wait as well as a time-out. For an
    // auto-reset event the system clears the signal as part of the successful wait.
    return WaitForSingleObject(ev->handle, timeoutMs == kKorvWaitInfinite ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

// --- Clock ---

u64 Plat_GetTicks() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<u64>(c.QuadPart);
}

u64 Plat_GetTickFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<u64>(f.QuadPart);
}

u64 Plat_GetMicroseconds() {
    const u64 t = Plat_GetTicks();
    const u64 f = Plat_GetTickFrequency();
    // Whole seconds and the remainder are converted apart, because t * 1000000 would overflow 64
    // bits after about 21 days at 10 MHz. With f = 10,000,000 and t = 25,000,005 this gives
    // 2,000,000 + 500,000 = 2,500,000.
    return (t / f) * 1000000ull + (t % f) * 1000000ull / f;
}

// --- Per-user data protection ---

bool Plat_ProtectData(const u8* data, u32 bytes, std::vector<u8>& out) {
    out.clear();
    if (!data && bytes) return false;
    // DATA_BLOB has no const form; the input is only read, so the cast does not lead to a write.
    DATA_BLOB in{bytes, const_cast<BYTE*>(data)};
    DATA_BLOB blob{0, nullptr};
    // With the user interface forbidden, a call that would need a prompt fails instead of
    // blocking. The description string is stored with the blob, and Plat_UnprotectData does not
    // ask for it.
    if (!CryptProtectData(&in, L"Korvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &blob)) return false;
    out.assign(blob.pbData, blob.pbData + blob.cbData);
    // The system allocated this block, and LocalFree is the matching release.
    LocalFree(blob.pbData);
    return true;
}

bool Plat_UnprotectData(const u8* blob, u32 bytes, std::vector<u8>& out) {
    out.clear();
    if (!blob || bytes == 0) return false;
    DATA_BLOB in{bytes, const_cast<BYTE*>(blob)};
    DATA_BLOB plain{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return false;
    out.assign(plain.pbData, plain.pbData + plain.cbData);
    // Wipes the system's clear-text copy before its memory is given back; an ordinary memset just
    // before a free could be optimised away. The copy in out is the caller's to look after.
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return true;
}

// --- Clipboard and debugger output ---

namespace {

// The clipboard is one for the whole desktop: another program may hold it open for a moment.
bool OpenClipboardPatiently() {
    // Twenty tries with 10 ms between them, so the calling thread is held for roughly 200 ms
    // before this gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

bool Plat_SetClipboardText(const wchar_t* text) {
    if (!text) return false;
    // The terminator is counted in, since CF_UNICODETEXT data must end with a zero character.
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory. The copy is finished before the clipboard is opened,
    // which keeps the time it is held short.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return false;
    void* p = GlobalLock(mem);
    if (!p) {
        GlobalFree(mem);
        return false;
    }
    std::memcpy(p, text, bytes);
    GlobalUnlock(mem);
    if (!OpenClipboardPatiently()) {
        GlobalFree(mem);
        return false;
    }
    EmptyClipboard();
    const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    CloseClipboard();
    if (!ok) GlobalFree(mem);  // the clipboard owns the memory only after a successful set
    return ok;
}

bool Plat_GetClipboardText(std::wstring& out) {
    out.clear();
    if (!OpenClipboardPatiently()) return false;
    bool ok = false;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            // The block may be larger than the text, and its content comes from another program,
            // so the search for the terminator stops at the end of the block.
            const size_t maxChars = GlobalSize(h) / sizeof(wchar_t);
            out.assign(p, wcsnlen(p, maxChars));
            // The block belongs to the clipboard: it is unlocked, not freed, and the text has to
            // be copied out before CloseClipboard.
            GlobalUnlock(h);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}

void Plat_DebugOutput(const char* text) {
    if (text) OutputDebugStringA(text);
}
