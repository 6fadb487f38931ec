// The kinds of menu list and their operations: start folders, current values, value texts and what an
// accepted row does. The program's side (opening software, plug-in settings, displays, devices, netplay)
// is reached through g_menuHost.
#include "ui/menu/browser_ops.h"

#include <cstring>
#include <cwchar>

#include "app/config/config.h"
#include "core/file.h"
#include "app/config/settings.h"
#include "ui/menu/menu_host.h"
#include "ui/menu/menu_triggers.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

std::wstring Browse_LastScriptName;

namespace {

// Null until a configuration with a document is loaded. The setting helpers below take that case
// as "nothing stored" instead of failing.
CKorvaneConfigDoc* Doc() { return g_currentConfig ? g_currentConfig->document : nullptr; }

// Without a loaded configuration the write is dropped silently, and a later read gives the empty
// string.
void SetStringSetting(const char* key, const std::wstring& value)
{
    if (CKorvaneConfigDoc* doc = Doc()) Cfg_SetString(doc, key, value.c_str());
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The folder part of a path, up to and including its last separator.
std::wstring FolderOf(const std::wstring& path)
{
    // The decrement inside the condition lets the unsigned index reach 0 and then stop.
    // "C:\roms\a.j64" gives "C:\roms\", while a bare "a.j64" has no separator and gives the empty
    // string.
    for (size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i])) return path.substr(0, i + 1);
    return std::wstring();
}

// Joins the program's folder and a name with exactly one separator between them, then turns
// forward slashes into backslashes so the result uses one style throughout.
std::wstring ExeSubfolder(const wchar_t* name)
{
    std::wstring path = File_GetExeDir();
    if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
    path += name;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// The last resort of the start folder functions: the ROM folder beside the program when it exists,
// otherwise the program's own folder.
std::wstring ExeDirOrRomFolder()
{
    const std::wstring rom = ExeSubfolder(L"ROM");
    if (File_IsDirectory(rom.c_str())) return rom;
    return File_GetExeDir();
}

// Recognises the fixed row by its kind and its localised text together. The kind keeps a file that
// happens to bear the same name from counting as the clear row, and the key has to be the one
// given as fixedRowKey in kTypes.
bool IsClearRow(CKorvaneUIManager* ui, const SBrowserEntry* row, const wchar_t* key)
{
    return row->kind == kBrowserEntry_Command && row->name == Browse_Text(ui ? ui->strings : nullptr, key);
}

// The prompt receives the text as a bare pointer, so a string built by Browse_Text would not do
// here: that temporary would be gone once this function returns.
void MessagePrompt(CKorvaneUIManager* ui, const wchar_t* key)
{
    if (!ui) return;
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput,
                   const_cast<wchar_t*>(ui->strings ? ui->strings->GetString(key, true) : key), kPromptKind_Ok);
}

// ---- Current values, start folders and value texts ----

std::wstring EmptyText(CKorvaneStrings*) { return std::wstring(); }
std::wstring LoadedSoftwarePath(CKorvaneStrings*) { return g_menuHost->LoadedSoftwarePath(); }

// A table entry needs a plain function pointer with no room for a setting name, so the name is a
// template argument. That works only with arrays of static storage such as kVideoPlugin below; a
// string literal is not allowed as a template argument.
template <const char* Key>
std::wstring CurrentSetting(CKorvaneStrings*)
{
    return Browse_CurrentStringSetting(Key);
}

// The stored value is itself tried as a text key, so a choice with a localised name shows that
// name and any other value appears as it is stored.
template <const char* Key>
std::wstring SettingOrUnsetText(CKorvaneStrings* strings)
{
    const std::wstring value = Browse_CurrentStringSetting(Key);
    if (value.empty()) return Browse_Text(strings, L"STR_UNSET");
    return Browse_Text(strings, value.c_str());
}

// Shows only whether a path is stored, not the path itself; the media rows of kTypes use it.
template <const char* Key>
std::wstring SetUnsetText(CKorvaneStrings* strings)
{
    return Browse_Text(strings, Browse_CurrentStringSetting(Key).empty() ? L"STR_UNSET" : L"STR_SET");
}

template <const char* Key, bool WithLoaded>
std::wstring MediaStartDir(CKorvaneStrings*)
{
    return Browse_MediaStartDir(Key, WithLoaded);
}

