// Korvane_Video_Null: a recording video plug-in without a picture. Every video slot is served;
// the switches "api" (graphics API, default 1), "rendertargets" (default 1), "device" (CreateDevice
// answer, default 1) and "effects" (LoadScreenEffect answer, default 1) shape its answers.
// LoadScreenEffect records the record's contents as it reads them in place.
// When the environment names a file in KORV_VIDEO_JOURNAL, every uploaded picture also appends
// "<width> <height> <FNV-1a 64 of the pixels>" to it, so checks outside the process see the frames; a file named
// in KORV_VIDEO_CALLS receives the presentation calls: "BeginFrame <HDR gamma> <HDR scale>", "DrawScreen <x> <y>
// <w> <h> <anchor>" and "SetMultisample <count>".
#include <cstdlib>
#include <string>

#include "plugins/common/screen_effect.h"
#include "plugins/standins/standin_common.h"

using standin::Record;
using standin::Switch;

namespace {

// Answers the video slots without drawing: most calls leave a line in the shared journal, and a
// few also append to files for checks outside the process. Textures are small heap records with a
// running serial number, which is how the journal and the texture handle identify them. The casts
// from the base type rely on each texture having been made here. The last upload's size and tag
// are kept for later queries, and named switches, read at the time of the call, decide several
// answers.
struct SNullTexture : SGfxTexture {
    u32 width;
    u32 height;
    u32 serial;
};

u32 s_serial = 0;
s32 s_width = 0, s_height = 0;
u8 s_tag = 0;

// Replaces each character from 128 up with '?', so the journal line stays plain ASCII.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
}

SNullTexture* MakeTexture(s32 kind, u32 width, u32 height) {
    SNullTexture* t = new SNullTexture();
    t->kind = kind;
    t->live = 1;
    t->width = width;
    t->height = height;
    // Incremented before use, so the first texture gets 1 and 0 stays free to mean "no texture" in
    // RenderToTarget and GetTextureHandle.
    t->serial = ++s_serial;
    return t;
}

s32 GetKind() { return kPluginKind_Video; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Recording null video stand-in."; }

bool CreateDevice(s32 forceCompat, bool hdr, bool gpuSync) {
    Record("CreateDevice %d %d %d", forceCompat, hdr ? 1 : 0, gpuSync ? 1 : 0);
    // The call is journalled before the switch is consulted, so a refused device still shows in
    // the journal.
    return Switch("device", 1) != 0;
}
void DestroyDevice() { Record("DestroyDevice"); }
void SetViewport(f32 x, f32 y, s32 w, s32 h, f32, f32, bool vsync) {
    Record("SetViewport %d %d %d", w, h, vsync ? 1 : 0);
}
void JournalPicture(const u32* rgba, u32 w, u32 h) {
    // Looked up once, at the first upload; changing the variable later has no effect. The
    // presentation calls go through JournalToFile, which looks its variable up on every call.
    static const char* path = std::getenv("KORV_VIDEO_JOURNAL");
    if (!path || !*path || !rgba) return;
    u64 hash = 0xCBF29CE484222325ull;
    const u8* bytes = reinterpret_cast<const u8*>(rgba);
    // Hashes the pixels as one tightly packed block of 4 bytes each, so 640x480 covers 1,228,800
    // bytes. The cast comes first so that the product is formed in size_t and not in 32 bits. An
    // empty picture keeps the starting value, CBF29CE484222325.
    for (size_t i = 0, n = static_cast<size_t>(w) * h * 4; i < n; i++) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%u %u %016llX\n", w, h, static_cast<unsigned long long>(hash));
        std::fclose(f);
    }
}

