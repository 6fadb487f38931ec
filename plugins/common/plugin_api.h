#pragma once
// The binary contract between KorvaneDev and its plug-in DLLs: the two exports, the kind and
// graphics-API constants, the plug-in record that a plug-in fills (SPluginInterface), the table
// of host functions that the host fills (SPluginHostServices) and the small records that cross
// the boundary by value or through pointers.
//
// Both records are flat arrays of pointer-sized slots between separately built modules: slot
// positions, argument order and widths never change. Every slot and entry has its offset checked
// below. Plug-ins use the Windows x64 calling convention; bool is one byte; `const char*` text is
// UTF-8 and `wchar_t*` text UTF-16 (the records are only ever used between Windows modules; the
// header also compiles natively so that host code built for tests can share it).
//
// Some signatures carry standard-library objects (std::wstring, std::string, SScreenEffect), so
// the host and every plug-in are built with one compiler and share one C++ runtime DLL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/types.h"

// Window handles as windows.h declares them (STRICT), without including it.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

#if defined(_WIN32)
#define KORV_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define KORV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Interface version that KorvanePlugin_GetAPIVersion answers.
constexpr s32 kPluginApiVersion = 5;

// Names of the two exports of every plug-in file.
#define KORV_PLUGIN_EXPORT_VERSION "KorvanePlugin_GetAPIVersion"
#define KORV_PLUGIN_EXPORT_INIT "KorvanePlugin_Init"

// Plug-in kinds: bits of SPluginInterface::GetKind (a plug-in may report several).
enum : u32 {
    kPluginKind_Video = 1,
    kPluginKind_Audio = 2,
    kPluginKind_Input = 4,
    kPluginKind_Network = 8,
    kPluginKind_Other = 16,    // extension provider, reached through GetExtension; several at once
    kPluginKind_VR = 32,       // head-mounted display, reached through its extension table
    kPluginKind_DevOnly = 0x80,  // flag, not a kind: listed only in developer mode
};

// Graphics APIs: the value of SPluginInterface::GetGraphicsApi (bits).
enum : s32 {
    kGfxApi_OpenGL = 1,
    kGfxApi_D3D12 = 2,
    kGfxApi_Software = 4,
};

// Levels of the host's log (host services entries 13 and 14).
enum : s32 {
    kPluginLog_Info = 0,
    kPluginLog_Warning = 1,
    kPluginLog_Error = 2,
};

// What SPluginInterface::GetDescription answers in each plug-in of the system.
#define KORV_DESC_VIDEO_OPENGL "Stock OpenGL video component."
#define KORV_DESC_VIDEO_D3D12 "Stock D3D12 video component."
#define KORV_DESC_VIDEO_SOFTWARE "Stock software video component."
#define KORV_DESC_SDL2 "Stock SDL2 component."
#define KORV_DESC_INPUT_DINPUT "Stock DirectInput input component."
#define KORV_DESC_AUDIO_DSOUND "Stock DirectSound audio component."
#define KORV_DESC_OTHER_MMDEV "MM device extension component."
#define KORV_DESC_VR_OPENVR "Stock OpenVR VR component."

// Extension table names offered through SPluginInterface::GetExtension.
#define KORV_EXT_MMDEV "MMDev_GetMMDevAPI"
#define KORV_EXT_VR "VR_GetVRAPI"

// Objects of other parts that the records only point at.
struct SScreenEffect;          // parsed screen effect (plugins/common/screen_effect.h)
struct SAudioSpatialParam;     // spatial source record of host audio
struct CJaguarSystem;          // the emulated machine
struct CKorvaneDebugServer;    // a debug server
struct SDbgTextCommand;        // a debugger text command
struct SDbgBreakpoint;         // one debugger breakpoint
struct SDbgBuffer;             // growable reply buffer of the debug server
struct SVrLensMesh;            // VR lens data

// Head of every video plug-in's texture or render-target handle; the rest is the plug-in's own
// (a plug-in derives its handle from this record). The host only keeps and passes the pointer.
struct SGfxTexture {
    s32 kind;  // 0 texture, 1 render target (2 while being built)
    u8 live;   // 1 from creation until release
};

// One display mode (also the window plug-ins' format).
struct SDisplayMode {
    u32 width;
    u32 height;
    u32 refreshRate;
    u32 bitsPerPixel;
};

// One display record of SPluginInterface::GetDisplayModes; the host steps through the array by
// sizeof(SDisplayInfo).
struct SDisplayInfo {
    char name[256];  // UTF-8, NUL-terminated
    s32 x;
    s32 y;
    s32 width;
    s32 height;
    const SDisplayMode* modes;  // first mode of this display
    s32 modeCount;
    u32 padding;
};

// Window placement wanted by the settings and command line (host services entry 34).
enum : u32 {
    kDisplayRequest_Exclusive = 1,
    kDisplayRequest_Desktop = 2,
    kDisplayRequest_VSync = 4,
};
constexpr s32 kDisplayRequest_AnyPos = static_cast<s32>(0x80000000u);
struct SDisplayRequest {
    s32 x;  // kDisplayRequest_AnyPos: the platform places the window
    s32 y;
    s32 width;
    s32 height;
    s32 displayIndex;
    s32 bitsPerPixel;
    s32 refreshRate;
    u32 flags;
    u8 reserved[16];
};

