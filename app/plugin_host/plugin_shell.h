#pragma once
// What the plug-in loader, the host services and the screen-effect manager need of the rest of
// the program: the main window, command-line options, the UI manager and string table, netplay,
// the binding tables, the display list and the clock. The owners fill g_pluginShell at start-up;
// every hook has a default that describes a program without that part, so the plug-in host also
// works alone (tests use it that way).
#include <string>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

// Command-line options the plug-in host reads (set while the command line is parsed).
struct SPluginCmdOptions {
    bool forceCompat = false;     // "-forcecompat"
    bool forceGpuSync = false;    // "-forcegpusync"
    bool noCalibDelay = false;    // "-nocalibdelay"
    bool noDeviceChange = false;  // "-nodevicechange"
    bool noBorder = false;        // "-noborder"
    s32 forceWidth = 0;           // "-forcewidth"; 0 when not given
    s32 forceHeight = 0;          // "-forceheight"; 0 when not given
    bool menuNodeGiven = false;   // any of "-menunodescale", "-menunodex", "-menunodey"
    f32 menuNodeScale = 1.25f;    // the "-menunodescale" value (1.25 when not given)
};

struct SPluginShellHooks {
    // Main window and the program's module instance (null without a window).
    HWND (*mainWindow)();
    HINSTANCE (*moduleInstance)();
    // Sizes the video plug-in's viewport to the main window's client area (after device creation).
    void (*sizeViewport)(SPluginInterface* video);
    // Releases the display power request; clears presentation's doubled-picture flag.
    void (*releaseDisplayPowerRequest)();
    void (*clearDoubledPicture)();
    // Device-change notifications on the main window: register answers a handle (null on failure).
    void* (*registerDeviceNotification)(HWND window);
    void (*unregisterDeviceNotification)(void* handle);
    // Input bindings: reset the accumulated rotation angles; offer a joystick identity to the
    // binding tables (negative: already bound).
    void (*resetBindingRotation)();
    s32 (*offerJoystick)(const u8 guid[16]);
    // UI manager and string table.
    bool (*hasUi)();
    bool (*hasStrings)();
    const wchar_t* (*localise)(const char* key);  // null when missing
    void (*uiNotify)(const wchar_t* text);        // the whole text, markup included
    void (*uiQueueText)(const wchar_t* units, u32 count);  // typed UTF-16 units for the UI
    bool (*uiTouchLayoutSize)(f32* sizeMeasure);            // true with an active touch layout
    void (*uiDrawBackground)(SPluginInterface* video);
    // Netplay: ends and destroys the session under the session lock.
    void (*destroyNetSession)();
    bool (*netSessionActive)();
    bool (*netHosting)();
    // Displays: the configured display's index in the display list.
    s32 (*findConfiguredDisplay)();
    // Window ownership (plug-in windows).
    bool (*adoptPluginWindow)();
    void (*releaseHostWindow)();
    // Clock: milliseconds since the program's first call.
    f64 (*timeMs)();
    // Mouse for plug-ins that pump their own window.
    void (*addMouseMotion)(s32 dx, s32 dy, s32 buttons);
    // User-data directory with its trailing separator.
    const wchar_t* (*userDataDir)();
    // Path services of the shell (host services entries 16-19).
    void (*pathFileName)(std::wstring* out, const wchar_t* path);
    void (*pathWithoutExtension)(std::wstring* out, const wchar_t* path);
    const wchar_t* (*findLastPathMark)(const wchar_t* path);
    void (*canonicalizePath)(wchar_t* dst, const wchar_t* src);
    // Debugger: makes and destroys a debug server for a plug-in (null: no debugger in this program).
    CKorvaneDebugServer* (*dbgCreateServer)();
    void (*dbgDestroyServer)(CKorvaneDebugServer* server);
    // When the script modules change: the UI forgets the touch-overlay elements scripts set, the
    // machine's debug server hears that its breakpoint list changed (under the machine lock), the
    // cached breakpoint-condition modules are forgotten, and a running netplay session is ended
    // (answers true when one was ended).
    void (*uiClearScriptTouchMask)();
    void (*notifyBreakpointListChanged)();
    void (*forgetConditionModules)();
    bool (*endNetSessionForModules)();
    // Script modules: run a guest function with an argument block; 0 without a script host.
    u32 (*callGuest)(CJaguarSystem* machine, u32 guestFunction, const void* args, u32 bytes);
};

extern SPluginShellHooks g_pluginShell;
extern SPluginCmdOptions g_pluginCmdOptions;

// Puts every hook back to its default.
void PluginShell_ResetHooks();
