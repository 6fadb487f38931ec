// Opening and booting software.
#include "app/session.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <new>

#include "app/app_options.h"
#include "app/app_platform.h"
#include "app/neighbours.h"
#include "app/paths.h"
#include "app/runner.h"
#include "app/save_data.h"
#include "app/zip_reader.h"
#include "cd/disc_description.h"
#include "cd/disc_image.h"
#include "core/compress.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "core/util.h"
#include "machine/compat_titles.h"
#include "machine/memtrack.h"
#include "machine/system.h"

// Opens a cartridge image or a disc, settles its identity and settings, and boots the runner with
// it. Session_OpenSoftware and Session_ReloadSoftware lead to Session_LoadSoftware, which mounts
// or reads the software, switches the configuration and decodes the side file, and then to
// Session_Boot, which fills the runner's fields and calls Runner_LoadSoftware. g_session carries
// the ids, the paths and the held ROM images between these steps; the save-file names come from
// it, so the ids must be set before the boot. CSessionDebugRunner gives the debugger its way to
// the same runner and state.
SSessionState g_session;

namespace {

// The stub's name is compared exactly in Session_ReadCartImage, while the disc prefix is matched
// without regard to case in Session_OpenSoftware.
const wchar_t kBootStubName[] = L"*VirtualCart_BootStub";
const wchar_t kVirtualDiscPrefix[] = L"*VirtualDisc_";

// The boot stub as a zlib stream: 0xFF everywhere except the cartridge header at 0x400 (0x04040404,
// entry 0x00802000, 0) and, from 0x2000, nop and a branch back to 0x2000 followed by nops to 0x3FFF.
const u8 kBootStubZ[] = {
    0x78, 0xDA, 0xED, 0xD0, 0x49, 0x0D, 0x00, 0x20, 0x0C, 0x00, 0x41, 0x1E, 0x08, 0x41, 0x11, 0x1A, 0xB0,
    0x50, 0x07, 0x08, 0x27, 0xE1, 0x90, 0xD1, 0x30, 0xB3, 0x0E, 0x76, 0x6F, 0xE0, 0x57, 0xF5, 0x2A, 0xB3,
    0x95, 0xC7, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xAD, 0xC7, 0x58, 0x3D, 0x24, 0x49, 0x92,
    0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x52, 0xE6, 0x0E, 0xB4, 0x48, 0xC7, 0xDF};

// "ForceLoadAddr" / "ForceRunAddr" choices 1 to 6.
const u32 kForcedAddresses[] = {0x000000, 0x002000, 0x004000, 0x800000, 0x802000, 0x804000};

// The end of the text is tested before the characters are compared, so a text shorter than the
// prefix answers false and is not read past its end.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (!*text) return false;
        if (std::towlower(*text) != std::towlower(*prefix)) return false;
    }
    return true;
}

CKorvaneConfigDoc* ConfigDoc() { return g_currentConfig ? g_currentConfig->document : nullptr; }

// A failed lookup and a null text both come out as an empty string, which the callers take as not
// configured.
std::wstring ConfigString(const char* key) {
    const wchar_t* text = nullptr;
    if (!Cfg_GetString(&text, ConfigDoc(), key, nullptr) || !text) return {};
    return text;
}

// Without a current configuration the value is dropped.
void SetConfigString(const char* key, const wchar_t* value) {
    if (ConfigDoc()) Cfg_SetString(ConfigDoc(), key, value);
}

// Does nothing; Session_ChooseCompat installs it as the apply hook of the CD BIOS record.
void EmptyApplyHook(CJaguarSystem*, u64) {}

std::wstring UserDataFile(const wchar_t* name) {
    std::wstring out;
    App_GetUserDataPath(&out, name);
    return out;
}

// The format must take exactly one 64-bit value, and the finished name must fit 96 characters with
// its terminator. With %016llX the id 0x1234 becomes 0000000000001234.
std::wstring GameFileName(const wchar_t* format, u64 id) {
    wchar_t name[96];
    std::swprintf(name, 96, format, static_cast<unsigned long long>(id));
    return name;
}

std::wstring WithExtension(const std::wstring& path, const wchar_t* extension) {
    std::wstring stem;
    App_GetPathWithoutExtension(&stem, path.c_str());
    return stem + extension;
}

// A whole file of at least minBytes, or nothing.
bool ReadSaveFile(const std::wstring& path, u64 minBytes, std::unique_ptr<u8[]>* out, u64* size) {
    if (path.empty() || !File_Exists(path.c_str())) return false;
    u8* data = nullptr;
    u64 n = 0;
    if (!App_ReadFileLimited(&data, &n, path.c_str(), 0)) return false;
    // From here the buffer belongs to the caller's pointer, so the refusal below frees it by
    // resetting that pointer.
    out->reset(data);
    *size = n;
    // An empty file is refused even when minBytes is 0.
    if (n < minBytes || n == 0) {
        out->reset();
        return false;
    }
    return true;
}

