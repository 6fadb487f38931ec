#pragma once
#include "core/host_only.h"
// What the foundation's media code (textures, PNG, scratch buffers, disc extensions) needs of
// the parts around it: the loaded video plug-in's texture slots, the shell's video-device flag,
// the run state that marks dropped frames, and the CD unit's list of disc image extensions.
// The owners install their answers here; until they do, the defaults below describe a program
// without a video plug-in, without netplay and with the standard disc image extensions.
#include "core/types.h"

struct SGfxTexture;  // a video plug-in's texture, opaque to the host

// Video plug-in texture formats.
enum : s32 {
    kGfxTexFmt_R8 = 0,
    kGfxTexFmt_RGBA8 = 1,
    kGfxTexFmt_BC1 = 2,
    kGfxTexFmt_BC3 = 3,
};

// Texture flags the host passes on.
enum : u32 {
    kGfxTexFlag_Repeat = 0x4,
    kGfxTexFlag_Point = 0x8,
    kGfxTexFlag_ClampToEdge = 0x20,
};

// The two texture slots of the video plug-in record. Either may be null (an empty slot).
struct SMediaVideoSlots {
    // data holds `levels` mip levels one after another, level 0 first.
    bool (*CreateTexture)(SGfxTexture** inout, const void* data, s32 format, u32 width, u32 height, u32 levels,
                          u32 flags);
    void (*ReleaseTexture)(SGfxTexture* texture);
};

// Set by the shell once the video plug-in's device exists, cleared when it is torn down.
// No texture is created while it is clear.
extern bool g_videoDeviceReady;

// The plug-in loader installs the loaded video plug-in's slots (null when none is loaded).
// The record must stay valid until it is replaced.
void Media_SetVideoSlots(const SMediaVideoSlots* slots);
const SMediaVideoSlots* Media_GetVideoSlots();

// True while netplay re-runs earlier frames for a rollback (its replay mark is non-zero) and the
// runner marks the frames being run as ones whose picture is dropped. Installed by the runner.
typedef bool (*FnMediaDroppedFrameQuery)();
void Media_SetDroppedFrameQuery(FnMediaDroppedFrameQuery query);
bool Media_IsRunningDroppedFrames();

// The CD unit's list of disc image extensions, each with its leading '.', built on first use.
// Installed by the CD unit; the default answers ".cue", ".cdi" and ".korvimg".
typedef u32 (*FnMediaDiscExtList)(const wchar_t* const** list);
void Media_SetDiscExtList(FnMediaDiscExtList fn);
u32 Media_GetDiscExtList(const wchar_t* const** list);
