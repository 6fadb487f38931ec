// KorvaneDev's debugger: every machine the runner makes gets a debug server (on the port "-debugport" names,
// the protocol's own port otherwise), the console commands reach the runner and the video plug-in, plug-ins
// make servers of their own through the host services, and the turn carries out what the console asked of
// the main thread (the Data Finder window, reloads, screenshots, the display mode).
#include <windows.h>

#include "app/cmdline.h"
#include "app/neighbours.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/runner.h"
#include "app/session.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_debug.h"
#include "app/win32/korvane_dev_display.h"
#include "audio/audio_out.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "debug/datafinder_win32.h"
#include "debug/dbg_console.h"
#include "debug/dbg_host_services.h"
#include "debug/dbg_machine.h"
#include "debug/dbg_protocol.h"
#include "machine/system.h"

namespace {

u32 DebugPort() { return g_cmdOptions.debugPort != 0 ? g_cmdOptions.debugPort : kDbgDefaultPort; }

class CProgramDebugger final : public IAppDebugger {
public:
    IJaguarDebugServer* CreateMachineServer() override {
        SDbgServerOptions options;
        options.port = DebugPort();
        auto* server = new CKorvaneMachineDebugServer(options);
        // Another program on the port: this one runs on without a reachable debugger (said once a run).
        if (server->ConnectionState() != SDbgConnection::kListening && !m_warned) {
            m_warned = true;
            Log_Print(kLog_Error, "The debugger cannot be reached: port %u is not available.\n", options.port);
        }
        return server;
    }

private:
    bool m_warned = false;
};
CProgramDebugger g_debugger;

// The runner as the console commands see it, with the video plug-in for "gfxflags".
class CProgramDebugRunner final : public CSessionDebugRunner {
public:
    bool SetVideoDebugFlags(u32 flags) override {
        SPluginInterface* video = Plugin_GetVideo();
        if (!video || !video->SetDebugFlags) return false;
        video->SetDebugFlags(flags);
        return true;
    }
    // The host audio path writes the dump: it starts with the command's file, rate choice and DAC rate.
    void DacDumpChanged() override {
        if (g_dbgDacDump.active == Audio_IsDacDumpOn()) return;
        if (g_dbgDacDump.active) Audio_SetDacDumpPath(g_dbgDacDump.path.c_str());
        Audio_DacDumpCommand(g_dbgDacDump.native, g_dbgDacDump.rate);
    }
};
CProgramDebugRunner g_debugRunner;


}  // namespace

void App_InstallDebugger() {
    g_appNeighbours.debugger = &g_debugger;
    Dbg_SetRunner(&g_debugRunner);
    g_pluginShell.dbgCreateServer = DbgHost_CreateServer;
    g_pluginShell.dbgDestroyServer = DbgHost_DestroyServer;
    // Script modules changed: the machine's server drops what it derived from its breakpoints (the
    // conditions are compiled again when the modules are back), and the condition modules go.
    g_pluginShell.notifyBreakpointListChanged = [] {
        App_RunnerControl().WithMachine([](CJaguarSystem* machine) {
            if (auto* server = machine ? dynamic_cast<CKorvaneMachineDebugServer*>(machine->debugServer) : nullptr)
                Dbg_UploadBreakpoints(server, kDbgBpList_All, nullptr);
        });
    };
    g_pluginShell.forgetConditionModules = Dbg_FreeConditionModules;
    DbgHost_FillServices(HostServices_Template());
    if (g_cmdOptions.debugPort != 0) Log_Print(kLog_Info, "Debug server port: %u.\n", g_cmdOptions.debugPort);
}

void App_DebuggerTurn() {
    if (g_dbgRequests.displayModeToggle.exchange(false)) {
        g_settings.Video.DisplayMode = g_settings.Video.DisplayMode != 1 ? 1 : 0;
        App_ApplyDisplayMode();
    }
    if (g_dbgRequests.dataFinder.exchange(false) && !Dbg_DataFinderWindow()) {
        if (Dbg_OpenDataFinder(g_instance, g_mainWindow))
            Log_Print(kLog_Info, "Data Finder opened.\n");
        else
            Log_Print(kLog_Error, "The Data Finder window could not be opened (%lu).\n", GetLastError());
    }
    if (g_dbgRequests.screenshot.exchange(false)) g_screenshotRequest = true;
    if (g_dbgRequests.reload.exchange(false) && !g_session.cartPath.empty()) {
        const std::wstring path = g_session.cartPath;
        Session_OpenSoftware(path.c_str());
    }
}

bool App_DebuggerDialogMessage(MSG* message) {
    HWND finder = Dbg_DataFinderWindow();
    return finder && IsDialogMessageW(finder, message);
}

void App_ReleaseDebugger() {
    Dbg_FreeConditionModules();
    Dbg_CloseDataFinder();
    g_dbgRequests.dataFinder = false;
    Dbg_SetRunner(nullptr);
}
