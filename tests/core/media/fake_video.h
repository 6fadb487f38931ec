#pragma once
// A recording stand-in for the video plug-in's texture slots.
#include <cstdint>
#include <vector>

#include "core/media_neighbours.h"

struct SFakeVideoCall {
    const void* data;
    s32 format;
    u32 width, height, levels, flags;
    std::vector<u8> firstBytes;  // the first bytes of data, copied at the call
};

class CFakeVideo {
public:
    std::vector<SFakeVideoCall> creates;
    std::vector<SGfxTexture*> releases;
    bool answer = true;

    // Installs the fake with or without a CreateTexture slot and sets the device flag.
    explicit CFakeVideo(bool deviceReady = true, bool withCreate = true) {
        s_current = this;
        m_slots.CreateTexture = withCreate ? &Create : nullptr;
        m_slots.ReleaseTexture = &Release;
        Media_SetVideoSlots(&m_slots);
        g_videoDeviceReady = deviceReady;
    }
    ~CFakeVideo() {
        Media_SetVideoSlots(nullptr);
        g_videoDeviceReady = false;
        s_current = nullptr;
    }

private:
    static bool Create(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                       u32 flags) {
        SFakeVideoCall call{data, format, width, height, levels, flags, {}};
        const u8* p = static_cast<const u8*>(data);
        call.firstBytes.assign(p, p + 16);
        s_current->creates.push_back(call);
        if (!s_current->answer) return false;
        // Any distinct non-null value stands for a texture.
        *inout = reinterpret_cast<SGfxTexture*>(static_cast<uintptr_t>(0x1000 + s_current->creates.size()));
        return true;
    }
    static void Release(SGfxTexture* texture) { s_current->releases.push_back(texture); }

    SMediaVideoSlots m_slots{};
    static inline CFakeVideo* s_current = nullptr;
};
