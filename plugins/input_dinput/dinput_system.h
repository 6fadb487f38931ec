#pragma once
// The seam between the DirectInput plug-in's logic and DirectInput itself: the enumerator, the
// device objects and their state reads. The Windows build puts DirectInput 8 behind it; tests put
// synthetic keyboards and game controllers behind it.
#include "core/types.h"
#include "plugins/common/plugin_api.h"

// Device classes as DirectInput numbers them.
enum : s32 {
    kDInputClass_Keyboard = 3,  // DI8DEVCLASS_KEYBOARD
    kDInputClass_GameCtrl = 4,  // DI8DEVCLASS_GAMECTRL
};

// Outcome of a state read.
enum : s32 {
    kDInputRead_Ok = 0,
    kDInputRead_InputLost = 1,  // DIERR_INPUTLOST: the device must be acquired again
    kDInputRead_Failed = 2,
};

// Bytes of a keyboard state and of the standard joystick state with two sliders and 128 buttons.
constexpr u32 kDInputKeyboardStateBytes = 256;
constexpr u32 kDInputJoyStateBytes = 272;

// One device met by an enumeration.
struct SDInputFound {
    u8 productGuid[16];
    u8 instanceGuid[16];
};

class IDInputDevice {
public:
    // Sets the standard keyboard format (class 3) or joystick format with two sliders (class 4);
    // false for other classes and on failure.
    virtual bool SetDataFormat(s32 devClass) = 0;
    virtual bool Acquire() = 0;
    virtual void Unacquire() = 0;
    // Reads the whole state (256 or 272 bytes) into out.
    virtual s32 ReadState(void* out, u32 bytes) = 0;
    // The key-name property of a key by its scancode; false when the device does not answer.
    virtual bool KeyName(s32 scancode, wchar_t* out, u32 maxChars) = 0;
    // Releases the device; the object is gone afterwards.
    virtual void Release() = 0;

protected:
    ~IDInputDevice() = default;
};

typedef void (*FnDInputFound)(void* user, const SDInputFound& found);

class IDInputSystem {
public:
    // Calls found for every attached device of the class; false when the enumeration call fails.
    virtual bool Enumerate(s32 devClass, FnDInputFound found, void* user) = 0;
    // Creates a device by its instance GUID; null when it cannot be created.
    virtual IDInputDevice* CreateDevice(const u8 instanceGuid[16]) = 0;
    virtual void Sleep(u32 ms) = 0;
    // Releases DirectInput; the object is gone afterwards.
    virtual void Release() = 0;

protected:
    ~IDInputSystem() = default;
};

// Makes the system for a module instance; null when DirectInput cannot be created.
typedef IDInputSystem* (*FnDInputCreateSystem)(HINSTANCE instance);