// The size and tag are stored even when the pixel pointer is null; only the picture line in the
// file is left out then.
void UploadScreen(const u32* rgba, u32 w, u32 h, u8 tag, u32 flags) {
    JournalPicture(rgba, w, h);
    s_width = static_cast<s32>(w);
    s_height = static_cast<s32>(h);
    s_tag = tag;
    Record("UploadScreen %u %u %u 0x%x", w, h, tag, flags);
}
// Reports the last upload, or zeros before the first one. Each output may be null, and the tag is
// also the return value.
u8 GetScreenInfo(s32* w, s32* h, u8* tag) {
    if (w) *w = s_width;
    if (h) *h = s_height;
    if (tag) *tag = s_tag;
    return s_tag;
}
// The two outputs differ: the journal gets the UI scale, the file gets the two HDR values.
void BeginFrame(f64, f32 hdrGamma, f32 hdrScale, f32 uiScale) {
    Record("BeginFrame %.3f", uiScale);
    standin::JournalToFile("KORV_VIDEO_CALLS", "BeginFrame %.3f %.3f", hdrGamma, hdrScale);
}
// The rectangle is read without a null check, so the caller has to pass four floats.
void DrawScreen(const f32 rect[4], s32 anchor) {
    Record("DrawScreen %d", anchor);
    standin::JournalToFile("KORV_VIDEO_CALLS", "DrawScreen %g %g %g %g %d", rect[0], rect[1], rect[2], rect[3], anchor);
}
void GetBackbufferSize(f32* w, f32* h) {
    if (w) *w = 640.0f;
    if (h) *h = 480.0f;
}
void BeginOverlay(SGfxTexture**, s32, f32) { Record("BeginOverlay"); }
void EndOverlay() { Record("EndOverlay"); }
void GetUIScale(f32* sx, f32* sy) {
    if (sx) *sx = 1.0f;
    if (sy) *sy = 1.0f;
}
// Centres a box in the same fixed 640x480 area that the size queries report: 320x240 gives (160,
// 120). A box wider than the area gives a negative x, for example -80 for a width of 800.
void GetCenteredOrigin(f32* x, f32* y, f32 w, f32 h) {
    if (x) *x = (640.0f - w) * 0.5f;
    if (y) *y = (480.0f - h) * 0.5f;
}
void GetUISize(f32* w, f32* h) {
    if (w) *w = 640.0f;
    if (h) *h = 480.0f;
}
// Returning the full count tells the caller that all characters were taken.
u32 DrawChars(const SDrawChar*, u32 count) {
    Record("DrawChars %u", count);
    return count;
}
u32 DrawCharsWithOffsets(const SDrawChar*, const f32*, u32 count) { return count; }
void DrawQuad(SGfxTexture*, f32, f32, f32, f32, const f32*, const f32*) { Record("DrawQuad"); }
bool DrawQuadTwoTextures(SGfxTexture*, SGfxTexture*, f32, f32, f32, f32, const void*, const void*) { return false; }
void DrawPolyline(const f32 (*)[3], u32, f32, f32, f32, const f32*, const f32*, f32) {}
void DrawMesh(SGfxTexture*, u32, const u16*, u32, const f32*, const f32*, const u32*) {}
bool DrawCircle(SGfxTexture*, f32, f32, f32, f32, f32, const f32*, const f32*, f32) { return false; }
void SetFontStyle(f32, f32, f32, f32, const f32*, const f32*) {}
// Serves two slots, SetBlendEnabled and SetAdditiveBlend, which share this signature.
void SetBool(bool) {}
void SetShaderMode(s32) {}
bool SupportsShaders() { return true; }
// Uses the same switch and default as CreateRenderTarget, so the reported ability and the actual
// result agree.
bool SupportsRenderTargets() { return Switch("rendertargets", 1) != 0; }

// Journals the whole effect before giving its answer, so the contents can be checked even when the
// "effects" switch makes the load fail. Record cuts each line at 1023 characters, which can
// shorten a pass line with a long shader text.
bool LoadScreenEffect(SScreenEffect* effect, bool forceHdr) {
    Record("LoadScreenEffect passes=%u options=%u textures=%u common=%u flipY=%d hdr=%d",
           static_cast<u32>(effect->passes.size()), static_cast<u32>(effect->options.size()),
           static_cast<u32>(effect->textures.size()), static_cast<u32>(effect->commonBlocks.size()),
           effect->flipY ? 1 : 0, forceHdr ? 1 : 0);
    for (const SFxPass& p : effect->passes) {
        Record("  pass '%s' fmt=%d size=%d,%d scale=%g,%g blend=%d layer=%d alt=%d tp=%u db=%u glsl=%s",
               p.name.c_str(), p.rtFormat, p.sizeType[0], p.sizeType[1], p.scale[0], p.scale[1], p.blendMode,
               p.layerTargetIndex, p.needsAltBuffer ? 1 : 0, static_cast<u32>(p.textureProviders.size()),
               static_cast<u32>(p.dataBlocks.size()), Narrow(p.shaders[kFxShader_PixelGLSL]).c_str());
        // The cast drops the const of the loop variable, so the write lands in the caller's own
        // effect record and is still there after the return.
        for (SFxDataBlock& b : const_cast<SFxPass&>(p).dataBlocks) b.bufferIndex = 7;  // the plug-in's own field
    }
    for (const SFxTexture& t : effect->textures)
        Record("  texture '%s' %ux%u handle=%d", t.name.c_str(), t.width, t.height, t.texture ? 1 : 0);
    for (const SFxOption& o : effect->options) {
        u32 current = 0;
        // A bool option supplies one byte and other types four. Because the target starts at 0, a
        // true bool prints as 0x1 with no stray upper bytes, while a float of 1.0 prints as its
        // bit pattern, 0x3f800000.
        std::memcpy(&current, o.Value(kFxValue_Current), o.type == kFxType_Bool ? 1 : 4);
        Record("  option '%s' type=%d current=0x%x", o.name.c_str(), o.type, current);
    }
    return Switch("effects", 1) != 0;
}
void UnloadScreenEffect() { Record("UnloadScreenEffect"); }
void Finish() {}
void SetDebugFlags(u32) {}
s32 GetGraphicsApi() { return static_cast<s32>(Switch("api", kGfxApi_OpenGL)); }
void RenderToTarget(SGfxTexture* target, SGfxTexture*, u32, u32, u32, u32, s32, const void*, f32, f32, f32,
                    const SVrLensMesh*) {
    Record("RenderToTarget %u", target ? static_cast<SNullTexture*>(target)->serial : 0);
}
void Present() { Record("Present"); }
bool CreateTexture(SGfxTexture** inout, const void*, s32 format, u32 width, u32 height, u32 levels, u32 flags) {
    if (inout == nullptr) return false;
    // Flag bit 2 asks to update the existing texture: the object and its serial stay the same.
    // Without the bit, or with no texture yet, a new object replaces the caller's pointer; an
    // earlier one is not released here.
    if ((flags & 2) == 0 || *inout == nullptr) *inout = MakeTexture(0, width, height);
    Record("CreateTexture %u fmt=%d %ux%u levels=%u flags=0x%x", static_cast<SNullTexture*>(*inout)->serial, format,
           width, height, levels, flags);
    return true;
}
bool CreateRenderTarget(SGfxTexture** out, s32 format, u32 width, u32 height) {
    // On refusal the caller's pointer is left untouched.
    if (out == nullptr || Switch("rendertargets", 1) == 0) return false;
    *out = MakeTexture(1, width, height);
    Record("CreateRenderTarget %u fmt=%d %ux%u", static_cast<SNullTexture*>(*out)->serial, format, width, height);
    return true;
}
uintptr_t GetTextureHandle(SGfxTexture* t) { return t ? static_cast<SNullTexture*>(t)->serial : 0; }
// Accepts null. The serial is journalled before the delete, and the cast gives delete the type
// that MakeTexture allocated. The caller's pointer is dangling afterwards.
void ReleaseTexture(SGfxTexture* t) {
    if (t == nullptr) return;
    Record("ReleaseTexture %u", static_cast<SNullTexture*>(t)->serial);
    t->live = 0;
    delete static_cast<SNullTexture*>(t);
}
void SetScriptLayers(const void*, const void*, bool) {}
void SetMultisample(u32 samples) {
    Record("SetMultisample %u", samples);
    standin::JournalToFile("KORV_VIDEO_CALLS", "SetMultisample %u", samples);
}