// Both callers make sure that the UI and the script host exist before they come here, since
// neither is tested again.
void WarnModules(u64 flag, const wchar_t* stringKey, const wchar_t* flagName) {
    IAppScriptHost* scripts = g_appNeighbours.scripts;
    if (!(scripts->CombinedUsageFlags() & flag)) return;
    const std::wstring text = g_appNeighbours.ui->Localise(stringKey);
    wchar_t message[1024];
    std::swprintf(message, 1024, L"***(color=[1.0,1.0,0.0])*%ls***(color=default)*", text.c_str());
    g_appNeighbours.ui->Notify(message);
    if (Log_IsVerbose()) {
        Log_PrintW(kLog_Info, L"Modules with usage flags '%ls':\n", flagName);
        for (const std::wstring& name : scripts->ModulesWithFlags(flag)) Log_PrintW(kLog_Info, L"\t%ls\n", name.c_str());
    }
}

}  // namespace

// Bits 1 and 2 of the flags choose the size: flags 0x0002 give 1 and so 8 address bits, 0x0004
// give 2 and so 10. The values 0 and 3 answer 0, which the boot passes on as no size given.
u32 SSessionSideFile::EepromBits() const {
    if (!present) return 0;
    switch ((flags >> 1) & 3) {
        case 1: return 8;
        case 2: return 10;
        default: return 0;
    }
}

SSessionSideFile Session_DecodeSideFile(const u8* data, u64 size) {
    SSessionSideFile side;
    if (!data || size < kSideFileMinBytes) return side;
    // The layouts differ only in where the fields start. From 104 the flags are at 104, the load
    // address at 106 and the run address at 110, all big-endian, so the file must have 114 bytes;
    // from 98 it must have 108.
    const u64 at = size == kSideFileShortLayoutBytes ? 98 : 104;
    if (size < at + 10) return side;  // the layout's last field must be inside the file
    side.present = true;
    side.flags = Be16(data + at);
    side.loadAddress = Be32(data + at + 2);
    side.runAddress = Be32(data + at + 6);
    return side;
}

// Takes the image from one of three sources: the built-in stub, an entry of an archive, or the
// file's own bytes. The outputs are written only on success, and the caller then owns the buffer.
bool Session_ReadCartImage(std::unique_ptr<u8[]>* image, u32* size, const wchar_t* path) {
    if (!path) return false;
    if (std::wcscmp(path, kBootStubName) == 0) {
        std::unique_ptr<u8[]> stub(new u8[kBootStubBytes]);
        u32 produced = 0;
        // The stream must unpack to exactly the stub's size; a shorter result counts as a failure
        // even when the inflater reports none.
        if (Util_Inflate(stub.get(), kBootStubZ, sizeof(kBootStubZ), kBootStubBytes, 15, &produced) != 0 ||
            produced != kBootStubBytes)
            return false;
        *image = std::move(stub);
        *size = kBootStubBytes;
        return true;
    }
    u8* data = nullptr;
    u64 n = 0;
    if (!App_ReadFileLimited(&data, &n, path, kSessionMaxCartBytes)) {
        // A size over the limit tells an oversized file from one that could not be read, which is
        // left to the caller to report.
        if (n > kSessionMaxCartBytes)
            Log_PrintW(kLog_Error, L"Software image too large (%llu bytes): %ls\n", static_cast<unsigned long long>(n),
                       path);
        delete[] data;
        return false;
    }
    std::unique_ptr<u8[]> file(data);
    std::unique_ptr<u8[]> entry;
    u32 entrySize = 0;
    switch (Zip_ExtractCartImage(file.get(), n, path, &entry, &entrySize)) {
        case kZip_Extracted:
            *image = std::move(entry);
            *size = entrySize;
            return true;
        // An archive without an image fails here instead of being booted as raw bytes. An answer
        // other than this and kZip_Extracted takes the whole file as the image.
        case kZip_NoImage:
            return false;
        default:
            *image = std::move(file);
            *size = static_cast<u32>(n);
            return true;
    }
}

