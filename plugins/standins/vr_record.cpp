// Korvane_VR_Record: a VR plug-in without a headset. It offers the ten-entry "VR_GetVRAPI" table,
// refuses video plug-ins the way a headset plug-in must (OpenGL with render targets only), makes
// its two eye targets through the video record and records every call.
#include "plugins/standins/standin_common.h"

using standin::Record;

namespace {

// Stands in for a headset by journalling the calls of a VR function table and passing eye
// rendering on to the host's video plug-in. A successful init keeps the video record and has it
// create one target per eye; rendering and shutdown then go through that same record, which
// therefore has to stay valid until shutdown. The host reaches the table through the extension
// lookup.
const SPluginInterface* s_video = nullptr;
SGfxTexture* s_eyeTarget[2] = {};

void LogError(const char* text) {
    // The text is passed as an argument to "%s", so a percent sign in it is not taken as a format.
    if (standin::g_host && standin::g_host->Log_Print) standin::g_host->Log_Print(kPluginLog_Error, "%s", text);
}

void VrShutdown();

bool VrInit(const SPluginInterface* video) {
    Record("Vr_Init %d", video != nullptr ? 1 : 0);
    if (video == nullptr) return false;
    // Tests a bit, not equality, so a value with further bits set also passes.
    if ((video->GetGraphicsApi() & kGfxApi_OpenGL) == 0) {
        LogError("VR init failure: Selected video plugin API is not supported by the VR plugin.\n");
        return false;
    }
    if (!video->SupportsRenderTargets()) {
        LogError("VR init failure: The video plugin reports no framebuffer object capabilities, but this is "
                 "required by the VR plugin.\n");
        return false;
    }
    // Stored before the loop because VrShutdown releases through it: if the second eye fails, the
    // first eye's target is still given back.
    s_video = video;
    for (int eye = 0; eye < 2; ++eye) {
        if (!video->CreateRenderTarget(&s_eyeTarget[eye], 1, 1000, 1000)) {
            LogError("VR init failure: Failure creating eye framebuffer.\n");
            VrShutdown();
            return false;
        }
    }
    return true;
}

// Also the clean-up path of a failed VrInit, so the journal then shows Vr_Shutdown after Vr_Init.
// A repeated call only adds a journal line.
void VrShutdown() {
    Record("Vr_Shutdown");
    if (s_video != nullptr) {
        for (SGfxTexture*& t : s_eyeTarget) {
            if (t != nullptr) s_video->ReleaseTexture(t);
            t = nullptr;
        }
    }
    s_video = nullptr;
}

// Checks only the first two 32-bit words; anything after byte 8 is not looked at. The copy avoids
// reading through a pointer that may be unaligned.
bool VrIsLensDataValid(const void* data, u32 size) {
    if (data == nullptr || size < 8) return false;
    u32 words[2];
    std::memcpy(words, data, 8);
    return words[0] == 0x00539474u && words[1] == 0x00001010u;
}
void VrSetLensData(const void* data, u32 size) { Record("Vr_SetLensData %u %d", size, VrIsLensDataValid(data, size)); }
void VrSetEyeImage(const u32*, u32 w, u32 h, bool left, bool point) {
    Record("Vr_SetEyeImage %u %u %d %d", w, h, left ? 1 : 0, point ? 1 : 0);
}
void VrRenderEyes(s32 w, s32 h, s32 mode, f32 x, f32 y, f32 size) {
    Record("Vr_RenderEyes %d %d %d", w, h, mode);
    // Without a successful VrInit the call is only journalled. Both eyes get the same mode,
    // offsets and size.
    if (s_video != nullptr)
        for (SGfxTexture* t : s_eyeTarget) s_video->RenderToTarget(t, nullptr, 1000, 1000, 0, 0, mode, nullptr, x, y, size, nullptr);
}
// The headset's pose: pitch and yaw in thousandths of a degree, from the switches "HeadPitchMilli" and
// "HeadYawMilli" (0 when unset).
void VrGetHeadAngles(f32 out[2]) {
    // A switch value of 1500 gives 1.5 degrees and -250 gives -0.25.
    out[0] = static_cast<f32>(standin::Switch("HeadPitchMilli")) / 1000.0f;
    out[1] = static_cast<f32>(standin::Switch("HeadYawMilli")) / 1000.0f;
}
void VrUpdatePoses() { Record("Vr_UpdatePoses"); }
void VrSubmitEyes() { Record("Vr_SubmitEyes"); }
s32 VrEntry9() { return 1; }

// The order of the entries is the contract with the caller. kVrApi is filled by position, and
// Shutdown, UpdatePoses and SubmitEyes share one type, so swapping them would still compile.
struct SVRAPI {
    bool (*Init)(const SPluginInterface*);
    void (*Shutdown)();
    bool (*IsLensDataValid)(const void*, u32);
    void (*SetLensData)(const void*, u32);
    void (*SetEyeImage)(const u32*, u32, u32, bool, bool);
    void (*RenderEyes)(s32, s32, s32, f32, f32, f32);
    void (*GetHeadAngles)(f32*);
    void (*UpdatePoses)();
    void (*SubmitEyes)();
    s32 (*Entry9)();
};
const SVRAPI kVrApi = {VrInit,        VrShutdown,      VrIsLensDataValid, VrSetLensData, VrSetEyeImage,
                       VrRenderEyes,  VrGetHeadAngles, VrUpdatePoses,     VrSubmitEyes,  VrEntry9};

s32 GetKind() { return kPluginKind_VR; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Recording VR stand-in."; }

const void* GetExtension(const char* name, s32) {
    // strcmp must not receive null, so this check comes first.
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, KORV_EXT_VR) == 0) return &kVrApi;
    if (std::strcmp(name, KORV_EXT_STANDIN_CONTROL) == 0) return standin::Control();
    return nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    // Only the pointer is kept, and LogError reads it later, so the host's table has to outlive
    // this call.
    standin::g_host = services;
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, 736);
    Plugin_ZeroSlots(r, offsetof(SPluginInterface, Shutdown), 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = standin::SetWindow;
    r->GetExtension = GetExtension;
    return true;
}
