#pragma once
// Presentation.
#include "core/types.h"

struct SRunnerFrame;

void Present_ShowFrame(const SRunnerFrame* frame);
// Forgets that the last picture was a side-by-side pair (a new video device shows a single picture first).
void Present_ClearSideBySide();
// A script's picture aspect, width over height (0: none); cleared for every new title.
void Present_SetAspectOverride(f64 aspect);
// The emulated picture's rectangle {x, y, w, h} in back-buffer pixels; false without a video device or picture.
bool Present_GetPictureRect(f32 rect[4]);
// One host frame of the overlay alone (no picture), for work that blocks the main thread and shows progress.
void Present_StatusFrame();
void Present_RenderFrame();