// The index into kKeys is the stored DisplayMode value, so the order must agree with
// FillDisplayModes, whose tags are written back to that setting. A value outside 0 to 2 gives
// empty text.
std::wstring DisplayModeLabel(CKorvaneStrings* strings)
{
    static const wchar_t* const kKeys[] = {L"STR_DISPLAYMODE_BW", L"STR_DISPLAYMODE_WIN", L"STR_DISPLAYMODE_FS"};
    const s32 mode = g_settings.Video.DisplayMode;
    return mode >= 0 && mode < 3 ? Browse_Text(strings, kKeys[mode]) : std::wstring();
}

// Goes through the same formatter as FillResolutions, so the current mode and its row come out as
// identical text.
std::wstring CurrentResolution(CKorvaneStrings*)
{
    const SKorvVideoSettings& v = g_settings.Video;
    return Browse_FormatMode(v.DisplayWidth, v.DisplayHeight, v.DisplayBitDepth, v.DisplayFrequency);
}

// The length is bounded by the field size because a name that fills the field might have no
// terminator inside it.
std::wstring CurrentDisplay(CKorvaneStrings*)
{
    const wchar_t* d = g_settings.Video.Display;
    return std::wstring(d, wcsnlen(d, kCfgDisplayNameUnits));
}

// A negative index means there is no default device. It must be tested before the cast, which
// would turn -1 into a huge device number.
std::wstring DefaultCaptureDevice(CKorvaneStrings*)
{
    const s32 index = g_menuHost->DefaultCaptureDevice();
    return index < 0 ? std::wstring() : g_menuHost->CaptureDeviceName(static_cast<u32>(index));
}

// The first label in the host's list stands for the current value, whichever drive was chosen
// before; with no drives it is empty.
std::wstring FirstDriveLabel(CKorvaneStrings*)
{
    const std::vector<std::wstring> drives = g_menuHost->PhysicalDriveLabels();
    return drives.empty() ? std::wstring() : drives.front();
}

// ---- Accept operations ----

bool AcceptRecent(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row)
{
    // The clear row has to be handled first, since its name is a menu text and would otherwise be
    // passed on as a path to open.
    if (IsClearRow(ui, row, L"STR_CLEARHIS")) {
        g_settings.RecentFiles.clear();
        return true;
    }
    return Browse_OpenSoftware(ui, curDir, row);
}

// Input that holds none of the three actions is left unhandled and the prompt stays open. Any of
// them closes it, but only accept goes on to toggle the script, and it wins when back arrives in
// the same press.
bool ScriptConfirmInput(CKorvaneUIManager* ui, u32, u32 pressed, void*)
{
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    if (pressed & kMenuInput_Accept) {
        // The toggle comes before the reload, so that ScriptsEnabled already holds the new choice
        // when the software starts again.
        Browse_ToggleScript(ui);
        // The scripts change with the software started again.
        g_menuHost->ReloadSoftware();
    }
    return true;
}

// Writes at most kUiTextBufferChars units into out. The last unit is then set to zero, which ends
// the text even when swprintf could not fit it.
void ScriptConfirmText(wchar_t* out, CKorvaneUIManager* ui, void*)
{
    std::swprintf(out, kUiTextBufferChars, L"%ls", Browse_Text(ui->strings, L"STR_SCRIPT_LOAD_CONF").c_str());
    out[kUiTextBufferChars - 1] = 0;
}

// Returns false on each path, whether the script was toggled at once or a confirmation was opened.
// With software loaded and no ui there is nobody to ask, so the script stays as it was.
bool AcceptScript(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    if (row->kind == kBrowserEntry_Command) return false;
    // The name is kept in a global because the confirmation is answered later, through
    // ScriptConfirmInput, which is not given the row.
    Browse_LastScriptName = row->name;
    if (g_menuHost->SoftwareLoaded()) {
        if (ui) ui->OpenPrompt(ScriptConfirmText, ScriptConfirmInput, nullptr, kPromptKind_OkCancel);
    } else {
        Browse_ToggleScript(ui);
    }
    return false;
}

bool AcceptStrings(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    // Accepting the file already in use must not ask for a restart, so both the write and the
    // request depend on a real change.
    if (Browse_CurrentStringSetting("StringsPath") != row->name) {
        SetStringSetting("StringsPath", row->name);
        g_menuHost->RequestRestart(2);
    }
    return true;
}

