/*
 * Lists a folder, a mounted archive or the system's drives on a worker thread, and filters and
 * sorts the rows. Populate cancels a pass in progress, waits for it to end, then leaves the path
 * and extensions in m_shared under its lock and wakes the worker. ListOnce copies that request,
 * builds the rows privately and moves them into m_entries under the lock. The state runs from
 * Requested through Listing to Done, or to Idle after a failure or cancel. The worker must be
 * joined before the lock and events it uses are destroyed.
 */
#include "ui/menu/file_browser.h"

#include <algorithm>

#include "core/archive.h"
#include "core/file.h"

namespace {

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// "." or ".." alone or followed by a separator.
bool IsDotName(const std::wstring& name, size_t start = 0) {
    // Names that merely begin with a dot do not count: ".cfg" and "..." both fail the final test.
    size_t i = start;
    if (i >= name.size() || name[i] != L'.') return false;
    ++i;
    if (i < name.size() && name[i] == L'.') ++i;
    return i == name.size() || IsSeparator(name[i]);
}

SBrowserEntry MakeEntry(std::wstring name, s32 nameOffset, s32 kind) {
    SBrowserEntry e;
    e.name = std::move(name);
    e.nameOffset = nameOffset;
    e.kind = kind;
    return e;
}

}  // namespace

// Searches back to the last dot, so "GAME.J64" is looked up as ".j64". A separator ends the
// search, which keeps dots in folder names out of it, and a dot at position 0 does not start an
// extension.
bool FileBrowse_MatchesExtension(const std::wstring& name, const std::set<std::wstring>& extensions) {
    for (size_t i = name.size(); i-- > 0;) {
        const wchar_t c = name[i];
        if (IsSeparator(c) || i == 0) return false;
        if (c == L'.') {
            std::wstring ext = name.substr(i);
            for (wchar_t& ch : ext) ch = LowerAscii(ch);
            return extensions.count(ext) != 0;
        }
    }
    return false;
}

// Higher kinds come first, then dot names, then names without regard to ASCII case. When one name
// begins the other, the shorter one leads.
bool FileBrowse_EntryLess(const SBrowserEntry& a, const SBrowserEntry& b) {
    if (a.kind != b.kind) return a.kind > b.kind;
    const bool aDot = IsDotName(a.name), bDot = IsDotName(b.name);
    if (aDot != bDot) return aDot;
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t ca = LowerAscii(a.name[i]), cb = LowerAscii(b.name[i]);
        if (ca != cb) return ca < cb;
    }
    return a.name.size() < b.name.size();
}

CKorvaneFileBrowser::CKorvaneFileBrowser(const std::vector<SBrowserEntry>* fixedEntries) {
    Plat_InitCriticalSection(&m_shared.lock);
    m_shared.wake = Plat_CreateEvent(false, false);
    m_shared.passEnded = Plat_CreateEvent(false, false);
    if (fixedEntries) m_shared.fixedEntries = *fixedEntries;
    m_shared.worker.procedure = &CKorvaneFileBrowser::WorkerProc;
    m_shared.worker.user = this;
    // Started last, since the worker uses the lock, the events and the fixed entries at once.
    AppThread_Start(&m_shared.worker);
}

CKorvaneFileBrowser::~CKorvaneFileBrowser() {
    m_shared.cancel = 1;
    m_shared.worker.stop = 1;
    // Wakes the worker so that it sees the stop flag without sitting out its wait.
    Plat_SetEvent(m_shared.wake);
    AppThread_StopAndJoin(&m_shared.worker);
    Plat_DestroyEvent(m_shared.wake);
    Plat_DestroyEvent(m_shared.passEnded);
    Plat_DestroyCriticalSection(&m_shared.lock);
}

void CKorvaneFileBrowser::Populate(const wchar_t* path, const wchar_t* extensions) {
    {
        SKorvLockGuard guard(&m_shared.lock);
        const s32 state = m_shared.state.load();
        if (state == kBrowseState_Requested || state == kBrowseState_Listing) m_shared.cancel = 1;
    }
    // The worker clears the flag and signals when it ends its pass; without a worker nothing is listing.
    while (m_shared.cancel.load() && m_shared.worker.thread) Plat_WaitEvent(m_shared.passEnded, 50);
    m_shared.cancel = 0;
    m_entries.clear();

    SKorvLockGuard guard(&m_shared.lock);
    // An empty path is valid and asks for the drive list. A null path or one that is no folder
    // leaves the list empty and idle.
    if (!path || (path[0] != 0 && !File_IsDirectory(path))) {
        m_shared.state = kBrowseState_Idle;
        return;
    }
    m_shared.requestPath = path;
    m_shared.extensions.clear();
    if (extensions) {
        const std::wstring list(extensions);
        size_t start = 0;
        // Setting start to end + 1 steps past the final part and ends the loop. Empty parts are
        // dropped, so ".cue;;.cdi" gives two extensions.
        while (start <= list.size()) {
            size_t end = list.find(L';', start);
            if (end == std::wstring::npos) end = list.size();
            std::wstring part = list.substr(start, std::min<size_t>(end - start, 4095));
            if (!part.empty()) {
                for (wchar_t& c : part) c = LowerAscii(c);
                m_shared.extensions.insert(part);
            }
            start = end + 1;
        }
    }
    // ListOnce adds its own separator, so trailing ones are removed here. A path of separators
    // alone becomes empty and gives the drive list.
    std::wstring& req = m_shared.requestPath;
    while (!req.empty() && IsSeparator(req.back())) req.pop_back();
    m_shared.state = kBrowseState_Requested;
    Plat_SetEvent(m_shared.wake);
}