// Description of one physical control (keyboard key, joystick element, mouse pseudo control).
struct SInputBinding {
    u8 keyboard;      // 1: a keyboard key
    u8 pseudo;        // 1: a mouse pseudo control (control code 138 and above)
    u8 padding[6];    // never compared or stored
    u8 deviceId[16];  // joystick identity; all zero for keys and pseudo controls
    s32 code;         // control code; negative: no control
    f32 analog;       // axis half or hat direction; 0 for keys and buttons
};

// One laid-out glyph quad of the text layout, drawn by SPluginInterface::DrawChars.
struct SDrawChar {
    f32 x, y, width, height;                      // UI units, top-left origin
    f32 texLeft, texTop, texRight, texBottom;     // 0..1
    f32 colour[4];                                // RGBA
    s32 page;                                     // font page array index of BeginOverlay
    f32 lineX;
    f32 lineY;
    f32 advance;
    u8 isFontGlyph;
    u8 padding[3];
};

// Result holder of host services that answer data of variable size (entries 15-17 and 20). The
// host allocates through `allocate` and the receiver frees through `release`, so memory never
// crosses to another allocator.
struct SHostBuffer {
    void* data;
    u32 size;
    void* (*allocate)(u32 bytes);
    void (*release)(void* p);

    // Frees the old data; copies `bytes` from `src` into a new allocation when both are non-zero.
    void Assign(const void* src, u32 bytes);
    // Passes the data to the free function when there is any.
    void Release();
};

inline void SHostBuffer::Assign(const void* src, u32 bytes) {
    if (data && release) release(data);
    data = nullptr;
    size = 0;
    if (src && bytes != 0 && allocate) {
        data = allocate(bytes);
        if (!data) return;
        const u8* s = static_cast<const u8*>(src);
        u8* d = static_cast<u8*>(data);
        for (u32 i = 0; i < bytes; ++i) d[i] = s[i];
        size = bytes;
    }
}

inline void SHostBuffer::Release() {
    if (data && release) release(data);
    data = nullptr;
    size = 0;
}

// A network plug-in's opaque connection.
typedef void* KorvSocket;

// The plug-in record: 108 slots, 864 bytes. The host zeroes it before KorvanePlugin_Init and
// never writes it afterwards; a slot a plug-in does not serve stays null.
struct SPluginInterface {
    // Common (every plug-in).
    s32 (*GetKind)();
    const char* (*GetAuthor)();
    const char* (*GetDescription)();
    void (*SetWindow)(HWND window, uintptr_t dc, HINSTANCE instance);

    // Video.
    bool (*CreateDevice)(s32 forceCompat, bool hdrOutput, bool forceGpuSync);
    void (*DestroyDevice)();
    void (*SetViewport)(f32 x, f32 y, s32 width, s32 height, f32 scaleX, f32 scaleY, bool vsync);
    void (*UploadScreen)(const u32* rgba, u32 width, u32 height, u8 tag, u32 flags);
    u8 (*GetScreenInfo)(s32* width, s32* height, u8* tag);
    void (*BeginFrame)(f64 timeMs, f32 hdrGamma, f32 hdrScale, f32 uiScale);
    void (*DrawScreen)(const f32 rect[4], s32 anchor);
    void (*GetBackbufferSize)(f32* width, f32* height);
    void (*BeginOverlay)(SGfxTexture** font, s32 fontParam, f32 edgeScale);
    void (*EndOverlay)();
    void (*GetUIScale)(f32* sx, f32* sy);
    void (*GetCenteredOrigin)(f32* x, f32* y, f32 w, f32 h);
    void (*GetUISize)(f32* w, f32* h);
    u32 (*DrawChars)(const SDrawChar* chars, u32 count);
    u32 (*DrawCharsWithOffsets)(const SDrawChar* chars, const f32* offsets, u32 count);
    void (*DrawQuad)(SGfxTexture* tex, f32 x, f32 y, f32 w, f32 h, const f32 top[4], const f32 bottom[4]);
    bool (*DrawQuadTwoTextures)(SGfxTexture* tex, SGfxTexture* second, f32 x, f32 y, f32 w, f32 h, const void* a,
                                const void* b);
    void (*DrawPolyline)(const f32 (*points)[3], u32 count, f32 width, f32 b, f32 c, const f32 colourA[4],
                         const f32 colourB[4], f32 d);
    void (*DrawMesh)(SGfxTexture* tex, u32 triangleCount, const u16* indices, u32 vertexCount, const f32* positions,
                     const f32* uvs, const u32* colours);
    bool (*DrawCircle)(SGfxTexture* tex, f32 x, f32 y, f32 radius, f32 a, f32 b, const f32 colourA[4],
                       const f32 colourB[4], f32 c);
    void (*SetFontStyle)(f32 a, f32 b, f32 c, f32 d, const f32 primary[4], const f32 secondary[4]);
    void (*SetBlendEnabled)(bool enable);
    void (*SetAdditiveBlend)(bool additive);
    void (*SetShaderMode)(s32 mode);
    bool (*SupportsShaders)();
    bool (*SupportsRenderTargets)();
    bool (*LoadScreenEffect)(SScreenEffect* effect, bool forceHdr);
    void (*UnloadScreenEffect)();
    void (*Finish)();
    void (*SetDebugFlags)(u32 flags);
    s32 (*GetGraphicsApi)();
    void (*RenderToTarget)(SGfxTexture* target, SGfxTexture* source, u32 targetWidth, u32 targetHeight,
                           u32 sourceWidth, u32 sourceHeight, s32 displayMode, const void* projection, f32 centreX,
                           f32 centreY, f32 scale, const SVrLensMesh* lens);
    void (*Present)();
    bool (*CreateTexture)(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                          u32 flags);
    bool (*CreateRenderTarget)(SGfxTexture** out, s32 format, u32 width, u32 height);
    uintptr_t (*GetTextureHandle)(SGfxTexture* tex);
    void (*ReleaseTexture)(SGfxTexture* tex);

