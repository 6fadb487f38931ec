// The host services table: the template every loader copies, the entries the shell implements,
// and adapters from the foundation's own signatures to the table's.
#include "app/plugin_host/host_services.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "app/plugin_host/host_net.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "core/compress.h"
#include "core/file.h"
#include "core/log.h"
#include "core/mathutil.h"
#include "core/numparse.h"
#include "core/platform.h"
#include "core/png.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "core/text.h"
#include "core/texture.h"
#include "core/util.h"

namespace {

// ---- Result holders ----

// Clears the holder and sets the C library's allocator, as every holder service does first.
SHostBuffer* ResetHolder(SHostBuffer* out) {
    // The old pointer is overwritten, not released, so the holder may be uninitialised memory. One
    // that still owns a buffer must be released before it is passed in again.
    out->data = nullptr;
    out->size = 0;
    // Allocation and release travel together in the holder, so whoever frees the buffer uses the
    // same C library that allocated it.
    out->allocate = [](u32 bytes) -> void* { return std::malloc(bytes); };
    out->release = [](void* p) { std::free(p); };
    return out;
}

SHostBuffer* AssignWide(SHostBuffer* out, const std::wstring& text) {
    ResetHolder(out);
    // The size is in bytes and includes the terminator: with a 2-byte wchar_t, "ab" is stored as 6
    // bytes.
    out->Assign(text.c_str(), static_cast<u32>((text.size() + 1) * sizeof(wchar_t)));
    return out;
}

// ---- Shared named values ----

struct SSharedValue {
    // Holds at least one byte even when size is 0, so a stored value has a non-null buffer.
    std::shared_ptr<u8[]> buffer;
    s32 size = 0;
};
// Guards s_shared and the bytes behind its entries. Readers copy the bytes out while holding it,
// so no pointer into the map leaves these functions.
std::mutex s_sharedLock;
std::map<std::string, SSharedValue> s_shared;

// ---- Debug servers for plug-ins ----

std::atomic<s32> s_debugServers{0};

// Counts the server before making it, so that the sockets are started by the time the factory
// runs. Without a factory the count is untouched and the result is null.
CKorvaneDebugServer* DbgCreateServer() {
    if (g_pluginShell.dbgCreateServer == nullptr) return nullptr;
    if (s_debugServers.fetch_add(1) == 0) HostNet_Startup();
    CKorvaneDebugServer* server = g_pluginShell.dbgCreateServer();
    // A failed creation takes its count back; if it was the only one, the sockets are cleaned up
    // again.
    if (server == nullptr && s_debugServers.fetch_sub(1) == 1) HostNet_Cleanup();
    return server;
}

// The counterpart of DbgCreateServer. The server is destroyed first and the sockets are cleaned up
// after it, since the server may still use them while it closes.
void DbgDestroyServer(CKorvaneDebugServer* server) {
    if (server == nullptr) return;
    if (g_pluginShell.dbgDestroyServer) g_pluginShell.dbgDestroyServer(server);
    s32 now = s_debugServers.load();
    // Lowers the count but never below 0, so a surplus destroy cannot upset the next start-up. A
    // failed exchange reloads now; on success it holds the value before the decrement, so 1 means
    // this was the last server.
    while (now > 0 && !s_debugServers.compare_exchange_weak(now, now - 1)) {
    }
    if (now == 1) HostNet_Cleanup();
}

void DbgPrintfAbsent(CKorvaneDebugServer*, const char*, ...) {}

// ---- Adapters from the foundation's signatures ----

void MakeExePath(wchar_t* dst, const wchar_t* relative) { File_MakeExePath(dst, relative); }
void AppendPath(wchar_t* dst, const wchar_t* tail) { File_AppendPath(dst, tail); }
void ToBackslashes(wchar_t* path) { File_ToBackslashes(path); }

const u8* ControllerDb(s32* unpackedBytes, s32* packedBytes) {
    u32 unpacked = 0, packed = 0;
    const void* data = Res_GetControllerDb(&unpacked, &packed);
    // Either count may be left out by passing null.
    if (unpackedBytes) *unpackedBytes = static_cast<s32>(unpacked);
    if (packedBytes) *packedBytes = static_cast<s32>(packed);
    return static_cast<const u8*>(data);
}

s32 HostDeflate(void* dst, const void* src, u32 dstCapacity, s32 srcBytes, bool fast, bool raw) {
    // Must come before the cast: -1 as unsigned would be 4294967295 bytes of source.
    if (srcBytes < 0) return -1;
    return Util_HostDeflate(dst, src, dstCapacity, static_cast<u32>(srcBytes), fast, raw);
}

s32 HostInflate(void* dst, const void* src, s32 dstCapacity, s32 srcBytes, bool raw) {
    if (dstCapacity < 0 || srcBytes < 0) return -1;
    return Util_HostInflate(dst, src, static_cast<u32>(dstCapacity), static_cast<u32>(srcBytes), raw);
}

// The variable part is (int raw, int keyA, int keyB).
s32 HostInflateScrambled(void* dst, const void* src, s32 dstCapacity, u32 srcBytes, ...) {
    // All three arguments are read before the capacity check, so va_end is reached on every path.
    // Their order and int type are part of the call's contract: a caller passing them differently
    // gets wrong keys without any error.
    va_list args;
    va_start(args, srcBytes);
    const int raw = va_arg(args, int);
    const int keyA = va_arg(args, int);
    const int keyB = va_arg(args, int);
    va_end(args);
    if (dstCapacity < 0) return -1;
    return Util_HostInflateScrambled(dst, src, static_cast<u32>(dstCapacity), srcBytes, raw != 0, keyA, keyB);
}

bool DecodeDxt(u8* dstRgba, const void* blocks, s32 format, u32 width, u32 height) {
    return Util_DecodeDxtBlocks(dstRgba, static_cast<const u8*>(blocks), format, width, height);
}

void* ScratchFrameBuffer(u64 index, u32 width, u32 height, u32 bytesPerPixel, s32 many) {
    return Util_GetScratchFrameBuffer(index, width, height, bytesPerPixel, many != 0);
}

u32 DiscExtCount() { return static_cast<u32>(Util_GetDiscExtCount()); }

void Yield() { Plat_YieldThread(); }
// This and the following adapters look up g_pluginShell at each call instead of copying its
// pointers into the table. The table can therefore be built before the shell's entries are set,
// but the entries must be set before a plug-in calls them.
f64 TimeMs() { return g_pluginShell.timeMs(); }
const wchar_t* UserDataDir() { return g_pluginShell.userDataDir(); }
const wchar_t* FindLastPathMark(const wchar_t* path) { return g_pluginShell.findLastPathMark(path); }
void CanonicalizePath(wchar_t* dst, const wchar_t* src) { g_pluginShell.canonicalizePath(dst, src); }
bool AdoptPluginWindow() { return g_pluginShell.adoptPluginWindow(); }
void ReleaseHostWindow() { g_pluginShell.releaseHostWindow(); }
void AddMouseMotion(s32 dx, s32 dy, s32 buttons) { g_pluginShell.addMouseMotion(dx, dy, buttons); }
bool NetSessionActive() { return g_pluginShell.netSessionActive(); }
bool NetHosting() { return g_pluginShell.netHosting(); }

void RenderUi() {
    SPluginInterface* video = Plugin_GetVideo();
    // Draws nothing without a video plug-in or a UI, so a video plug-in may call it at any time in
    // its frame.
    if (video != nullptr && g_pluginShell.hasUi()) g_pluginShell.uiDrawBackground(video);
}

u32 SendModuleEventInt(CJaguarSystem* machine, u32 guestFunction, s32 value) {
    // The guest receives the arguments as a block of bytes: here one 4-byte value, in the
    // two-value form 8 bytes with a first.
    return g_pluginShell.callGuest(machine, guestFunction, &value, 4);
}

u32 SendModuleEventInt2(CJaguarSystem* machine, u32 guestFunction, s32 a, s32 b) {
    const s32 args[2] = {a, b};
    return g_pluginShell.callGuest(machine, guestFunction, args, 8);
}

const char* ProductName() { return "Korvane"; }
const wchar_t* ProductNameWide() { return L"Korvane"; }
bool SpatialAudioEnabled() { return g_settings.Audio.AudioSpatial == 1; }

void AddSaturate16(s16* dst, const s16* src, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        // Summed in 32 bits, where two 16-bit samples cannot overflow: 30000 + 10000 gives 40000
        // and is stored as 32767 instead of wrapping to a negative sample.
        const s32 sum = static_cast<s32>(dst[i]) + src[i];
        dst[i] = static_cast<s16>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    }
}

