// The list browsers: recent files, plug-ins, strings files, scripts, screen effects, lenses, netplay peers
// and the lists filled by an operation.
#include "ui/menu/browser_lists.h"

#include <algorithm>
#include <cstring>

#include "app/paths.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_module.h"
#include "core/file.h"
#include "app/config/settings.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// The first bytes of a file: what was read (0 when it does not open) and its size.
u64 ReadHead(const std::wstring& path, u8* buffer, u64 bytes, u64* size)
{
    *size = File_GetSize(path.c_str());
    return File_ReadAll(buffer, bytes, path.c_str());
}

// Fields other than the name keep the defaults of SBrowserEntry; callers set the kind, offset or
// tag where they need another.
SBrowserEntry Row(std::wstring name)
{
    SBrowserEntry e;
    e.name = std::move(name);
    return e;
}

// The top byte is cast first because shifting it as a signed int could reach the sign bit. The
// bytes 10 10 00 00 in hexadecimal give 0x1010.
u32 ReadLe32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

// The loaded plug-in whose library is that module, or null.
const SLoadedPlugin* LoadedPluginOf(void* module)
{
    if (!g_pluginLoader || !module) return nullptr;
    CKorvanePluginLoader& l = *g_pluginLoader;
    for (const CKorvanePluginLoader::SKindSlot* slot : {&l.video, &l.audio, &l.input, &l.network, &l.vr})
        if (slot->plugin && slot->plugin->module == module) return slot->plugin;
    for (const PluginRef& p : l.others)
        if (p && p->module == module) return p.get();
    return nullptr;
}

}  // namespace

// ---- Content tests ----

bool Browse_IsStringsFile(const u8* head, u64 read, u64 size)
{
    // FF FE is the UTF-16 little-endian byte-order mark. A file holding nothing but the mark has
    // size 2 and is refused.
    return size > 2 && read >= 2 && head[0] == 0xFF && head[1] == 0xFE;
}

bool Browse_IsScreenEffectFile(const u8* head, u64 read, u64 size)
{
    // Only the first quote among bytes 0 to 50 decides; a file whose first quoted text is
    // something else is refused without looking further. In {"SornPostStack" the quote is at 1,
    // and bytes 2 to 14 are compared with the 13 characters of the key.
    if (size < 64 || read < 63) return false;
    static const char kRoot[] = "SornPostStack";
    constexpr u64 kRootChars = sizeof(kRoot) - 1;
    for (u32 i = 0; i < 51; ++i) {
        if (head[i] != '"') continue;
        // The key must lie within the bytes read: a quote at 50 would need a 64th byte.
        return i + 1 + kRootChars <= read && std::memcmp(head + i + 1, kRoot, kRootChars) == 0;
    }
    return false;
}

bool Browse_IsLensFile(const u8* head, u64 read, u64 size)
{
    // Sixteen bytes must be present although only the first eight are compared.
    return size >= 16 && read >= 16 && ReadLe32(head) == 0x539474 && ReadLe32(head + 4) == 0x1010;
}

