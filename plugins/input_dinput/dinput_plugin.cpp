// Korvane_Input_DirectInput: module state, open and close, and the input slots of the record.
#include "plugins/input_dinput/dinput_plugin.h"

#include <cstring>

#include "plugins/input_dinput/dinput_axes.h"
#include "plugins/input_dinput/dinput_bindings.h"
#include "plugins/input_dinput/dinput_keys.h"

namespace {

// Serves the host's input slots from one state object that exists only between a successful open
// and the close. The window, instance and system factory are kept outside it and must be set
// before the open, which copies or uses them. Opening enumerates and calibrates the devices and
// attaches the mapping database; later polls pick up device changes, and the update slot reads
// keys and controllers into the state. Slots that need the state test for it first and do nothing
// or return zero or false while closed.
const char kAuthor[] = "Korvane developers";

const SPluginHostServices* s_host = nullptr;
HWND s_window = nullptr;
HINSTANCE s_instance = nullptr;
bool s_sharedTriggerAxis = false;
bool s_hasKeyboard = false;
FnDInputCreateSystem s_factory = nullptr;
std::unique_ptr<SDInputState> s_state;

// The state's parser hook receives just the entry, so the trigger rule chosen at open reaches it
// through the module variable.
bool ParseWithModuleRule(SControllerDBEntry* entry) {
    return DInput_ParseMapping(entry, s_sharedTriggerAxis);
}

f32 Clamp1(f32 v) {
    if (!(v >= -1.0f)) return -1.0f;  // NaN reads as -1 rather than passing through
    return v > 1.0f ? 1.0f : v;
}

void LogDevices() {
    if (!s_state || !s_host || !s_host->Log_Print || !s_host->Log_IsVerbose || !s_host->Log_IsVerbose()) return;
    for (const SDInputDevice& d : s_state->devices->devices) {
        const u8* p = d.productGuid;
        u32 data1 = 0, data4 = 0;
        u16 data2 = 0, data3 = 0;
        std::memcpy(&data1, p, 4);
        std::memcpy(&data2, p + 4, 2);
        std::memcpy(&data3, p + 6, 2);
        // Assembled with the first byte highest, unlike the native-order copies above; bytes 12 to
        // 15 of the GUID are not logged.
        data4 = (u32(p[8]) << 24) | (u32(p[9]) << 16) | (u32(p[10]) << 8) | p[11];
        const DInputGuidKey inst = DInput_GuidKey(d.instanceGuid);
        s_host->Log_Print(kPluginLog_Info, "Input device - type %i\n", d.devClass);
        // The bracketed form prints the raw byte order. Bytes 34 12 78 56 show as
        // 03000000341200007856, while the first word reads 56781234 on a little-endian machine:
        // product 5678, vendor 1234.
        s_host->Log_Print(kPluginLog_Info, "%s: %08X-%08X-%08X-%08X (03000000%02X%02X0000%02X%02X)\n", "\tID", data1,
                          static_cast<u32>(data2), static_cast<u32>(data3), data4, p[0], p[1], p[2], p[3]);
        s_host->Log_Print(kPluginLog_Info, "\tInstID: %016llX-%016llX\n", static_cast<unsigned long long>(inst.first),
                          static_cast<unsigned long long>(inst.second));
    }
}

// ---- Slots ----

s32 GetKind() { return kDInputKind; }
const char* GetAuthor() { return kAuthor; }
const char* GetDescription() { return KORV_DESC_INPUT_DINPUT; }

// Builds the new state completely in a local before it replaces the old one. Success depends on
// the device enumeration alone; a missing mapping database does not fail the open.
bool InputOpen(bool sharedTriggerAxis, bool noCalibrationDelay) {
    s_sharedTriggerAxis = sharedTriggerAxis;
    auto state = std::make_unique<SDInputState>();
    state->noCalibrationDelay = noCalibrationDelay ? 1 : 0;
    state->mouseThreshold = 0.5f;
    state->devices = std::make_unique<CDInputDeviceSet>();
    CDInputDeviceSet* set = state->devices.get();
    set->window = s_window;
    set->instance = s_instance;
    // Without a factory, or when it returns null, nothing is enumerated and the open ends in the
    // failure branch below.
    set->directInput = s_factory ? s_factory(s_instance) : nullptr;
    if (set->directInput) set->Refresh(true, s_host);
    state->deadZone = 0.25f;
    // Matches the default dead zone: 1 / (1 - 0.25) = 1.3333334, which stretches the remaining
    // travel back to full range.
    state->deadZoneScale = 1.3333334f;
    state->analogToDigital = 0.25f;
    state->hatTolerance = 0.13f;
    state->exponent = 0.0f;
    // Must follow the refresh, because rest positions are captured from controllers that are
    // already acquired.
    set->Calibrate(state->noCalibrationDelay != 0);
    s_state = std::move(state);  // the previous state, if any, goes here
    if (!s_state->devices->enumerated) {
        s_state.reset();
        return false;
    }
    // If loading fails, the database pointer and the parser hook both stay null, so the two are
    // set together or not at all.
    if (DInput_LoadControllerDb(s_host)) {
        s_state->controllerDb = &DInput_ControllerDb();
        s_state->parseMapping = ParseWithModuleRule;
    }
    s_hasKeyboard = s_state->devices->hasKeyboard != 0;
    LogDevices();
    return true;
}

// Window, instance, factory and host services survive the close, so the back end can be opened
// again without setting them anew.
void InputClose() {
    DInput_ForgetElementNames();
    s_hasKeyboard = false;
    s_state.reset();  // releases every device and DirectInput
}

// A nonzero mode enumerates everything anew; zero handles just the devices that came or went.
// Calibration follows so that newly acquired controllers get their rest positions.
void InputPoll(s32 refreshMode) {
    if (!s_state) return;
    s_state->devices->Refresh(refreshMode != 0, s_host);
    s_state->devices->Calibrate(s_state->noCalibrationDelay != 0);
    LogDevices();
}

void InputSetAnalogConfig(f32 deadZone, f32 analogToDigital, f32 exponent) {
    if (!s_state) return;
    // The negated test also turns NaN into 0, which a plain "less than zero" would let through.
    if (!(deadZone > 0.0f)) deadZone = 0.0f;
    if (deadZone > 1.0f) deadZone = 1.0f;
    s_state->deadZone = deadZone;
    // Derived from the clamped value and stored with it, since dead zone and scale must change
    // together.
    s_state->deadZoneScale = DInput_DeadZoneScale(deadZone);
    s_state->analogToDigital = analogToDigital;
    s_state->exponent = exponent;
}

u32 InputGetDeviceCount() { return s_state ? static_cast<u32>(s_state->devices->devices.size()) : 0; }

// Takes the snapshot of the keys held in the state. Controllers are read even when no keyboard was
// found.
void InputUpdateKeyboard() {
    if (!s_state) return;
    if (s_hasKeyboard) {
        DInput_ReadKeyboards(s_state.get(), s_state->keys);
        s_state->keysValid = 1;
    }
    DInput_ReadControllers(s_state.get());
}

bool InputHasKeyboard() { return s_hasKeyboard; }

// Reads the keyboards afresh instead of using the stored snapshot, and translates scancodes to
// virtual keys. The output is cleared before the state check, so a closed back end reports no key
// down.
void InputGetKeyboardState(u8 out[256]) {
    if (out == nullptr) return;
    std::memset(out, 0, 256);
    if (!s_state) return;
    u8 keys[256];
    DInput_ReadKeyboards(s_state.get(), keys);
    for (u32 s = 0; s < 256; ++s) {
        const u8 vk = DInput_VirtualKeyOfScancode(s);
        // OR-ing keeps a virtual key down when several scancodes lead to it and just one is
        // pressed. Scancodes that translate to 0 are dropped.
        if (keys[s] != 0 && vk != 0) out[vk] |= keys[s];
    }
}

u32 InputGetJoystickCount() { return s_state ? static_cast<u32>(s_state->devices->joysticks.size()) : 0; }

// The joystick list holds positions in the device list, so both the caller's index and the stored
// one are checked. The GUID copied is the instance one, which tells two pads of the same model
// apart.
bool InputGetJoystickGuid(u8 out[16], s32 index) {
    if (!s_state || out == nullptr) return false;
    const CDInputDeviceSet& set = *s_state->devices;
    if (index < 0 || static_cast<u32>(index) >= set.joysticks.size()) return false;
    const u32 device = set.joysticks[index];
    if (device >= set.devices.size()) return false;
    std::memcpy(out, set.devices[device].instanceGuid, 16);
    return true;
}

s32 InputGetNativeKeyCode(s32 hostKeyIndex) { return DInput_HostKeyScancode(hostKeyIndex); }

bool InputGetMappedBinding(SInputBinding* out, s32 element, s32 joystickIndex) {
    return s_state && out && DInput_MappedBinding(s_state.get(), out, element, joystickIndex);
}

bool InputIsBindingPressed(const SInputBinding* binding) {
    return s_state && binding && DInput_IsPressed(s_state.get(), binding);
}

bool InputGetBindingAnalog(f32* out, const SInputBinding* binding) {
    return s_state && out && binding && DInput_Analog(s_state.get(), out, binding);
}

u32 InputGetActiveBindings(SInputBinding* out, u32 max, bool skipEscape) {
    return s_state ? DInput_ActiveBindings(s_state.get(), out, max, skipEscape) : 0;
}

bool InputGetBindingName(wchar_t* out, const SInputBinding* binding) {
    return s_state && out && binding && DInput_BindingName(s_state.get(), out, binding);
}

// Needs no open state, unlike the neighbouring binding slots.
bool InputBindingFromVirtualKey(SInputBinding* out, s32 virtualKey) {
    return out && DInput_FromVirtualKey(out, virtualKey);
}

bool InputWantsDeviceNotifications() { return true; }

// The host supplies the mouse; movement is limited to -1..1, so a dx of 1.7 is stored as 1, while
// buttons and threshold are kept as given.
void InputSetMouseState(f32 dx, f32 dy, u32 buttons, f32 threshold) {
    if (!s_state) return;
    s_state->mouseDx = Clamp1(dx);
    s_state->mouseDy = Clamp1(dy);
    s_state->mouseButtons = buttons;
    s_state->mouseThreshold = threshold;
    s_state->mouseValid = 1;
}

// Raises a flag only; the recalibration itself happens after the controller reads of a later
// update.
void InputRecalibrate() {
    if (s_state) s_state->recalibrate = 1;
}

bool InputReservedFlag(wchar_t*, const u8*) { return false; }

}  // namespace