void RenderNoHostSound(s16* out, u32 frames, s32) {
    // Two 16-bit samples per frame: 480 frames clear 480 * 2 * 2 = 1920 bytes. The buffer is
    // written even though there is no sound, so the plug-in never plays stale samples.
    if (out) std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(s16));
}

SPluginHostServices BuildTemplate() {
    SPluginHostServices t;
    // An entry that is not assigned below reads as null rather than as a stray pointer.
    std::memset(&t, 0, sizeof(t));
    t.File_GetExeDir = File_GetExeDir;
    t.Plugin_GetUserDataDir = UserDataDir;
    t.File_MakeExePath = MakeExePath;
    t.File_AppendPath = AppendPath;
    t.File_ToBackslashes = ToBackslashes;
    t.File_ReadAll = File_ReadAll;
    t.File_WriteAll = File_WriteAll;
    t.File_GetSize = File_GetSize;
    t.File_Exists = File_Exists;
    t.File_IsDirectory = File_IsDirectory;
    t.Str_Utf16ToUtf8 = Str_Utf16ToUtf8;
    t.Str_Utf8ToUtf16 = Str_Utf8ToUtf16;
    t.Log_IsVerbose = Log_IsVerbose;
    t.Log_Print = Log_Print;
    t.Log_PrintW = Log_PrintW;
    t.Plugin_GetPathDirectory = Plugin_GetPathDirectory;
    t.Plugin_GetPathFileName = Plugin_GetPathFileName;
    t.Plugin_GetPathWithoutExtension = Plugin_GetPathWithoutExtension;
    t.Plugin_FindLastPathMark = FindLastPathMark;
    t.Plugin_CanonicalizePath = CanonicalizePath;
    t.Plugin_LoadShaderSource = Plugin_LoadShaderSource;
    t.Res_GetControllerDb = ControllerDb;
    t.Util_HostDeflate = HostDeflate;
    t.Util_HostInflate = HostInflate;
    t.Util_HostInflateScrambled = HostInflateScrambled;
    t.Plugin_DecodePng = Plugin_DecodePng;
    t.Plugin_FreeMemory = Plugin_FreeMemory;
    t.Util_Crc32 = Util_Crc32;
    t.Plugin_HashFnv1a64 = Plugin_HashFnv1a64;
    t.Plugin_Yield = Yield;
    t.Util_DecodeDxtBlocks = DecodeDxt;
    t.Plugin_GetTimeMs = TimeMs;
    t.Util_ComputeDisplaySize = Util_ComputeDisplaySize;
    t.Util_ComputeDisplayOffset = Util_ComputeDisplayOffset;
    t.Plugin_GetDisplayRequest = Plugin_GetDisplayRequest;
    t.Plugin_RenderUi = RenderUi;
    t.Util_GetScratchFrameBuffer = ScratchFrameBuffer;
    t.Plugin_AdoptPluginWindow = AdoptPluginWindow;
    t.Plugin_ReleaseHostWindow = ReleaseHostWindow;
    t.Plugin_IsMouseInputEnabled = Plugin_IsMouseInputEnabled;
    t.Plugin_GetMouseParams = Plugin_GetMouseParams;
    t.Plugin_AddMouseMotion = AddMouseMotion;
    t.Plugin_GetSharedValue = Plugin_GetSharedValue;
    t.Resamp_Resample = Util_ResampleCubic16;  // until host audio installs its resampler
    t.Plugin_QueueTextInput = Plugin_QueueTextInput;
    t.Util_IsIpv4Text = Util_IsIpv4Text;
    t.Net_IsSessionActive = NetSessionActive;
    t.Net_IsHosting = NetHosting;
    // Host audio: no host sound until the mixer installs its entries.
    t.Mixer_IsActive = [] { return false; };
    t.Mixer_RenderForPlugin = RenderNoHostSound;
    t.Mixer_AddSaturate16 = AddSaturate16;
    t.Hrtf_LoadIRSet = [](const void*, u32, u32) -> s32 { return -1; };
    t.Unnamed56 = []() -> u32 { return 16384; };
    t.Plugin_IsSpatialAudioEnabled = SpatialAudioEnabled;
    t.Mixer_SetListener = [](const f32*, const f32*, const f32*, const f32*) {};
    // There is no parameter object without host audio, so the free and set entries below must
    // accept this null, and they ignore it.
    t.Plugin_NewSpatialParam = []() -> SAudioSpatialParam* { return nullptr; };
    t.Plugin_FreeSpatialParam = [](SAudioSpatialParam*) {};
    t.Plugin_SetSpatialParam = [](SAudioSpatialParam*, const f32*, f32, f32, s32) {};
    t.Plugin_SpatializeBlock = [](void*, s32* outFlag, const SAudioSpatialParam*, const s16*, s32) {
        // The flag is cleared explicitly, because the caller may read it afterwards; the block
        // itself is left alone.
        if (outFlag) *outFlag = 0;
    };
    t.Util_GetDiscExtCount = DiscExtCount;
    t.Util_GetDiscExt = Util_GetDiscExt;
    t.Plugin_SendModuleEventInt = SendModuleEventInt;
    t.Plugin_SendModuleEventInt2 = SendModuleEventInt2;
    t.Plugin_ParseNumberUtf8 = Plugin_ParseNumberUtf8;
    t.Plugin_ParseNumberWide = Plugin_ParseNumberWide;
    t.Plugin_GetProductName = ProductName;
    t.Plugin_GetProductNameWide = ProductNameWide;
    // Debug servers: made through the debugger's factory; the rest answers "nothing" until the
    // debugger puts its own entries here.
    t.Plugin_DbgCreateServer = DbgCreateServer;
    t.Plugin_DbgDestroyServer = DbgDestroyServer;
    t.Plugin_DbgPoll = [](CKorvaneDebugServer*) -> s32 { return 0; };
    t.Plugin_DbgSetUserData = [](CKorvaneDebugServer*, void*) {};
    t.Plugin_DbgGetUserData = [](CKorvaneDebugServer*) -> void* { return nullptr; };
    t.Plugin_DbgSetContexts = [](CKorvaneDebugServer*, const char (*)[64], u32) {};
    t.Plugin_DbgGetRunState = [](CKorvaneDebugServer*) -> s32 { return 0; };
    t.Plugin_DbgGetActiveContext = [](CKorvaneDebugServer*) -> s32 { return 0; };
    t.Plugin_DbgAddTextCommand = [](CKorvaneDebugServer*, const char*, const SDbgTextCommand*) {};
    t.Plugin_DbgSetBreakpointsHandler = [](CKorvaneDebugServer*, FnDbgBreakpointsHandler) {};
    t.Plugin_DbgSetRunStateHandler = [](CKorvaneDebugServer*, FnDbgRunStateHandler) {};
    t.Plugin_DbgSetConditionHandler = [](CKorvaneDebugServer*, FnDbgConditionHandler) {};
    t.Plugin_DbgSetReadMemoryHandler = [](CKorvaneDebugServer*, FnDbgReadMemoryHandler) {};
    t.Plugin_DbgSetWriteMemoryHandler = [](CKorvaneDebugServer*, FnDbgWriteMemoryHandler) {};
    t.Plugin_DbgSetReadRegistersHandler = [](CKorvaneDebugServer*, FnDbgReadRegistersHandler) {};
    t.Plugin_DbgSetWriteRegisterHandler = [](CKorvaneDebugServer*, FnDbgWriteRegisterHandler) {};
    t.Plugin_DbgSetDisassembleHandler = [](CKorvaneDebugServer*, FnDbgDisassembleHandler) {};
    t.Plugin_DbgSetDisassembleAltHandler = [](CKorvaneDebugServer*, FnDbgDisassembleAltHandler) {};
    // Registrations answer -1 here, while the state and breakpoint queries around them answer 0,
    // which a plug-in reads as nothing to do.
    t.Plugin_DbgAddNamedValue = [](CKorvaneDebugServer*, const char*, u64) -> s32 { return -1; };
    t.Plugin_DbgAddRegister = [](CKorvaneDebugServer*, const char*, u32, u32, u32) -> s32 { return -1; };
    t.Plugin_DbgSetSymbols = [](CKorvaneDebugServer*, const void*, u32, const char*, u32) {};
    t.Plugin_DbgCheckExecBreakpoint = [](CKorvaneDebugServer*, u64) -> s32 { return 0; };
    t.Plugin_DbgCheckReadBreakpoint = [](CKorvaneDebugServer*, u64, u32) -> s32 { return 0; };
    t.Plugin_DbgCheckWriteBreakpoint = [](CKorvaneDebugServer*, u64, u32) -> s32 { return 0; };
    t.Plugin_DbgSetActiveContext = [](CKorvaneDebugServer*, s32) {};
    t.Plugin_DbgEnterBreak = [](CKorvaneDebugServer*) {};
    t.Plugin_DbgPrintf = DbgPrintfAbsent;
    return t;
}

}  // namespace