bool Session_OpenSoftware(const wchar_t* path) {
    if (!path) {
        g_session.lastLoadError = kLoadError_NoSoftware;
        return false;
    }
    const bool disc = Disc_IsImagePath(path) || StartsWithNoCase(path, kVirtualDiscPrefix);
    const bool ok = disc ? Session_LoadSoftware(nullptr, path) : Session_LoadSoftware(path, nullptr);
    if (ok) {
        // Written only after a successful load, so a failed one leaves both settings alone. The
        // other kind is emptied, so the two do not name different software at once;
        // Session_RemountDisc reads SetDisc back.
        SetConfigString("SetCart", disc ? L"" : path);
        SetConfigString("SetDisc", disc ? path : L"");
    }
    return ok;
}

// Runs in stages: mount the disc, read the cartridge, switch the configuration, boot. The error
// starts as failed and only a successful boot sets it to none, so every other way to the restore
// label puts the old ids and paths back. Either path may be null, but not both.
bool Session_LoadSoftware(const wchar_t* cartPath, const wchar_t* discPath) {
    g_session.lastLoadError = kLoadError_Failed;
    if (!cartPath && !discPath) {
        g_session.lastLoadError = kLoadError_NoSoftware;
        return false;
    }
    // Copies: the arguments may be the session's own strings.
    const std::wstring cartArg = cartPath ? cartPath : L"";
    const std::wstring discArg = discPath ? discPath : L"";
    // Kept before the first change, because the ids and paths are overwritten while it is still
    // open whether the boot will succeed.
    const u64 oldGameId = g_session.gameId, oldDiscId = g_session.discId;
    const std::wstring oldCartPath = g_session.cartPath, oldDiscPath = g_session.discPath;
    // A cartridge loaded without a disc must not keep the last disc's path, or a reload would
    // mount that disc again.
    g_session.discPath.clear();

    std::shared_ptr<CKorvaneCDImageBase> disc;
    std::wstring softwarePath;
    if (discPath) {
        u64 id = 0;
        if (g_appNeighbours.cd->Mount(&disc, &id, discArg.c_str()) && disc) {
            // A disc loaded alone supplies both ids and both paths; a cartridge read below
            // replaces the game id and the cartridge path but leaves the disc's.
            g_session.gameId = g_session.discId = id;
            g_session.discPath = g_session.cartPath = discArg;
            softwarePath = discArg;
        } else {
            // A failed mount does not end the load when a cartridge image can be read: the boot
            // then goes on without a disc.
            disc.reset();
            Log_PrintW(kLog_Warning, L"Failed to mount disc: %ls\n", discArg.c_str());
        }
    }

    std::unique_ptr<u8[]> image;
    u32 imageSize = 0;
    bool switched = false;
    if (cartPath) {
        if (Session_ReadCartImage(&image, &imageSize, cartArg.c_str())) {
            // The id is a hash of the image's content, so a renamed or moved file keeps its save
            // files in the user data directory. For an archive the extracted entry is hashed, not
            // the archive.
            g_session.gameId = Util_Fnv1a64(image.get(), imageSize);
            g_session.cartPath = cartArg;
            softwarePath = cartArg;
        } else {
            Log_PrintW(kLog_Error, L"Failed to read software image: %ls\n", cartArg.c_str());
            image.reset();
            imageSize = 0;
        }
    }
    // The boot stage below has braces of its own because C++ does not let a goto jump past an
    // initialisation into the scope of that variable.
    if (!image && !disc) goto restore;

    // This comes before the boot, which looks up BootROM and CDBIOS in the current configuration.
    Cfg_SwitchSoftware(softwarePath.c_str());
    switched = true;
    {
        SSessionSideFile side;
        const std::wstring sidePath = WithExtension(softwarePath, L".mrq");
        if (File_Exists(sidePath.c_str())) {
            u8* bytes = nullptr;
            u64 n = 0;
            if (App_ReadFileLimited(&bytes, &n, sidePath.c_str(), 0)) side = Session_DecodeSideFile(bytes, n);
            // The buffer is freed whether or not the read succeeded; delete[] of null does
            // nothing.
            delete[] bytes;
        }
        s32 bits = 0;
        // The program option wins over the one title with a fixed size, and that over the side
        // file. 0 means that none of them names a size.
        if (g_appOptions.eepromBits != 0)
            bits = static_cast<s32>(g_appOptions.eepromBits);
        else if (g_session.gameId == kSessionWideEepromGameId)
            bits = 10;
        else
            bits = static_cast<s32>(side.EepromBits());
        const bool addresses = side.HasAddresses();
        // The side file's two addresses are passed together or not at all; Session_Boot may still
        // replace each of them by a forced one.
        if (Session_Boot(image.get(), imageSize, disc, bits, addresses ? &side.loadAddress : nullptr,
                         addresses ? &side.runAddress : nullptr)) {
            g_appNeighbours.plugins->AddRecentFile(softwarePath.c_str());
            g_appNeighbours.ui->SoftwareLoaded(softwarePath.c_str());
            g_session.lastLoadError = kLoadError_None;
        } else if (disc && !g_session.cdBios && g_appNeighbours.ui->Exists()) {
            // This more precise error is given only when a disc was mounted, no CD BIOS is held
            // after the boot failed, and there is a UI.
            g_session.lastLoadError = kLoadError_DiscNeedsBios;
        }
    }

restore:
    if (g_session.lastLoadError != kLoadError_None) {
        g_session.gameId = oldGameId;
        g_session.discId = oldDiscId;
        g_session.cartPath = oldCartPath;
        g_session.discPath = oldDiscPath;
        // The previous title's own configuration comes back with its ids.
        if (switched) Cfg_SwitchSoftware(oldCartPath.empty() ? nullptr : oldCartPath.c_str());
    }
    image.reset();
    disc.reset();
    // Netplay hears of the load only once it has succeeded and the session's ids and paths are the
    // new ones.
    if (g_session.lastLoadError == kLoadError_None && g_appNeighbours.netplay->SessionExists())
        g_appNeighbours.netplay->OnSoftwareLoaded();
    return g_session.lastLoadError == kLoadError_None;
}