void CKorvaneFileBrowser::WorkerProc(SAppThread* record, void* user) {
    auto* self = static_cast<CKorvaneFileBrowser*>(user);
    SBrowseShared& sh = self->m_shared;
    while (!record->stop.load()) {
        {
            SKorvLockGuard guard(&sh.lock);
            if (sh.state.load() == kBrowseState_Requested) sh.state = kBrowseState_Listing;
        }
        if (sh.state.load() == kBrowseState_Listing) self->ListOnce();
        Plat_WaitEvent(sh.wake, 50);
    }
}

void CKorvaneFileBrowser::ListOnce() {
    SBrowseShared& sh = m_shared;
    std::wstring path;
    std::set<std::wstring> extensions;
    {
        // Copied so that the slow listing runs without holding the lock.
        SKorvLockGuard guard(&sh.lock);
        path = sh.requestPath;
        extensions = sh.extensions;
    }
    std::vector<SBrowserEntry> entries;
    bool ok = false;
    bool listed = false;

    // Mounted archives are asked first; if they have no children for this path, the disk is listed
    // instead.
    if (Arc_GetMountedCount() > 0) {
        std::vector<SKorvDirEntry> children;
        bool atRoot = false;
        Arc_ListDirectory(children, atRoot, path.c_str());
        if (!children.empty()) {
            if (!atRoot) entries.push_back(MakeEntry(L"..", 0, kBrowserEntry_Directory));
            for (const SKorvDirEntry& c : children) {
                if (!c.isDirectory && !extensions.empty() && !FileBrowse_MatchesExtension(c.path, extensions)) continue;
                entries.push_back(MakeEntry(c.path, static_cast<s32>(c.nameStart),
                                            c.isDirectory ? kBrowserEntry_Directory : kBrowserEntry_File));
            }
            ok = listed = true;
        }
    }
    if (!listed && path.empty()) {
        const u32 mask = Plat_GetLogicalDriveMask();
        for (u32 i = 0; i < 32; ++i) {
            // Bit 0 is A:, so a mask of 12 gives C: and D:.
            if (!(mask & (1u << i))) continue;
            const wchar_t drive[3] = {static_cast<wchar_t>(L'A' + i), L':', 0};
            entries.push_back(MakeEntry(drive, 0, kBrowserEntry_Directory));
        }
        ok = mask != 0;
    } else if (!listed) {
        // Added before reading, so a folder that cannot be read still offers the way up.
        entries.push_back(MakeEntry(L"..", 0, kBrowserEntry_Directory));
        std::vector<SKorvPlatDirEntry> found;
        if (Plat_ListDirectory(path.c_str(), found, &sh.cancel)) {
            ok = true;
            for (const SKorvPlatDirEntry& f : found) {
                if (sh.cancel.load()) break;
                if (IsDotName(f.name)) continue;
                if (!f.isDirectory && !extensions.empty() && !FileBrowse_MatchesExtension(f.name, extensions)) continue;
                // The offset marks where the bare name begins: for "C:\games" it is 9, just after
                // the separator.
                entries.push_back(MakeEntry(path + L"\\" + f.name, static_cast<s32>(path.size() + 1),
                                            f.isDirectory ? kBrowserEntry_Directory : kBrowserEntry_File));
            }
        }
    }
    if (!sh.cancel.load()) std::sort(entries.begin(), entries.end(), FileBrowse_EntryLess);
    // Inserted after sorting, so the fixed rows stay on top in their given order.
    entries.insert(entries.begin(), sh.fixedEntries.begin(), sh.fixedEntries.end());

    {
        SKorvLockGuard guard(&sh.lock);
        if (!sh.cancel.load()) m_entries = std::move(entries);
        sh.state = ok && !sh.cancel.load() ? kBrowseState_Done : kBrowseState_Idle;
        // Cleared under the lock and before the signal, because Populate waits for this flag to
        // drop. A cancelled pass leaves m_entries untouched.
        sh.cancel = 0;
    }
    Plat_SetEvent(sh.passEnded);
}
