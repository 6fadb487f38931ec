#pragma once
// Synthetic keyboards and game controllers behind the DirectInput plug-in's device seam: no
// joystick exists on the test machines, so the refresh, calibration and reads are driven with
// these devices and their DIJOYSTATE2 records.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "plugins/input_dinput/dinput_state.h"

namespace fakedi {

struct SDevice {
    s32 devClass = kDInputClass_GameCtrl;
    u8 product[16] = {};
    u8 instance[16] = {};
    bool attached = true;
    bool failCreate = false;
    bool failFormat = false;
    bool failAcquire = false;
    std::wstring keyNames;  // non-empty: keys answer "<keyNames><scancode>"
    SDIJoyState2 joy{};
    u8 keys[256] = {};
    std::deque<s32> results;  // outcomes of the next reads (default: Ok)
    // Observed.
    u32 reads = 0;
    u32 acquires = 0;
    u32 unacquires = 0;
    u32 live = 0;  // device objects not yet released
};

struct SWorld {
    std::vector<std::shared_ptr<SDevice>> devices;
    bool failCreateSystem = false;
    bool failEnumerate[5] = {};
    u32 sleptMs = 0;
    u32 liveSystems = 0;
    HINSTANCE lastInstance = nullptr;
};

// The world the factory serves; tests reset it.
SWorld& World();
IDInputSystem* CreateSystem(HINSTANCE instance);

// A game controller with vendor/product (the first word of its product GUID) and an instance
// GUID whose first byte is `tag`, resting at the middle of every axis with hats centred.
std::shared_ptr<SDevice> AddPad(u16 vendor, u16 product, u8 tag);
std::shared_ptr<SDevice> AddKeyboard(u8 tag);

}  // namespace fakedi
