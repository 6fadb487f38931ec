#pragma once
// The host services entries that host audio answers for plug-ins: the resampler (43), the mixer pull
// (52-54), impulse-response sets (55), the listener (58) and the spatial source records with their
// block rendering (59-62). Programs put them into their host services table before the plug-ins load.
#include "core/types.h"

struct SPluginHostServices;
struct SAudioSpatialParam;

void HostAudio_FillServices(SPluginHostServices* table);

// The entries of the spatial records, exposed for the program's own callers and the tests.
SAudioSpatialParam* HostAudio_NewSpatialParam();
void HostAudio_FreeSpatialParam(SAudioSpatialParam* p);
void HostAudio_SetSpatialParam(SAudioSpatialParam* p, const f32 position[3], f32 falloffDistance, f32 gain,
                               s32 irSetIndex);
void HostAudio_SpatializeBlock(void* state, s32* outFlag, const SAudioSpatialParam* p, const s16* mono, s32 count);
void HostAudio_SetListener(const f32 position[3], const f32 forward[3], const f32 right[3], const f32 up[3]);

// "-hrir": reads the file into the default impulse-response blob and checks that the default set loads
// from it. A blob that does not load is dropped, and the default set then stays unavailable; false when
// the file cannot be read or its set does not load (both logged with the path).
bool HostAudio_LoadHrirFile(const wchar_t* path);
