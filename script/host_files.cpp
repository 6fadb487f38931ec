// Host functions of files below the Scripts folder, script data kept in the configuration, the values
// shared with plug-ins, the loaded software's identity and path, and the selection of the next software.
#include <memory>
#include <string>

#include "app/plugin_host/host_services.h"
#include "app/session.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "script/host_internal.h"
#include "ui/menu/file_browser.h"

using namespace vmhost;

namespace {

// Gives scripts access to files below the Scripts folder, to small data blocks kept in the
// configuration, to values shared with plug-ins, and to the loaded and next software. An open file
// lives in the VM's openFiles map, and the guest holds only a 64-bit token that FindFile looks up
// on each use. Script data makes a round trip through hexadecimal text in the current
// configuration document. Listing software and choosing the next one both start from
// SoftwareFolder and run only on the main thread. VmHost_FillFiles enters the functions in the
// host table.
const wchar_t kSoftwareExtensions[] = L".j64;.cof;.rom;.jag;.abs;.zip;.cue;.cdi;.korvimg";

u32 Api_GetSoftwareHash(SX86Cpu* c, void* p, u32, u32)
{
    WritePtr<u64>(c, 52, p, g_session.gameId);
    return 0;
}

u32 Api_GetMediaPath(SX86Cpu* c, void* p, u32 a, u32)
{
    // A size of 0 leaves no room even for the terminator: nothing is written.
    if (!p || a == 0) return 0;
    std::string utf8;
    // A path that cannot be converted is reported as an empty string, so the guest's buffer does
    // not keep its old content.
    if (!Str_WStringToUtf8(utf8, g_session.cartPath)) utf8.clear();
    PutUtf8(c, p, utf8, a);
    return 0;
}

// ---- files: the guest holds a token of the VM's file table ----

SVmFile* FindFile(SX86Cpu* c, u32 index, void* p, u64* tokenOut = nullptr)
{
    u64 token = 0;
    // A zero token means "no file" and fails quietly; only a non-zero token that is not in the
    // table is reported.
    if (!ReadPtr(c, index, p, &token) || token == 0) return nullptr;
    auto& files = Vm(c)->openFiles;
    const auto it = files.find(token);
    if (it == files.end()) {
        RefuseOnce(index, "Script host function %u: %llu is not an open file\n", index, (unsigned long long)token);
        return nullptr;
    }
    if (tokenOut) *tokenOut = token;
    // The pointer leads into the openFiles entry and must not be used after that entry is erased.
    return &it->second;
}

u32 Api_FileOpen(SX86Cpu* c, void* p, u32 a, u32 b)
{
    // Storing 0 first proves that the token can be delivered before a file is opened, and leaves
    // "no file" behind on every later failure. The return value is 0 either way, so the token is
    // the script's only sign of success.
    if (!WritePtr<u64>(c, 57, p, 0)) return 0;
    const char* rel = String(c, 57, a);
    std::wstring path;
    if (!rel || !Api_SandboxScriptPath(path, rel)) return 0;
    auto file = std::make_unique<CKorvaneFile>();
    // Any non-zero b opens for writing and 0 opens for reading. Api_FileWrite checks this mode
    // again later.
    file->Open(path.c_str(), b ? kFileMode_Write : kFileMode_Read);
    if (!file->IsOpen()) return 0;
    CKorvaneVM* vm = Vm(c);
    // Tokens come from a rising counter, so the token of a closed file does not come to name one
    // opened later.
    const u64 token = vm->nextFileToken++;
    // The map takes ownership of the file and records which module opened it.
    vm->openFiles[token] = SVmFile{std::move(file), CallerModule(c)};
    WritePtr<u64>(c, 57, p, token);
    return 0;
}

u32 Api_FileRead(SX86Cpu* c, void* p, u32 a, u32 b)
{
    SVmFile* f = FindFile(c, 58, p);
    if (!f || b == 0) return 0;
    // The whole range of b bytes must be valid even if the file holds fewer; the count returned is
    // what Read reports.
    u8* buffer = Span(c, 58, a, b);
    return buffer ? u32(f->file->Read(buffer, b)) : 0;
}

u32 Api_FileWrite(SX86Cpu* c, void* p, u32 a, u32 b)
{
    SVmFile* f = FindFile(c, 59, p);
    // Archive entries and files opened for reading are not written.
    if (!f || b == 0 || f->file->IsArchiveEntry() || f->file->GetMode() == kFileMode_Read) return 0;
    const u8* data = Span(c, 59, a, b);
    return data ? u32(f->file->Write(data, b)) : 0;
}

u32 Api_FileSize(SX86Cpu* c, void* p, u32 a, u32)
{
    // The zero is both the test of the result address and the answer when the token is not valid.
    if (!WriteGuest<u64>(c, 166, a, 0)) return 0;
    if (SVmFile* f = FindFile(c, 166, p)) WriteGuest<u64>(c, 166, a, f->file->GetSize());
    return 0;
}

u32 Api_FileClose(SX86Cpu* c, void* p, u32, u32)
{
    u64 token = 0;
    if (SVmFile* f = FindFile(c, 60, p, &token)) {
        f->file->Close();
        // Erasing destroys the file object, so f is not used after this line.
        Vm(c)->openFiles.erase(token);
    }
    // The guest's token is cleared even when it named no open file, so a second close finds 0 and
    // does nothing.
    WritePtr<u64>(c, 60, p, 0);
    return 0;
}

// ---- values shared with plug-ins ----

u32 Api_SetSharedValue(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* name = PtrString(c, 229, p);
    // The length is passed on as s32, so anything above 0x7FFFFFFF is refused before the cast
    // could make it negative.
    if (!name || b > 0x7FFFFFFFu) return 0;
    // A length of 0 is allowed and passes a null pointer; the data address is then not looked at.
    const u8* data = b ? Span(c, 229, a, b) : nullptr;
    if (b && !data) return 0;
    App_SetSharedValue(name, data, s32(b));
    return 0;
}

u32 Api_GetSharedValue(SX86Cpu* c, void* p, u32 a, u32 b)
{
    const char* name = PtrString(c, 230, p);
    if (!name || b == 0) return 0;
    if (u8* out = Span(c, 230, a, b)) App_GetSharedValueBytes(out, name, b);
    return 0;
}

// ---- script data: "ScriptData_<name>" in the configuration, as upper-case hexadecimal ----

CKorvaneConfigDoc* ConfigDocument() { return g_currentConfig ? g_currentConfig->document : nullptr; }

// Returns -1 for anything that is not a digit. Lower case is accepted although Api_SaveScriptData
// writes upper case.
s32 HexDigit(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9') return s32(ch - L'0');
    if (ch >= L'A' && ch <= L'F') return s32(ch - L'A' + 10);
    if (ch >= L'a' && ch <= L'f') return s32(ch - L'a' + 10);
    return -1;
}

u32 Api_LoadScriptData(SX86Cpu* c, void* p, u32 a, u32)
{
    u32 record[3];
    CKorvaneConfigDoc* doc = ConfigDocument();
    // The record holds the buffer address, the address for the size, and the name address, in that
    // order; a is the buffer's capacity in bytes.
    if (!doc || a == 0 || !ReadPtr(c, 244, p, &record)) return 0;
    const char* name = String(c, 244, record[2]);
    if (!name || !*name || record[0] == 0) return 0;
    const wchar_t* text = nullptr;
    if (!Cfg_GetString(&text, doc, ("ScriptData_" + std::string(name)).c_str(), nullptr) || !text) return 0;
    // Two characters make one byte, and an odd last character is ignored. If the data is larger
    // than the buffer, nothing is copied and 0 is returned.
    const size_t n = std::wcslen(text) / 2;
    if (n == 0 || n > a) return 0;
    // Decoding goes to a temporary, so text that turns out bad halfway does not leave part of it
    // in guest memory. "4F" gives 4 << 4 | 15 = 79.
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        const s32 hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        // Text that is not hexadecimal was not written here: nothing is loaded from it.
        if (hi < 0 || lo < 0) return 0;
        bytes[i] = char(hi << 4 | lo);
    }
    u8* out = Span(c, 244, record[0], n);
    // The buffer is checked and the size stored before the copy, so a result of 1 means that both
    // reached the guest.
    if (!out || !WriteGuest<u32>(c, 244, record[1], u32(n))) return 0;
    std::memcpy(out, bytes.data(), n);
    return 1;
}

