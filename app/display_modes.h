#pragma once
// The display list and the choices made on it, kept free of any window system so they can be checked on
// plain mode lists: which modes are usable and their order, which display the configuration names,
// which placement path a window mode takes, which exclusive mode stands in for one that is not offered,
// and whether a display's refresh rate is too low for the machine.
#include <string>
#include <vector>

#include "core/types.h"
#include "plugins/common/plugin_api.h"

// One display of the list.
struct SKorvDisplay {
    std::wstring name;  // device name, compared with the Display setting
    s32 left = 0, top = 0, width = 0, height = 0;
    void* monitor = nullptr;  // HMONITOR; null for a display the video plug-in reported
    std::vector<SDisplayMode> modes;  // usable modes, sorted
};

// A mode is usable at 24 bits or more and 320 x 200 or larger.
bool Display_IsUsableMode(const SDisplayMode& mode);
// Adds a usable mode that is not in the list yet (all four values compared); false otherwise.
bool Display_AddMode(std::vector<SDisplayMode>* modes, const SDisplayMode& mode);
// Width, then height, then refresh rate, then bits per pixel, each ascending.
void Display_SortModes(std::vector<SDisplayMode>* modes);
// The usable modes of a plug-in's record, sorted (a negative count or a null array gives none).
std::vector<SDisplayMode> Display_ModesOfRecord(const SDisplayInfo& info);

// The index of the display named by the setting: the default index for an empty setting or a name not
// in the list, -1 for an empty list. Names compare exactly (case matters).
s32 Display_FindByName(const std::vector<SKorvDisplay>& displays, const std::wstring& setting, s32 defaultIndex);

// The placement a window mode takes.
enum EDisplayPath : s32 {
    kDisplayPath_None = 0,       // an unknown mode: the window stays as it is
    kDisplayPath_Covering = 1,   // a borderless window covering the display
    kDisplayPath_Window = 2,     // a window of the given client size
    kDisplayPath_Exclusive = 3,  // an exclusive fullscreen mode
};
struct SDisplayPathChoice {
    EDisplayPath path;
    s32 effectiveMode;  // the DisplayMode value the choice amounts to (decides the cursor)
    bool borderless;    // the window path without caption and frame
};
// mode: DisplayMode (0 covering, 1 window, 2 exclusive); forced sizes are 0 when not given.
SDisplayPathChoice Display_ChoosePath(s32 mode, bool noBorder, s32 forceWidth, s32 forceHeight);

// The exclusive mode that stands in for width x height: the nearest by squared distance of the sizes;
// among equally near modes the one with more bits per pixel, else the higher refresh rate; a mode of
// exactly the size, bits and rate asked for is taken at once. -1 when the list is empty. The distance is
// computed in 64 bits, so sizes far apart never wrap around to look near.
s32 Display_ChooseFallbackMode(const std::vector<SDisplayMode>& modes, s32 width, s32 height, u32 bitsPerPixel,
                               u32 refreshRate);

// True when a display's refresh rate is too low for the machine's field rate: below 59 Hz for NTSC,
// below 49 Hz for PAL (one hertz of slack for displays that report 59 or 49). A rate of 0 or 1 (the hardware
// default, not known) is not too low.
bool Display_IsRefreshTooLow(s32 refreshRate, bool pal);
