#pragma once
// The parts of the OpenVR runtime's binary interface this plug-in calls (Windows x64): the exports
// of openvr_api.dll, the two interface versions it asks for and the methods it calls on them, by
// virtual-table slot, and the records those methods take. Only what is used is declared.
#include <cstdint>

#include "core/types.h"

namespace ovr {

constexpr const char* kSystemVersion = "IVRSystem_022";
constexpr const char* kCompositorVersion = "IVRCompositor_027";

constexpr s32 kApplicationScene = 1;
constexpr s32 kInitErrorInterfaceNotFound = 105;
constexpr s32 kTextureOpenGL = 1;
constexpr s32 kColourSpaceGamma = 1;
constexpr s32 kSubmitFrameDiscontinuity = 0x20;
constexpr u32 kMaxTrackedDevices = 64;

// Slots of the interfaces' virtual tables (slot n at byte 8 n of the table).
constexpr u32 kSystem_GetRecommendedRenderTargetSize = 0;
constexpr u32 kSystem_GetProjectionRaw = 2;
constexpr u32 kCompositor_WaitGetPoses = 2;
constexpr u32 kCompositor_Submit = 5;
constexpr u32 kCompositor_PostPresentHandoff = 7;

struct HmdMatrix34 {
    f32 m[3][4];
};
struct HmdVector3 {
    f32 v[3];
};
struct TrackedDevicePose {
    HmdMatrix34 deviceToAbsoluteTracking;
    HmdVector3 velocity;
    HmdVector3 angularVelocity;
    s32 trackingResult;
    bool poseIsValid;
    bool deviceIsConnected;
};
struct Texture {
    void* handle;
    s32 type;
    s32 colourSpace;
};
static_assert(sizeof(TrackedDevicePose) == 80);
static_assert(sizeof(Texture) == 16);

// Methods: `this` first, the Microsoft x64 convention (the only one on Windows x64).
typedef void (*FnGetRecommendedRenderTargetSize)(void* self, u32* width, u32* height);
typedef void (*FnGetProjectionRaw)(void* self, s32 eye, f32* left, f32* right, f32* top, f32* bottom);
typedef s32 (*FnWaitGetPoses)(void* self, TrackedDevicePose* render, u32 renderCount, TrackedDevicePose* game,
                              u32 gameCount);
typedef s32 (*FnSubmit)(void* self, s32 eye, const Texture* texture, const void* bounds, s32 flags);
typedef void (*FnPostPresentHandoff)(void* self);

// Exports of openvr_api.dll.
typedef u32 (*FnInitInternal2)(s32* error, s32 applicationType, const char* startupInfo);
typedef u32 (*FnGetInitToken)();
typedef bool (*FnIsInterfaceVersionValid)(const char* version);
typedef void* (*FnGetGenericInterface)(const char* version, s32* error);
typedef void (*FnShutdownInternal)();
typedef const char* (*FnGetInitErrorDescription)(s32 error);

// The method in slot `slot` of an interface object.
template <typename Fn>
Fn Method(void* object, u32 slot) {
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

}  // namespace ovr
