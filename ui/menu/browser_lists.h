#pragma once
#include "core/host_only.h"
// The lists a menu item opens besides a plain folder: recent files, plug-ins (probed), strings files,
// scripts, screen effects and lenses (each file content-tested), the netplay peers, and lists filled by an
// operation (display modes, resolutions, displays, capture devices, CD-ROM drives). The folder-based ones
// list a folder under the program directory through an inner file browser and build their rows once it is
// done.
#include <memory>
#include <string>
#include <vector>

#include "ui/menu/browser_ops.h"
#include "ui/menu/file_browser.h"

class CKorvaneUIManager;
class CKorvaneStrings;

// The rows of the recent files: the fixed rows, then every existing path from the newest.
class CKorvaneHistoryBrowser : public CKorvaneBrowserInterface {
public:
    explicit CKorvaneHistoryBrowser(const std::vector<SBrowserEntry>& fixed) : m_fixed(fixed) {}
    void Populate(const wchar_t* path, const wchar_t* extensions) override;
    s32 Poll() override { return kBrowseState_Done; }
    std::vector<SBrowserEntry>& Entries() override { return m_rows; }

private:
    std::vector<SBrowserEntry> m_fixed;
    std::vector<SBrowserEntry> m_rows;
};

// A folder under the program directory whose file rows pass a test once its listing is done.
class CKorvaneFolderListBrowser : public CKorvaneBrowserInterface {
public:
    CKorvaneFolderListBrowser(const wchar_t* folder, const wchar_t* extension, const std::vector<SBrowserEntry>* fixed)
        : m_folder(folder), m_extension(extension), m_fixed(fixed ? *fixed : std::vector<SBrowserEntry>())
    {
    }
    void Populate(const wchar_t* path, const wchar_t* extensions) override;
    s32 Poll() override;
    std::vector<SBrowserEntry>& Entries() override { return m_rows; }

    // The folder below the program directory that is listed.
    std::wstring FolderPath() const;

protected:
    // Builds the rows from the inner listing's entries (called once per listing).
    virtual void Build(const std::vector<SBrowserEntry>& inner) = 0;
    // The shown part of an inner row (its file name with the extension).
    static std::wstring Shown(const SBrowserEntry& e) { return e.name.substr(static_cast<size_t>(e.nameOffset)); }

    std::vector<SBrowserEntry> m_rows;

private:
    std::wstring m_folder, m_extension;
    std::vector<SBrowserEntry> m_fixed;
    std::unique_ptr<CKorvaneFileBrowser> m_inner;
    bool m_listed = false;
};

// Plug-in libraries of "Plugins" that load, answer the interface version and a kind in the mask. A library
// already loaded by the program is never initialised or shut down again: its kind is read from the loaded
// record.
class CKorvanePluginBrowser : public CKorvaneFolderListBrowser {
public:
    explicit CKorvanePluginBrowser(u32 kindMask) : CKorvaneFolderListBrowser(L"Plugins", L".dll", nullptr), kindMask(kindMask) {}
    u32 kindMask;

protected:
    void Build(const std::vector<SBrowserEntry>& inner) override;
};

// A folder list whose files are taken when their first bytes pass a content test.
class CKorvaneTestedFolderBrowser : public CKorvaneFolderListBrowser {
public:
    typedef bool (*ContentTestFn)(const u8* head, u64 read, u64 size);
    CKorvaneTestedFolderBrowser(const wchar_t* folder, const wchar_t* extension, const std::vector<SBrowserEntry>* fixed,
                                u32 headBytes, ContentTestFn test)
        : CKorvaneFolderListBrowser(folder, extension, fixed), m_headBytes(headBytes), m_test(test)
    {
    }

protected:
    void Build(const std::vector<SBrowserEntry>& inner) override;

private:
    u32 m_headBytes;
    ContentTestFn m_test;
};

// Strings files (UTF-16 little-endian with their byte-order mark).
class CKorvaneStringsBrowser : public CKorvaneTestedFolderBrowser {
public:
    CKorvaneStringsBrowser();
};

// Screen-effect files (their root key near the start).
class CKorvaneScreenFXBrowser : public CKorvaneTestedFolderBrowser {
public:
    explicit CKorvaneScreenFXBrowser(const std::vector<SBrowserEntry>& fixed);
};

// Lens files (their two leading words).
class CKorvaneVRLensBrowser : public CKorvaneTestedFolderBrowser {
public:
    explicit CKorvaneVRLensBrowser(const std::vector<SBrowserEntry>& fixed);
};

// Script modules, the enabled ones marked with "* ".
class CKorvaneScriptsBrowser : public CKorvaneFolderListBrowser {
public:
    explicit CKorvaneScriptsBrowser(CKorvaneUIManager* ui) : CKorvaneFolderListBrowser(L"Scripts", L".korvcvm", nullptr), ui(ui) {}
    CKorvaneUIManager* ui;

protected:
    void Build(const std::vector<SBrowserEntry>& inner) override;
};

// The peers of the hosted netplay session.
class CKorvaneNetClientBrowser : public CKorvaneBrowserInterface {
public:
    explicit CKorvaneNetClientBrowser(CKorvaneUIManager* ui) : ui(ui) {}
    void Populate(const wchar_t* path, const wchar_t* extensions) override;
    s32 Poll() override { return kBrowseState_Done; }
    std::vector<SBrowserEntry>& Entries() override { return m_rows; }
    CKorvaneUIManager* ui;

private:
    std::vector<SBrowserEntry> m_rows;
};

// Rows made by a fill operation.
class CKorvanePassthroughBrowser : public CKorvaneBrowserInterface {
public:
    CKorvanePassthroughBrowser(BrowseFillFn fill, CKorvaneUIManager* ui) : fill(fill), ui(ui) {}
    void Populate(const wchar_t* path, const wchar_t* extensions) override;
    s32 Poll() override { return kBrowseState_Done; }
    std::vector<SBrowserEntry>& Entries() override { return m_rows; }
    BrowseFillFn fill;
    CKorvaneUIManager* ui;

private:
    std::vector<SBrowserEntry> m_rows;
};

// The content tests of the folder lists, on a file's first bytes (what was read of it) and its size.
bool Browse_IsStringsFile(const u8* head, u64 read, u64 size);
bool Browse_IsScreenEffectFile(const u8* head, u64 read, u64 size);
bool Browse_IsLensFile(const u8* head, u64 read, u64 size);
// Probes one plug-in library: true with its kind when it is a plug-in of a kind in the mask that this
// program may list.
bool Browse_ProbePlugin(const wchar_t* path, u32 kindMask, bool devMode, u32* kindOut);
