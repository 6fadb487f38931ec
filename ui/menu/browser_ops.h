#pragma once
#include "core/host_only.h"
// What each kind of menu list does: where it starts, which row stands for the current value, the text the
// closed item shows and what an accepted row does (open software, toggle a script, store a plug-in,
// language, screen effect, lens, cartridge, disc or BIOS, change the display, choose the capture device or
// CD-ROM drive, convert a disc, kick or ban a netplay peer). The program's side of each is reached through
// g_menuHost.
#include <set>
#include <string>

#include "ui/menu/file_browser.h"
#include "ui/ui_manager.h"

class CKorvaneStrings;

// The browser class a list opens.
enum class EBrowserKind : u8 {
    None,
    File,
    History,
    Scripts,
    Plugin,
    Strings,
    ScreenFX,
    VRLens,
    Passthrough,
    NetClient,
};

typedef std::wstring (*BrowseTextFn)(CKorvaneStrings* strings);
typedef bool (*BrowseAcceptFn)(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row);
// Fills the rows of a list that has no folder behind it (display modes, resolutions, devices, drives).
typedef void (*BrowseFillFn)(std::vector<SBrowserEntry>* rows, CKorvaneUIManager* ui, CKorvaneStrings* strings);

// One row of the table of list kinds ("BrowserType" of a menu item).
struct SBrowserType {
    const char* name;
    EBrowserKind kind;
    const wchar_t* extensions;  // null: none
    const wchar_t* fixedRowKey; // null: no fixed row
    bool ownsPage;
    bool titleInfo;
    u32 kindMask;               // plug-in lists
    BrowseFillFn fill;          // passthrough lists
    BrowseTextFn currentValue;
    BrowseTextFn startDir;
    BrowseTextFn valueText;
    BrowseAcceptFn accept;
};
// The row of that name; null for an unknown one.
const SBrowserType* Browse_FindType(const char* name);

// The script row last accepted in a script list (with its "* " when it had one).
extern std::wstring Browse_LastScriptName;

// "* " + name (name without a leading "* ") when the set holds the name, else the plain name.
std::wstring Browse_MarkEnabledScript(const std::set<std::wstring>& enabled, const std::wstring& name);
// Enables or disables the last accepted script, notifies which, and flags the list for a refresh.
void Browse_ToggleScript(CKorvaneUIManager* ui);
// The names in the ScriptsEnabled setting.
std::set<std::wstring> Browse_EnabledScriptSet();

// Start folders and current values that stand on their own.
std::wstring Browse_RomStartDir(CKorvaneStrings* strings);
std::wstring Browse_MediaStartDir(const char* key, bool withLoadedSoftware);
std::wstring Browse_CurrentStringSetting(const char* key);
std::wstring Browse_FormatMode(s32 width, s32 height, s32 bitDepth, s32 frequency);
// The localised text of a key; the key itself when the table lacks it.
std::wstring Browse_Text(CKorvaneStrings* strings, const wchar_t* key);
// A path in a notice: markup in it is defused.
std::wstring Browse_ShownPath(const std::wstring& path);

// The accept operations named by the table and used on their own (tests, the program's checks).
bool Browse_OpenSoftware(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row);
bool Browse_AcceptPlugin(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row);

// The network menu: store and value-text functions of the three text entries, their begin functions, and
// the peer lists' accept operations.
void Menu_SetNetName(const wchar_t* text, CKorvaneUIManager* ui, void* user);
void Menu_SetNetHost(const wchar_t* text, CKorvaneUIManager* ui, void* user);
void Menu_SetNetPassword(const wchar_t* text, CKorvaneUIManager* ui, void* user);
void Menu_GetNetName(wchar_t* out, CKorvaneStrings* strings);
void Menu_GetNetHost(wchar_t* out, CKorvaneStrings* strings);
void Menu_GetNetPassword(wchar_t* out, CKorvaneStrings* strings);
void Menu_BeginNetNameEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done);
void Menu_BeginNetHostEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done);
void Menu_BeginNetPassEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done);
bool Menu_KickClient(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row);
bool Menu_BanClient(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row);