    // Audio.
    bool (*AudioOpen)(s32 bits, s32 rate, s32 channels, s32 bufferMs, s32 periodMs, s32 flags);
    void (*AudioClose)();
    void (*AudioSetVolume)(s32 attenuationDb);
    void (*AudioQueueSamples)(const s16* samples, u32 sampleCount);
    void (*AudioStopOutput)();
    u32 (*AudioGetLagFrames)();
    u32 (*AudioGetQueuedSamples)();
    void (*AudioResume)();

    // Input.
    bool (*InputOpen)(bool xboxFlag, bool noCalibrationDelay);
    void (*InputClose)();
    void (*InputPoll)(s32 refreshMode);
    void (*InputSetAnalogConfig)(f32 deadzone, f32 analogToDigital, f32 exponent);
    u32 (*InputGetDeviceCount)();
    void (*InputUpdateKeyboard)();
    bool (*InputHasKeyboard)();
    void (*InputGetKeyboardState)(u8 state[256]);
    u32 (*InputGetJoystickCount)();
    bool (*InputGetJoystickGuid)(u8 out[16], s32 index);
    s32 (*InputGetNativeKeyCode)(s32 hostKeyIndex);
    bool (*InputGetMappedBinding)(SInputBinding* out, s32 element, s32 joystickIndex);
    bool (*InputIsBindingPressed)(const SInputBinding* binding);
    bool (*InputGetBindingAnalog)(f32* out, const SInputBinding* binding);
    u32 (*InputGetActiveBindings)(SInputBinding* out, u32 max, bool p3);
    bool (*InputGetBindingName)(wchar_t* out, const SInputBinding* binding);
    bool (*InputBindingFromVirtualKey)(SInputBinding* out, s32 virtualKey);
    bool (*InputWantsDeviceNotifications)();
    void (*InputSetMouseState)(f32 dx, f32 dy, u32 buttons, f32 threshold);
    s32 (*InputGetBindingFormat)();
    void (*InputRecalibrate)();
    bool (*InputReservedFlag)(wchar_t* nameOut, const u8 guid[16]);  // name buffer of 4096 units

    // Network.
    bool (*NetInit)(bool p);
    void (*NetShutdown)();
    void* reservedNet0[4];
    KorvSocket (*NetConnect)(const char* hostUtf8, u32 port);
    KorvSocket (*NetListen)(u32 port);
    bool (*NetIsAlive)(KorvSocket s);
    bool (*NetHasData)(KorvSocket s);
    KorvSocket (*NetAccept)(KorvSocket listener);
    void (*NetClose)(KorvSocket s);
    u32 (*NetRecv)(KorvSocket s, void* buf, u32 bytes);
    u32 (*NetSend)(KorvSocket s, const void* buf, u32 bytes);
    u32 (*NetGetPeerId)(KorvSocket s, u8* out, u32 max);
    bool (*NetIsBehind)(KorvSocket s);
    bool (*NetGetLatency)(f32* ms, KorvSocket s);
    void (*NetSetTcpMode)(bool tcp);
    void* reservedNet1[4];

    // Common (continued).
    const void* (*GetExtension)(const char* name, s32 reserved);
    void (*Shutdown)();
    s32 (*GetRequiredKinds)(u32 loadedKind, SPluginInterface* self);

    // Video (continued).
    void (*SetScriptLayers)(const void* drawBatches, const void* imageLayers, bool scissor);
    void (*SetMultisample)(u32 samples);

    // Window services (a plug-in that owns its own window).
    bool (*PumpEvents)();
    const SDisplayInfo* (*GetDisplayModes)();
    s32 (*GetDisplayCount)();
    HWND (*GetWindowHandle)(s32* out);
    bool (*ApplyWindowPlacement)();
    void (*StartTextInput)();
    void (*StopTextInput)();
    bool (*SetClipboardText)(const char* utf8);
    bool (*GetClipboardText)(char* out, u32 size);
    void* reservedWindow;
};

// Handlers a plug-in gives its debug server (host services entries 80-88).
typedef void (*FnDbgBreakpointsHandler)(CKorvaneDebugServer* server, u32 list, const void* breakpoints);
typedef void (*FnDbgRunStateHandler)(CKorvaneDebugServer* server, s32 state);
typedef s32 (*FnDbgConditionHandler)(CKorvaneDebugServer* server, const SDbgBreakpoint* breakpoint);
typedef s32 (*FnDbgReadMemoryHandler)(CKorvaneDebugServer* server, u8* out, u64 address, u32 bytes);
typedef void (*FnDbgWriteMemoryHandler)(CKorvaneDebugServer* server, const u8* data, u64 address, u32 bytes);
typedef void (*FnDbgReadRegistersHandler)(CKorvaneDebugServer* server, u8* out, u32 reg);
typedef void (*FnDbgWriteRegisterHandler)(CKorvaneDebugServer* server, const u8* data, u32 reg, u32 bytes);
typedef void (*FnDbgDisassembleHandler)(CKorvaneDebugServer* server, SDbgBuffer* out, u64 address, u64 a, u64 b);
typedef void (*FnDbgDisassembleAltHandler)(CKorvaneDebugServer* server, SDbgBuffer* out, u64 value);

