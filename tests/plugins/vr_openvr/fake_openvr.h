#pragma once
// The state of the fake openvr_api.dll the VR plug-in's tests load: what it answers (set by the
// test) and what it was asked (recorded). The test reaches it through the export FakeVR_State.
#include "core/types.h"

struct SFakeVrSubmit {
    s32 eye;
    u64 handle;
    s32 type;
    s32 colourSpace;
    s32 flags;
    bool boundsNull;
};

struct SFakeVrState {
    // Answers.
    s32 initError = 0;
    bool systemVersionValid = true;
    bool noCompositor = false;
    u32 width = 96, height = 64;
    f32 projection[2][4] = {{-1, 1, -1, 1}, {-1, 1, -1, 1}};  // left, right, top, bottom per eye
    f32 headMatrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    bool headValid = true;
    // Record.
    u32 token = 0;
    s32 initCalls = 0, shutdownCalls = 0, lastApplicationType = -1, waitCalls = 0, handoffCalls = 0;
    u32 lastPoseCount = 0;
    SFakeVrSubmit submits[16] = {};
    s32 submitCount = 0;
    bool initialised = false;
};

typedef SFakeVrState* (*FnFakeVrState)();