// A library in use is answered from its loaded record; any other is opened, initialised, asked for
// its kind and unloaded again. This runs the library's own code, so it costs more than a file
// test. kindOut is written whenever the kind could be read, even if the answer is false, and is
// otherwise left unchanged.
bool Browse_ProbePlugin(const wchar_t* path, u32 kindMask, bool devMode, u32* kindOut)
{
    // One shared bit with the mask is enough, but a kind carrying the DevOnly bit also needs
    // developer mode.
    auto acceptable = [&](u32 kind) { return (kind & kindMask) != 0 && (devMode || !(kind & kPluginKind_DevOnly)); };
    // A library the program already runs is not started a second time (its state is shared with the
    // running plug-in) and never shut down here: its kind is read from the record it was started with.
    if (void* running = PluginModule_FindLoaded(path)) {
        const SLoadedPlugin* loaded = LoadedPluginOf(running);
        // A module that is loaded but has no plug-in record, or no GetKind in it, is refused here.
        // It must not fall through to the path below, which would initialise it again.
        if (!loaded || !loaded->record.GetKind) return false;
        *kindOut = static_cast<u32>(loaded->record.GetKind());
        return acceptable(*kindOut);
    }
    void* module = PluginModule_Open(path);
    if (!module) return false;
    std::unique_ptr<SPluginInterface> record(new SPluginInterface());
    // Entry points the library does not fill in stay null, which the tests of GetKind and Shutdown
    // below depend on, also when init is never called.
    std::memset(record.get(), 0, sizeof(SPluginInterface));
    auto init = reinterpret_cast<FnKorvanePluginInit>(PluginModule_Find(module, KORV_PLUGIN_EXPORT_INIT));
    auto version = reinterpret_cast<FnKorvanePluginGetAPIVersion>(PluginModule_Find(module, KORV_PLUGIN_EXPORT_VERSION));
    static SPluginHostServices s_services;
    static bool s_servicesFilled = false;
    // The loader's services are used when there is a loader. Otherwise a table is filled on first
    // use; being static, it outlives the call, so a pointer kept by a library remains valid.
    const SPluginHostServices* services = g_pluginLoader ? &g_pluginLoader->services : nullptr;
    if (!services) {
        if (!s_servicesFilled) HostServices_Fill(&s_services);
        s_servicesFilled = true;
        services = &s_services;
    }
    bool ok = false;
    bool started = false;
    // The version is asked before init, so a library built for another interface never receives a
    // record or services it would read differently.
    if (init && version && version() == kPluginApiVersion) {
        started = init(record.get(), services);
        if (started && record->GetKind) {
            *kindOut = static_cast<u32>(record->GetKind());
            ok = acceptable(*kindOut);
        }
    }
    // Once loaded, whatever the answer: shut down what it started, then unload.
    if (record->Shutdown) record->Shutdown();
    // The function pointers in the record lead into the library's code, so nothing in the record
    // may be called after this.
    PluginModule_Close(module);
    return ok;
}

// ---- History ----

void CKorvaneHistoryBrowser::Populate(const wchar_t*, const wchar_t*)
{
    // Starting from the fixed rows replaces those of an earlier call, so filling again does not
    // add duplicates.
    m_rows = m_fixed;
    const std::vector<std::wstring>& recent = g_settings.RecentFiles;
    // The setting is walked from its end, where the newest path stands. Files that no longer exist
    // are left out of the rows but stay in the setting.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        if (!File_Exists(it->c_str())) continue;
        SBrowserEntry e = Row(*it);
        const size_t sep = it->find_last_of(L"/\\");
        // The row keeps the full path for opening and shows only what follows the last separator:
        // in D:\Roms\a.iso that is at 7, so the offset is 8.
        e.nameOffset = sep == std::wstring::npos ? 0 : static_cast<s32>(sep + 1);
        m_rows.push_back(std::move(e));
    }
}

// ---- Folder lists ----