// Built once, at the first call, and shared from then on. The pointer is to the live table: an
// entry replaced through it reaches copies made later by HostServices_Fill, but not those already
// handed out.
SPluginHostServices* HostServices_Template() {
    static SPluginHostServices table = BuildTemplate();
    return &table;
}

void HostServices_Fill(SPluginHostServices* table) {
    *table = *HostServices_Template();
}

s32 HostServices_DebugServerCount() {
    // A snapshot: another thread may create or destroy a server right after it is read.
    return s_debugServers.load();
}

// ---- Paths ----

SHostBuffer* Plugin_GetPathDirectory(SHostBuffer* out, const wchar_t* path) {
    std::wstring dir(path ? path : L"");
    // The last separator stays in the result: "C:\a\b.bin" gives "C:\a\". A path without a
    // separator gives an empty directory, as does null.
    const size_t cut = dir.find_last_of(L"/\\");
    dir.resize(cut == std::wstring::npos ? 0 : cut + 1);
    return AssignWide(out, dir);
}

SHostBuffer* Plugin_GetPathFileName(SHostBuffer* out, const wchar_t* path) {
    std::wstring name;
    // The shell writes into a local string, which is then copied into the holder, so the result
    // does not depend on anything that dies with this call. A null path counts as an empty one.
    g_pluginShell.pathFileName(&name, path ? path : L"");
    return AssignWide(out, name);
}