// Shared by the screen effect and lens lists. Both store the name under their key; only the
// LoadsEffect variant also tells the host, so a lens choice is merely stored here.
template <bool LoadsEffect>
bool AcceptEffectChoice(CKorvaneUIManager* ui, const SBrowserEntry* row, const char* key)
{
    // The clear row becomes the empty string, which the value text functions show as unset.
    const std::wstring value = IsClearRow(ui, row, L"STR_CLEARSEL") ? std::wstring() : row->name;
    // Choosing the current entry again ends here, before the host would be told of an effect that
    // is already chosen.
    if (value == Browse_CurrentStringSetting(key)) return true;
    SetStringSetting(key, value);
    if (LoadsEffect) g_menuHost->ScreenEffectChosen(value.c_str());
    return true;
}

bool AcceptScreenFx(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    return AcceptEffectChoice<true>(ui, row, "ScreenEffect");
}

bool AcceptVrLens(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    return AcceptEffectChoice<false>(ui, row, "VRLens");
}

// One body serves the four media settings, and Key decides what follows the write. A cartridge
// only brings a notice when software is running, a disc is remounted at once, and the boot ROM and
// CD BIOS paths are just stored.
template <const char* Key>
bool AcceptMediaPath(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    std::wstring value;
    if (!IsClearRow(ui, row, L"STR_CLEARSEL")) {
        // A file that vanished since the list was made changes nothing.
        if (!File_Exists(row->name.c_str())) return true;
        value = row->name;
    }
    // The setting is written before RemountDisc below, which takes no path and so gives no other
    // way to pass the new one.
    SetStringSetting(Key, value);
    if (!std::strcmp(Key, "SetCart")) {
        if (ui && g_menuHost->SoftwareLoaded()) ui->Notify(L"%ls", Browse_Text(ui->strings, L"STR_CART_TAKE_EFFECT").c_str());
    } else if (!std::strcmp(Key, "SetDisc")) {
        g_menuHost->RemountDisc();
    }
    return true;
}

bool AcceptDisplayMode(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    // The tag is the mode number given by FillDisplayModes. Comparing first avoids applying the
    // display again when the current mode is accepted.
    if (row->tag != g_settings.Video.DisplayMode) {
        g_settings.Video.DisplayMode = row->tag;
        g_menuHost->ApplyDisplayMode();
    }
    return true;
}

// The tag is an index into the display's mode list, and the mode is read again from the host
// instead of being parsed from the row text.
bool AcceptResolution(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    const s32 display = g_menuHost->ConfiguredDisplay();
    s32 mode[4];
    // The order of the tests matters: both numbers are checked for being negative before the
    // casts. If the display is gone or the mode can no longer be read, the settings stay as they
    // are.
    if (display < 0 || row->tag < 0 || !g_menuHost->DisplayModeAt(static_cast<u32>(display), static_cast<u32>(row->tag), mode))
        return true;
    SKorvVideoSettings& v = g_settings.Video;
    if (mode[0] != v.DisplayWidth || mode[1] != v.DisplayHeight || mode[2] != v.DisplayBitDepth ||
        mode[3] != v.DisplayFrequency) {
        v.DisplayWidth = mode[0];
        v.DisplayHeight = mode[1];
        v.DisplayBitDepth = mode[2];
        v.DisplayFrequency = mode[3];
        // Applied once, after all four fields are set, so the host does not meet a mix of old and
        // new values.
        g_menuHost->ApplyDisplayMode();
    }
    return true;
}

// The display is identified by its name, not by the row's tag, because the name is what the
// setting stores.
bool AcceptDisplay(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    if (row->name != CurrentDisplay(nullptr)) {
        // The field holds 256 characters: a longer name is cut, never written past it.
        Cfg_CopyFixedText(g_settings.Video.Display, kCfgDisplayNameUnits, row->name.c_str());
        g_menuHost->ApplyDisplayMode();
    }
    return true;
}

bool AcceptCaptureDevice(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    // A negative tag stands for no device, so accepting such a row does nothing.
    if (row->tag < 0) return true;
    // The virtual disc is not tried without a CD BIOS setting. Only an empty setting is caught
    // here; whether the file exists is not checked.
    if (Browse_CurrentStringSetting("CDBIOS").empty()) {
        MessagePrompt(ui, L"STR_VDISC_NEEDBIOS");
        return true;
    }
    // The device must be selected first, since the fixed name given to OpenSoftware carries no
    // device number. The menu closes only when the open call returns 0.
    g_menuHost->SetSysAudioDevice(row->tag);
    if (g_menuHost->OpenSoftware(L"*VirtualDisc_SystemAudio") == 0) Menu_CloseMenu(ui, false);
    return true;
}

