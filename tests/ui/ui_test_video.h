#pragma once
// A video plug-in record for the UI tests that records every slot call in order (name and the numbers that
// matter), with a settable UI size and graphics API, and a fake clock for the UI manager.
#include <string>
#include <vector>

#include "plugins/common/plugin_api.h"

struct SRecordedCall {
    std::string name;
    std::vector<float> values;
    std::vector<u32> pixels;  // UploadScreen's picture; CreateTexture's first level when it is RGBA8
};

struct SRecordingVideo {
    SPluginInterface record = {};
    std::vector<SRecordedCall> calls;
    f32 width = 640.0f, height = 480.0f;
    s32 api = kGfxApi_OpenGL;
    bool shaders = true;
    u8 texture = 0;  // CreateTexture hands out its address

    SRecordingVideo();
    ~SRecordingVideo();
    // The recorded call names in order.
    std::vector<std::string> Names() const;
    size_t Count(const std::string& name) const;
    const SRecordedCall* Last(const std::string& name) const;
    std::vector<const SRecordedCall*> Calls(const std::string& name) const;
    void Clear() { calls.clear(); }
};

// The fake clock the manager reads (UI managers under test get it as their clock).
extern f64 g_fakeNowMs;
f64 FakeClock();
