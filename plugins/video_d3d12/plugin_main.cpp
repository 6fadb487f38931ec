// Korvane_Video_D3D12: the video plug-in that draws through Direct3D 12, on a layer of its own that
// offers the GL functions the shared renderer calls.
#include "plugins/common/plugin_api.h"
#include "plugins/gl_renderer/gfx_renderer.h"
#include "plugins/video_d3d12/dx12_device.h"

namespace {

s32 Dx12_GetKind() { return (s32)kPluginKind_Video; }
const char* Dx12_GetAuthor() { return "Korvane developers"; }
const char* Dx12_GetDescription() { return "Stock D3D12 video component."; }
s32 Dx12_GetGraphicsApi() { return (s32)kGfxApi_D3D12; }

void SetWindow(HWND window, uintptr_t flag, HINSTANCE instance) {
    Dx12_SetWindow(window, flag, instance);
    Gfx_SetWindow(window, flag, instance);
}

}  // namespace

bool Dx12_CreateDeviceContext(s32 forceCompat, bool hdrOutput, bool forceGpuSync) {
    return Gfx_CreateDevice(forceCompat != 0, hdrOutput, forceGpuSync);
}

void Dx12_DestroyDeviceContext() { Gfx_DestroyDevice(); }

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() { return kPluginApiVersion; }

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    Dx12_SetServices(services);
    Gfx_SetHostHooks(Gfx_HostHooksFrom(services));
    Plugin_ZeroSlots(record, 328, 760);
    Plugin_ZeroSlots(record, 784, 856);

    record->GetKind = Dx12_GetKind;
    record->GetAuthor = Dx12_GetAuthor;
    record->GetDescription = Dx12_GetDescription;
    record->SetWindow = SetWindow;
    // The shared renderer's slots: it runs on the layer context that its device creation makes.
    Gfx_FillVideoSlots(record);
    record->CreateDevice = Dx12_CreateDeviceContext;
    record->DestroyDevice = Dx12_DestroyDeviceContext;
    record->GetGraphicsApi = Dx12_GetGraphicsApi;
    return true;
}