bool Session_ReloadSoftware() {
    if (g_session.cartPath.empty()) {
        g_session.lastLoadError = kLoadError_NoSoftware;
        return false;
    }
    const std::wstring cart = g_session.cartPath, disc = g_session.discPath;
    if (disc.empty()) return Session_LoadSoftware(cart.c_str(), nullptr);
    // A disc loaded alone was stored as both paths, so equal paths mean that there is no cartridge
    // to read.
    if (disc == cart) return Session_LoadSoftware(nullptr, disc.c_str());
    return Session_LoadSoftware(cart.c_str(), disc.c_str());
}

void Session_RemountDisc() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (!runner || !Runner_HasSoftware(runner)) return;
    const std::wstring name = ConfigString("SetDisc");
    if (name.empty()) {
        // An empty setting takes the disc out and leaves the ids and the save destinations as they
        // are.
        runner->AttachDisc(nullptr);
        return;
    }
    std::shared_ptr<CKorvaneCDImageBase> disc;
    u64 id = 0;
    // A failed mount returns before anything is changed, so the attached disc and the ids stay.
    // Mounting also comes before the lock, so the runner is not held up while the image opens.
    if (!g_appNeighbours.cd->Mount(&disc, &id, name.c_str()) || !disc) return;
    SKorvLockGuard lock(&runner->machineLock);
    runner->AttachDisc(disc);
    // When the disc was the title's identity, the new disc takes over that role; a cartridge title
    // keeps its own id. The comparison needs the old discId, so that is replaced afterwards.
    if (g_session.gameId == g_session.discId) g_session.gameId = id;
    g_session.discId = id;
    // The save paths may be built from the game id, so they are worked out again after it has
    // changed.
    SaveData_SetDestinations(Session_GetEepromPath(), UserDataFile(L"butch_eeprom.korveep"), Session_GetMemTrackPath());
}

IRunnerControl* Session_RunnerControl() {
    // Made at the first call and shared by the later ones. It is given the address of the runner
    // pointer, not the pointer's value at that moment.
    static const std::unique_ptr<IRunnerControl> control = Runner_MakeControl(&g_session.runner);
    return control.get();
}

bool Session_SoftReset() { return Session_SoftReset(Session_RunnerControl()); }

bool Session_SoftReset(IRunnerControl* runner) {
    if (!runner || !runner->View().exists) return false;
    // A netplay session's peers share the machine: the host's reset goes to them, a client's is refused.
    IAppNetplay* net = g_appNeighbours.netplay;
    if (!net->BeginStateChange()) {
        Log_Print(kLog_Info, "Machine reset refused during netplay.\n");
        return false;
    }
    runner->Reset();
    // The peers hear of the change once the reset is in the machine (this applies it, unless a field runs).
    bool changed = false;
    runner->WithMachine([&](CJaguarSystem* machine) { changed = machine != nullptr; });
    // Each accepted BeginStateChange is ended here, also when there was no machine; changed then
    // tells netplay that nothing was reset.
    net->EndStateChange(nullptr, 0, changed);
    return true;
}

bool Session_ResetMachine() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (!runner) return false;
    // Scripts are told while the old machine is still in place, before the load below replaces it.
    if (Runner_HasSoftware(runner)) g_appNeighbours.scripts->BroadcastSoftwareLoaded();
    Cfg_SwitchSoftware(nullptr);
    // Clearing these makes the next machine start without a boot ROM and cartridge; the buffers
    // themselves stay with g_session.
    runner->bootRom = nullptr;
    runner->bootRomSize = 0;
    runner->cartImage = nullptr;
    runner->cartSize = 0;
    const bool ok = Runner_LoadSoftware(runner, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    if (g_appNeighbours.netplay->SessionExists()) return g_appNeighbours.netplay->OnSoftwareLoaded();
    return ok;
}