bool AcceptPhysicalDrive(CKorvaneUIManager* ui, const std::wstring*, const SBrowserEntry* row)
{
    if (row->tag < 0) return true;
    // The drive has to be set before opening, as the opened name does not say which one is meant.
    // The setter returns the earlier drive, which is kept for the failure path below.
    const s32 previous = g_menuHost->SetPhysicalDrive(row->tag);
    if (g_menuHost->OpenSoftware(L"*VirtualDisc_SystemPath") == 0) {
        Menu_CloseMenu(ui, false);
        return true;
    }
    // A drive that cannot be opened does not stay chosen: the disc in use keeps its drive.
    g_menuHost->SetPhysicalDrive(previous);
    MessagePrompt(ui, L"STR_PHYSDISC_FAIL");
    return true;
}

// Passes the drive number straight to the host and, unlike AcceptPhysicalDrive, does not call
// SetPhysicalDrive, so no choice is replaced here.
bool AcceptRipDrive(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    if (row->tag >= 0) g_menuHost->RipPhysicalDrive(row->tag);
    return true;
}

bool AcceptRipImage(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    g_menuHost->ConvertDiscImage(row->name.c_str());
    return true;
}

// ---- Fill operations of the passthrough lists ----

void FillDisplayModes(std::vector<SBrowserEntry>* rows, CKorvaneUIManager*, CKorvaneStrings* strings)
{
    // Same order as in DisplayModeLabel. The loop index becomes the tag, and AcceptDisplayMode
    // stores that tag as the setting.
    static const wchar_t* const kKeys[] = {L"STR_DISPLAYMODE_BW", L"STR_DISPLAYMODE_WIN", L"STR_DISPLAYMODE_FS"};
    for (s32 i = 0; i < 3; ++i) {
        SBrowserEntry e;
        e.name = Browse_Text(strings, kKeys[i]);
        e.tag = i;
        rows->push_back(std::move(e));
    }
}

void FillResolutions(std::vector<SBrowserEntry>* rows, CKorvaneUIManager*, CKorvaneStrings*)
{
    const s32 display = g_menuHost->ConfiguredDisplay();
    if (display < 0) return;
    const u32 count = g_menuHost->DisplayModeCount(static_cast<u32>(display));
    for (u32 i = 0; i < count; ++i) {
        s32 m[4];
        // A mode that cannot be read gets no row, but the count goes on, so the tag remains the
        // host's index and not the row position. If mode 1 is skipped, the second row carries tag
        // 2.
        if (!g_menuHost->DisplayModeAt(static_cast<u32>(display), i, m)) continue;
        SBrowserEntry e;
        e.name = Browse_FormatMode(m[0], m[1], m[2], m[3]);
        e.tag = static_cast<s32>(i);
        rows->push_back(std::move(e));
    }
}

void FillDisplays(std::vector<SBrowserEntry>* rows, CKorvaneUIManager*, CKorvaneStrings*)
{
    const u32 count = g_menuHost->DisplayCount();
    for (u32 i = 0; i < count; ++i) {
        SBrowserEntry e;
        e.name = g_menuHost->DisplayName(i);
        e.tag = static_cast<s32>(i);
        rows->push_back(std::move(e));
    }
}

// A placeholder that keeps the list from being empty. Its command kind sets it apart from the
// device rows, which keep the default kind.
void NoDevicesRow(std::vector<SBrowserEntry>* rows, CKorvaneStrings* strings)
{
    SBrowserEntry e;
    e.name = Browse_Text(strings, L"STR_SYSAUD_NODEVS");
    e.kind = kBrowserEntry_Command;
    rows->push_back(std::move(e));
}

void FillCaptureDevices(std::vector<SBrowserEntry>* rows, CKorvaneUIManager* ui, CKorvaneStrings* strings)
{
    const u32 count = g_menuHost->CaptureDeviceCount();
    for (u32 i = 0; i < count; ++i) {
        std::wstring name = g_menuHost->CaptureDeviceName(i);
        // Devices without a name are left out. The tag still holds the host's device number, which
        // AcceptCaptureDevice passes back.
        if (name.empty()) continue;
        SBrowserEntry e;
        e.name = std::move(name);
        e.tag = static_cast<s32>(i);
        rows->push_back(std::move(e));
    }
    // Tests the rows and not the count, so devices that all lack a name lead to the placeholder
    // and the error prompt as well.
    if (!rows->empty()) return;
    NoDevicesRow(rows, strings);
    MessagePrompt(ui, L"STR_SYSAUD_ERROR");
}

