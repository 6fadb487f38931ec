// Korvane_VR_OpenVR: the emulated picture in a head-mounted display through the OpenVR runtime.
// Two eye targets made through the video plug-in's record, drawn by its RenderToTarget with the
// headset's projections, submitted to the compositor; the head's pitch and yaw from its pose.
#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/common/plugin_api.h"
#include "plugins/common/vr_api.h"
#include "plugins/vr_openvr/openvr_abi.h"

namespace {

// Shows the emulated picture in a headset through the OpenVR runtime and reports where the head
// points. VrInit checks the video plug-in, loads and starts the runtime and makes one render
// target per eye. After that the host supplies eye images, has them rendered with each eye's
// projection and submits them, while VrUpdatePoses refreshes the angles that VrGetHeadAngles
// returns. g_video and g_system gate these calls: they are set during VrInit and cleared by
// VrShutdown, which also undoes a start that failed halfway.
const SPluginHostServices* g_services = nullptr;
const SPluginInterface* g_video = nullptr;

// Either fully bound or fully empty: LoadRuntime resets it when an export is missing. A set module
// therefore means that every pointer can be called.
struct SRuntime {
    HMODULE module = nullptr;
    ovr::FnInitInternal2 InitInternal2 = nullptr;
    ovr::FnGetInitToken GetInitToken = nullptr;
    ovr::FnIsInterfaceVersionValid IsInterfaceVersionValid = nullptr;
    ovr::FnGetGenericInterface GetGenericInterface = nullptr;
    ovr::FnShutdownInternal ShutdownInternal = nullptr;
    ovr::FnGetInitErrorDescription GetErrorDescription = nullptr;
};
SRuntime g_rt;

// The interface cache as the runtime's header keeps it: valid for one initialisation token.
struct SCache {
    u32 token = 0;
    void* system = nullptr;
    void* compositor = nullptr;
};
SCache g_cache;
// Set while the runtime is started, and tells VrShutdown whether there is a runtime session to
// end.
void* g_system = nullptr;

u32 g_eyeWidth = 0, g_eyeHeight = 0;
SGfxTexture* g_eyeTarget[2] = {};
// Index 0 is the left eye, as in OpenVR's own eye numbering. An entry stays null until
// VrSetEyeImage fills it.
SGfxTexture* g_eyeSource[2] = {};
// A copy of a lens block that passed LensValid. Empty means the eyes are drawn without a lens
// mesh.
std::vector<u8> g_lens;
ovr::TrackedDevicePose g_poses[ovr::kMaxTrackedDevices];
// In degrees, from the last valid pose.
f32 g_pitch = 0.0f, g_yaw = 0.0f;

void LogError(const char* format, ...) {
    if (!g_services || !g_services->Log_Print) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Messages longer than the buffer are cut, and the text stays terminated. It is passed on
    // through "%s" below, so a percent sign in a runtime message is not taken as a format.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_services->Log_Print(kPluginLog_Error, "%s", text);
}

template <typename Fn>
bool Bind(Fn* slot, const char* name) {
    *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_rt.module, name)));
    return *slot != nullptr;
}

// The library stays loaded after VrShutdown, so a later VrInit returns at the first test. After a
// failure the table is empty again and the next call tries afresh.
bool LoadRuntime() {
    if (g_rt.module) return true;
    HMODULE m = LoadLibraryW(L"openvr_api.dll");
    if (!m) return false;
    g_rt.module = m;
    bool ok = Bind(&g_rt.InitInternal2, "VR_InitInternal2") & Bind(&g_rt.GetInitToken, "VR_GetInitToken") &
              Bind(&g_rt.IsInterfaceVersionValid, "VR_IsInterfaceVersionValid") &
              Bind(&g_rt.GetGenericInterface, "VR_GetGenericInterface") &
              Bind(&g_rt.ShutdownInternal, "VR_ShutdownInternal") &
              Bind(&g_rt.GetErrorDescription, "VR_GetVRInitErrorAsEnglishDescription");
    if (!ok) {
        FreeLibrary(m);
        g_rt = SRuntime{};
    }
    return ok;
}

// A different token means the runtime was started or stopped since the pointers were fetched, so
// they are dropped before anyone uses them.
void CheckToken() {
    if (g_cache.token != g_rt.GetInitToken()) g_cache = SCache{g_rt.GetInitToken(), nullptr, nullptr};
}

// cached must point into g_cache, because CheckToken may clear it just before the test. A failed
// request leaves null there, so the next call asks again.
void* Interface(void** cached, const char* version) {
    CheckToken();
    if (!*cached) {
        s32 error = 0;
        *cached = g_rt.GetGenericInterface(version, &error);
    }
    return *cached;
}

void* Compositor() { return g_rt.module ? Interface(&g_cache.compositor, ovr::kCompositorVersion) : nullptr; }