u32 Api_SaveScriptData(SX86Cpu* c, void* p, u32 a, u32)
{
    // This record is shorter than the one for loading: data address, then name address. The length
    // comes in a.
    u32 record[2];
    CKorvaneConfigDoc* doc = ConfigDocument();
    if (!doc || a == 0 || !ReadPtr(c, 245, p, &record)) return 0;
    const char* name = String(c, 245, record[1]);
    const u8* data = Span(c, 245, record[0], a);
    if (!name || !*name || !data) return 0;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size_t(a) * 2);
    for (u32 i = 0; i < a; ++i) {
        // The high half of the byte goes first, matching the order in which Api_LoadScriptData
        // reads: 0x4F becomes "4F".
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 15]);
    }
    Cfg_SetStringUtf8(doc, ("ScriptData_" + std::string(name)).c_str(), hex.c_str(), nullptr);
    return 1;
}

// ---- the software list and the next software ----

// "ROMPath" when it names a directory, else the program directory; empty when neither is one.
std::wstring SoftwareFolder()
{
    const wchar_t* configured = nullptr;
    if (CKorvaneConfigDoc* doc = ConfigDocument())
        if (Cfg_GetString(&configured, doc, "ROMPath", nullptr) && configured && *configured &&
            File_IsDirectory(configured))
            return configured;
    const std::wstring exe = File_GetExeDir();
    return !exe.empty() && File_IsDirectory(exe.c_str()) ? exe : std::wstring();
}

