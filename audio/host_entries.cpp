// Host audio's entries of the host services table.
#include "audio/host_entries.h"

#include <memory>
#include <vector>

#include "audio/hrtf.h"
#include "audio/mixer.h"
#include "audio/resamp.h"
#include "core/file.h"
#include "core/log.h"
#include "plugins/common/plugin_api.h"

SAudioSpatialParam* HostAudio_NewSpatialParam() {
    // Gain 1, squared falloff, no set of its own, previous gain 1: the record's defaults.
    return new SAudioSpatialParam();
}

void HostAudio_FreeSpatialParam(SAudioSpatialParam* p) {
    // Deleting releases the two shared response histories with the record.
    delete p;
}

void HostAudio_SetSpatialParam(SAudioSpatialParam* p, const f32 position[3], f32 falloffDistance, f32 gain,
                               s32 irSetIndex) {
    if (!p) return;
    if (position) {
        p->x = position[0];
        p->y = position[1];
        p->z = position[2];
    }
    p->falloffDistance = falloffDistance;
    p->gain = gain;
    p->setIndex = irSetIndex;
}

void HostAudio_SpatializeBlock(void* state, s32* outFlag, const SAudioSpatialParam* p, const s16* mono, s32 count) {
    if (count < 0) {
        if (outFlag) *outFlag = 0;
        return;
    }
    // The record was made by entry 59: the rendering keeps its response history and gain in it.
    Hrtf_SpatializeBlock(static_cast<s16*>(state), outFlag, const_cast<SAudioSpatialParam*>(p), mono,
                         static_cast<u32>(count));
}

void HostAudio_SetListener(const f32 position[3], const f32 forward[3], const f32 right[3], const f32 up[3]) {
    if (!position || !forward || !right || !up) return;
    Mixer_SetListener(position, forward, right, up);
}

bool HostAudio_LoadHrirFile(const wchar_t* path) {
    CKorvaneFile file;
    file.Open(path, kFileMode_Read);
    const u64 size = file.IsOpen() ? file.GetSize() : 0;
    auto blob = std::make_shared<std::vector<u8>>();
    bool read = file.IsOpen() && size <= 0xFFFFFFFFu;
    if (read) {
        blob->resize(static_cast<size_t>(size));
        read = file.Read(blob->data(), size) == size;
    }
    if (!read) {
        Log_PrintW(kLog_Error, L"Failed to load HRIR: %ls\n", path);
        return false;
    }
    Hrtf_SetDefaultBlob(blob);
    if (Hrtf_LoadIRSet(nullptr, 0, 0) >= 0) return true;
    Log_PrintW(kLog_Error, L"Invalid HRIR: %ls\n", path);
    // The bytes are released; an empty default blob keeps the built-in set from standing in for it.
    Hrtf_SetDefaultBlob(std::make_shared<const std::vector<u8>>());
    return false;
}

void HostAudio_FillServices(SPluginHostServices* t) {
    t->Resamp_Resample = Resamp_Resample;
    t->Mixer_IsActive = Mixer_IsActive;
    t->Mixer_RenderForPlugin = Mixer_RenderForPlugin;
    t->Mixer_AddSaturate16 = Mixer_AddSaturate16;
    t->Hrtf_LoadIRSet = Hrtf_LoadIRSet;
    t->Mixer_SetListener = HostAudio_SetListener;
    t->Plugin_NewSpatialParam = HostAudio_NewSpatialParam;
    t->Plugin_FreeSpatialParam = HostAudio_FreeSpatialParam;
    t->Plugin_SetSpatialParam = HostAudio_SetSpatialParam;
    t->Plugin_SpatializeBlock = HostAudio_SpatializeBlock;
}
