// Korvane_Various_SDL2: the two exports.
#include "plugins/gl_renderer/gfx_renderer.h"
#include "plugins/sdl2/sdl_state.h"

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    Sdl_Module().host = services;
    Gfx_SetHostHooks(Gfx_HostHooksFrom(services));
    // The host services are stored before this test, so a call without a record still sets them
    // and reports success.
    if (!record) return true;
    Sdl_FillRecord(record);
    Sdl_FillVideoSlots(record);
    return true;
}