// A lens block: its two header words, and whole: the counts fit the size and every index names
// one of its vertices (the file is the user's).
bool LensValid(const void* data, u32 size) {
    // The 16 header bytes hold two identifying words and the two counts. They are read with memcpy
    // because the block may not be aligned.
    if (!data || size < 16) return false;
    const u8* b = static_cast<const u8*>(data);
    u32 magic = 0, version = 0;
    s32 vertices = 0, indices = 0;
    memcpy(&magic, b, 4);
    memcpy(&version, b + 4, 4);
    memcpy(&vertices, b + 8, 4);
    memcpy(&indices, b + 12, 4);
    if (magic != 0x00539474u || version != 0x1010u) return false;
    if (vertices < 0 || indices < 0 || vertices > 65535) return false;
    if ((indices % 3) != 0) return false;
    // Added up in 64 bits, since a large index count times 4 would overflow 32. Each vertex takes
    // 20 bytes and each index 4: 4 vertices and 6 indices need 16 + 80 + 24 = 120 bytes. Extra
    // bytes at the end are accepted.
    if (16 + (u64)vertices * 20 + (u64)indices * 4 > size) return false;
    for (s32 i = 0; i < indices; ++i) {
        u32 index = 0;
        memcpy(&index, b + 16 + (size_t)vertices * 20 + (size_t)i * 4, 4);
        if (index >= (u32)vertices) return false;
    }
    return true;
}

// Works from any stage of VrInit and can be called twice, since each step tests its own pointer.
// The textures belong to the video plug-in, so g_video is cleared only after they are released
// through it.
void VrShutdown() {
    if (g_system) {
        g_rt.ShutdownInternal();
        g_system = nullptr;
    }
    g_lens.clear();
    g_lens.shrink_to_fit();
    if (g_video) {
        for (SGfxTexture*& t : g_eyeTarget)
            if (t) g_video->ReleaseTexture(t), t = nullptr;
        for (SGfxTexture*& t : g_eyeSource)
            if (t) g_video->ReleaseTexture(t), t = nullptr;
        g_video = nullptr;
    }
}

bool VrInit(const SPluginInterface* video) {
    if (!video) return false;
    // The eye targets are later submitted as OpenGL textures, so a video plug-in without that API
    // is refused before the runtime is loaded.
    if (!video->GetGraphicsApi || (video->GetGraphicsApi() & kGfxApi_OpenGL) == 0) {
        LogError("VR init failure: Selected video plugin API is not supported by the VR plugin.\n");
        return false;
    }
    if (!video->SupportsRenderTargets || !video->SupportsRenderTargets()) {
        LogError("VR init failure: The video plugin reports no framebuffer object capabilities, but this is "
                 "required by the VR plugin.\n");
        return false;
    }
    if (!LoadRuntime()) {
        LogError("OpenVR init failure: %i (\"%s\")\n", 102, "openvr_api.dll not found");
        return false;
    }
    s32 error = 0;
    // Stores the new token with empty interface pointers, so nothing from an earlier session is
    // reused.
    g_cache = SCache{g_rt.InitInternal2(&error, ovr::kApplicationScene, nullptr), nullptr, nullptr};
    g_system = nullptr;
    if (error == 0) {
        if (g_rt.IsInterfaceVersionValid(ovr::kSystemVersion)) {
            g_system = Interface(&g_cache.system, ovr::kSystemVersion);
        } else {
            // The runtime did start here, so it has to be stopped again before the failure is
            // reported.
            g_rt.ShutdownInternal();
            error = ovr::kInitErrorInterfaceNotFound;
        }
    }
    if (error != 0 || !g_system) {
        if (error == 0) error = ovr::kInitErrorInterfaceNotFound;
        const char* text = g_rt.GetErrorDescription(error);
        LogError("OpenVR init failure: %i (\"%s\")\n", error, text ? text : "");
        g_system = nullptr;
        return false;
    }
    if (!Compositor()) {
        LogError("VR init failure: null compositor\n");
        VrShutdown();
        return false;
    }
    g_eyeWidth = g_eyeHeight = 0;
    ovr::Method<ovr::FnGetRecommendedRenderTargetSize>(g_system, ovr::kSystem_GetRecommendedRenderTargetSize)(
        g_system, &g_eyeWidth, &g_eyeHeight);
    // Set before the targets are made, so that if the second one fails VrShutdown can release the
    // first.
    g_video = video;
    for (int eye = 0; eye < 2; ++eye) {
        if (!video->CreateRenderTarget(&g_eyeTarget[eye], 1, g_eyeWidth, g_eyeHeight)) {
            g_eyeTarget[eye] = nullptr;
            LogError("VR init failure: Failure creating eye framebuffer.\n");
            VrShutdown();
            return false;
        }
    }
    return true;
}

bool VrIsLensDataValid(const void* data, u32 size) { return LensValid(data, size); }

void VrSetLensData(const void* data, u32 size) {
    // Cleared before the check, so null or invalid data removes the current lens instead of
    // keeping it.
    g_lens.clear();
    if (!LensValid(data, size)) return;
    const u8* b = static_cast<const u8*>(data);
    g_lens.assign(b, b + size);
}

void VrSetEyeImage(const u32* rgba, u32 width, u32 height, bool leftEye, bool pointFilter) {
    if (!g_video) return;
    SGfxTexture** slot = &g_eyeSource[leftEye ? 0 : 1];
    g_video->CreateTexture(slot, rgba, 1, width, height, 1, 2u | (pointFilter ? 8u : 0u));
}