const void* GetExtension(const char* name, s32) {
    if (name && std::strcmp(name, KORV_EXT_STANDIN_CONTROL) == 0) return standin::Control();
    return nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    standin::g_host = services;
    // Both ranges are cleared before the slots are filled, so the order of these steps matters.
    Plugin_ZeroSlots(r, kPluginSlotOffset_Audio, 760);
    Plugin_ZeroSlots(r, kPluginSlotOffset_Window, 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = standin::SetWindow;
    r->CreateDevice = CreateDevice;
    r->DestroyDevice = DestroyDevice;
    r->SetViewport = SetViewport;
    r->UploadScreen = UploadScreen;
    r->GetScreenInfo = GetScreenInfo;
    r->BeginFrame = BeginFrame;
    r->DrawScreen = DrawScreen;
    r->GetBackbufferSize = GetBackbufferSize;
    r->BeginOverlay = BeginOverlay;
    r->EndOverlay = EndOverlay;
    r->GetUIScale = GetUIScale;
    r->GetCenteredOrigin = GetCenteredOrigin;
    r->GetUISize = GetUISize;
    r->DrawChars = DrawChars;
    r->DrawCharsWithOffsets = DrawCharsWithOffsets;
    r->DrawQuad = DrawQuad;
    r->DrawQuadTwoTextures = DrawQuadTwoTextures;
    r->DrawPolyline = DrawPolyline;
    r->DrawMesh = DrawMesh;
    r->DrawCircle = DrawCircle;
    r->SetFontStyle = SetFontStyle;
    r->SetBlendEnabled = SetBool;
    r->SetAdditiveBlend = SetBool;
    r->SetShaderMode = SetShaderMode;
    r->SupportsShaders = SupportsShaders;
    r->SupportsRenderTargets = SupportsRenderTargets;
    r->LoadScreenEffect = LoadScreenEffect;
    r->UnloadScreenEffect = UnloadScreenEffect;
    r->Finish = Finish;
    r->SetDebugFlags = SetDebugFlags;
    r->GetGraphicsApi = GetGraphicsApi;
    r->RenderToTarget = RenderToTarget;
    r->Present = Present;
    r->CreateTexture = CreateTexture;
    r->CreateRenderTarget = CreateRenderTarget;
    r->GetTextureHandle = GetTextureHandle;
    r->ReleaseTexture = ReleaseTexture;
    r->SetScriptLayers = SetScriptLayers;
    r->SetMultisample = SetMultisample;
    r->GetExtension = GetExtension;  // the stand-in's control table
    return true;
}
