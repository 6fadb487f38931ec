// Device set of the DirectInput plug-in: full and delta refresh, calibration and the reads of
// keyboards and game controllers.
#include <cstring>

#include "plugins/input_dinput/dinput_axes.h"
#include "plugins/input_dinput/dinput_state.h"

namespace {

// Keeps the set of keyboards and game controllers and reads their state. Refresh enumerates
// devices through OnFound, which creates the records, then Prepare acquires them and both lookups
// are rebuilt as indices into the device vector. Calibrate has to follow a refresh, because the
// centres it takes are what DInput_ReadControllers normalises the axes against. Each record owns
// its device interface until ReleaseRecord gives it back.
constexpr s32 kSnapThreshold = 8192;
constexpr u32 kSettleMs = 16;

void Log(const SPluginHostServices* host, const char* text) {
    if (host && host->Log_Print) host->Log_Print(kPluginLog_Info, "%s", text);
}

void LogGuid(const SPluginHostServices* host, const char* fmt, const u8 guid[16]) {
    if (!host || !host->Log_Print) return;
    const DInputGuidKey k = DInput_GuidKey(guid);
    host->Log_Print(kPluginLog_Info, fmt, static_cast<unsigned long long>(k.first),
                    static_cast<unsigned long long>(k.second));
}

void Prepare(SDInputDevice& d) {
    for (s32& c : d.centre) c = 0;
    if (d.device && d.device->SetDataFormat(d.devClass) && d.device->Acquire()) d.acquired = 1;
    // Set even when acquiring failed, so `prepared` means tried, not usable; `acquired` tells
    // whether the device can be read.
    d.prepared = 1;
}

void ReleaseRecord(SDInputDevice& d) {
    if (d.device) {
        // The device is given up before its interface is released, and the pointer is cleared
        // afterwards so that a second call does nothing to it.
        if (d.acquired) d.device->Unacquire();
        d.device->Release();
    }
    d.device = nullptr;
    d.acquired = 0;
    d.state.reset();
}

void TakeCentres(SDInputDevice& d, const SDIJoyState2& raw) {
    // Relies on snapThreshold, which Calibrate sets, so Calibrate must have passed over the record
    // before this runs.
    for (u32 i = 0; i < 6; ++i) d.centre[i] = DInput_SnapCentre(raw.axes[i], d.snapThreshold);
    d.calibrated = 1;
}

struct SEnumContext {
    CDInputDeviceSet* set;
    bool delta;
};

void OnFound(void* user, const SDInputFound& found) {
    SEnumContext* ctx = static_cast<SEnumContext*>(user);
    CDInputDeviceSet* set = ctx->set;
    // A delta refresh only marks known devices as seen and goes on to create the unknown ones. A
    // full refresh starts from an empty list and needs no search.
    if (ctx->delta) {
        for (SDInputDevice& d : set->devices) {
            if (std::memcmp(d.instanceGuid, found.instanceGuid, 16) == 0) {
                d.seen = 1;
                return;
            }
        }
    }
    IDInputDevice* device = set->directInput->CreateDevice(found.instanceGuid);
    if (device == nullptr) return;
    SDInputDevice d;
    d.device = device;
    // The class comes from the enumeration in progress, which is why Refresh sets enumClass before
    // each Enumerate call.
    d.devClass = set->enumClass;
    std::memcpy(d.productGuid, found.productGuid, 16);
    std::memcpy(d.instanceGuid, found.instanceGuid, 16);
    d.seen = 1;
    set->devices.push_back(std::move(d));
}

}  // namespace

DInputGuidKey DInput_GuidKey(const u8 guid[16]) {
    u64 a = 0, b = 0;
    std::memcpy(&a, guid, 8);
    std::memcpy(&b, guid + 8, 8);
    return {a, b};
}