// Draws each eye's source into its target. It has no effect unless VrInit has succeeded.
void VrRenderEyes(s32 width, s32 height, s32 scalingMode, f32 eyeOffsetX, f32 eyeOffsetY, f32 eyeSpaceImageSize) {
    if (!g_video || !g_system) return;
    const auto projectionRaw = ovr::Method<ovr::FnGetProjectionRaw>(g_system, ovr::kSystem_GetProjectionRaw);
    for (s32 eye = 0; eye < 2; ++eye) {
        f32 l = -1, r = 1, t = -1, b = 1;
        projectionRaw(g_system, eye, &l, &r, &t, &b);
        // The runtime gives the view edges as tangents, which differ per eye. Read column by
        // column, as OpenGL does, the matrix scales and then shifts by elements 12 and 13, and w
        // stays 1. With l -1.2 and r 1.0 the x shift is 0.2 / 2.2, about 0.09. With t -1 and b 1
        // the y scale is -1.
        const f32 p[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0,
                           -(l + r) / (r - l), -(t + b) / (t - b), -0.0f, 1};
        g_video->RenderToTarget(g_eyeTarget[eye], g_eyeSource[eye], g_eyeWidth, g_eyeHeight, (u32)width, (u32)height,
                                scalingMode, p, eyeOffsetX, eyeOffsetY, eyeSpaceImageSize,
                                g_lens.empty() ? nullptr : reinterpret_cast<const SVrLensMesh*>(g_lens.data()));
    }
}

void VrGetHeadAngles(f32 out[2]) {
    out[0] = g_pitch;
    out[1] = g_yaw;
}

void VrUpdatePoses() {
    void* compositor = Compositor();
    if (!compositor) return;
    // WaitGetPoses blocks until the compositor is ready for the next frame, so this call also
    // paces the caller.
    ovr::Method<ovr::FnWaitGetPoses>(compositor, ovr::kCompositor_WaitGetPoses)(compositor, g_poses,
                                                                                 ovr::kMaxTrackedDevices, nullptr, 0);
    // Entry 0 is the headset. While tracking is lost the previous angles are kept.
    if (!g_poses[0].poseIsValid) return;
    const ovr::HmdMatrix34& m = g_poses[0].deviceToAbsoluteTracking;
    f32 s = m.m[1][2];
    // Rounding can push the matrix element slightly past 1, where asin would return NaN.
    s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    // The headset looks along its negative z axis, hence the minus sign: an element of -0.5 gives
    // a pitch of +30 degrees, looking up. The factor turns radians into degrees.
    g_pitch = -std::asin(s) * 57.29578f;
    g_yaw = std::atan2(m.m[0][2], m.m[0][0]) * 57.29578f;
}

// Meant to follow VrRenderEyes, since it submits whatever the two targets hold.
void VrSubmitEyes() {
    if (!g_video) return;
    void* compositor = Compositor();
    if (!compositor) return;
    const auto submit = ovr::Method<ovr::FnSubmit>(compositor, ovr::kCompositor_Submit);
    for (s32 eye = 0; eye < 2; ++eye) {
        ovr::Texture texture;
        texture.handle = reinterpret_cast<void*>(g_video->GetTextureHandle(g_eyeTarget[eye]));
        texture.type = ovr::kTextureOpenGL;
        texture.colourSpace = ovr::kColourSpaceGamma;
        submit(compositor, eye, &texture, nullptr, ovr::kSubmitFrameDiscontinuity);
    }
    // Comes after both eyes are submitted and tells the compositor that it can start on the frame.
    ovr::Method<ovr::FnPostPresentHandoff>(compositor, ovr::kCompositor_PostPresentHandoff)(compositor);
}

s32 VrEntry9() { return 1; }

// Filled by position, so the order must match the members of SVRAPI.
const SVRAPI kVrApi = {VrInit,          VrShutdown,    VrIsLensDataValid, VrSetLensData, VrSetEyeImage,
                       VrRenderEyes,    VrGetHeadAngles, VrUpdatePoses,   VrSubmitEyes,  VrEntry9};

s32 GetKind() { return kPluginKind_VR; }
const char* GetAuthor() { return "Korvane developers"; }
const char* GetDescription() { return KORV_DESC_VR_OPENVR; }
void SetWindow(HWND, uintptr_t, HINSTANCE) {}
// Only the exact VR extension name gets the table, and its version argument is not looked at. The
// table is static, so the pointer holds as long as the plug-in is loaded.
const void* GetExtension(const char* name, s32) {
    return name && strcmp(name, KORV_EXT_VR) == 0 ? &kVrApi : nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    // Kept by pointer for LogError, so the host's services must outlive the plug-in's use.
    g_services = services;
    Plugin_ZeroSlots(record, 32, 736);
    Plugin_ZeroSlots(record, 752, 856);
    record->GetKind = GetKind;
    record->GetAuthor = GetAuthor;
    record->GetDescription = GetDescription;
    record->SetWindow = SetWindow;
    record->GetExtension = GetExtension;
    return true;
}
