// Korvane_Input_DirectInput on Windows: DirectInput 8 behind the plug-in's device seam, the window
// slot and the two exports.
#include "plugins/input_dinput/dinput_windows.h"

#include <cstring>

#include "plugins/input_dinput/dinput_plugin.h"

namespace {

// Puts DirectInput 8 behind the device and system interfaces that the portable logic uses.
// Initialisation installs the factory and fills the record, but DirectInput is first created when
// the host opens the input. The system object then enumerates devices and wraps each one it
// creates, and both kinds of wrapper delete themselves on release. The assertion guards the
// joystick reads, whose byte count and layout must agree with the SDK's structure.
static_assert(sizeof(DIJOYSTATE2) == kDInputJoyStateBytes);

// Takes over the one reference it is constructed with and gives it back in Release, after which
// the wrapper's pointer is dangling.
class CDirectInputDevice final : public IDInputDevice {
public:
    explicit CDirectInputDevice(IDirectInputDevice8A* device) : m_device(device) {}

    bool SetDataFormat(s32 devClass) override {
        if (devClass == kDInputClass_Keyboard) return SUCCEEDED(m_device->SetDataFormat(&c_dfDIKeyboard));
        if (devClass == kDInputClass_GameCtrl) return SUCCEEDED(m_device->SetDataFormat(&c_dfDIJoystick2));
        return false;
    }
    bool Acquire() override { return SUCCEEDED(m_device->Acquire()); }
    void Unacquire() override { m_device->Unacquire(); }
    s32 ReadState(void* out, u32 bytes) override {
        const HRESULT hr = m_device->GetDeviceState(bytes, out);
        // Lost input is reported apart from other failures because the caller answers it by
        // acquiring the device again.
        if (hr == DI_OK) return kDInputRead_Ok;
        return hr == DIERR_INPUTLOST ? kDInputRead_InputLost : kDInputRead_Failed;
    }
    bool KeyName(s32 scancode, wchar_t* out, u32 maxChars) override {
        DIPROPSTRING name = {};
        name.diph.dwSize = sizeof(name);
        name.diph.dwHeaderSize = sizeof(name.diph);
        name.diph.dwObj = static_cast<DWORD>(scancode);
        // With the standard keyboard format, a key's offset in the state data is its scancode, so
        // the scancode can address the object directly.
        name.diph.dwHow = DIPH_BYOFFSET;
        if (FAILED(m_device->GetProperty(DIPROP_KEYNAME, &name.diph))) return false;
        u32 i = 0;
        // One place is held back for the terminator: with maxChars 4, at most three characters are
        // copied.
        for (; i + 1 < maxChars && i < MAX_PATH && name.wsz[i] != 0; ++i) out[i] = name.wsz[i];
        out[i] = 0;
        return true;
    }
    void Release() override {
        m_device->Release();
        delete this;
    }

private:
    IDirectInputDevice8A* m_device;
};

class CDirectInputSystem final : public IDInputSystem {
public:
    explicit CDirectInputSystem(IDirectInput8A* di) : m_di(di) {}

    bool Enumerate(s32 devClass, FnDInputFound found, void* user) override {
        // The context can live on the stack because EnumDevices makes its callbacks before it
        // returns.
        SContext ctx{found, user};
        return SUCCEEDED(m_di->EnumDevices(static_cast<DWORD>(devClass), OnDevice, &ctx, DIEDFL_ATTACHEDONLY));
    }
    IDInputDevice* CreateDevice(const u8 instanceGuid[16]) override {
        GUID guid;
        // Copied bytewise because a plain byte array need not have the alignment of a GUID.
        std::memcpy(&guid, instanceGuid, sizeof(guid));
        IDirectInputDevice8A* device = nullptr;
        if (FAILED(m_di->CreateDevice(guid, &device, nullptr)) || device == nullptr) return nullptr;
        return new CDirectInputDevice(device);
    }
    // The scope operator selects the Windows function; without it the method would call itself.
    void Sleep(u32 ms) override { ::Sleep(ms); }
    void Release() override {
        m_di->Release();
        delete this;
    }

private:
    struct SContext {
        FnDInputFound found;
        void* user;
    };
    static BOOL CALLBACK OnDevice(const DIDEVICEINSTANCEA* instance, void* user) {
        const SContext* ctx = static_cast<const SContext*>(user);
        SDInputFound found;
        // The instance record belongs to DirectInput and is valid just during the callback, so
        // both GUIDs are copied out.
        std::memcpy(found.productGuid, &instance->guidProduct, 16);
        std::memcpy(found.instanceGuid, &instance->guidInstance, 16);
        ctx->found(ctx->user, found);
        return DIENUM_CONTINUE;
    }

    IDirectInput8A* m_di;
};

// A null result makes the plug-in's open return false.
IDInputSystem* CreateDirectInput(HINSTANCE instance) {
    IDirectInput8A* di = nullptr;
    if (FAILED(DirectInput8Create(instance, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&di), nullptr)) ||
        di == nullptr)
        return nullptr;
    return new CDirectInputSystem(di);
}

void SetWindow(HWND window, uintptr_t dc, HINSTANCE instance) {
    DInput_KeepWindow(window, instance);
    if (window != nullptr && dc == 0) {
        // The device context itself is not needed; the one taken goes straight back.
        HDC taken = GetDC(window);
        if (taken) ReleaseDC(window, taken);
    }
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

// Touches no device, so it succeeds even where DirectInput cannot be created; that shows up at
// open.
KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* record, const SPluginHostServices* services) {
    DInput_SetSystemFactory(CreateDirectInput);
    DInput_FillRecord(record, services, SetWindow);
    return true;
}
