// What the overlay menu's enable rules ask of the running program: loaded software, a recording, the
// screen effect's options, developer mode, script settings and the network session.
#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner_control.h"
#include "app/shell_neighbours.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_menu_host.h"
#include "app/win32/korvane_dev_browsers.h"
#include "plugins/common/screen_effect.h"
#include "script/vm.h"
#include "ui/menu/menu_host.h"

namespace {

class CProgramMenuHost final : public CProgramBrowserActions {
public:
    bool SoftwareLoaded() override { return App_RunnerControl().View().softwareLoaded; }
    bool Recording() override { return g_shellNeighbours.states && g_shellNeighbours.states->Recording(); }
    bool ScreenEffectHasOptions() override
    {
        return g_screenEffect && !g_screenEffect->passes.empty() && !g_screenEffect->options.empty();
    }
    bool DevMode() override { return g_devMode; }
    bool ScriptSettingsExist() override { return g_korvaneVM && !g_korvaneVM->settings.empty(); }
    bool NetSessionActive() override { return g_pluginShell.netSessionActive && g_pluginShell.netSessionActive(); }
    bool NetHosting() override { return g_pluginShell.netHosting && g_pluginShell.netHosting(); }
    void StopTouchMomentum() override { g_touch.velocity = 0.0f; }
};
CProgramMenuHost g_programMenuHost;

}  // namespace

void App_InstallMenuHost()
{
    g_menuHost = &g_programMenuHost;
}
