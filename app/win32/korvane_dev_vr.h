#pragma once
// VR: the main loop switches VR to follow "EnableVR"; while it runs, presentation hands
// each frame's pictures to the VR plug-in and has it render, submit and update its poses every host frame.
#include "core/types.h"

struct SRunnerFrame;

void App_FollowVrSetting();
void App_VrSetEyeImages(const SRunnerFrame* frame);
void App_VrRenderEyes(u32 pictureWidth, u32 pictureHeight);