// The tag is the position in the host's label list. Both the list that opens a disc and the one
// that rips it use these rows; when there are none, a placeholder is added but no prompt is
// opened.
void FillDrives(std::vector<SBrowserEntry>* rows, CKorvaneUIManager*, CKorvaneStrings* strings)
{
    const std::vector<std::wstring> drives = g_menuHost->PhysicalDriveLabels();
    for (size_t i = 0; i < drives.size(); ++i) {
        SBrowserEntry e;
        e.name = drives[i];
        e.tag = static_cast<s32>(i);
        rows->push_back(std::move(e));
    }
    if (rows->empty()) NoDevicesRow(rows, strings);
}

// ---- The table ----

constexpr char kVideoPlugin[] = "VideoPlugin", kAudioPlugin[] = "AudioPlugin", kInputPlugin[] = "InputPlugin",
               kNetworkPlugin[] = "NetworkPlugin", kVRPlugin[] = "VRPlugin", kMachinePlugin[] = "MachinePlugin",
               kStringsPath[] = "StringsPath", kScreenEffect[] = "ScreenEffect", kVRLens[] = "VRLens",
               kSetCart[] = "SetCart", kSetDisc[] = "SetDisc", kBootROM[] = "BootROM", kCDBIOS[] = "CDBIOS";

// Semicolon-separated, each with its dot, as CKorvaneFileBrowser::Populate splits them. The
// software list is the cartridge list plus the disc image types.
constexpr const wchar_t* kSoftwareExtensions = L".j64;.cof;.rom;.jag;.abs;.zip;.cue;.cdi;.korvimg";
constexpr const wchar_t* kCartExtensions = L".j64;.cof;.rom;.jag;.abs;.zip";

