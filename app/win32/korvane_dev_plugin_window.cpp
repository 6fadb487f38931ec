// KorvaneDev with a video plug-in that brings a window of its own (one that pumps its own events): the host
// gives its window up, takes the plug-in's as the main window, pumps through the plug-in, and makes its own
// window again when that plug-in closes.
#include <windows.h>

#include <cwchar>

#include "app/input/input_poll.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_display.h"
#include "app/win32/korvane_dev_plugin_window.h"
#include "app/win32/korvane_dev_touch.h"
#include "core/log.h"

bool g_pluginOwnsWindow = false;

namespace {

bool g_adopting = false;

SPluginInterface* PumpingVideo() {
    SPluginInterface* video = Plugin_GetVideo();
    return video && video->PumpEvents ? video : nullptr;
}

bool IsHostWindow(HWND window) {
    wchar_t name[100] = {};
    return window && GetClassNameW(window, name, 100) > 0 && std::wcscmp(name, g_className) == 0;
}

// The host's own window goes; the caller has already marked the main window as a plug-in's, so its
// WM_DESTROY does not end the program.
void DestroyHostWindow() {
    App_RestoreDesktopMode();
    HWND host = g_mainWindow;
    g_mainWindow = nullptr;
    if (IsHostWindow(host)) DestroyWindow(host);
    App_FreeTouchSupport();
}

}  // namespace

bool Plugin_AdoptPluginWindow() {
    // The plug-in may create its window from inside GetWindowHandle and ask for adoption again from there.
    if (g_adopting) return g_pluginOwnsWindow;
    g_adopting = true;
    g_pluginOwnsWindow = false;
    if (SPluginInterface* video = PumpingVideo(); video && video->GetWindowHandle) {
        s32 ok = 0;
        HWND window = video->GetWindowHandle(&ok);
        g_pluginOwnsWindow = window != nullptr;
        if (window && window != g_mainWindow) {
            DestroyHostWindow();
            g_mainWindow = window;
            Log_Print(kLog_Info, "The video plug-in's window is the main window.\n");
            for (u32 kind : {kPluginKind_Video, kPluginKind_Audio, kPluginKind_Input, kPluginKind_VR,
                             kPluginKind_Network}) {
                SLoadedPlugin* plugin = Plugin_GetByKind(kind);
                if (plugin && plugin->record.SetWindow) plugin->record.SetWindow(window, 0, g_instance);
            }
        }
    }
    if (!g_mainWindow) {
        g_mainWindow = App_CreateMainWindow();
        App_ApplyDisplayMode();
    }
    g_adopting = false;
    return g_pluginOwnsWindow;
}

void Plugin_ReleaseHostWindow() {
    if (g_pluginOwnsWindow) return;
    g_pluginOwnsWindow = true;
    DestroyHostWindow();
}

void App_ForgetPluginWindow(bool createHostWindow) {
    if (!g_pluginOwnsWindow) return;
    // The plug-in took its window with it when its device closed.
    g_pluginOwnsWindow = false;
    g_mainWindow = nullptr;
    if (!createHostWindow) return;
    g_mainWindow = App_CreateMainWindow();
    App_ApplyDisplayMode();
}

bool App_PlacePluginWindow() {
    if (!g_pluginOwnsWindow) return false;
    SPluginInterface* video = PumpingVideo();
    if (!video || !video->ApplyWindowPlacement || !video->ApplyWindowPlacement()) g_restartLevel = 1;
    return true;
}

bool App_VideoPumpsEvents() { return PumpingVideo() != nullptr; }

bool App_PumpPluginEvents() {
    SPluginInterface* video = PumpingVideo();
    if (!video) return true;
    Plugin_AdoptPluginWindow();
    bool running;
    {
        // The plug-in hands keyboard, mouse and controller state to the input side from inside its pump.
        SKorvLockGuard lock(&g_inputPoll.lock);
        running = video->PumpEvents();
    }
    if (running) return true;
    Log_Print(kLog_Info, "The video plug-in's window was closed.\n");
    g_quit = true;
    App_Shutdown();
    PostQuitMessage(0);
    return false;
}

void App_CloseMainWindow() {
    if (g_pluginOwnsWindow) {
        // Not a window of the host's: nothing there would run the shutdown.
        App_Shutdown();
        g_quit = true;
        return;
    }
    if (g_mainWindow) DestroyWindow(g_mainWindow);
}

void App_InstallPluginWindowHooks() {
    g_pluginShell.adoptPluginWindow = Plugin_AdoptPluginWindow;
    g_pluginShell.releaseHostWindow = Plugin_ReleaseHostWindow;
}
