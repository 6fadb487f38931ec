#pragma once
// Browsers: the lists a menu item opens. A browser is asked to populate itself, is polled
// until it is done, then hands out its entries. The file browser lists a directory of the
// file system (or of the mounted archives, or the drive letters) on a worker thread of its
// own so that whoever polls it keeps running.
#include <set>
#include <string>
#include <vector>

#include "core/app_thread.h"
#include "core/platform.h"
#include "core/types.h"

enum : s32 {
    kBrowseState_Idle = 0,       // nothing requested, or the request failed
    kBrowseState_Requested = 1,
    kBrowseState_Listing = 2,
    kBrowseState_Done = 3,
};

enum : s32 {
    kBrowserEntry_File = 0,
    kBrowserEntry_Directory = 1,  // also ".." and drive letters
    kBrowserEntry_Command = 2,    // a row that stands for an action or a note
};

class CKorvaneBrowserInterface {
public:
    struct SBrowserEntry {
        std::wstring name;    // full path for file-system rows, else the shown text
        s32 nameOffset = 0;   // where the shown part of name begins
        s32 kind = kBrowserEntry_File;
        s32 tag = -1;         // the browser's own value; -1 when none
        f32 rowY = 0.0f;      // where the list last drew the row
    };

    virtual ~CKorvaneBrowserInterface() = default;
    // Starts (or restarts) filling the entries.
    virtual void Populate(const wchar_t* path, const wchar_t* extensions) = 0;
    virtual s32 Poll() = 0;
    // Read only while Poll answers kBrowseState_Done.
    virtual std::vector<SBrowserEntry>& Entries() = 0;
};
using SBrowserEntry = CKorvaneBrowserInterface::SBrowserEntry;

struct SBrowseShared {
    SKorvCriticalSection lock;
    HKorvEvent wake = nullptr;
    HKorvEvent passEnded = nullptr;  // auto-reset; set by the worker when a listing pass has ended
    SAppThread worker;
    std::atomic<s32> state{kBrowseState_Idle};
    std::atomic<u8> cancel{0};
    std::wstring requestPath;
    std::set<std::wstring> extensions;
    std::vector<SBrowserEntry> fixedEntries;
};

class CKorvaneFileBrowser : public CKorvaneBrowserInterface {
public:
    explicit CKorvaneFileBrowser(const std::vector<SBrowserEntry>* fixedEntries = nullptr);
    ~CKorvaneFileBrowser() override;
    CKorvaneFileBrowser(const CKorvaneFileBrowser&) = delete;
    CKorvaneFileBrowser& operator=(const CKorvaneFileBrowser&) = delete;

    // path: a directory, or "" for the drive letters; null requests nothing. extensions: a
    // ';'-separated list such as ".j64;.cof" filtering files (never directories), or null.
    void Populate(const wchar_t* path, const wchar_t* extensions) override;
    s32 Poll() override { return m_shared.state.load(); }
    std::vector<SBrowserEntry>& Entries() override { return m_entries; }

private:
    static void WorkerProc(SAppThread* record, void* user);
    void ListOnce();

    SBrowseShared m_shared;
    std::vector<SBrowserEntry> m_entries;
};

// True when the name's extension (from its last '.' after the last separator, lowered A-Z)
// is in the set. A name without such a dot, or starting with its only dot, never matches.
bool FileBrowse_MatchesExtension(const std::wstring& name, const std::set<std::wstring>& extensions);
// Directories before files; "." and ".." entries first; then names compared with A-Z lowered.
bool FileBrowse_EntryLess(const SBrowserEntry& a, const SBrowserEntry& b);