using K = EBrowserKind;
// Entries are positional, so a field added to SBrowserType has to be added at the same place in
// each row. The fixedRowKey must be the key that the row's accept function tests: STR_CLEARHIS for
// AcceptRecent, STR_CLEARSEL for the others that have one. A plug-in row's kindMask is the bit
// that Browse_AcceptPlugin maps to the same setting, for example 32 and 0x20 for VRPlugin.
const SBrowserType kTypes[] = {
    {"LoadCartROM", K::File, kSoftwareExtensions, nullptr, false, true, 0, nullptr, LoadedSoftwarePath,
     Browse_RomStartDir, nullptr, Browse_OpenSoftware},
    {"RecentFiles", K::History, nullptr, L"STR_CLEARHIS", false, true, 0, nullptr, EmptyText, EmptyText, nullptr,
     AcceptRecent},
    {"Scripts", K::Scripts, nullptr, nullptr, true, false, 0, nullptr, EmptyText, EmptyText, nullptr, AcceptScript},
    {"VideoPlugin", K::Plugin, nullptr, nullptr, true, false, 1, nullptr, CurrentSetting<kVideoPlugin>, EmptyText,
     nullptr, Browse_AcceptPlugin},
    {"AudioPlugin", K::Plugin, nullptr, nullptr, true, false, 2, nullptr, CurrentSetting<kAudioPlugin>, EmptyText,
     nullptr, Browse_AcceptPlugin},
    {"InputPlugin", K::Plugin, nullptr, nullptr, true, false, 4, nullptr, CurrentSetting<kInputPlugin>, EmptyText,
     nullptr, Browse_AcceptPlugin},
    {"NetworkPlugin", K::Plugin, nullptr, nullptr, true, false, 8, nullptr, CurrentSetting<kNetworkPlugin>, EmptyText,
     nullptr, Browse_AcceptPlugin},
    {"VRPlugin", K::Plugin, nullptr, nullptr, true, false, 32, nullptr, CurrentSetting<kVRPlugin>, EmptyText, nullptr,
     Browse_AcceptPlugin},
    {"MachinePlugin", K::Plugin, nullptr, nullptr, true, false, 64, nullptr, CurrentSetting<kMachinePlugin>,
     EmptyText, nullptr, Browse_AcceptPlugin},
    {"Strings", K::Strings, nullptr, nullptr, true, false, 0, nullptr, CurrentSetting<kStringsPath>, EmptyText,
     nullptr, AcceptStrings},
    {"ScreenFX", K::ScreenFX, nullptr, L"STR_CLEARSEL", true, false, 0, nullptr, CurrentSetting<kScreenEffect>,
     EmptyText, SettingOrUnsetText<kScreenEffect>, AcceptScreenFx},
    {"VRLens", K::VRLens, nullptr, L"STR_CLEARSEL", true, false, 0, nullptr, CurrentSetting<kVRLens>, EmptyText,
     SettingOrUnsetText<kVRLens>, AcceptVrLens},
    {"DisplayMode", K::Passthrough, nullptr, nullptr, true, false, 0, FillDisplayModes, DisplayModeLabel, EmptyText,
     DisplayModeLabel, AcceptDisplayMode},
    {"ScreenRes", K::Passthrough, nullptr, nullptr, true, false, 0, FillResolutions, CurrentResolution, EmptyText,
     CurrentResolution, AcceptResolution},
    {"Display", K::Passthrough, nullptr, nullptr, true, false, 0, FillDisplays, CurrentDisplay, EmptyText,
     CurrentDisplay, AcceptDisplay},
    {"SetCartImage", K::File, kCartExtensions, L"STR_CLEARSEL", true, false, 0, nullptr, CurrentSetting<kSetCart>,
     MediaStartDir<kSetCart, true>, SetUnsetText<kSetCart>, AcceptMediaPath<kSetCart>},
    {"SetDiscImage", K::File, L".cue;.cdi;.korvimg", L"STR_CLEARSEL", true, false, 0, nullptr,
     CurrentSetting<kSetDisc>, MediaStartDir<kSetDisc, true>, SetUnsetText<kSetDisc>, AcceptMediaPath<kSetDisc>},
    {"SetBootROM", K::File, kCartExtensions, L"STR_CLEARSEL", true, false, 0, nullptr, CurrentSetting<kBootROM>,
     MediaStartDir<kBootROM, false>, SetUnsetText<kBootROM>, AcceptMediaPath<kBootROM>},
    {"SetCDBIOS", K::File, kCartExtensions, L"STR_CLEARSEL", true, false, 0, nullptr, CurrentSetting<kCDBIOS>,
     MediaStartDir<kCDBIOS, false>, SetUnsetText<kCDBIOS>, AcceptMediaPath<kCDBIOS>},
    {"SysAudSelectDevice", K::Passthrough, nullptr, nullptr, true, false, 0, FillCaptureDevices, DefaultCaptureDevice,
     EmptyText, nullptr, AcceptCaptureDevice},
    {"SysDiscSelectDevice", K::Passthrough, nullptr, nullptr, true, false, 0, FillDrives, FirstDriveLabel, EmptyText,
     nullptr, AcceptPhysicalDrive},
    {"RipPhysDrive", K::Passthrough, nullptr, nullptr, true, false, 0, FillDrives, FirstDriveLabel, EmptyText, nullptr,
     AcceptRipDrive},
    {"RipImage", K::File, L".cue;.cdi", nullptr, true, true, 0, nullptr, LoadedSoftwarePath, Browse_RomStartDir,
     nullptr, AcceptRipImage},
    {"NetClientKick", K::NetClient, nullptr, nullptr, true, false, 0, nullptr, EmptyText, EmptyText, nullptr,
     Menu_KickClient},
    {"NetClientBan", K::NetClient, nullptr, nullptr, true, false, 0, nullptr, EmptyText, EmptyText, nullptr,
     Menu_BanClient},
};

}  // namespace

// Compares names exactly, including case. The result points into a static table, so callers may
// keep it and must not free it.
const SBrowserType* Browse_FindType(const char* name)
{
    if (!name) return nullptr;
    for (const SBrowserType& t : kTypes)
        if (!std::strcmp(t.name, name)) return &t;
    return nullptr;
}

// A null table is treated like one that lacks the key. The result is a copy that does not depend
// on the table's storage.
std::wstring Browse_Text(CKorvaneStrings* strings, const wchar_t* key)
{
    const wchar_t* text = strings ? strings->GetString(key, true) : nullptr;
    return text ? std::wstring(text) : std::wstring(key);
}

// Works on a copy, because the changed text is only for display and the original must still name
// the file.
std::wstring Browse_ShownPath(const std::wstring& path)
{
    std::wstring shown = path;
    Ui_DefuseMarkup(shown);
    return shown;
}

// A missing document, a missing key and a null text all come back as the empty string, so callers
// cannot tell them apart from a setting stored empty and treat them all as unset.
std::wstring Browse_CurrentStringSetting(const char* key)
{
    const wchar_t* text = nullptr;
    CKorvaneConfigDoc* doc = Doc();
    if (!doc || !Cfg_GetString(&text, doc, key, nullptr) || !text) return std::wstring();
    return text;
}

