// Korvane_Various_SDL2: the two exports.
#include "plugins/gl_renderer/gfx_renderer.h"
#include "plugins/sdl2/sdl_state.h"

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    Sdl_Module().host = services;
    SGfxHostHooks hooks;
    if (services) {
        hooks.logPrint = services->Log_Print;
        hooks.decodeDxtBlocks = services->Util_DecodeDxtBlocks;
        hooks.computeDisplayOffset = services->Util_ComputeDisplayOffset;
    }
    Gfx_SetHostHooks(hooks);
    if (!record) return true;
    Sdl_FillRecord(record);
    Sdl_FillVideoSlots(record);
    return true;
}