u32 Api_ListSoftwareFiles(SX86Cpu* c, void* p, u32 a, u32)
{
    u32 request[2], limits[2];
    if (!p || a == 0 || !OnMainThread(c)) return 0;
    // The request holds the address of the text buffer and of the offset array; the limits hold
    // the buffer's size in bytes and the greatest number of entries.
    if (!ReadPtr(c, 198, p, &request) || !ReadGuest(c, 198, a, &limits)) return 0;
    const std::wstring folder = SoftwareFolder();
    if (folder.empty()) return 0;
    std::unique_ptr<CKorvaneFileBrowser> browser;
    if (!Vm_ListFolder(browser, folder.c_str(), kSoftwareExtensions)) return 0;
    const u32 capacity = limits[0];
    const s32 maxEntries = s32(limits[1]);
    u32 offset = 0, written = 0;
    for (const SBrowserEntry& e : browser->Entries()) {
        if (e.kind == kBrowserEntry_Directory) continue;
        // The comparison is signed, so a negative maximum lists nothing.
        if (s32(written) >= maxEntries) break;
        std::string name;
        // Text in front of nameOffset is left out, with a negative offset taken as 0. A name that
        // cannot be converted is skipped and uses neither buffer space nor an offset entry.
        if (!Str_WStringToUtf8(name, e.name.substr(size_t(std::max(0, e.nameOffset))))) continue;
        // The first name that does not fit ends the list, even if a later one is shorter.
        if (u64(offset) + name.size() + 1 > capacity) break;
        u8* text = Span(c, 198, request[0] + offset, name.size() + 1);
        // The array receives offsets into the text buffer, not addresses. "a.rom" takes 6 bytes
        // with its terminator, so the next name has offset 6; if that is "bb.zip", the one after
        // it has 13.
        if (!text || !WriteGuest<u32>(c, 198, request[1] + 4 * written, offset)) break;
        std::memcpy(text, name.c_str(), name.size() + 1);
        offset += u32(name.size() + 1);
        ++written;
    }
    return written;
}

u32 Api_SetSoftwarePath(SX86Cpu* c, void* p, u32, u32)
{
    if (!p || !OnMainThread(c)) return 0;
    const char* name = PtrString(c, 199, p);
    // An empty name is refused because the path would then be the folder itself.
    if (!name || !*name) return 0;
    // A name of the software folder only: no separator, parent step or drive/stream colon may lead out.
    const std::string text(name);
    if (text.find_first_of("/\\:") != std::string::npos || text.find("..") != std::string::npos) {
        Log_Print(kLog_Warning, "Script software name refused: %s\n", name);
        return 0;
    }
    std::wstring path = SoftwareFolder();
    if (path.empty()) return 0;
    std::wstring wide;
    Str_Utf8ToWString(wide, text);
    if (wide.empty()) return 0;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += wide;
    // The file is opened only to learn whether it can be read, and is closed again before the path
    // is queued.
    CKorvaneFile probe;
    probe.Open(path.c_str(), kFileMode_Read);
    if (!probe.IsOpen()) return 0;
    probe.Close();
    if (!g_vmShellHooks.queueSoftware) return 0;
    // The path is only handed to the shell's queue here, and 1 tells the script that this call was
    // made.
    g_vmShellHooks.queueSoftware(path.c_str());
    return 1;
}

}  // namespace

// The highest slot used is 245, so the table needs at least 246 entries. Each number must match
// the one its function passes to the memory helpers, or reports would name another function.
void VmHost_FillFiles(SVmHostFn* t)
{
    t[52] = Api_GetSoftwareHash;
    t[53] = Api_GetMediaPath;
    t[57] = Api_FileOpen;
    t[58] = Api_FileRead;
    t[59] = Api_FileWrite;
    t[60] = Api_FileClose;
    t[166] = Api_FileSize;
    t[198] = Api_ListSoftwareFiles;
    t[199] = Api_SetSoftwarePath;
    t[229] = Api_SetSharedValue;
    t[230] = Api_GetSharedValue;
    t[244] = Api_LoadScriptData;
    t[245] = Api_SaveScriptData;
}
