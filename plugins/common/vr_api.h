/*
 * Plain C-style function pointers, filled in by one module and called by another, so each entry is
 * reached by its position in the struct.
 */
#pragma once
// The VR plug-in's function table, offered under the extension name "VR_GetVRAPI".
#include "plugins/common/plugin_api.h"

struct SVRAPI {
    bool (*Init)(const SPluginInterface* video);
    void (*Shutdown)();
    bool (*IsLensDataValid)(const void* data, u32 size);
    void (*SetLensData)(const void* data, u32 size);
    void (*SetEyeImage)(const u32* rgba, u32 width, u32 height, bool leftEye, bool pointFilter);
    void (*RenderEyes)(s32 width, s32 height, s32 scalingMode, f32 eyeOffsetX, f32 eyeOffsetY,
                       f32 eyeSpaceImageSize);
    void (*GetHeadAngles)(f32 out[2]);
    void (*UpdatePoses)();
    void (*SubmitEyes)();
    s32 (*Entry9)();
};
// Ten pointers of 8 bytes: this holds only in 64-bit builds.
static_assert(sizeof(SVRAPI) == 80);