SHostBuffer* Plugin_GetPathWithoutExtension(SHostBuffer* out, const wchar_t* path) {
    std::wstring stem;
    g_pluginShell.pathWithoutExtension(&stem, path ? path : L"");
    return AssignWide(out, stem);
}

SHostBuffer* Plugin_LoadShaderSource(SHostBuffer* out, const char* source, const std::wstring& directory) {
    ResetHolder(out);
    // A shader of an effect may include anything inside the effect folder (packs share files between
    // effects); any other shader only what lies below its own folder.
    const std::wstring effects = Fx_EffectsDirectory();
    // Only this copy, used for the comparison, has its '/' turned into '\'; the expansion gets the
    // directory as it was passed.
    std::wstring unified = directory;
    for (wchar_t& c : unified)
        if (c == L'/') c = L'\\';
    // An exact comparison of the first effects.size() characters. A directory shorter than the
    // effects folder never matches, so it becomes its own root.
    const std::wstring& root = unified.compare(0, effects.size(), effects) == 0 ? effects : directory;
    const std::string text = Shader_ExpandIncludes(source ? source : "", directory, root);
    out->Assign(text.c_str(), static_cast<u32>(text.size() + 1));
    return out;
}

// ---- Images, memory, hashes ----

u8* Plugin_DecodePng(s32* width, s32* height, const void* png, s32 bytes) {
    if (png == nullptr || bytes <= 0) return nullptr;  // never read a plug-in's bytes as a file path
    u8* pixels = nullptr;
    u32 w = 0, h = 0;
    if (!Png_LoadRgba(&pixels, png, bytes, 4, &w, &h)) return nullptr;
    // Widened before multiplying, so that the product is not computed in 32 bits: 40000 x 40000 x
    // 4 is 6400000000 and would wrap there.
    const size_t size = static_cast<size_t>(w) * h * 4;
    // The decoder's pixels come from new[], but the plug-in returns its buffer through
    // Plugin_FreeMemory, which calls free; hence the copy. At least one byte is asked for, because
    // malloc(0) may return null and look like a failure.
    u8* copy = static_cast<u8*>(std::malloc(size ? size : 1));
    // Width and height are written only on success; after a null result the caller's values are
    // unchanged. The decoder's buffer is freed either way.
    if (copy != nullptr) {
        std::memcpy(copy, pixels, size);
        if (width) *width = static_cast<s32>(w);
        if (height) *height = static_cast<s32>(h);
    }
    delete[] pixels;
    return copy;
}

