#pragma once
// The parts of the Windows program that are not built yet, each behind one small interface whose
// default does nothing and says so in the log: save states and movies, the overlay UI and its menus,
// the debugger window. Modal dialogs go through one dialog-services object, so a run without a user
// (tests, scripts) never waits on a box.
#include <string>

#include "core/types.h"

struct SPluginInterface;

enum : s32 { kDialogAnswer_Ok = 1, kDialogAnswer_Cancel = 2, kDialogAnswer_Yes = 6, kDialogAnswer_No = 7 };
enum : u32 { kDialog_Error = 1, kDialog_Question = 2, kDialog_Info = 4 };
// File choosers: one to read an existing file, one to name a file to write (asks before overwriting).
enum : u32 { kFileDialog_Open = 0, kFileDialog_Save = 1 };

class IAppDialogs {
public:
    virtual ~IAppDialogs() = default;
    // Shows a modal box; answers the button pressed. The default logs the text and answers Ok.
    virtual s32 Show(const wchar_t* text, u32 kind);
    // Asks for a file; filter is the chooser's list of name/pattern pairs ending in an empty name, defaultExt
    // the extension added to a bare name (or null). False when none was chosen; the default chooses none.
    virtual bool ChooseFile(u32 kind, const wchar_t* filter, const wchar_t* defaultExt, std::wstring* path);
};

class IAppStatesMovies {
public:
    virtual ~IAppStatesMovies() = default;
    virtual bool HasAutoState() { return false; }
    virtual bool LoadAutoState();
    // The user declined the auto-state: its file goes.
    virtual void DeclineAutoState() {}
    // Starts playing the movie of the current state slot; false when there is none.
    virtual bool StartPlayback();
    virtual bool Playing() { return false; }
    // An input movie is being recorded.
    virtual bool Recording() { return false; }
};

class IAppOverlay {
public:
    virtual ~IAppOverlay() = default;
    // The overlay UI and its menus.
    virtual void OpenMenu();
    virtual void Notify(const std::wstring& text);
    virtual void Draw(SPluginInterface* video, f64 timeMs) {}
    // The on-screen display of the pads' state, switched on and off by player 1's function key.
    virtual void TogglePadOverlay();
    // The chat line's text entry of a netplay session.
    virtual void OpenChatPrompt();
    // The debugger window.
    virtual void OpenDebugger();
};

struct SShellNeighbours {
    IAppDialogs* dialogs;
    IAppStatesMovies* states;
    IAppOverlay* overlay;
};
extern SShellNeighbours g_shellNeighbours;
