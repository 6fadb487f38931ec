// A fake openvr_api.dll for the VR plug-in's tests: the exports the plug-in calls and two interface
// objects whose virtual tables serve the methods it calls (the other slots stay empty), with
// answers the test sets and a record of what was asked. Written from the runtime's published
// binary interface: exports, slot numbers, record layouts and constants.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    Journal("submit eye %d handle %llu type %d colour %d flags %d\n", eye,
            (unsigned long long)(uintptr_t)texture->handle, texture->type, texture->colourSpace, flags);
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