u32 DInput_ProductKey(const SDInputDevice& device) {
    u32 key = 0;
    // The first four bytes of a DirectInput product GUID hold the vendor id in the low word and
    // the product id in the high word, the same layout the mapping database uses for its keys.
    std::memcpy(&key, device.productGuid, 4);
    return key;
}

CDInputDeviceSet::~CDInputDeviceSet() {
    ReleaseAll();
}

void CDInputDeviceSet::ReleaseAll() {
    for (SDInputDevice& d : devices) ReleaseRecord(d);
    devices.clear();
    joysticks.clear();
    byInstance.clear();
    hasKeyboard = 0;
    enumerated = 0;
    // Released last, after the devices that were created from it.
    if (directInput) directInput->Release();
    directInput = nullptr;
}

SDInputDevice* CDInputDeviceSet::ByInstance(const u8 guid[16]) {
    auto it = byInstance.find(DInput_GuidKey(guid));
    if (it == byInstance.end() || it->second >= devices.size()) return nullptr;
    return &devices[it->second];
}

void CDInputDeviceSet::Refresh(bool full, const SPluginHostServices* host) {
    if (directInput == nullptr) return;
    // Until one full enumeration has succeeded, a delta request is carried out as a full one.
    full = full || !enumerated;
    if (full) {
        Log(host, "RefreshDevices: Full\n");
        // The records hold plain interface pointers, so they are released one by one before the
        // vector is cleared.
        for (SDInputDevice& d : devices) ReleaseRecord(d);
        devices.clear();
        byInstance.clear();
        joysticks.clear();
        enumerated = 0;
        hasKeyboard = 0;
        SEnumContext ctx{this, false};
        enumClass = kDInputClass_Keyboard;
        const bool keyboards = directInput->Enumerate(kDInputClass_Keyboard, OnFound, &ctx);
        enumClass = kDInputClass_GameCtrl;
        const bool controllers = directInput->Enumerate(kDInputClass_GameCtrl, OnFound, &ctx);
        if (!keyboards || !controllers) return;  // not enumerated: the next refresh is full again
        for (SDInputDevice& d : devices) Prepare(d);
        // Devices that could not be acquired stay in the vector but enter neither lookup, so they
        // are found neither by GUID nor by joystick number.
        for (u32 i = 0; i < devices.size(); ++i) {
            const SDInputDevice& d = devices[i];
            if (!d.acquired) continue;
            byInstance[DInput_GuidKey(d.instanceGuid)] = i;
            if (d.devClass == kDInputClass_Keyboard) hasKeyboard = 1;
            if (d.devClass == kDInputClass_GameCtrl) joysticks.push_back(i);
        }
        enumerated = 1;
    } else {
        Log(host, "RefreshDevices: Delta\n");
        SEnumContext ctx{this, true};
        enumClass = kDInputClass_Keyboard;
        directInput->Enumerate(kDInputClass_Keyboard, OnFound, &ctx);
        enumClass = kDInputClass_GameCtrl;
        directInput->Enumerate(kDInputClass_GameCtrl, OnFound, &ctx);
        hasKeyboard = 0;
        // Survivors are moved into a new vector, which shifts positions: losing the first of three
        // devices turns index 2 into 1. Both lookups are therefore rebuilt alongside it and
        // swapped in together at the end.
        std::vector<SDInputDevice> kept;
        std::map<DInputGuidKey, u32> map;
        std::vector<u32> pads;
        for (SDInputDevice& d : devices) {
            // Only records that OnFound has just added are unprepared here; devices that stay
            // attached keep their acquisition, centres and state.
            if (!d.prepared && d.device) {
                LogGuid(host, "Device added: %016llX-%016llX\n", d.instanceGuid);
                Prepare(d);
            }
            if (!d.acquired) {
                ReleaseRecord(d);  // comes back as new on a later refresh
                continue;
            }
            if (!d.seen) {
                LogGuid(host, "Device removed: %016llX-%016llX\n", d.instanceGuid);
                ReleaseRecord(d);
                continue;
            }
            const u32 index = static_cast<u32>(kept.size());
            map[DInput_GuidKey(d.instanceGuid)] = index;
            if (d.devClass == kDInputClass_Keyboard) hasKeyboard = 1;
            if (d.devClass == kDInputClass_GameCtrl) pads.push_back(index);
            kept.push_back(std::move(d));
        }
        devices = std::move(kept);
        byInstance = std::move(map);
        joysticks = std::move(pads);
    }
    // Cleared after both kinds of refresh, so that the next delta pass starts unmarked and can
    // tell which devices have gone.
    for (SDInputDevice& d : devices) d.seen = 0;
}