// Tries the cartridge's title first, then the CD BIOS and the disc's title, and last the LockMode
// fallback. On false the record was not filled in, and Session_Boot passes null in its place.
bool Session_ChooseCompat(SJaguarCompatSettings* record, const u8* image, u32 imageSize, bool hasDisc,
                          const u8* cdBios, u32 cdBiosSize, u64 discId, u64 gameId) {
    bool matched = false;
    auto apply = [&](const SCompatTitleEntry* entry) {
        // The defaults are laid down once only, so a disc title found after the CD BIOS matched is
        // applied on top of the BIOS's hook and slice and does not wipe them.
        if (!matched) Compat_SetDefaults(record);
        matched = true;
        entry->setup(record);
    };
    if (image) {
        if (const SCompatTitleEntry* e = Compat_FindCartTitle(Compat_GameId(image, imageSize))) apply(e);
    }
    // A cartridge that matched keeps its record: the disc is then not looked up.
    if (hasDisc && !matched) {
        // Only the start of the BIOS is hashed, and the smaller size is taken so that a short
        // image is not read past its end.
        if (cdBios && Util_Fnv1a64(cdBios, std::min<u32>(cdBiosSize, kCompatGameIdBytes)) == kSessionCdBiosId) {
            Compat_SetDefaults(record);
            matched = true;
            record->applyHook = EmptyApplyHook;
            record->syncSliceCycles = 32;
        }
        if (const SCompatTitleEntry* e = Compat_FindDiscTitle(discId)) apply(e);
    }
    // Reached when no title matched: LockMode 2 gives a general record, with slices of 32 cycles
    // with a disc and 128 without, except for a game id known as a disc.
    if (!matched && g_settings.System.LockMode == 2 && !Compat_IsKnownDisc(gameId)) {
        Compat_SetDefaults(record);
        record->syncSliceCycles = hasDisc ? 32 : 128;
        matched = true;
    }
    return matched;
}