// Only for memory from malloc, such as the result of Plugin_DecodePng; a buffer from new[] must
// not come here.
void Plugin_FreeMemory(void* p) {
    if (p != nullptr) std::free(p);
}

u64 Plugin_HashFnv1a64(const u8* data, u64 bytes) {
    // The hash of no bytes at all, so null data gives the same value as empty data, whatever the
    // byte count says.
    if (data == nullptr) return kFnv1a64Offset;
    return Util_Fnv1a64(data, bytes);
}

// ---- Window placement, mouse, UI ----

void Plugin_GetDisplayRequest(SDisplayRequest* out) {
    // The flags are only ever added to below, so they must start at zero.
    std::memset(out, 0, sizeof(*out));
    const SKorvVideoSettings& v = g_settings.Video;
    const SPluginCmdOptions& cmd = g_pluginCmdOptions;
    out->x = kDisplayRequest_AnyPos;
    out->y = kDisplayRequest_AnyPos;
    // A size forced on the command line replaces the setting, each dimension on its own: forcing
    // only the width keeps the configured height.
    out->width = cmd.forceWidth != 0 ? cmd.forceWidth : v.DisplayWidth;
    out->height = cmd.forceHeight != 0 ? cmd.forceHeight : v.DisplayHeight;
    out->displayIndex = g_pluginShell.findConfiguredDisplay();
    out->bitsPerPixel = v.DisplayBitDepth;
    out->refreshRate = v.DisplayFrequency;
    // The command line adjusts the configured mode. No border wins over everything and gives mode
    // 1. Otherwise a forced size turns mode 0 into mode 2: with DisplayMode 0 and a forced width
    // of 1280, the request carries the exclusive flag and not the desktop one.
    s32 mode = v.DisplayMode;
    if (cmd.noBorder)
        mode = 1;
    else if (mode == 0 && (cmd.forceWidth != 0 || cmd.forceHeight != 0))
        mode = 2;
    if (v.VSync == 1) out->flags |= kDisplayRequest_VSync;
    if (mode == 0) {
        out->flags |= kDisplayRequest_Desktop;
    } else if (mode == 2) {
        out->flags |= kDisplayRequest_Exclusive;
    } else if (g_settings.DevMode.SaveWindowPos == 1) {
        // Only reached in a mode that is neither 0 nor 2; in those two, and when positions are not
        // saved, the "any position" values from above stand.
        out->x = g_settings.DevMode.WindowX;
        out->y = g_settings.DevMode.WindowY;
    }
}

