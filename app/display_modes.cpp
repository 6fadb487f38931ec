// The display list's modes and the choices made on them (no window system here).
#include "app/display_modes.h"

#include <algorithm>
#include <cstdlib>

bool Display_IsUsableMode(const SDisplayMode& mode) {
    return mode.bitsPerPixel > 23 && mode.width >= 320 && mode.height >= 200;
}

// False covers both an unusable mode and a duplicate, so a caller cannot tell them apart from the
// result. New modes go to the end of the list, so the order is only restored by Display_SortModes.
bool Display_AddMode(std::vector<SDisplayMode>* modes, const SDisplayMode& mode) {
    if (!Display_IsUsableMode(mode)) return false;
    for (const SDisplayMode& m : *modes)
        if (m.width == mode.width && m.height == mode.height && m.refreshRate == mode.refreshRate &&
            m.bitsPerPixel == mode.bitsPerPixel)
            return false;
    modes->push_back(mode);
    return true;
}

void Display_SortModes(std::vector<SDisplayMode>* modes) {
    std::stable_sort(modes->begin(), modes->end(), [](const SDisplayMode& a, const SDisplayMode& b) {
        if (a.width != b.width) return a.width < b.width;
        if (a.height != b.height) return a.height < b.height;
        if (a.refreshRate != b.refreshRate) return a.refreshRate < b.refreshRate;
        return a.bitsPerPixel < b.bitsPerPixel;
    });
}

std::vector<SDisplayMode> Display_ModesOfRecord(const SDisplayInfo& info) {
    std::vector<SDisplayMode> modes;
    // The count is signed and is tested before the loop. Unlike Display_AddMode, this path keeps
    // modes that the record lists twice.
    if (!info.modes || info.modeCount <= 0) return modes;
    for (s32 i = 0; i < info.modeCount; ++i)
        if (Display_IsUsableMode(info.modes[i])) modes.push_back(info.modes[i]);
    Display_SortModes(&modes);
    return modes;
}

s32 Display_FindByName(const std::vector<SKorvDisplay>& displays, const std::wstring& setting, s32 defaultIndex) {
    // The empty list is tested first, so -1 wins over the default index even for an empty setting.
    // The default index itself is returned as given, without a range test.
    if (displays.empty()) return -1;
    if (setting.empty()) return defaultIndex;
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].name == setting) return static_cast<s32>(i);
    return defaultIndex;
}

SDisplayPathChoice Display_ChoosePath(s32 mode, bool noBorder, s32 forceWidth, s32 forceHeight) {
    // No border beats both the mode and a forced size: even mode 2 then becomes a borderless
    // window with effective mode 1.
    if (noBorder) return {kDisplayPath_Window, 1, true};
    const bool forced = forceWidth != 0 || forceHeight != 0;
    // One forced side is enough. Mode 0 with 1280 and 0 gives the exclusive path with effective
    // mode 2, because a covering window has no size of its own; modes 1 and 2 keep their path.
    if (forced && mode == 0) return {kDisplayPath_Exclusive, 2, false};
    switch (mode) {
    case 0: return {kDisplayPath_Covering, 0, false};
    case 1: return {kDisplayPath_Window, 1, false};
    case 2: return {kDisplayPath_Exclusive, 2, false};
    default: return {kDisplayPath_None, mode, false};
    }
}

namespace {

// One axis of the distance: the difference saturates at 2^31, far beyond any display, so the sum of the
// two squares stays inside 64 bits whatever a plug-in's record or a forced size holds.
u64 AxisSquare(u32 modeSize, s32 wanted) {
    // Both sides are widened before the subtraction, so a mode smaller than the wanted size gives
    // a negative difference, not a wrapped one: 640 against 800 is -160, squared 25600.
    s64 d = static_cast<s64>(modeSize) - static_cast<s64>(wanted);
    // At the limit each square is 2^62, so the sum of two is 2^63 and still fits an unsigned
    // 64-bit value.
    d = std::min<s64>(std::llabs(d), s64(1) << 31);
    return static_cast<u64>(d) * static_cast<u64>(d);
}

}  // namespace

s32 Display_ChooseFallbackMode(const std::vector<SDisplayMode>& modes, s32 width, s32 height, u32 bitsPerPixel,
                               u32 refreshRate) {
    s32 best = -1;
    u64 bestDistance = ~u64(0);
    u32 bestBits = 0, bestRate = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
        const SDisplayMode& m = modes[i];
        const u64 distance = AxisSquare(m.width, width) + AxisSquare(m.height, height);
        // Only a strictly farther mode is dropped here; an equally near one goes on to the
        // comparison of bits and rate.
        if (distance > bestDistance) continue;
        if (distance == 0 && m.bitsPerPixel == bitsPerPixel && m.refreshRate == refreshRate)
            return static_cast<s32>(i);
        const bool better = best < 0 || distance < bestDistance || m.bitsPerPixel > bestBits ||
                            m.refreshRate > bestRate;
        if (!better) continue;
        best = static_cast<s32>(i);
        bestDistance = distance;
        bestBits = m.bitsPerPixel;
        bestRate = m.refreshRate;
    }
    return best;
}

bool Display_IsRefreshTooLow(s32 refreshRate, bool pal) {
    // 0 and 1 are the display's "hardware default": the rate is not known (a virtual display reports it so).
    if (refreshRate == 0 || refreshRate == 1) return false;
    const s32 minimum = pal ? 50 : 60;
    // A negative rate also counts as too low, since only 0 and 1 are excused above.
    return refreshRate < minimum - 1;
}