std::wstring Browse_FormatMode(s32 width, s32 height, s32 bitDepth, s32 frequency)
{
    // Large enough for any values: four numbers of at most 11 characters and 7 fixed ones make 51,
    // plus the terminator. A usual result is "1920x1080x32 @ 60Hz".
    wchar_t text[64];
    std::swprintf(text, 64, L"%ix%ix%i @ %iHz", width, height, bitDepth, frequency);
    return text;
}

std::wstring Browse_RomStartDir(CKorvaneStrings*)
{
    const std::wstring romPath = Browse_CurrentStringSetting("ROMPath");
    // The remembered folder may have been removed since it was stored, so it is used only while it
    // still exists.
    if (!romPath.empty() && File_IsDirectory(romPath.c_str())) return romPath;
    return ExeDirOrRomFolder();
}

std::wstring Browse_MediaStartDir(const char* key, bool withLoadedSoftware)
{
    std::wstring folder = FolderOf(Browse_CurrentStringSetting(key));
    // The loaded software's folder is tried only when the setting gives no folder at all. If the
    // setting names a folder that has since vanished, the search goes straight to the ROM or
    // program folder.
    if (folder.empty() && withLoadedSoftware) folder = FolderOf(g_menuHost->LoadedSoftwarePath());
    if (!folder.empty() && File_IsDirectory(folder.c_str())) return folder;
    return ExeDirOrRomFolder();
}

bool Browse_OpenSoftware(CKorvaneUIManager* ui, const std::wstring* curDir, const SBrowserEntry* row)
{
    const s32 error = g_menuHost->OpenSoftware(row->name.c_str());
    if (error == 0) {
        // Only a successful open moves the remembered folder, which is where Browse_RomStartDir
        // begins next time. An empty folder, the drive list, is not stored.
        if (curDir && !curDir->empty()) SetStringSetting("ROMPath", *curDir);
        Menu_CloseMenu(ui, false);
        return true;
    }
    if (ui) {
        CKorvaneStrings* s = ui->strings;
        // Error 3 has its own explanation; other failures share one general text. The menu stays
        // open, so another file can be picked.
        ui->Notify(L"%ls '%ls': %ls", Browse_Text(s, L"STR_BADROM0").c_str(), Browse_ShownPath(row->name).c_str(),
                   Browse_Text(s, error == 3 ? L"STR_AUDIO_CD_NO_BIOS" : L"STR_BADROM1").c_str());
    }
    return false;
}

// The tag is a set of bits, one for each plug-in kind, and the name is stored for each bit that is
// set. A tag of 3 stores it under both VideoPlugin and AudioPlugin.
bool Browse_AcceptPlugin(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row)
{
    static const struct {
        u32 bit;
        const char* key;
    } kKeys[] = {{1, "VideoPlugin"}, {2, "AudioPlugin"}, {4, "InputPlugin"},
                 {8, "NetworkPlugin"}, {0x20, "VRPlugin"}, {0x40, "MachinePlugin"}};
    for (const auto& k : kKeys)
        if (static_cast<u32>(row->tag) & k.bit) g_menuHost->SetPluginSetting(k.key, row->name.c_str());
    return true;
}

std::set<std::wstring> Browse_EnabledScriptSet()
{
    return std::set<std::wstring>(g_settings.ScriptsEnabled.begin(), g_settings.ScriptsEnabled.end());
}

std::wstring Browse_MarkEnabledScript(const std::set<std::wstring>& enabled, const std::wstring& name)
{
    // Any old mark is removed first, so marking a row twice cannot give "* * name", and a script
    // that was disabled loses its mark.
    const std::wstring plain = name.compare(0, 2, L"* ") == 0 ? name.substr(2) : name;
    return enabled.count(plain) ? L"* " + plain : plain;
}

void Browse_ToggleScript(CKorvaneUIManager* ui)
{
    const std::wstring& last = Browse_LastScriptName;
    // The row text may carry the mark, while ScriptsEnabled holds plain names; without stripping
    // it an enabled script would not be found and would be added a second time.
    const std::wstring name = last.compare(0, 2, L"* ") == 0 ? last.substr(2) : last;
    std::vector<std::wstring>& list = g_settings.ScriptsEnabled;
    const wchar_t* key = L"STR_SCRIPT_ENABLED";
    bool found = false;
    // Only the first match is removed. The loop must end right after erase, which invalidates the
    // iterator.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == name) {
            list.erase(it);
            found = true;
            break;
        }
    }
    if (found) key = L"STR_SCRIPT_DISABLED";
    else list.push_back(name);
    // The list has already been changed here; without a ui only the notice and the refresh flag
    // are skipped.
    if (!ui) return;
    ui->Notify(L"%ls %ls", Browse_Text(ui->strings, key).c_str(), Browse_ShownPath(name).c_str());
    ui->scriptsChanged = 1;
}