// Prepares everything the new machine reads and then loads it with one call. The order matters:
// the old machine lets go of the held ROMs before they are freed, and the ROMs are read before the
// compatibility record is chosen, since that looks at the CD BIOS.
bool Session_Boot(const u8* image, u32 imageSize, std::shared_ptr<CKorvaneCDImageBase> disc, s32 eepromBits,
                  const u32* loadAddress, const u32* runAddress) {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (!runner) return false;
    // The machine-ready hook reaches the runner and this boot's state through the debugger's view of it.
    static CSessionDebugRunner s_debugRunner;
    if (!Dbg_Runner()) Dbg_SetRunner(&s_debugRunner);
    g_appNeighbours.movies->StopForBoot();
    g_appNeighbours.plugins->StopAudioForBoot();

    {
        SKorvLockGuard lock(&runner->machineLock);
        switch (g_settings.System.RunAhead) {
            case 0: runner->minStepMs = 8.0; break;
            case 1: runner->minStepMs = 14.0; break;
            case 3: runner->minStepMs = 1.0; break;
            default: runner->minStepMs = 8.0; break;
        }
        // RunAhead 0 and values without a case of their own share the 8 ms step; this flag is what
        // sets 0 apart from them.
        runner->mainThreadSteps = g_settings.System.RunAhead == 0 ? 1 : 0;
    }
    Runner_SetArea(runner, g_settings.System.PALMode == 1, -1, -1, -1, -1);
    if (Runner_HasSoftware(runner)) g_appNeighbours.scripts->BroadcastSoftwareLoaded();

    // The machine refers to the held boot ROM and CD BIOS: it is recreated empty before they are freed.
    IAppNetplay* net = g_appNeighbours.netplay;
    // A settled netplay session gets the empty machine too, even when neither ROM is held.
    if (g_session.bootRom || g_session.cdBios || (net->SessionExists() && net->SessionSettled())) {
        runner->bootRom = nullptr;
        runner->bootRomSize = 0;
        runner->cartImage = nullptr;
        runner->cartSize = 0;
        Runner_LoadSoftware(runner, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    g_session.bootRom.reset();
    g_session.bootRomSize = 0;
    const std::wstring bootRomPath = ConfigString("BootROM");
    // A boot ROM that cannot be read does not stop the boot: it goes on with a null pointer and
    // size 0 after a warning. The CD BIOS below is treated the same way.
    if (!bootRomPath.empty() &&
        !Session_ReadCartImage(&g_session.bootRom, &g_session.bootRomSize, bootRomPath.c_str())) {
        g_session.bootRom.reset();
        g_session.bootRomSize = 0;
        Log_PrintW(kLog_Warning, L"Failed to read the boot ROM: %ls\n", bootRomPath.c_str());
    }
    // The runner gets a bare pointer while g_session keeps the ownership, so the buffer has to
    // stay until the machine using it has been replaced.
    runner->bootRom = g_session.bootRom.get();
    runner->bootRomSize = g_session.bootRomSize;

    // A disc brings the CD unit with it even when the setting is off. The memory track needs both
    // a disc and its setting.
    runner->attachCdUnit = (g_settings.System.AttachButch == 1 || disc) ? 1 : 0;
    runner->attachMemTrack = (disc && g_settings.System.AttachMT == 1) ? 1 : 0;

    g_session.cdBios.reset();
    g_session.cdBiosSize = 0;
    if (disc) {
        const std::wstring biosPath = ConfigString("CDBIOS");
        if (!biosPath.empty() && !Session_ReadCartImage(&g_session.cdBios, &g_session.cdBiosSize, biosPath.c_str())) {
            g_session.cdBios.reset();
            g_session.cdBiosSize = 0;
            Log_PrintW(kLog_Warning, L"Failed to read the CD BIOS: %ls\n", biosPath.c_str());
        }
        // An unset entry address in the BIOS header points at the cartridge's start (only when the BIOS
        // is long enough to hold the word).
        u8* bios = g_session.cdBios.get();
        if (bios && g_session.cdBiosSize >= 0x408 && Be32(bios + 0x404) == 0xFFFFFFFFu) {
            PutBe32(bios + 0x404, 0x00802000);
        }
    }
    // The runner's cartridge fields carry the CD BIOS, or null and 0 without one; the software's
    // own image goes straight to Runner_LoadSoftware.
    runner->cartImage = g_session.cdBios.get();
    runner->cartSize = g_session.cdBiosSize;

    runner->jgdWithoutDisc = (g_settings.System.ForceJGD == 1 && !disc) ? 1 : 0;
    runner->jgd = g_settings.System.ForceJGD == 1 ? 1 : 0;
    runner->cartWithCdBios = (image && g_session.cdBios) ? 1 : 0;

    std::unique_ptr<u8[]> eeprom;
    u64 eepromSize = 0;
    // The chip holds two bytes per address: 8 bits need 2 << 8 = 512 bytes and 10 bits need 2048.
    // Without a size 128 bytes are asked for. A shorter file counts as no save at all.
    const u64 eepromMin = eepromBits > 0 ? (2ull << eepromBits) : 128;
    if (!ReadSaveFile(Session_GetEepromPath(), eepromMin, &eeprom, &eepromSize)) eeprom.reset();
    // The machine copies 2 << bits bytes; a file shorter than the chip is padded with erased cells.
    if (eeprom && eepromSize < kEepromDataSize) {
        std::unique_ptr<u8[]> full(new u8[kEepromDataSize]);
        std::memset(full.get(), 0xFF, kEepromDataSize);
        std::memcpy(full.get(), eeprom.get(), static_cast<size_t>(eepromSize));
        eeprom = std::move(full);
    }

    g_session.memTrack.reset();
    g_session.memTrackSize = 0;
    // The image waits in g_session for TakePendingMemTrack, which can fetch it while the load
    // below runs; what is left after the load is dropped.
    ReadSaveFile(Session_GetMemTrackPath(), 1, &g_session.memTrack, &g_session.memTrackSize);

    u32 forcedLoad = 0, forcedRun = 0;
    // Each address is settled by itself, the program option before the setting and the setting
    // before the side file. It stays null when none of them gives one.
    const u32* load = loadAddress;
    const u32* run = runAddress;
    // Clamping keeps the table index in range: 9 acts as 6, and a negative value as 0, which means
    // no choice. Choice 4 takes entry 3, 0x800000.
    const s32 loadChoice = std::clamp(g_settings.System.ForceLoadAddr, 0, 6);
    const s32 runChoice = std::clamp(g_settings.System.ForceRunAddr, 0, 6);
    if (g_appOptions.hasForceLoadAddr) {
        forcedLoad = g_appOptions.forceLoadAddr;
        load = &forcedLoad;
    } else if (loadChoice != 0) {
        forcedLoad = kForcedAddresses[loadChoice - 1];
        load = &forcedLoad;
    }
    if (g_appOptions.hasForceRunAddr) {
        forcedRun = g_appOptions.forceRunAddr;
        run = &forcedRun;
    } else if (runChoice != 0) {
        forcedRun = kForcedAddresses[runChoice - 1];
        run = &forcedRun;
    }
    const u32 bits = eepromBits > 0 ? static_cast<u32>(eepromBits) : 0;

    SJaguarCompatSettings record;
    const bool haveRecord = Session_ChooseCompat(&record, image, imageSize, disc != nullptr, g_session.cdBios.get(),
                                                 g_session.cdBiosSize, g_session.discId, g_session.gameId);

    // The cast keeps the low 32 bits of the product, so neighbouring ticks give seeds far apart: 1
    // gives 0x12345678 and 2 gives 0x2468ACF0. With the setting off the seed is a constant 0.
    runner->startCycleSeed =
        g_settings.System.RandomizeStartCycle == 1 ? static_cast<u32>(AppPlat_GetTickCount() * 0x12345678u) : 0;
    if (net->SessionExists()) {
        net->ResetLink();
        net->BumpInputEpoch();
    }
    // The record, the addresses and the bits are passed as pointers to locals of this call, null
    // where nothing was chosen.
    const bool ok = Runner_LoadSoftware(runner, image, imageSize, disc, haveRecord ? &record : nullptr,
                                        eeprom.get(), load, run, bits ? &bits : nullptr, Dbg_PrepareLoadedMachine);
    g_session.memTrack.reset();
    g_session.memTrackSize = 0;
    return ok;
}

// A machine whose run address is 0 counts as none, the same test as softwareLoaded in the runner's
// view.
CJaguarSystem* CSessionDebugRunner::Machine() {
    CKorvaneEmuRunner* runner = g_session.runner;
    return (runner && runner->machine && runner->machine->runAddress != 0) ? runner->machine : nullptr;
}

// Does nothing without a runner, and so does Unlock. The runner pointer must not change between
// the two, or the lock taken is not the one released.
void CSessionDebugRunner::Lock() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (runner) Plat_EnterCriticalSection(&runner->machineLock);
}

void CSessionDebugRunner::Unlock() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (runner) Plat_LeaveCriticalSection(&runner->machineLock);
}