std::wstring CKorvaneFolderListBrowser::FolderPath() const
{
    std::wstring path = File_GetExeDir();
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += m_folder;
    // Folder names such as Data/Lenses are written with a slash; the whole path is turned to
    // backslashes.
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// Both arguments are ignored: the folder and extension come from the constructor, whatever
// directory the handler holds. A new inner browser replaces the previous listing, and clearing
// m_listed makes Poll build the rows again.
void CKorvaneFolderListBrowser::Populate(const wchar_t*, const wchar_t*)
{
    m_rows = m_fixed;
    m_listed = false;
    m_inner.reset(new CKorvaneFileBrowser());
    const std::wstring folder = FolderPath();
    m_inner->Populate(folder.c_str(), m_extension.c_str());
}

// Build runs inside the first call that finds the inner listing done, so that call takes as long
// as testing all the files. Later calls return at once. Before the first Populate there is no
// inner browser and the answer is Listing.
s32 CKorvaneFolderListBrowser::Poll()
{
    if (!m_inner || m_inner->Poll() != kBrowseState_Done) return kBrowseState_Listing;
    if (m_listed) return kBrowseState_Done;
    m_listed = true;
    Build(m_inner->Entries());
    return kBrowseState_Done;
}

void CKorvanePluginBrowser::Build(const std::vector<SBrowserEntry>& inner)
{
    const bool devMode = g_menuHost->DevMode();
    for (const SBrowserEntry& e : inner) {
        if (e.kind != kBrowserEntry_File) continue;
        u32 kind = 0;
        // The probe needs the full path, while the row made below holds just the file name without
        // its extension.
        if (!Browse_ProbePlugin(e.name.c_str(), kindMask, devMode, &kind)) continue;
        std::wstring name;
        App_GetPathWithoutExtension(&name, Shown(e).c_str());
        SBrowserEntry row = Row(std::move(name));
        // The tag is the mask the list was opened with, not the kind the library reported.
        row.tag = static_cast<s32>(kindMask);
        m_rows.push_back(std::move(row));
    }
}

void CKorvaneTestedFolderBrowser::Build(const std::vector<SBrowserEntry>& inner)
{
    std::vector<u8> head(m_headBytes);
    for (const SBrowserEntry& e : inner) {
        if (e.kind != kBrowserEntry_File) continue;
        // Clearing the buffer keeps a short or failed read from leaving the previous file's bytes
        // to be tested.
        std::fill(head.begin(), head.end(), 0);
        u64 size = 0;
        const u64 read = ReadHead(e.name, head.data(), m_headBytes, &size);
        if (!m_test(head.data(), read, size)) continue;
        m_rows.push_back(Row(Shown(e)));
    }
}

// The content tests read at most 2, 63 and 16 bytes of each file.
CKorvaneStringsBrowser::CKorvaneStringsBrowser()
    : CKorvaneTestedFolderBrowser(L"Strings", L".txt", nullptr, 2, Browse_IsStringsFile)
{
}

CKorvaneScreenFXBrowser::CKorvaneScreenFXBrowser(const std::vector<SBrowserEntry>& fixed)
    : CKorvaneTestedFolderBrowser(L"Data/ScreenEffects", L".sstack", &fixed, 63, Browse_IsScreenEffectFile)
{
}

CKorvaneVRLensBrowser::CKorvaneVRLensBrowser(const std::vector<SBrowserEntry>& fixed)
    : CKorvaneTestedFolderBrowser(L"Data/Lenses", L".vrlens", &fixed, 16, Browse_IsLensFile)
{
}

// The enabled set is read once for the whole build. Files of 2 bytes or less are skipped, and
// command rows from the inner listing pass unchanged. The mark becomes part of the row's name,
// which is the form the handler searches for after scripts change.
void CKorvaneScriptsBrowser::Build(const std::vector<SBrowserEntry>& inner)
{
    const std::set<std::wstring> enabled = Browse_EnabledScriptSet();
    for (const SBrowserEntry& e : inner) {
        if (e.kind == kBrowserEntry_Command) {
            m_rows.push_back(e);
            continue;
        }
        if (e.kind != kBrowserEntry_File || File_GetSize(e.name.c_str()) <= 2) continue;
        std::wstring name;
        App_GetPathWithoutExtension(&name, Shown(e).c_str());
        m_rows.push_back(Row(Browse_MarkEnabledScript(enabled, name)));
    }
}

// ---- Peers and filled lists ----

void CKorvaneNetClientBrowser::Populate(const wchar_t*, const wchar_t*)
{
    m_rows.clear();
    std::vector<std::wstring> labels;
    // The labels are fetched only when this side hosts an active session. In other cases, and with
    // no peers, one message row takes their place, so the list is never empty. The rows are a
    // snapshot: later arrivals show after the next Populate.
    if (g_menuHost->NetSessionActive() && g_menuHost->NetHosting()) labels = g_menuHost->NetPeerLabels();
    if (labels.empty()) {
        SBrowserEntry e = Row(Browse_Text(ui ? ui->strings : nullptr, L"STR_NET_CONSTAT_SV_NOCL"));
        e.kind = kBrowserEntry_Command;
        m_rows.push_back(std::move(e));
        return;
    }
    for (std::wstring& label : labels) {
        SBrowserEntry e = Row(std::move(label));
        // As commands, peer rows go straight to the accept operation and are never treated as
        // paths.
        e.kind = kBrowserEntry_Command;
        e.tag = 0;
        m_rows.push_back(std::move(e));
    }
}

void CKorvanePassthroughBrowser::Populate(const wchar_t*, const wchar_t*)
{
    m_rows.clear();
    // Without a fill operation the list is simply empty and done; the handler then keeps its
    // cursor at -1 and Accept has no effect.
    if (fill) fill(&m_rows, ui, ui ? ui->strings : nullptr);
}