// An open state keeps the window it was given; new values take effect at the next open.
void DInput_KeepWindow(HWND window, HINSTANCE instance) {
    s_window = window;
    s_instance = instance;
}

void DInput_SetSystemFactory(FnDInputCreateSystem factory) { s_factory = factory; }

SDInputState* DInput_CurrentState() { return s_state.get(); }

// The services pointer is kept, not copied, so the host's table must outlive the plug-in's use of
// it.
void DInput_FillRecord(SPluginInterface* r, const SPluginHostServices* services,
                       void (*setWindow)(HWND, uintptr_t, HINSTANCE)) {
    s_host = services;
    // The bounds name the first and last slot to clear, hence the step back of one 8-byte slot
    // from the start of the input range.
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, kPluginSlotOffset_Input - 8);
    // Equal bounds clear a single slot, leaving the binding format unserved in the middle of the
    // input range.
    Plugin_ZeroSlots(r, offsetof(SPluginInterface, InputGetBindingFormat),
                     offsetof(SPluginInterface, InputGetBindingFormat));
    Plugin_ZeroSlots(r, kPluginSlotOffset_Network, sizeof(SPluginInterface) - 8);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = setWindow;
    r->InputOpen = InputOpen;
    r->InputClose = InputClose;
    r->InputPoll = InputPoll;
    r->InputSetAnalogConfig = InputSetAnalogConfig;
    r->InputGetDeviceCount = InputGetDeviceCount;
    r->InputUpdateKeyboard = InputUpdateKeyboard;
    r->InputHasKeyboard = InputHasKeyboard;
    r->InputGetKeyboardState = InputGetKeyboardState;
    r->InputGetJoystickCount = InputGetJoystickCount;
    r->InputGetJoystickGuid = InputGetJoystickGuid;
    r->InputGetNativeKeyCode = InputGetNativeKeyCode;
    r->InputGetMappedBinding = InputGetMappedBinding;
    r->InputIsBindingPressed = InputIsBindingPressed;
    r->InputGetBindingAnalog = InputGetBindingAnalog;
    r->InputGetActiveBindings = InputGetActiveBindings;
    r->InputGetBindingName = InputGetBindingName;
    r->InputBindingFromVirtualKey = InputBindingFromVirtualKey;
    r->InputWantsDeviceNotifications = InputWantsDeviceNotifications;
    r->InputSetMouseState = InputSetMouseState;
    r->InputRecalibrate = InputRecalibrate;
    r->InputReservedFlag = InputReservedFlag;
}
