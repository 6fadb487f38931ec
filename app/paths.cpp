// User-data directory and path services.
#include "app/paths.h"

#include <cstring>
#include <cwchar>
#include <limits>
#include <new>

#include "app/app_options.h"
#include "app/app_platform.h"
#include "core/file.h"
#include "core/log.h"
#include "core/platform.h"

char g_buildVersionText[16] = {};

namespace {

// Kept as it was set, with or without a trailing separator; joins add one when needed. While it is
// empty, joined names come out relative.
std::wstring g_userDataDir;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool EndsInSeparator(const std::wstring& s) { return !s.empty() && IsSeparator(s.back()); }

}  // namespace

void App_SetUserDataDirectory(const std::wstring& dir) { g_userDataDir = dir; }
const std::wstring& App_GetUserDataDirectory() { return g_userDataDir; }

void App_SetUpUserData() {
    std::memset(g_buildVersionText, 0, sizeof(g_buildVersionText));
    // Copies the 8 characters without a terminator; the cleared bytes behind them end the string
    // and fill the rest of the 16-byte field.
    std::memcpy(g_buildVersionText, "1.19-DEV", 8);

    std::wstring dir;
    std::wstring appData;
    if (!g_appOptions.localData && AppPlat_GetAppDataFolder(&appData)) {
        dir = appData;
        if (!EndsInSeparator(dir)) dir += L'\\';
        dir += L"Korvane";
    } else {
        std::wstring local = File_GetExeDir();
        if (!EndsInSeparator(local)) local += L'\\';
        local += L"UserData";
        // Canonicalising never lengthens a path, so the source length plus one for the terminator
        // is enough. The string is then cut at the first zero, since the result may be shorter.
        std::wstring canonical(local.size() + 1, L'\0');
        Plugin_CanonicalizePath(canonical.data(), local.c_str());
        canonical.resize(std::wcslen(canonical.c_str()));
        dir = canonical;
    }
    // Set before the directory is known to exist: if creation fails below, only a warning is
    // logged and later joins still use this path.
    g_userDataDir = dir;
    if (File_IsDirectory(dir.c_str())) return;
    std::wstring parent;
    if (App_PathHasExistingParent(&parent, dir)) {
        if (!Plat_CreateDirectory(dir.c_str()))
            Log_PrintW(kLog_Warning, L"Failed to create user data directory: %ls\n", dir.c_str());
    } else {
        Log_PrintW(kLog_Warning, L"No base directory on path: %ls\n", dir.c_str());
    }
}

std::wstring* App_GetUserDataPath(std::wstring* out, const wchar_t* name) {
    std::wstring joined = g_userDataDir;
    if (!joined.empty() && !EndsInSeparator(joined)) joined += L'\\';
    if (name) joined += name;
    if (joined.size() > kAppPathMaxChars) {
        Log_PrintW(kLog_Error, L"Path in the user data directory is too long: %ls\n", name ? name : L"");
        out->clear();
        return out;
    }
    *out = std::move(joined);
    return out;
}

const wchar_t* App_GetDefaultBrowseFolder() { return nullptr; }

std::wstring* App_GetPathFileName(std::wstring* out, const wchar_t* path) {
    const size_t n = std::wcslen(path);
    size_t start = 0;
    // Scans back from the end, so the first separator met is the last one: "a\b/c.bin" stops with
    // start 4 and gives "c.bin". A path ending in a separator gives an empty name.
    for (size_t i = n; i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            start = i;
            break;
        }
    }
    out->assign(path + start, n - start);
    return out;
}

std::wstring* App_GetPathWithoutExtension(std::wstring* out, const wchar_t* path) {
    out->assign(path);
    for (size_t i = out->size(); i > 0; --i) {
        const wchar_t c = (*out)[i - 1];
        // "x.tar.gz" loses only ".gz", while "v1.2\rom" meets the separator first and stays whole.
        if (IsSeparator(c)) break;
        if (c == L'.') {
            out->resize(i - 1);
            break;
        }
    }
    return out;
}

// The result points into path and lives as long as it does. A mark at index 0 and no mark at all
// return the same pointer, so a caller must look at the character to tell them apart.
const wchar_t* Plugin_FindLastPathMark(const wchar_t* path) {
    for (size_t i = std::wcslen(path); i > 0; --i) {
        const wchar_t c = path[i - 1];
        if (c == L'.' || IsSeparator(c)) return path + i - 1;
    }
    return path;
}