bool Plugin_IsMouseInputEnabled() {
    return g_settings.Input.MouseInput == 1 || g_settings.Input.TouchUI == 1;
}

void Plugin_GetMouseParams(f32* sensitivity, f32* threshold) {
    // A setting of 15 gives 1.0 and 30 gives 2.0; the threshold is passed on unscaled.
    if (sensitivity) *sensitivity = g_settings.Input.MouseSens / 15.0f;
    if (threshold) *threshold = g_settings.Input.MouseThresh;
}

void Plugin_QueueTextInput(const char* utf8, u32 count) {
    // The upper bound keeps room for the terminator in the 4096-element buffers below: the longest
    // accepted text is 4094 bytes.
    if (utf8 == nullptr || count == 0 || count >= 4095 || utf8[0] == 0) return;
    // Exactly `count` bytes: the text need not be terminated there.
    char bytes[4096];
    std::memcpy(bytes, utf8, count);
    bytes[count] = 0;
    wchar_t units[4096];
    if (!Str_Utf8ToUtf16N(units, 4096, bytes)) return;  // broken UTF-8 queues nothing
    // UTF-8 never needs fewer bytes than the UTF-16 units it becomes, so count bounds the scan. It
    // stops at the first zero, so a text with a zero inside is queued only up to there.
    u32 n = 0;
    while (n < count && units[n] != 0) ++n;
    if (n != 0) g_pluginShell.uiQueueText(units, n);
}