// Types of the named shared values (Plugin_GetSharedValue) and of screen-effect data.
enum : s32 {
    kFxType_Uint32 = 0,
    kFxType_Int32 = 1,
    kFxType_Bool = 2,
    kFxType_Float = 3,
    kFxType_Float2 = 4,
    kFxType_Float3 = 5,
    kFxType_Float4 = 6,
    kFxType_Float4x3 = 7,
    kFxType_Float4x4 = 8,
    kFxType_Count = 9,
};
// Bytes of one value of each type above.
constexpr u32 kFxTypeBytes[kFxType_Count] = {4, 4, 1, 4, 8, 12, 16, 48, 64};

// The host services table: 98 entries, 784 bytes, built once by the plug-in loader and handed
// to every plug-in; it never changes while plug-ins are loaded.
struct SPluginHostServices {
    const wchar_t* (*File_GetExeDir)();
    const wchar_t* (*Plugin_GetUserDataDir)();
    void (*File_MakeExePath)(wchar_t* dst, const wchar_t* relative);
    void (*File_AppendPath)(wchar_t* dst, const wchar_t* tail);
    void (*File_ToBackslashes)(wchar_t* path);
    u64 (*File_ReadAll)(void* buffer, u64 maxBytes, const wchar_t* path);
    u64 (*File_WriteAll)(const void* data, u64 bytes, const wchar_t* path);
    u64 (*File_GetSize)(const wchar_t* path);
    bool (*File_Exists)(const wchar_t* path);
    bool (*File_IsDirectory)(const wchar_t* path);
    bool (*Str_Utf16ToUtf8)(char* dst, const wchar_t* src);
    bool (*Str_Utf8ToUtf16)(wchar_t* dst, const char* src);
    bool (*Log_IsVerbose)();
    void (*Log_Print)(s32 level, const char* fmt, ...);
    void (*Log_PrintW)(s32 level, const wchar_t* fmt, ...);
    SHostBuffer* (*Plugin_GetPathDirectory)(SHostBuffer* out, const wchar_t* path);
    SHostBuffer* (*Plugin_GetPathFileName)(SHostBuffer* out, const wchar_t* path);
    SHostBuffer* (*Plugin_GetPathWithoutExtension)(SHostBuffer* out, const wchar_t* path);
    const wchar_t* (*Plugin_FindLastPathMark)(const wchar_t* path);
    void (*Plugin_CanonicalizePath)(wchar_t* dst, const wchar_t* src);
    SHostBuffer* (*Plugin_LoadShaderSource)(SHostBuffer* out, const char* source, const std::wstring& directory);
    const u8* (*Res_GetControllerDb)(s32* unpackedBytes, s32* packedBytes);
    s32 (*Util_HostDeflate)(void* dst, const void* src, u32 dstCapacity, s32 srcBytes, bool fast, bool raw);
    s32 (*Util_HostInflate)(void* dst, const void* src, s32 dstCapacity, s32 srcBytes, bool raw);
    s32 (*Util_HostInflateScrambled)(void* dst, const void* src, s32 a, u32 srcBytes, ...);
    u8* (*Plugin_DecodePng)(s32* width, s32* height, const void* png, s32 bytes);
    void (*Plugin_FreeMemory)(void* p);
    u32 (*Util_Crc32)(u32 crc, const u8* data, u32 bytes);
    u64 (*Plugin_HashFnv1a64)(const u8* data, u64 bytes);
    void (*Plugin_Yield)();
    bool (*Util_DecodeDxtBlocks)(u8* dstRgba, const void* blocks, s32 format, u32 width, u32 height);
    f64 (*Plugin_GetTimeMs)();
    void (*Util_ComputeDisplaySize)(f32* w, f32* h, f32 srcW, f32 srcH, f32 targetW, f32 targetH, s32 mode);
    void (*Util_ComputeDisplayOffset)(f32* x, f32* y, f32 w, f32 h, f32 targetW, f32 targetH, s32 anchor,
                                      f32 marginX, f32 marginY);
    void (*Plugin_GetDisplayRequest)(SDisplayRequest* out);
    void (*Plugin_RenderUi)();
    void* (*Util_GetScratchFrameBuffer)(u64 index, u32 width, u32 height, u32 bytesPerPixel, s32 many);
    bool (*Plugin_AdoptPluginWindow)();
    void (*Plugin_ReleaseHostWindow)();
    bool (*Plugin_IsMouseInputEnabled)();
    void (*Plugin_GetMouseParams)(f32* sensitivity, f32* threshold);
    void (*Plugin_AddMouseMotion)(s32 dx, s32 dy, s32 buttons);
    void (*Plugin_GetSharedValue)(void* out, const std::string& name, s32 type);
    void (*Resamp_Resample)(s16* dst, s32 dstValues, const s16* src, s32 srcValues);
    void (*Plugin_QueueTextInput)(const char* utf8, u32 count);
    void* reserved45;
    bool (*Util_IsIpv4Text)(const char* text);
    bool (*Net_IsSessionActive)();
    bool (*Net_IsHosting)();
    void* reserved49[3];
    bool (*Mixer_IsActive)();
    void (*Mixer_RenderForPlugin)(s16* out, u32 frames, s32 sampleRate);
    void (*Mixer_AddSaturate16)(s16* dst, const s16* src, u32 count);
    s32 (*Hrtf_LoadIRSet)(const void* blob, u32 bytes, u32 sampleRate);
    u32 (*Unnamed56)();  // answers 16384
    bool (*Plugin_IsSpatialAudioEnabled)();
    void (*Mixer_SetListener)(const f32 position[3], const f32 forward[3], const f32 right[3], const f32 up[3]);
    SAudioSpatialParam* (*Plugin_NewSpatialParam)();
    void (*Plugin_FreeSpatialParam)(SAudioSpatialParam* p);
    void (*Plugin_SetSpatialParam)(SAudioSpatialParam* p, const f32 position[3], f32 a, f32 b, s32 c);
    void (*Plugin_SpatializeBlock)(void* state, s32* outFlag, const SAudioSpatialParam* p, const s16* mono,
                                   s32 count);
    u32 (*Util_GetDiscExtCount)();
    const wchar_t* (*Util_GetDiscExt)(u32 index);
    u32 (*Plugin_SendModuleEventInt)(CJaguarSystem* machine, u32 guestFunction, s32 value);
    u32 (*Plugin_SendModuleEventInt2)(CJaguarSystem* machine, u32 guestFunction, s32 a, s32 b);
    u32 (*Plugin_ParseNumberUtf8)(const char* text);
    u32 (*Plugin_ParseNumberWide)(const std::wstring& text);
    const char* (*Plugin_GetProductName)();
    const wchar_t* (*Plugin_GetProductNameWide)();
    CKorvaneDebugServer* (*Plugin_DbgCreateServer)();
    void (*Plugin_DbgDestroyServer)(CKorvaneDebugServer* server);
    s32 (*Plugin_DbgPoll)(CKorvaneDebugServer* server);
    void (*Plugin_DbgSetUserData)(CKorvaneDebugServer* server, void* user);
    void* (*Plugin_DbgGetUserData)(CKorvaneDebugServer* server);
    void (*Plugin_DbgSetContexts)(CKorvaneDebugServer* server, const char (*names)[64], u32 count);
    s32 (*Plugin_DbgGetRunState)(CKorvaneDebugServer* server);
    s32 (*Plugin_DbgGetActiveContext)(CKorvaneDebugServer* server);
    void (*Plugin_DbgAddTextCommand)(CKorvaneDebugServer* server, const char* name, const SDbgTextCommand* command);
    void (*Plugin_DbgSetBreakpointsHandler)(CKorvaneDebugServer* server, FnDbgBreakpointsHandler handler);
    void (*Plugin_DbgSetRunStateHandler)(CKorvaneDebugServer* server, FnDbgRunStateHandler handler);
    void (*Plugin_DbgSetConditionHandler)(CKorvaneDebugServer* server, FnDbgConditionHandler handler);
    void (*Plugin_DbgSetReadMemoryHandler)(CKorvaneDebugServer* server, FnDbgReadMemoryHandler handler);
    void (*Plugin_DbgSetWriteMemoryHandler)(CKorvaneDebugServer* server, FnDbgWriteMemoryHandler handler);
    void (*Plugin_DbgSetReadRegistersHandler)(CKorvaneDebugServer* server, FnDbgReadRegistersHandler handler);
    void (*Plugin_DbgSetWriteRegisterHandler)(CKorvaneDebugServer* server, FnDbgWriteRegisterHandler handler);
    void (*Plugin_DbgSetDisassembleHandler)(CKorvaneDebugServer* server, FnDbgDisassembleHandler handler);
    void (*Plugin_DbgSetDisassembleAltHandler)(CKorvaneDebugServer* server, FnDbgDisassembleAltHandler handler);
    s32 (*Plugin_DbgAddNamedValue)(CKorvaneDebugServer* server, const char* name, u64 value);
    s32 (*Plugin_DbgAddRegister)(CKorvaneDebugServer* server, const char* name, u32 size, u32 group, u32 flags);
    void (*Plugin_DbgSetSymbols)(CKorvaneDebugServer* server, const void* entries, u32 count, const char* names,
                                 u32 namesBytes);
    s32 (*Plugin_DbgCheckExecBreakpoint)(CKorvaneDebugServer* server, u64 address);
    s32 (*Plugin_DbgCheckReadBreakpoint)(CKorvaneDebugServer* server, u64 address, u32 size);
    s32 (*Plugin_DbgCheckWriteBreakpoint)(CKorvaneDebugServer* server, u64 address, u32 size);
    void (*Plugin_DbgSetActiveContext)(CKorvaneDebugServer* server, s32 index);
    void (*Plugin_DbgEnterBreak)(CKorvaneDebugServer* server);
    void (*Plugin_DbgPrintf)(CKorvaneDebugServer* server, const char* fmt, ...);
};