// Builds the result in one pass: i reads, o writes, and o never passes i. For "C:\a\..\b", "C:\a\"
// is copied, the ".." cuts dst back to "C:", and the separator after it is then copied, giving
// "C:\b".
void Plugin_CanonicalizePath(wchar_t* dst, const wchar_t* src) {
    size_t o = 0, i = 0;
    if (src[0] == L'\\' && src[1] == L'\\') {
        dst[0] = dst[1] = L'\\';
        o = i = 2;
    }
    const bool relative = !IsSeparator(src[0]);
    auto endOfName = [&](size_t at) { return src[at] == 0 || IsSeparator(src[at]); };
    auto skipToSeparator = [&](size_t at) {
        while (src[at] != 0 && !IsSeparator(src[at])) ++at;
        return at;
    };
    while (src[i] != 0) {
        const wchar_t c = src[i];
        if (c == L'.' && endOfName(i + 1)) {
            i = skipToSeparator(i + 1);
            continue;
        }
        if (c == L'.' && src[i + 1] == L'.' && endOfName(i + 2)) {
            if (o > 0) {
                while (o > 0 && IsSeparator(dst[o - 1])) --o;
                while (o > 0 && !IsSeparator(dst[o - 1])) --o;
                // Drops the separator in front of the removed name too, because the one that
                // follows the ".." in src is copied next.
                if (o > 0) --o;
            }
            i = skipToSeparator(i + 2);
            // A relative path stays relative: nothing before the reference survived, so the separator
            // after it would start the result and make it look absolute.
            if (o == 0 && relative)
                while (IsSeparator(src[i])) ++i;
            continue;
        }
        if (IsSeparator(c)) {
            // Keeps the first separator of a run as written. This also absorbs the one left over
            // after a "." reference: "a/./b" gives "a/b".
            if (o == 0 || !IsSeparator(dst[o - 1])) dst[o++] = c;
            ++i;
            continue;
        }
        dst[o++] = c;
        ++i;
    }
    dst[o] = 0;
}

bool App_PathHasExistingParent(std::wstring* outParent, const std::wstring& path) {
    std::wstring p = path;
    while (EndsInSeparator(p)) p.pop_back();
    if (p.empty()) return false;
    while (!p.empty() && !IsSeparator(p.back())) p.pop_back();
    if (p.empty()) return false;
    while (EndsInSeparator(p)) p.pop_back();
    if (p.empty() || !File_IsDirectory(p.c_str())) return false;
    *outParent = p;
    return true;
}

namespace {

// The common body of both readers. *data changes only after a complete read, so on failure the
// caller still owns the old buffer, whatever *size then says.
bool ReadWhole(u8** data, u64* size, const wchar_t* path, u64 maxBytes, u64 padding) {
    CKorvaneFile file;
    file.Open(path, kFileMode_Read);
    if (!file.IsOpen()) {
        *size = 0;
        return false;
    }
    const u64 n = file.GetSize();
    if (maxBytes != 0 && n > maxBytes) {
        *size = n;
        return false;
    }
    // Sizes are 64-bit end to end; a file that cannot be held in memory is refused, never wrapped.
    if (n > std::numeric_limits<size_t>::max() - padding) {
        Log_PrintW(kLog_Error, L"File too large to read: %ls\n", path);
        *size = n;
        return false;
    }
    u8* buffer = new (std::nothrow) u8[static_cast<size_t>(n + padding)];
    if (!buffer) {
        Log_PrintW(kLog_Error, L"Out of memory reading %ls\n", path);
        *size = n;
        return false;
    }
    // An empty file counts as a success with size 0 and still gets a buffer.
    const u64 got = n ? file.Read(buffer, n) : 0;
    if (got != n) {
        Log_PrintW(kLog_Error, L"Failed to read %ls\n", path);
        delete[] buffer;
        *size = 0;
        return false;
    }
    if (padding) std::memset(buffer + n, 0, static_cast<size_t>(padding));
    delete[] *data;
    *data = buffer;
    *size = n;
    return true;
}

}  // namespace

bool App_ReadFileLimited(u8** data, u64* size, const wchar_t* path, u64 maxBytes) {
    return ReadWhole(data, size, path, maxBytes, 0);
}

bool App_ReadFile(u8** data, u64* size, const wchar_t* path) { return ReadWhole(data, size, path, 0, 2); }
