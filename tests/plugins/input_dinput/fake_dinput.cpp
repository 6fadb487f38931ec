/*
 * Stands in for DirectInput with devices that live in memory. AddPad and AddKeyboard put shared
 * records into one World, CreateSystem hands out a system that enumerates them, and CreateDevice
 * wraps a record in a handle. Handles share the record with the test, so changes to keys, axes or
 * failure flags show up at the next call. Release deletes the object and lowers the live count its
 * constructor raised.
 */
#include "fake_dinput.h"

namespace fakedi {

namespace {

class CDevice final : public IDInputDevice {
public:
    // The count goes through m_d because d is already moved from here.
    explicit CDevice(std::shared_ptr<SDevice> d) : m_d(std::move(d)) { ++m_d->live; }
    bool SetDataFormat(s32 devClass) override {
        return !m_d->failFormat && (devClass == kDInputClass_Keyboard || devClass == kDInputClass_GameCtrl);
    }
    bool Acquire() override {
        ++m_d->acquires;
        return !m_d->failAcquire;
    }
    void Unacquire() override { ++m_d->unacquires; }
    // Each call uses up one queued result, and an empty queue means success. With Failed then Ok
    // queued, the first read returns early and leaves out untouched, the second copies the state.
    s32 ReadState(void* out, u32 bytes) override {
        ++m_d->reads;
        s32 r = kDInputRead_Ok;
        if (!m_d->results.empty()) {
            r = m_d->results.front();
            m_d->results.pop_front();
        }
        if (r != kDInputRead_Ok) return r;
        if (m_d->devClass == kDInputClass_Keyboard && bytes == 256) std::memcpy(out, m_d->keys, 256);
        else if (bytes == sizeof(SDIJoyState2)) std::memcpy(out, &m_d->joy, bytes);
        else return kDInputRead_Failed;
        return kDInputRead_Ok;
    }
    bool KeyName(s32 scancode, wchar_t* out, u32 maxChars) override {
        if (m_d->keyNames.empty()) return false;
        const std::wstring name = m_d->keyNames + std::to_wstring(scancode);
        std::wcsncpy(out, name.c_str(), maxChars - 1);
        // wcsncpy leaves a cut-off name unterminated, so the last slot is set here; maxChars must
        // be at least 1.
        out[maxChars - 1] = 0;
        return true;
    }
    void Release() override {
        --m_d->live;
        delete this;
    }

private:
    std::shared_ptr<SDevice> m_d;
};

class CSystem final : public IDInputSystem {
public:
    CSystem() { ++World().liveSystems; }
    bool Enumerate(s32 devClass, FnDInputFound found, void* user) override {
        // The range test comes first because devClass indexes failEnumerate.
        if (devClass < 0 || devClass > 4 || World().failEnumerate[devClass]) return false;
        for (const auto& d : World().devices) {
            if (!d->attached || d->devClass != devClass) continue;
            SDInputFound f;
            std::memcpy(f.productGuid, d->product, 16);
            std::memcpy(f.instanceGuid, d->instance, 16);
            found(user, f);
        }
        return true;
    }
    // Looks at the instance GUID alone, so a detached device can still be opened.
    IDInputDevice* CreateDevice(const u8 guid[16]) override {
        for (const auto& d : World().devices)
            if (std::memcmp(d->instance, guid, 16) == 0) return d->failCreate ? nullptr : new CDevice(d);
        return nullptr;
    }
    void Sleep(u32 ms) override { World().sleptMs += ms; }
    void Release() override {
        --World().liveSystems;
        delete this;
    }
};

}  // namespace

SWorld& World() {
    static SWorld world;
    return world;
}

IDInputSystem* CreateSystem(HINSTANCE instance) {
    // Stored before the failure check, so a refused call records its instance too.
    World().lastInstance = instance;
    if (World().failCreateSystem) return nullptr;
    return new CSystem();
}

std::shared_ptr<SDevice> AddPad(u16 vendor, u16 product, u8 tag) {
    auto d = std::make_shared<SDevice>();
    d->devClass = kDInputClass_GameCtrl;
    // Low byte first: vendor 0x1234 is stored as 34 12.
    d->product[0] = static_cast<u8>(vendor);
    d->product[1] = static_cast<u8>(vendor >> 8);
    d->product[2] = static_cast<u8>(product);
    d->product[3] = static_cast<u8>(product >> 8);
    // memcpy because the text begins with zero bytes, which would end a string copy at once.
    std::memcpy(d->product + 4, "\x00\x00\x00\x00PIDVID", 10);
    d->instance[0] = tag;
    d->instance[8] = 0xAB;
    d->instance[15] = tag;
    // Rest position: axes midway in 0 to 0xFFFF, hats centred.
    for (s32& a : d->joy.axes) a = 0x7FFF;
    for (u32& h : d->joy.pov) h = 0xFFFFFFFFu;
    World().devices.push_back(d);
    return d;
}

std::shared_ptr<SDevice> AddKeyboard(u8 tag) {
    auto d = std::make_shared<SDevice>();
    d->devClass = kDInputClass_Keyboard;
    std::memcpy(d->product, "KEYBOARDPRODUCT!", 16);
    d->instance[0] = tag;
    d->instance[1] = 0x4B;
    World().devices.push_back(d);
    return d;
}

}  // namespace fakedi