// The two exports of every plug-in file.
typedef s32 (*FnKorvanePluginGetAPIVersion)();
typedef bool (*FnKorvanePluginInit)(SPluginInterface* record, const SPluginHostServices* services);

// Slot and entry counts.
constexpr u32 kPluginInterfaceSlots = 108;
constexpr u32 kPluginHostServiceEntries = 98;

// ---- Layout checks: the records are a binary interface between separately built modules. ----
static_assert(sizeof(void*) == 8, "the plug-in interface is 64-bit only");
static_assert(sizeof(bool) == 1, "bool crosses the boundary as one byte");
static_assert(sizeof(SDisplayMode) == 16);
static_assert(sizeof(SDisplayInfo) == 288);
static_assert(offsetof(SDisplayInfo, x) == 256 && offsetof(SDisplayInfo, y) == 260);
static_assert(offsetof(SDisplayInfo, width) == 264 && offsetof(SDisplayInfo, height) == 268);
static_assert(offsetof(SDisplayInfo, modes) == 272 && offsetof(SDisplayInfo, modeCount) == 280);
static_assert(sizeof(SDisplayRequest) == 48);
static_assert(offsetof(SDisplayRequest, displayIndex) == 16 && offsetof(SDisplayRequest, bitsPerPixel) == 20);
static_assert(offsetof(SDisplayRequest, refreshRate) == 24 && offsetof(SDisplayRequest, flags) == 28);
static_assert(sizeof(SInputBinding) == 32);
static_assert(offsetof(SInputBinding, deviceId) == 8 && offsetof(SInputBinding, code) == 24);
static_assert(offsetof(SInputBinding, analog) == 28);
static_assert(sizeof(SDrawChar) == 68 && alignof(SDrawChar) == 4);
static_assert(offsetof(SDrawChar, texLeft) == 16 && offsetof(SDrawChar, colour) == 32);
static_assert(offsetof(SDrawChar, page) == 48 && offsetof(SDrawChar, isFontGlyph) == 64);
static_assert(offsetof(SGfxTexture, kind) == 0 && offsetof(SGfxTexture, live) == 4);
static_assert(sizeof(SHostBuffer) == 32);
static_assert(offsetof(SHostBuffer, data) == 0 && offsetof(SHostBuffer, size) == 8);
static_assert(offsetof(SHostBuffer, allocate) == 16 && offsetof(SHostBuffer, release) == 24);

