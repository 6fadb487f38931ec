// KorvaneDev's VR presentation: VR switched on and off to follow "EnableVR", the machine's pictures handed to
// the VR plug-in as eye images, and the eyes rendered, submitted and the poses updated every host frame.
#include <windows.h>

#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/win32/korvane_dev_vr.h"
#include "app/config/settings.h"
#include "plugins/common/vr_api.h"

namespace {

// The VR plug-in's table while VR runs; null otherwise.
const SVRAPI* VrTable() {
    if (!g_pluginSetup.vrActive) return nullptr;
    SLoadedPlugin* vr = Plugin_GetByKind(kPluginKind_VR);
    if (!vr || !vr->record.GetExtension) return nullptr;
    return static_cast<const SVRAPI*>(vr->record.GetExtension(KORV_EXT_VR, 0));
}

}  // namespace

void App_FollowVrSetting() {
    const bool wanted = g_settings.Video.EnableVR == 1;
    // A start that failed stays requested: it is not tried again every pass, only after VR was switched off.
    if (wanted == g_pluginSetup.vrRequested) return;
    if (!wanted)
        Plugin_DisableVr();
    else if (Plugin_GetVideo())
        Plugin_EnableVr();
}

void App_VrSetEyeImages(const SRunnerFrame* frame) {
    const SVRAPI* vr = VrTable();
    if (!vr || !vr->SetEyeImage) return;
    const bool point = g_settings.Video.ScreenFilter == 0;
    if (frame->pixels2) {
        vr->SetEyeImage(frame->pixels, frame->width, frame->height, g_settings.Video.SwapEyes == 0, point);
        vr->SetEyeImage(frame->pixels2, frame->width, frame->height, g_settings.Video.SwapEyes == 1, point);
    } else {
        // One picture: both eyes see it.
        vr->SetEyeImage(frame->pixels, frame->width, frame->height, true, point);
        vr->SetEyeImage(frame->pixels, frame->width, frame->height, false, point);
    }
}

void App_VrRenderEyes(u32 pictureWidth, u32 pictureHeight) {
    const SVRAPI* vr = VrTable();
    if (!vr) return;
    const SKorvVideoSettings& v = g_settings.Video;
    if (vr->RenderEyes)
        vr->RenderEyes(static_cast<s32>(pictureWidth), static_cast<s32>(pictureHeight), v.ScreenScaling, v.EyeOffsetX,
                       v.EyeOffsetY, v.EyeSpaceImageSize);
    for (s32 i = 0; i < v.VRSubCount; ++i) {
        if (vr->SubmitEyes) vr->SubmitEyes();
        if (vr->UpdatePoses) vr->UpdatePoses();
    }
}