// The first source that answers decides the factor: the command line, then the touch layout's
// size, then the touch setting, and 1.25 if none does. The user's UIScale multiplies the result in
// each case.
f32 App_GetUiScale() {
    f32 factor = 1.25f;
    f32 measure = 0.0f;
    if (g_pluginCmdOptions.menuNodeGiven) {
        factor = g_pluginCmdOptions.menuNodeScale;
    } else if (g_pluginShell.uiTouchLayoutSize(&measure)) {
        constexpr f32 kFullMeasure = 0.5622189f;
        // Scales down in proportion below the full measure and never above 1.25: a measure of
        // 0.28110945 is half of the full one and gives 0.625.
        factor = measure >= kFullMeasure ? 1.25f : measure / kFullMeasure * 1.25f;
    } else if (g_settings.Input.TouchUI == 1) {
        factor = 2.1875f;
    }
    return factor * g_settings.Video.UIScale;
}

void App_AddRecentFile(const wchar_t* path) {
    if (path == nullptr) return;
    std::vector<std::wstring>& list = g_settings.RecentFiles;
    // Copied before the list changes, since path may point into one of the entries erased below.
    const std::wstring entry(path);
    // Walks backwards so that an erase does not shift entries still to be visited. With old
    // duplicates gone, the file is added at the end, which makes the front the oldest entry and
    // the one dropped when the list is too long.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == entry) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    list.push_back(entry);
    while (list.size() > kRecentFilesMax) list.erase(list.begin());
}

// ---- Shared named values ----

void App_SetSharedValue(const std::string& name, const void* data, s32 bytes) {
    // Null data is accepted only together with 0 bytes, which stores an empty value under the
    // name.
    if (bytes < 0 || (data == nullptr && bytes > 0)) {
        Log_Print(kLogLevel_Warning, "Refused shared value '%s' of %i bytes\n", name.c_str(), bytes);
        return;
    }
    std::lock_guard<std::mutex> lock(s_sharedLock);
    SSharedValue& v = s_shared[name];
    // A value of unchanged size is overwritten in place, so frequent updates do not allocate. A
    // new size gets a new buffer.
    if (v.size != bytes || !v.buffer) {
        v.buffer.reset(new u8[bytes > 0 ? bytes : 1]);
        v.size = bytes;
    }
    if (bytes > 0) std::memcpy(v.buffer.get(), data, static_cast<size_t>(bytes));
}

void App_GetSharedValueBytes(void* out, const std::string& name, u32 bytes) {
    if (out == nullptr) return;
    std::lock_guard<std::mutex> lock(s_sharedLock);
    auto it = s_shared.find(name);
    // A stored value may be longer than the request but not shorter: 4 bytes of a 16-byte value
    // are its first four, while 16 bytes of a 4-byte value give zeros, not a partial copy.
    if (it != s_shared.end() && it->second.size >= 0 && static_cast<u32>(it->second.size) >= bytes) {
        std::memcpy(out, it->second.buffer.get(), bytes);
        return;
    }
    // At most 64 bytes are cleared; a caller that asks for more must not rely on the rest.
    std::memset(out, 0, bytes < 64 ? bytes : 64);
}

void App_ClearSharedValues() {
    std::lock_guard<std::mutex> lock(s_sharedLock);
    s_shared.clear();
}

void Plugin_GetSharedValue(void* out, const std::string& name, s32 type) {
    // The type also indexes kFxTypeBytes, so it has to be in range before the size is looked up.
    if (type < 0 || type >= kFxType_Count) {
        Log_Print(kLogLevel_Warning, "Shared value '%s' asked for with unknown type %i\n", name.c_str(), type);
        return;  // the caller's buffer size is unknown: nothing is written
    }
    App_GetSharedValueBytes(out, name, kFxTypeBytes[type]);
}

// ---- Script-defined buttons and module changes ----

namespace {
// Labels outlive a module change, which resets only the count and the bindings; a label at or
// above s_buttonCount may therefore be an old one.
std::wstring s_buttonLabels[kModuleButtons];
u32 s_buttonCount = 0;
// Backs the pointer App_GetModuleButtonLabel returns for a localised label. The next such lookup
// overwrites it, so a caller must copy the text to keep it.
std::wstring s_buttonLookup;
std::vector<SInputBinding> s_buttonBindings[kModuleButtons];
}  // namespace