static_assert(sizeof(SPluginInterface) == 8 * kPluginInterfaceSlots && sizeof(SPluginInterface) == 864);
#define KORV_SLOT(field, slot) \
    static_assert(offsetof(SPluginInterface, field) == 8 * (slot), "SPluginInterface::" #field " moved")
KORV_SLOT(GetKind, 0);
KORV_SLOT(GetAuthor, 1);
KORV_SLOT(GetDescription, 2);
KORV_SLOT(SetWindow, 3);
KORV_SLOT(CreateDevice, 4);
KORV_SLOT(DestroyDevice, 5);
KORV_SLOT(SetViewport, 6);
KORV_SLOT(UploadScreen, 7);
KORV_SLOT(GetScreenInfo, 8);
KORV_SLOT(BeginFrame, 9);
KORV_SLOT(DrawScreen, 10);
KORV_SLOT(GetBackbufferSize, 11);
KORV_SLOT(BeginOverlay, 12);
KORV_SLOT(EndOverlay, 13);
KORV_SLOT(GetUIScale, 14);
KORV_SLOT(GetCenteredOrigin, 15);
KORV_SLOT(GetUISize, 16);
KORV_SLOT(DrawChars, 17);
KORV_SLOT(DrawCharsWithOffsets, 18);
KORV_SLOT(DrawQuad, 19);
KORV_SLOT(DrawQuadTwoTextures, 20);
KORV_SLOT(DrawPolyline, 21);
KORV_SLOT(DrawMesh, 22);
KORV_SLOT(DrawCircle, 23);
KORV_SLOT(SetFontStyle, 24);
KORV_SLOT(SetBlendEnabled, 25);
KORV_SLOT(SetAdditiveBlend, 26);
KORV_SLOT(SetShaderMode, 27);
KORV_SLOT(SupportsShaders, 28);
KORV_SLOT(SupportsRenderTargets, 29);
KORV_SLOT(LoadScreenEffect, 30);
KORV_SLOT(UnloadScreenEffect, 31);
KORV_SLOT(Finish, 32);
KORV_SLOT(SetDebugFlags, 33);
KORV_SLOT(GetGraphicsApi, 34);
KORV_SLOT(RenderToTarget, 35);
KORV_SLOT(Present, 36);
KORV_SLOT(CreateTexture, 37);
KORV_SLOT(CreateRenderTarget, 38);
KORV_SLOT(GetTextureHandle, 39);
KORV_SLOT(ReleaseTexture, 40);
KORV_SLOT(AudioOpen, 41);
KORV_SLOT(AudioClose, 42);
KORV_SLOT(AudioSetVolume, 43);
KORV_SLOT(AudioQueueSamples, 44);
KORV_SLOT(AudioStopOutput, 45);
KORV_SLOT(AudioGetLagFrames, 46);
KORV_SLOT(AudioGetQueuedSamples, 47);
KORV_SLOT(AudioResume, 48);
KORV_SLOT(InputOpen, 49);
KORV_SLOT(InputClose, 50);
KORV_SLOT(InputPoll, 51);
KORV_SLOT(InputSetAnalogConfig, 52);
KORV_SLOT(InputGetDeviceCount, 53);
KORV_SLOT(InputUpdateKeyboard, 54);
KORV_SLOT(InputHasKeyboard, 55);
KORV_SLOT(InputGetKeyboardState, 56);
KORV_SLOT(InputGetJoystickCount, 57);
KORV_SLOT(InputGetJoystickGuid, 58);
KORV_SLOT(InputGetNativeKeyCode, 59);
KORV_SLOT(InputGetMappedBinding, 60);
KORV_SLOT(InputIsBindingPressed, 61);
KORV_SLOT(InputGetBindingAnalog, 62);
KORV_SLOT(InputGetActiveBindings, 63);
KORV_SLOT(InputGetBindingName, 64);
KORV_SLOT(InputBindingFromVirtualKey, 65);
KORV_SLOT(InputWantsDeviceNotifications, 66);
KORV_SLOT(InputSetMouseState, 67);
KORV_SLOT(InputGetBindingFormat, 68);
KORV_SLOT(InputRecalibrate, 69);
KORV_SLOT(InputReservedFlag, 70);
KORV_SLOT(NetInit, 71);
KORV_SLOT(NetShutdown, 72);
KORV_SLOT(reservedNet0, 73);
KORV_SLOT(NetConnect, 77);
KORV_SLOT(NetListen, 78);
KORV_SLOT(NetIsAlive, 79);
KORV_SLOT(NetHasData, 80);
KORV_SLOT(NetAccept, 81);
KORV_SLOT(NetClose, 82);
KORV_SLOT(NetRecv, 83);
KORV_SLOT(NetSend, 84);
KORV_SLOT(NetGetPeerId, 85);
KORV_SLOT(NetIsBehind, 86);
KORV_SLOT(NetGetLatency, 87);
KORV_SLOT(NetSetTcpMode, 88);
KORV_SLOT(reservedNet1, 89);
KORV_SLOT(GetExtension, 93);
KORV_SLOT(Shutdown, 94);
KORV_SLOT(GetRequiredKinds, 95);
KORV_SLOT(SetScriptLayers, 96);
KORV_SLOT(SetMultisample, 97);
KORV_SLOT(PumpEvents, 98);
KORV_SLOT(GetDisplayModes, 99);
KORV_SLOT(GetDisplayCount, 100);
KORV_SLOT(GetWindowHandle, 101);
KORV_SLOT(ApplyWindowPlacement, 102);
KORV_SLOT(StartTextInput, 103);
KORV_SLOT(StopTextInput, 104);
KORV_SLOT(SetClipboardText, 105);
KORV_SLOT(GetClipboardText, 106);
KORV_SLOT(reservedWindow, 107);
#undef KORV_SLOT

static_assert(sizeof(SPluginHostServices) == 8 * kPluginHostServiceEntries && sizeof(SPluginHostServices) == 784);
#define KORV_ENTRY(field, entry) \
    static_assert(offsetof(SPluginHostServices, field) == 8 * (entry), "SPluginHostServices::" #field " moved")
KORV_ENTRY(File_GetExeDir, 0);
KORV_ENTRY(Plugin_GetUserDataDir, 1);
KORV_ENTRY(File_MakeExePath, 2);
KORV_ENTRY(File_AppendPath, 3);
KORV_ENTRY(File_ToBackslashes, 4);
KORV_ENTRY(File_ReadAll, 5);
KORV_ENTRY(File_WriteAll, 6);
KORV_ENTRY(File_GetSize, 7);
KORV_ENTRY(File_Exists, 8);
KORV_ENTRY(File_IsDirectory, 9);
KORV_ENTRY(Str_Utf16ToUtf8, 10);
KORV_ENTRY(Str_Utf8ToUtf16, 11);
KORV_ENTRY(Log_IsVerbose, 12);
KORV_ENTRY(Log_Print, 13);
KORV_ENTRY(Log_PrintW, 14);
KORV_ENTRY(Plugin_GetPathDirectory, 15);
KORV_ENTRY(Plugin_GetPathFileName, 16);
KORV_ENTRY(Plugin_GetPathWithoutExtension, 17);
KORV_ENTRY(Plugin_FindLastPathMark, 18);
KORV_ENTRY(Plugin_CanonicalizePath, 19);
KORV_ENTRY(Plugin_LoadShaderSource, 20);
KORV_ENTRY(Res_GetControllerDb, 21);
KORV_ENTRY(Util_HostDeflate, 22);
KORV_ENTRY(Util_HostInflate, 23);
KORV_ENTRY(Util_HostInflateScrambled, 24);
KORV_ENTRY(Plugin_DecodePng, 25);
KORV_ENTRY(Plugin_FreeMemory, 26);
KORV_ENTRY(Util_Crc32, 27);
KORV_ENTRY(Plugin_HashFnv1a64, 28);
KORV_ENTRY(Plugin_Yield, 29);
KORV_ENTRY(Util_DecodeDxtBlocks, 30);
KORV_ENTRY(Plugin_GetTimeMs, 31);
KORV_ENTRY(Util_ComputeDisplaySize, 32);
KORV_ENTRY(Util_ComputeDisplayOffset, 33);
KORV_ENTRY(Plugin_GetDisplayRequest, 34);
KORV_ENTRY(Plugin_RenderUi, 35);
KORV_ENTRY(Util_GetScratchFrameBuffer, 36);
KORV_ENTRY(Plugin_AdoptPluginWindow, 37);
KORV_ENTRY(Plugin_ReleaseHostWindow, 38);
KORV_ENTRY(Plugin_IsMouseInputEnabled, 39);
KORV_ENTRY(Plugin_GetMouseParams, 40);
KORV_ENTRY(Plugin_AddMouseMotion, 41);
KORV_ENTRY(Plugin_GetSharedValue, 42);
KORV_ENTRY(Resamp_Resample, 43);
KORV_ENTRY(Plugin_QueueTextInput, 44);
KORV_ENTRY(reserved45, 45);
KORV_ENTRY(Util_IsIpv4Text, 46);
KORV_ENTRY(Net_IsSessionActive, 47);
KORV_ENTRY(Net_IsHosting, 48);
KORV_ENTRY(reserved49, 49);
KORV_ENTRY(Mixer_IsActive, 52);
KORV_ENTRY(Mixer_RenderForPlugin, 53);
KORV_ENTRY(Mixer_AddSaturate16, 54);
KORV_ENTRY(Hrtf_LoadIRSet, 55);
KORV_ENTRY(Unnamed56, 56);
KORV_ENTRY(Plugin_IsSpatialAudioEnabled, 57);
KORV_ENTRY(Mixer_SetListener, 58);
KORV_ENTRY(Plugin_NewSpatialParam, 59);
KORV_ENTRY(Plugin_FreeSpatialParam, 60);
KORV_ENTRY(Plugin_SetSpatialParam, 61);
KORV_ENTRY(Plugin_SpatializeBlock, 62);
KORV_ENTRY(Util_GetDiscExtCount, 63);
KORV_ENTRY(Util_GetDiscExt, 64);
KORV_ENTRY(Plugin_SendModuleEventInt, 65);
KORV_ENTRY(Plugin_SendModuleEventInt2, 66);
KORV_ENTRY(Plugin_ParseNumberUtf8, 67);
KORV_ENTRY(Plugin_ParseNumberWide, 68);
KORV_ENTRY(Plugin_GetProductName, 69);
KORV_ENTRY(Plugin_GetProductNameWide, 70);
KORV_ENTRY(Plugin_DbgCreateServer, 71);
KORV_ENTRY(Plugin_DbgDestroyServer, 72);
KORV_ENTRY(Plugin_DbgPoll, 73);
KORV_ENTRY(Plugin_DbgSetUserData, 74);
KORV_ENTRY(Plugin_DbgGetUserData, 75);
KORV_ENTRY(Plugin_DbgSetContexts, 76);
KORV_ENTRY(Plugin_DbgGetRunState, 77);
KORV_ENTRY(Plugin_DbgGetActiveContext, 78);
KORV_ENTRY(Plugin_DbgAddTextCommand, 79);
KORV_ENTRY(Plugin_DbgSetBreakpointsHandler, 80);
KORV_ENTRY(Plugin_DbgSetRunStateHandler, 81);
KORV_ENTRY(Plugin_DbgSetConditionHandler, 82);
KORV_ENTRY(Plugin_DbgSetReadMemoryHandler, 83);
KORV_ENTRY(Plugin_DbgSetWriteMemoryHandler, 84);
KORV_ENTRY(Plugin_DbgSetReadRegistersHandler, 85);
KORV_ENTRY(Plugin_DbgSetWriteRegisterHandler, 86);
KORV_ENTRY(Plugin_DbgSetDisassembleHandler, 87);
KORV_ENTRY(Plugin_DbgSetDisassembleAltHandler, 88);
KORV_ENTRY(Plugin_DbgAddNamedValue, 89);
KORV_ENTRY(Plugin_DbgAddRegister, 90);
KORV_ENTRY(Plugin_DbgSetSymbols, 91);
KORV_ENTRY(Plugin_DbgCheckExecBreakpoint, 92);
KORV_ENTRY(Plugin_DbgCheckReadBreakpoint, 93);
KORV_ENTRY(Plugin_DbgCheckWriteBreakpoint, 94);
KORV_ENTRY(Plugin_DbgSetActiveContext, 95);
KORV_ENTRY(Plugin_DbgEnterBreak, 96);
KORV_ENTRY(Plugin_DbgPrintf, 97);
#undef KORV_ENTRY

// Byte offsets of slot ranges, for plug-ins that zero the ranges they do not serve.
constexpr size_t kPluginSlotOffset_Video = offsetof(SPluginInterface, CreateDevice);        // 32
constexpr size_t kPluginSlotOffset_Audio = offsetof(SPluginInterface, AudioOpen);           // 328
constexpr size_t kPluginSlotOffset_Input = offsetof(SPluginInterface, InputOpen);           // 392
constexpr size_t kPluginSlotOffset_Network = offsetof(SPluginInterface, NetInit);           // 568
constexpr size_t kPluginSlotOffset_Extension = offsetof(SPluginInterface, GetExtension);    // 744
constexpr size_t kPluginSlotOffset_VideoMore = offsetof(SPluginInterface, SetScriptLayers);  // 768
constexpr size_t kPluginSlotOffset_Window = offsetof(SPluginInterface, PumpEvents);         // 784

// Zeroes the record's bytes from offset `first` to offset `last` (both slot offsets, both
// slots included), as KorvanePlugin_Init does for the ranges a plug-in does not serve.
inline void Plugin_ZeroSlots(SPluginInterface* record, size_t first, size_t last) {
    u8* bytes = reinterpret_cast<u8*>(record);
    for (size_t i = first; i < last + 8 && i < sizeof(SPluginInterface); ++i) bytes[i] = 0;
}
