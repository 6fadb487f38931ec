// A fake openvr_api.dll for the VR plug-in's tests: the exports the plug-in calls and two interface
// objects whose virtual tables serve the methods it calls (the other slots stay empty), with
// answers the test sets and a record of what was asked. Written from the runtime's published
// binary interface: exports, slot numbers, record layouts and constants.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "plugins/vr_openvr/openvr_abi.h"
#include "tests/plugins/vr_openvr/fake_openvr.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

SFakeVrState g_state;

// A program under test that loads the fake from its own folder is another process: with KORV_FAKE_VR_JOURNAL
// naming a file, what it is asked is also appended there, one line a call.
void Journal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Journal(const char* format, ...) {
    static const char* path = std::getenv("KORV_FAKE_VR_JOURNAL");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fclose(f);
}

void GetRecommendedRenderTargetSize(void*, u32* width, u32* height) {
    *width = g_state.width;
    *height = g_state.height;
}

void GetProjectionRaw(void*, s32 eye, f32* left, f32* right, f32* top, f32* bottom) {
    const f32* p = g_state.projection[eye == 1 ? 1 : 0];
    *left = p[0];
    *right = p[1];
    *top = p[2];
    *bottom = p[3];
}

s32 WaitGetPoses(void*, ovr::TrackedDevicePose* render, u32 count, ovr::TrackedDevicePose*, u32) {
    ++g_state.waitCalls;
    Journal("poses %u\n", count);
    g_state.lastPoseCount = count;
    for (u32 i = 0; i < count; ++i) memset(&render[i], 0, sizeof(render[i]));
    if (count > 0) {
        memcpy(render[0].deviceToAbsoluteTracking.m, g_state.headMatrix, sizeof(g_state.headMatrix));
        render[0].poseIsValid = g_state.headValid;
        render[0].deviceIsConnected = true;
        render[0].trackingResult = 200;
    }
    return 0;
}

// With a journal, what a submitted OpenGL eye texture holds: how many of its texels are not black (read back
// through the OpenGL 1.1 entry points of the caller's current context).
void CountLitTexels(u32 name, unsigned* lit, unsigned* texels) {
    static const char* path = std::getenv("KORV_FAKE_VR_JOURNAL");
    if (!path || !*path || !name) return;
    HMODULE gl = GetModuleHandleW(L"opengl32.dll");
    if (!gl) return;
    typedef void(WINAPI * FnBind)(u32, u32);
    typedef void(WINAPI * FnLevel)(u32, s32, u32, s32*);
    typedef void(WINAPI * FnImage)(u32, s32, u32, u32, void*);
    auto bind = (FnBind)(void*)GetProcAddress(gl, "glBindTexture");
    auto level = (FnLevel)(void*)GetProcAddress(gl, "glGetTexLevelParameteriv");
    auto image = (FnImage)(void*)GetProcAddress(gl, "glGetTexImage");
    if (!bind || !level || !image) return;
    const u32 kTexture2D = 0x0DE1, kWidth = 0x1000, kHeight = 0x1001, kRgba = 0x1908, kUnsignedByte = 0x1401;
    bind(kTexture2D, name);
    s32 w = 0, h = 0;
    level(kTexture2D, 0, kWidth, &w);
    level(kTexture2D, 0, kHeight, &h);
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
    std::vector<u8> pixels((size_t)w * h * 4);
    image(kTexture2D, 0, kRgba, kUnsignedByte, pixels.data());
    *texels = (unsigned)(w * h);
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] > 16 || pixels[i + 1] > 16 || pixels[i + 2] > 16) ++*lit;
}

s32 Submit(void*, s32 eye, const ovr::Texture* texture, const void* bounds, s32 flags) {
    if (g_state.submitCount < 16) {
        SFakeVrSubmit& s = g_state.submits[g_state.submitCount++];
        s.eye = eye;
        s.handle = (u64)(uintptr_t)texture->handle;
        s.type = texture->type;
        s.colourSpace = texture->colourSpace;
        s.flags = flags;
        s.boundsNull = bounds == nullptr;
    }
    unsigned lit = 0, texels = 0;
    CountLitTexels((u32)(uintptr_t)texture->handle, &lit, &texels);
    Journal("submit eye %d handle %llu type %d colour %d flags %d lit %u of %u\n", eye,
            (unsigned long long)(uintptr_t)texture->handle, texture->type, texture->colourSpace, flags, lit, texels);
    return 0;
}

void PostPresentHandoff(void*) {
    ++g_state.handoffCalls;
    Journal("handoff\n");
}

void* g_systemTable[46] = {};
void* g_compositorTable[51] = {};
struct SObject {
    void* const* table;
};
SObject g_system = {g_systemTable};
SObject g_compositor = {g_compositorTable};

struct STables {
    STables() {
        g_systemTable[ovr::kSystem_GetRecommendedRenderTargetSize] = (void*)GetRecommendedRenderTargetSize;
        g_systemTable[ovr::kSystem_GetProjectionRaw] = (void*)GetProjectionRaw;
        g_compositorTable[ovr::kCompositor_WaitGetPoses] = (void*)WaitGetPoses;
        g_compositorTable[ovr::kCompositor_Submit] = (void*)Submit;
        g_compositorTable[ovr::kCompositor_PostPresentHandoff] = (void*)PostPresentHandoff;
    }
} g_tables;

}  // namespace

FAKE_EXPORT u32 VR_InitInternal2(s32* error, s32 applicationType, const char*) {
    ++g_state.initCalls;
    g_state.lastApplicationType = applicationType;
    if (g_state.initError != 0) {
        if (error) *error = g_state.initError;
        return 0;
    }
    g_state.initialised = true;
    Journal("init application %d\n", applicationType);
    if (error) *error = 0;
    return ++g_state.token;
}

FAKE_EXPORT u32 VR_GetInitToken() { return g_state.token; }

FAKE_EXPORT bool VR_IsInterfaceVersionValid(const char* version) {
    if (!g_state.initialised) return false;
    return strcmp(version, ovr::kSystemVersion) == 0 ? g_state.systemVersionValid
                                                     : strcmp(version, ovr::kCompositorVersion) == 0;
}

FAKE_EXPORT void* VR_GetGenericInterface(const char* version, s32* error) {
    if (!g_state.initialised) {
        if (error) *error = 109;
        return nullptr;
    }
    if (strcmp(version, ovr::kSystemVersion) == 0 && g_state.systemVersionValid) return &g_system;
    if (strcmp(version, ovr::kCompositorVersion) == 0 && !g_state.noCompositor) return &g_compositor;
    if (error) *error = 105;
    return nullptr;
}

FAKE_EXPORT void VR_ShutdownInternal() {
    ++g_state.shutdownCalls;
    Journal("shutdown\n");
    g_state.initialised = false;
    ++g_state.token;
}

FAKE_EXPORT const char* VR_GetVRInitErrorAsEnglishDescription(s32 error) {
    switch (error) {
        case 105: return "Interface Not Found (105)";
        case 108: return "Hmd Not Found (108)";
        default: return "Unknown error";
    }
}

FAKE_EXPORT SFakeVrState* FakeVR_State() { return &g_state; }
