// Korvane_Video_OpenGL: the video plug-in that draws through the system OpenGL library with the
// shared GL renderer. It keeps the host services table and hands the renderer the host functions
// it calls back through.
#include "plugins/common/plugin_api.h"
#include "plugins/gl_renderer/gfx_renderer.h"

namespace {

const SPluginHostServices* g_services = nullptr;

// GetKind and GetGraphicsApi: video, OpenGL.
s32 AnswerOne() { return 1; }
const char* GetAuthor() { return "Korvane developers"; }
const char* GetDescription() { return "Stock OpenGL video component."; }

void SetWindow(HWND window, uintptr_t flag, HINSTANCE instance) { Gfx_SetWindow(window, flag, instance); }

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    g_services = services;
    Gfx_SetHostHooks(Gfx_HostHooksFrom(services));

    Plugin_ZeroSlots(record, 328, 760);
    Plugin_ZeroSlots(record, 784, 856);

    record->GetKind = AnswerOne;
    record->GetAuthor = GetAuthor;
    record->GetDescription = GetDescription;
    record->SetWindow = SetWindow;

    Gfx_FillVideoSlots(record);
    record->GetGraphicsApi = AnswerOne;
    return true;
}
