// Korvane_Video_Software: the two exports.
#include "plugins/video_software/soft_video.h"

// Reports the API version and, on init, passes on the host services before filling the record, if
// given.
KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    SoftVid_SetHost(services);
    if (record) SoftVid_FillRecord(record);
    return true;
}