// ---- The network menu ----

void Menu_SetNetName(const wchar_t* text, CKorvaneUIManager*, void*)
{
    // Null text clears the name. The copy is limited to the size of the field, as with the host
    // name and password below.
    Cfg_CopyFixedText(g_settings.Network.NetName, kCfgNetNameUnits, text ? text : L"");
}

void Menu_SetNetHost(const wchar_t* text, CKorvaneUIManager*, void*)
{
    Cfg_CopyFixedText(g_settings.Network.HostName, kCfgHostNameUnits, text ? text : L"");
}

void Menu_SetNetPassword(const wchar_t* text, CKorvaneUIManager*, void*)
{
    // The record holds it in memory only; the configuration writes it protected.
    Cfg_CopyFixedText(g_settings.Network.Password, kCfgPasswordUnits, text ? text : L"");
}

namespace {

// Copies at most units - 1 characters and adds the terminator, so out needs room for units
// characters. A field without a terminator is cut by one character instead of being read past its
// end.
void CopyValue(wchar_t* out, const wchar_t* field, u32 units)
{
    const size_t n = wcsnlen(field, units - 1);
    std::wmemcpy(out, field, n);
    out[n] = 0;
}

// The prompt string, like the initial text built by the callers, lives only until these functions
// return.
void BeginEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done, const wchar_t* promptKey,
                const wchar_t* initial, u32 maxLength)
{
    if (!ui) return;
    const std::wstring prompt = Browse_Text(ui->strings, promptKey);
    ui->BeginTextEntry(prompt.c_str(), initial, maxLength, done);
}

// Acts only on a peer row, one of command kind with a tag that is not negative, and finds the peer
// by the row's name. It returns true even when nothing is done.
bool KickOrBan(const SBrowserEntry* row, bool ban)
{
    if (row->tag < 0 || row->kind != kBrowserEntry_Command) return true;
    // Tested on accept because hosting may have ended while the list was open.
    if (!g_menuHost->NetHosting()) return true;
    g_menuHost->NetKickPeer(row->name, ban);
    return true;
}

}  // namespace

void Menu_GetNetName(wchar_t* out, CKorvaneStrings*) { CopyValue(out, g_settings.Network.NetName, kCfgNetNameUnits); }
void Menu_GetNetHost(wchar_t* out, CKorvaneStrings*)
{
    CopyValue(out, g_settings.Network.HostName, kCfgHostNameUnits);
}

// Writes one star for each stored character, so a password of five characters shows as five stars.
// The buffer needs room for kCfgPasswordUnits characters.
void Menu_GetNetPassword(wchar_t* out, CKorvaneStrings*)
{
    const size_t n = wcsnlen(g_settings.Network.Password, kCfgPasswordUnits - 1);
    for (size_t i = 0; i < n; ++i) out[i] = L'*';
    out[n] = 0;
}

void Menu_BeginNetNameEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done)
{
    // The limit of one less than the field size, here and in the entry, leaves room for the
    // terminator when the text is stored.
    std::wstring initial(g_settings.Network.NetName, wcsnlen(g_settings.Network.NetName, kCfgNetNameUnits - 1));
    BeginEntry(ui, done, L"STR_NET_NAMEPROMPT", initial.c_str(), kCfgNetNameUnits - 1);
}

void Menu_BeginNetHostEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done)
{
    std::wstring initial(g_settings.Network.HostName, wcsnlen(g_settings.Network.HostName, kCfgHostNameUnits - 1));
    BeginEntry(ui, done, L"STR_NET_HOSTNAMEPROMPT", initial.c_str(), kCfgHostNameUnits - 1);
}

void Menu_BeginNetPassEntry(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done)
{
    // The stored password is never shown, not even in the entry.
    BeginEntry(ui, done, L"STR_NET_PASSWORDPROMPT", L"", kCfgPasswordUnits - 1);
}

bool Menu_KickClient(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row) { return KickOrBan(row, false); }
bool Menu_BanClient(CKorvaneUIManager*, const std::wstring*, const SBrowserEntry* row) { return KickOrBan(row, true); }