// The debugger pauses with its own hold: the menu, netplay and scripts keep theirs.
bool CSessionDebugRunner::Paused() {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (!runner) return false;
    SKorvLockGuard lock(&runner->machineLock);
    return runner->HeldBy(kRunnerHold_Debugger);
}

// The debugger's commands go to the runner in the order given, and take effect at its next step (a command
// given at a stop inside a field, once that step has ended).
void CSessionDebugRunner::SetPaused(bool paused) { Session_RunnerControl()->SetHold(kRunnerHold_Debugger, paused); }

void CSessionDebugRunner::SetOneFrameRequest(bool request) {
    // The one-frame request alone leaves the pause as it is.
    SRunnerCommand command;
    command.kind = SRunnerCommand::kStepFields;
    command.value = request ? 1 : 0;
    if (CKorvaneEmuRunner* runner = g_session.runner) runner->Post(std::move(command));
}

void CSessionDebugRunner::StepFrame() { Session_RunnerControl()->StepFields(1); }

void CSessionDebugRunner::ResetMachine() { Session_SoftReset(); }

void CSessionDebugRunner::RequestTrace(u32 target, const std::wstring& path) {
    Session_RunnerControl()->RequestTrace(target, path);
}

void CSessionDebugRunner::SetPendingOpDump(FnOpDumpCallback hook) {
    SRunnerCommand command;
    command.kind = SRunnerCommand::kOpDump;
    command.opDump = hook;
    // The callback travels inside the queued command and is dropped when there is no runner.
    if (CKorvaneEmuRunner* runner = g_session.runner) runner->Post(std::move(command));
}

bool CSessionDebugRunner::UserDataPath(std::wstring* out, const wchar_t* name) {
    *out = UserDataFile(name);
    return !out->empty();
}

// Hands the image over once: it is copied out and freed, so a second call for the same boot
// answers false and leaves the caller's vector alone.
bool CSessionDebugRunner::TakePendingMemTrack(std::vector<u8>* image) {
    if (!g_session.memTrack || g_session.memTrackSize == 0) return false;
    image->assign(g_session.memTrack.get(), g_session.memTrack.get() + g_session.memTrackSize);
    g_session.memTrack.reset();
    g_session.memTrackSize = 0;
    return true;
}

void CSessionDebugRunner::RestoreVisibleArea(CJaguarSystem* sys) {
    CKorvaneEmuRunner* runner = g_session.runner;
    if (runner) Runner_RestoreVisibleArea(runner, sys);
}

// Answers from what the boot set on the runner, not from the machine passed in.
bool CSessionDebugRunner::CdUnitAttached(CJaguarSystem*) {
    const CKorvaneEmuRunner* runner = g_session.runner;
    return runner && runner->attachCdUnit;
}