void CDInputDeviceSet::Calibrate(bool noDelay) {
    for (SDInputDevice& d : devices) {
        // Set before the skip test, so that records which are not calibrated now still have a
        // threshold when DInput_ReadControllers takes their centres later.
        d.snapThreshold = kSnapThreshold;
        if (!d.acquired || d.calibrated || d.devClass != kDInputClass_GameCtrl || !d.device) continue;
        SDIJoyState2 raw{};
        if (!noDelay) {
            d.device->ReadState(&raw, sizeof(raw));  // the first read after acquiring can be stale
            if (directInput) directInput->Sleep(kSettleMs);
        }
        // A failed read leaves `calibrated` at 0, so the next call tries this device again.
        if (d.device->ReadState(&raw, sizeof(raw)) != kDInputRead_Ok) continue;
        TakeCentres(d, raw);
    }
}

void DInput_ReadControllers(SDInputState* state) {
    CDInputDeviceSet* set = state->devices.get();
    for (SDInputDevice& d : set->devices) {
        if (!d.acquired || d.devClass != kDInputClass_GameCtrl || !d.device) continue;
        // Created before the read, so the state exists even if the first read fails. Later
        // failures leave the previous values in place, because the state is overwritten only on
        // success.
        if (!d.state) d.state = std::make_shared<SJoyState>();
        SDIJoyState2 raw{};
        const s32 result = d.device->ReadState(&raw, sizeof(raw));
        if (result == kDInputRead_Ok) {
            SJoyState& js = *d.state;
            js.raw = raw;
            for (u32 i = 0; i < 6; ++i)
                js.axes[i] = DInput_NormaliseAxis(raw.axes[i], d.centre[i], state->deadZone, state->deadZoneScale);
            for (u32 i = 0; i < 4; ++i) js.hats[i] = DInput_HatValue(raw.pov[i]);
        } else if (result == kDInputRead_InputLost) {
            // Input is lost when Windows takes the device away, for example on a focus change. It
            // is acquired again here, but the axes are refreshed only by the next pass; `acquired`
            // stays set even if this fails, so that pass tries again.
            d.device->Unacquire();
            if (d.device->Acquire() && d.acquired && !d.calibrated) {
                if (d.device->ReadState(&raw, sizeof(raw)) == kDInputRead_Ok) TakeCentres(d, raw);
            }
        }
    }
    // Runs after the reads, which is why the settling delay can be left out. The new centres take
    // effect from the next read, and the sticks should be at rest at this moment.
    if (state->recalibrate) {
        state->recalibrate = 0;
        for (SDInputDevice& d : set->devices) d.calibrated = 0;
        set->Calibrate(true);
    }
}

void DInput_ReadKeyboards(SDInputState* state, u8 out[256]) {
    std::memset(out, 0, 256);
    for (SDInputDevice& d : state->devices->devices) {
        if (!d.acquired || d.devClass != kDInputClass_Keyboard || !d.device) continue;
        u8 keys[kDInputKeyboardStateBytes];
        if (d.device->ReadState(keys, sizeof(keys)) != kDInputRead_Ok) continue;
        // The keyboards are merged by OR, so a key counts as down while any of them holds it. A
        // keyboard that fails to read adds nothing.
        for (u32 i = 0; i < 256; ++i) out[i] |= keys[i];
    }
}
