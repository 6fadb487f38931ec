#pragma once
// The live state of the program that the menu's enable rules read and the few things the menu asks of the
// program's input. The shell supplies an implementation; the defaults describe a program with nothing
// loaded, no recording, no screen effect, no scripts, no network session and developer mode off. Settings
// (recent files, device count, net device, touch UI, undo count) are read from the settings record itself.
#include "core/types.h"

class IMenuHost {
public:
    virtual ~IMenuHost() = default;
    // Software is loaded and running in the machine.
    virtual bool SoftwareLoaded() { return false; }
    // An input movie is being recorded.
    virtual bool Recording() { return false; }
    // A screen effect is loaded and has user options.
    virtual bool ScreenEffectHasOptions() { return false; }
    virtual bool DevMode() { return false; }
    // The loaded scripts registered at least one setting.
    virtual bool ScriptSettingsExist() { return false; }
    // Requested and active net modes are equal and not 0.
    virtual bool NetSessionActive() { return false; }
    // Requested and active net modes are both 1 (listening).
    virtual bool NetHosting() { return false; }
    // Clears the touch input's vertical scroll momentum (the selection cannot move further).
    virtual void StopTouchMomentum() {}
};

// The program's answers; the shell installs its own at start-up (the default answers "none").
extern IMenuHost* g_menuHost;