void CSessionDebugRunner::HoldAtLoad() {
    // The load copies this into the runner's hold once the machine is ready.
    CKorvaneEmuRunner* runner = g_session.runner;
    if (runner) runner->holdAtLoad = 1;
}

void CSessionDebugRunner::MachineLoaded(CJaguarSystem*) {
    // The new title's save files, in force before its machine runs a frame; copies taken from the
    // previous machine keep theirs.
    SaveData_SetDestinations(Session_GetEepromPath(), UserDataFile(L"butch_eeprom.korveep"), Session_GetMemTrackPath());
}

// Depends on the game id and the cartridge path, so both must belong to the title before this is
// called. Local saves lie beside the software file; otherwise the id names the file in the user
// data directory.
std::wstring Session_GetEepromPath() {
    if (g_settings.DevMode.LocalEEPROM == 1 && !g_session.cartPath.empty())
        return WithExtension(g_session.cartPath, L".korveep");
    return UserDataFile(GameFileName(L"game%016llX_eeprom.korveep", g_session.gameId).c_str());
}

// The shared file comes before the other two choices, so with ShareMT on all titles use one memory
// track, even when local saves are on.
std::wstring Session_GetMemTrackPath() {
    if (g_settings.System.ShareMT == 1) return UserDataFile(L"shared_mem_track.korvmt");
    if (g_settings.DevMode.LocalEEPROM == 1 && !g_session.cartPath.empty())
        return WithExtension(g_session.cartPath, L".korvmt");
    return UserDataFile(GameFileName(L"game%016llX_memtrack.korvmt", g_session.gameId).c_str());
}

std::wstring Session_GetScreenshotPath() {
    // Files of earlier runs are never overwritten: numbering goes on after the highest one there is.
    g_session.screenshotCounter = std::max(g_session.screenshotCounter, Session_HighestScreenshot(g_session.gameId) + 1);
    wchar_t name[96];
    std::swprintf(name, 96, L"game%016llX_screen%04i.tga", static_cast<unsigned long long>(g_session.gameId),
                  g_session.screenshotCounter);
    ++g_session.screenshotCounter;
    return UserDataFile(name);
}

// Answers -1 when the title has no screenshot yet, so that the caller's + 1 starts at 0.
s32 Session_HighestScreenshot(u64 gameId) {
    const std::wstring prefix = GameFileName(L"game%016llX_screen", gameId);
    const std::wstring suffix = L".tga";
    s32 highest = -1;
    std::error_code ec;
    const std::filesystem::path dir(App_GetUserDataDirectory());
    // The error code keeps an unreadable directory from throwing; the loop then ends with the
    // highest number found so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        // At least four digits must stand between prefix and suffix, which also keeps the
        // comparisons below inside the name. Longer numbers are accepted, since %04i goes on to
        // 10000 after 9999.
        if (name.size() < prefix.size() + 4 + suffix.size()) continue;
        bool match = true;
        for (size_t i = 0; i < prefix.size() && match; ++i) match = std::towupper(name[i]) == std::towupper(prefix[i]);
        for (size_t i = 0; i < suffix.size() && match; ++i)
            match = std::towlower(name[name.size() - suffix.size() + i]) == suffix[i];
        if (!match) continue;
        s64 number = 0;
        for (size_t i = prefix.size(); i < name.size() - suffix.size() && match; ++i) {
            match = name[i] >= L'0' && name[i] <= L'9';
            number = number * 10 + (name[i] - L'0');
            // Stopping here keeps the number in range for s32 even after the caller adds 1, and
            // ends the loop before a long row of digits could overflow the sum.
            if (number > 0x7FFFFFFE) match = false;
        }
        if (match) highest = std::max<s32>(highest, static_cast<s32>(number));
    }
    return highest;
}

void Session_WarnDeterminism() {
    if (!g_appNeighbours.ui->Exists() || !g_appNeighbours.scripts->Exists()) return;
    WarnModules(kModUsage_DeterminismWarning, L"STR_DETERMINISM_WARNING", L"MODUSAGE_DETERMINISMWARNING");
}

void Session_WarnMovieUsage() {
    if (!g_appNeighbours.ui->Exists() || !g_appNeighbours.scripts->Exists()) return;
    WarnModules(kModUsage_DeterminismWarning, L"STR_DETERMINISM_WARNING", L"MODUSAGE_DETERMINISMWARNING");
    // Given as a notice of its own, so a module with both flags is counted in both warnings.
    WarnModules(kModUsage_NoMovies, L"STR_MOVIE_WARNING", L"MODUSAGE_NOMOVIES");
}
