#pragma once
// State of the DirectInput plug-in: the device set, the per-controller state and the analog and
// mouse settings. One instance per process, kept by the plug-in's module.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "plugins/input_dinput/dinput_mapping.h"
#include "plugins/input_dinput/dinput_system.h"

// The standard joystick state with two sliders and 128 buttons, as the device writes it.
struct SDIJoyState2 {
    s32 axes[6];  // X, Y, Z, Rx, Ry, Rz
    s32 sliders[2];
    u32 pov[4];
    u8 buttons[128];
    s32 motion[24];  // velocities, accelerations and forces: unused here
};
static_assert(sizeof(SDIJoyState2) == kDInputJoyStateBytes);

struct SJoyState {
    SDIJoyState2 raw{};
    f32 axes[6] = {};  // -1..1 after calibration and dead zone
    f32 hats[4] = {};  // fraction of a turn, -1 centred
};

struct SDInputDevice {
    IDInputDevice* device = nullptr;
    s32 devClass = 0;
    u8 productGuid[16] = {};
    u8 instanceGuid[16] = {};
    u8 acquired = 0;
    u8 calibrated = 0;
    std::shared_ptr<SJoyState> state;
    u8 prepared = 0;
    u8 seen = 0;
    s32 snapThreshold = 0;
    s32 centre[6] = {};
};

// A 16-byte GUID as two unsigned 64-bit halves (first eight bytes, last eight bytes).
typedef std::pair<u64, u64> DInputGuidKey;
DInputGuidKey DInput_GuidKey(const u8 guid[16]);

struct CDInputDeviceSet {
    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    IDInputSystem* directInput = nullptr;
    std::vector<SDInputDevice> devices;
    s32 enumClass = 0;
    u8 enumerated = 0;
    u8 hasKeyboard = 0;
    std::vector<u32> joysticks;
    std::map<DInputGuidKey, u32> byInstance;

    ~CDInputDeviceSet();
    // Re-enumerates the devices: everything anew (full) or only what came and went (delta).
    void Refresh(bool full, const SPluginHostServices* host);
    // Captures the rest positions of acquired, uncalibrated game controllers.
    void Calibrate(bool noDelay);
    // Releases every device and DirectInput.
    void ReleaseAll();
    // The record of an instance GUID when it is mapped (acquired), else null.
    SDInputDevice* ByInstance(const u8 guid[16]);
};

struct SDInputState {
    std::unique_ptr<CDInputDeviceSet> devices;
    SControllerDB* controllerDb = nullptr;
    bool (*parseMapping)(SControllerDBEntry* entry) = nullptr;
    f32 deadZone = 0.25f;
    f32 deadZoneScale = 1.3333334f;
    f32 analogToDigital = 0.25f;
    f32 hatTolerance = 0.13f;
    f32 exponent = 0.0f;
    u8 keys[256] = {};
    u8 keysValid = 0;
    u8 noCalibrationDelay = 0;
    u8 recalibrate = 0;
    u8 mouseValid = 0;
    f32 mouseDx = 0.0f;
    f32 mouseDy = 0.0f;
    u32 mouseButtons = 0;
    f32 mouseThreshold = 0.5f;
};

// Reads every acquired game controller into its SJoyState (made on the first read), reacquiring
// on lost input, then performs a pending recalibration.
void DInput_ReadControllers(SDInputState* state);
// The OR of every acquired keyboard's state, read afresh.
void DInput_ReadKeyboards(SDInputState* state, u8 out[256]);
// Database lookup key of a device: the first 32-bit word of its product GUID.
u32 DInput_ProductKey(const SDInputDevice& device);