void App_SetModuleButton(u32 index, const wchar_t* label) {
    if (index >= kModuleButtons) return;
    s_buttonLabels[index] = label ? label : L"";
    // The count is the highest index set plus one: setting only button 3 gives 4, and buttons 0 to
    // 2 count as well.
    if (s_buttonCount < index + 1) s_buttonCount = index + 1;
}

void App_SetModuleButtonBindings(u32 index, const SInputBinding* bindings, u32 count) {
    if (index >= kModuleButtons) return;
    // With null bindings the range is empty whatever count says, so null clears the button's list.
    s_buttonBindings[index].assign(bindings, bindings + (bindings ? count : 0));
}

const std::vector<SInputBinding>& App_GetModuleButtonBindings(u32 index) {
    // A static empty list, because the function returns a reference and needs something that
    // outlives the call.
    static const std::vector<SInputBinding> kNone;
    return index < kModuleButtons ? s_buttonBindings[index] : kNone;
}

u32 App_GetModuleButtonCount() {
    return s_buttonCount;
}

const wchar_t* App_GetModuleButtonLabel(u32 index) {
    if (index >= kModuleButtons) return L"";
    const std::wstring& label = s_buttonLabels[index];
    static const wchar_t kPrefix[] = L"!str_";
    // A label that starts with "!str_", in either case, is a key into the string table; the size
    // test keeps the loop inside shorter labels.
    bool keyed = label.size() >= 5;
    for (size_t i = 0; keyed && i < 5; ++i) {
        wchar_t c = label[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        keyed = c == kPrefix[i];
    }
    // Without a string table, a keyed label is shown as it is, '!' included.
    if (!keyed || !g_pluginShell.hasStrings()) return label.c_str();
    std::string key;
    // Starts at 1 to leave out the '!': "!STR_FIRE" looks up "STR_FIRE". The key is narrow text,
    // so characters beyond ASCII become '?'.
    for (size_t i = 1; i < label.size(); ++i) key.push_back(static_cast<char>(label[i] < 128 ? label[i] : '?'));
    const wchar_t* text = g_pluginShell.localise(key.c_str());
    // An unknown key shows its own name without the '!'.
    s_buttonLookup = text ? std::wstring(text) : label.substr(1);
    return s_buttonLookup.c_str();
}

// Drops what the previous modules left behind: buttons, bindings, the touch mask, breakpoint
// conditions and shared values. New modules must register theirs after this call, or they are lost
// with the old ones.
void App_NotifyModulesChanged() {
    s_buttonCount = 0;
    for (std::vector<SInputBinding>& list : s_buttonBindings) list.clear();
    g_pluginShell.uiClearScriptTouchMask();
    g_pluginShell.notifyBreakpointListChanged();
    g_pluginShell.forgetConditionModules();
    // The session ends with or without a UI; only the warning needs one. The warning is sent
    // first, while the session it speaks of still exists.
    if (g_pluginShell.netSessionActive()) {
        if (g_pluginShell.hasUi()) {
            const wchar_t* text =
                g_pluginShell.hasStrings() ? g_pluginShell.localise("STR_NET_VM_CHANGE_WARN") : nullptr;
            // The markup shows the warning in yellow, red and green full and blue 0, and returns
            // to the default colour after it.
            std::wstring message = L"***(color=[1.0,1.0,0.0])*";
            message += text ? text : L"STR_NET_VM_CHANGE_WARN";
            message += L"***(color=default)*";
            g_pluginShell.uiNotify(message.c_str());
        }
        g_pluginShell.endNetSessionForModules();
    }
    App_ClearSharedValues();
}

// ---- Numbers and logging ----

u32 Plugin_ParseNumberUtf8(const char* text) {
    return text ? Dbg_ParseNumberUtf8(text) : 0;
}

u32 Plugin_ParseNumberWide(const std::wstring& text) {
    return Dbg_ParseNumberW(text.c_str());
}

void App_LogPrintf(const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    // Longer messages are cut at 4095 characters and still terminated.
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes through "%s", so a '%' in it, from a file name for instance, is not
    // taken for a format again.
    Log_Print(kLogLevel_Info, "%s", text);
}

void App_LogVerbose(const char* fmt, ...) {
    // Tested before any formatting, so a quiet run pays only for the call and its arguments.
    if (!Log_IsVerbose()) return;
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Log_Print(kLogLevel_Info, "%s", text);
}
