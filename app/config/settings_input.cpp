// The structured parts of the "Input" group: one object per emulated device with its settings and its
// port's bindings, the binding-slot migration, and the two touch overlay layouts as flat keys.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "app/config/settings_keys.h"

namespace {

// The result points into the caller's buffer, so that buffer must outlive the use of the key.
// Writer and reader both take the name from here: device 3 is "Device3".
const char* DeviceKey(u32 device, char (&buf)[16]) {
    std::snprintf(buf, sizeof(buf), "Device%u", device);
    return buf;
}

// The lookup is built from the port's bindings, so it has to follow the conflict pass, which may
// still alter them. Call this after every change to a port's slots.
void RepairPort(u32 port) {
    Cfg_BindingRules()->ResolveConflicts(port);
    Input_RebuildLookup(Cfg_GetPortBindings(port));
}

// Writes the B_ or M_ keys of one control when it names a control.
void WriteControl(CKorvaneConfigDoc* doc, CfgJsonValue& trigger, const SInputBinding& control, char prefix) {
    // An empty control has code -1 and leaves no keys at all. ReadControl recognises it by the
    // missing _KB key, so empty controls survive a save and a load.
    if (control.code < 0) return;
    // "B_DevID" with its terminator fills the 8 characters exactly; a longer suffix would be cut.
    char key[8];
    std::snprintf(key, sizeof(key), "%c_KB", prefix);
    CfgJsonValue kb(control.keyboard != 0);
    doc->SetMember(trigger, key, kb);
    std::snprintf(key, sizeof(key), "%c_ID", prefix);
    Cfg_WriteInt(doc, &control.code, key, trigger);
    std::snprintf(key, sizeof(key), "%c_AH", prefix);
    Cfg_WriteFloat(doc, &control.analog, key, trigger);
    static const u8 kZero[16] = {};
    // An all-zero device id is left out. Reading restores it anyway, because EmptyBinding starts
    // with zeroed ids.
    if (std::memcmp(control.deviceId, kZero, sizeof(kZero)) != 0) {
        std::snprintf(key, sizeof(key), "%c_DevID", prefix);
        Cfg_SetHexMember(doc, control.deviceId, key, trigger);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads the B_ or M_ keys of one control; a trigger without the keyboard key leaves the control empty.
void ReadControl(const CfgJsonValue& trigger, SInputBinding& control, char prefix) {
    char key[8];
    std::snprintf(key, sizeof(key), "%c_KB", prefix);
    auto kb = trigger.FindMember(key);
    // _KB marks the control as present; without it the other keys are ignored and the code stays
    // -1.
    if (kb == trigger.MemberEnd()) return;
    control.keyboard = kb->value.IsTrue() ? 1 : 0;
    // From here on the control counts as set. The code starts at 0 rather than -1, so a trigger
    // without an _ID key doesn't end up empty.
    control.code = 0;
    std::snprintf(key, sizeof(key), "%c_ID", prefix);
    Cfg_ReadInt(trigger, key, &control.code);
    control.analog = 0.0f;
    std::snprintf(key, sizeof(key), "%c_AH", prefix);
    Cfg_ReadFloat(trigger, key, &control.analog);
    std::snprintf(key, sizeof(key), "%c_DevID", prefix);
    auto dev = trigger.FindMember(key);
    if (dev != trigger.MemberEnd() && dev->value.IsString()) {
        const char* text = dev->value.GetString();
        u32 length = dev->value.GetStringLength();
        // Takes two digits per byte, at most 16 bytes; i * 2 + 1 < length ensures that both digits
        // exist. "0A1F" gives 0x0A and 0x1F, then i = 2 fails with 5 < 4. A bad digit ends the
        // loop, and the remaining bytes keep the zeros from EmptyBinding.
        for (u32 i = 0; i < 16 && i * 2 + 1 < length; ++i) {
            int hi = HexDigit(text[i * 2]);
            int lo = HexDigit(text[i * 2 + 1]);
            if (hi < 0 || lo < 0) break;
            control.deviceId[i] = (u8)(hi << 4 | lo);
        }
    }
    // The pseudo mark isn't written to the file, so it is derived from the code again. The cast
    // keeps the comparison signed, so a negative code can't pass as a large one.
    if (control.code >= (s32)kCfgPseudoControlFirst) control.pseudo = 1;
}

// Releases what each entry owns before dropping the entries. The slot itself stays, so the table
// keeps its size and slot numbers.
void EmptyBindings(SInputSlot& slot) {
    for (SInputSlotBinding& binding : slot.bindings) Cfg_FreeBindingEntry(&binding);
    slot.bindings.clear();
}

// Zeroing alone isn't enough: code 0 is a valid control and WriteControl would store it, so both
// codes are set to -1.
SInputSlotBinding EmptyBinding() {
    SInputSlotBinding b;
    std::memset(&b.primary, 0, sizeof(b.primary));
    std::memset(&b.modifier, 0, sizeof(b.modifier));
    b.primary.code = -1;
    b.modifier.code = -1;
    return b;
}

void WriteLayoutFloat(CKorvaneConfigDoc* doc, CfgJsonValue& input, const char* key, f32 value) {
    Cfg_WriteFloat(doc, &value, key, input);
}

// The six stored floats of a hot spot and the eight of an element, with their key suffixes.
struct SLayoutFloat {
    // Last part of the key in the file. Writer and reader share these tables, so a renamed suffix
    // makes them miss the values in existing files.
    const char* suffix;
    size_t offset;
};
// Only x and y are stored. The z members, kind and flag keep whatever the layout in memory holds.
const SLayoutFloat kElementFloats[] = {
    {"PosX", offsetof(SKorvTouchElement, posX)},   {"PosY", offsetof(SKorvTouchElement, posY)},
    {"SzX", offsetof(SKorvTouchElement, sizeX)},   {"SzY", offsetof(SKorvTouchElement, sizeY)},
    {"SclX", offsetof(SKorvTouchElement, scaleX)}, {"SclY", offsetof(SKorvTouchElement, scaleY)},
    {"Alpha", offsetof(SKorvTouchElement, alpha)}, {"Angle", offsetof(SKorvTouchElement, angle)},
};
const SLayoutFloat kHotSpotFloats[] = {
    {"PosX", offsetof(SKorvTouchHotSpot, posX)},   {"PosY", offsetof(SKorvTouchHotSpot, posY)},
    {"SzX", offsetof(SKorvTouchHotSpot, sizeX)},   {"SzY", offsetof(SKorvTouchHotSpot, sizeY)},
    {"SclX", offsetof(SKorvTouchHotSpot, scaleX)}, {"SclY", offsetof(SKorvTouchHotSpot, scaleY)},
};

// The offset must come from offsetof of an f32 member of the object behind base. The reader uses
// this version to write into the layout; the const one serves the writer.
f32* FloatIn(void* base, size_t offset) { return reinterpret_cast<f32*>(static_cast<u8*>(base) + offset); }
const f32* FloatIn(const void* base, size_t offset) {
    return reinterpret_cast<const f32*>(static_cast<const u8*>(base) + offset);
}

// Limits a count to the size of the hot-spot array: 9 becomes 4, -1 becomes 0.
s32 HotSpotCount(s32 count) { return std::clamp(count, 0, (s32)kTouchHotSpotsPerElement); }

}  // namespace

void Cfg_FreeBindingEntry(SInputSlotBinding* binding) {
    binding->owned.clear();
    // clear() alone would keep the capacity; this asks for the memory back.
    binding->owned.shrink_to_fit();
}

void Cfg_WriteBindings(CKorvaneConfigDoc* doc, const SInputPortTable* table, CfgJsonValue& deviceObject) {
    auto& alloc = doc->dom.GetAllocator();
    // Created before the null test, so a device without a table still gets an empty array. The
    // reference points into deviceObject, so no member may be added to that object while it is in
    // use.
    CfgJsonValue& bindings = Cfg_SetEmptyArray(doc, "Bindings", deviceObject);
    if (table == nullptr) return;
    // Slots without bindings are written too, because a slot is identified only by its position in
    // the array.
    for (const SInputSlot& slot : table->slots) {
        CfgJsonValue slotObject(rapidjson::kObjectType);
        CfgJsonValue& triggers = Cfg_SetEmptyArray(doc, "Triggers", slotObject);
        for (const SInputSlotBinding& binding : slot.bindings) {
            CfgJsonValue trigger(rapidjson::kObjectType);
            WriteControl(doc, trigger, binding.primary, 'B');
            WriteControl(doc, trigger, binding.modifier, 'M');
            // PushBack moves the value and leaves trigger null. For the same reason slotObject is
            // pushed only after its triggers are complete.
            triggers.PushBack(trigger, alloc);
        }
        bindings.PushBack(slotObject, alloc);
    }
}

void Cfg_ReadBindings(SInputPortTable* table, const CfgJsonValue& deviceObject, u32 port) {
    auto it = deviceObject.FindMember("Bindings");
    // Without stored bindings the port stays as it was, and no repair is needed.
    if (it == deviceObject.MemberEnd() || table == nullptr) return;
    const CfgJsonValue& bindings = it->value;
    // An array longer than the table comes from another layout; the shell's bindings stay.
    if (bindings.IsArray() && bindings.Size() <= table->slots.size()) {
        // A shorter array is accepted: slots past its end keep their present bindings.
        for (rapidjson::SizeType g = 0; g < bindings.Size(); ++g) {
            const CfgJsonValue& element = bindings[g];
            // A malformed element is skipped but still counted, so later elements keep their slot
            // numbers.
            if (!element.IsObject()) continue;
            auto triggers = element.FindMember("Triggers");
            if (triggers == element.MemberEnd() || !triggers->value.IsArray()) continue;
            SInputSlot& slot = table->slots[g];
            // The old bindings go only once a valid trigger array is found. An empty array
            // therefore clears the slot, while a missing one leaves it alone.
            EmptyBindings(slot);
            for (const CfgJsonValue& trigger : triggers->value.GetArray()) {
                if (!trigger.IsObject()) continue;
                SInputSlotBinding binding = EmptyBinding();
                ReadControl(trigger, binding.primary, 'B');
                ReadControl(trigger, binding.modifier, 'M');
                slot.bindings.push_back(std::move(binding));
            }
        }
    }
    // Also runs when the array was refused as too long, so the lookup always matches the table on
    // return.
    RepairPort(port);
}

// Moves the slots first to last, both included, so that they start at destination, on every port.
void Cfg_MoveBindingSlots(u32 first, u32 last, u32 destination) {
    // Keeps the unsigned span below from wrapping around. For slots 10 to 14 the span is 5.
    if (last < first) return;
    u32 span = last - first + 1;
    for (u32 port = 0; port < kCfgInputPorts; ++port) {
        SInputPortTable* table = Cfg_GetPortBindings(port);
        // A table too short for the move is left alone rather than written past its end.
        if (table->slots.size() < (size_t)destination + span || table->slots.size() <= last) continue;
        // All sources are copied before any slot is written, since the ranges may overlap. Moving
        // 2..4 to 3 without copies would overwrite slot 3 before its bindings had reached slot 4.
        std::vector<std::vector<SInputSlotBinding>> copies(span);
        for (u32 i = 0; i < span; ++i) copies[i] = table->slots[first + i].bindings;
        for (u32 i = 0; i < span; ++i) {
            SInputSlot& slot = table->slots[destination + i];
            EmptyBindings(slot);
            slot.bindings = std::move(copies[i]);
        }
        // After an upward move, empties the source slots that weren't overwritten. Moving 2..4 to
        // 3 fills 3, 4 and 5 and clears only 2; moving it to 10 clears 2, 3 and 4.
        for (u32 s = first; s < destination && s < first + span; ++s) EmptyBindings(table->slots[s]);
        RepairPort(port);
    }
}

void Cfg_WriteDevice(CKorvaneConfigDoc* doc, CfgJsonValue& input, u32 device) {
    char key[16];
    // Starts from an empty object, so keys of an earlier save don't linger. The reference is only
    // good until input gains another member.
    CfgJsonValue& object = Cfg_SetEmptyObject(doc, DeviceKey(device, key), input);
    Cfg_WriteDeviceSettings(doc, object, device);
    // The device number doubles as the port number.
    Cfg_WriteBindings(doc, Cfg_GetPortBindings(device), object);
}

void Cfg_ReadDevice(const CfgJsonValue& input, u32 device, bool withInput) {
    char key[16];
    auto it = input.FindMember(DeviceKey(device, key));
    // A missing or malformed object leaves the device's settings and bindings untouched.
    if (it == input.MemberEnd() || !it->value.IsObject()) return;
    const CfgJsonValue& object = it->value;
    Cfg_ReadDeviceSettings(object, device);
    // Without withInput only the device settings are read, and the bindings in memory stay.
    if (withInput) Cfg_ReadBindings(Cfg_GetPortBindings(device), object, device);
}

void Cfg_WriteTouchLayout(CKorvaneConfigDoc* doc, CfgJsonValue& input, const SKorvTouchLayout* layout,
                          const char* prefix) {
    // The longest fixed part, "_TOLOffsetHStored", has 17 characters, which leaves room for a
    // prefix of up to 78.
    char key[96];
    std::snprintf(key, sizeof(key), "%s_HasDefaultPos", prefix);
    CfgJsonValue hasDefault(layout->HasDefaultPos != 0);
    doc->SetMember(input, key, hasDefault);
    std::snprintf(key, sizeof(key), "%s_TOLVersion", prefix);
    Cfg_WriteInt(doc, &layout->TOLVersion, key, input);
    std::snprintf(key, sizeof(key), "%s_TOLOffsetHStored", prefix);
    Cfg_WriteFloat(doc, &layout->TOLOffsetHStored, key, input);
    std::snprintf(key, sizeof(key), "%s_TOLOffsetVStored", prefix);
    Cfg_WriteFloat(doc, &layout->TOLOffsetVStored, key, input);
    std::snprintf(key, sizeof(key), "%s_TOLAspectStored", prefix);
    Cfg_WriteFloat(doc, &layout->TOLAspectStored, key, input);
    for (u32 e = 0; e < kTouchStoredElements; ++e) {
        const SKorvTouchElement& element = layout->elements[e];
        for (const SLayoutFloat& f : kElementFloats) {
            // For element 5 the key is the prefix followed by "Elem05_PosX". The two-digit number
            // is part of the format and must match in Cfg_ReadTouchLayout.
            std::snprintf(key, sizeof(key), "%sElem%02u_%s", prefix, e, f.suffix);
            WriteLayoutFloat(doc, input, key, *FloatIn(&element, f.offset));
        }
        // The limited count is used for both the stored number and the loop, so the file never
        // announces more hot spots than it contains.
        s32 count = HotSpotCount(element.hotSpotCount);
        std::snprintf(key, sizeof(key), "%sElem%02u_HsCount", prefix, e);
        Cfg_WriteInt(doc, &count, key, input);
        for (s32 h = 0; h < count; ++h) {
            for (const SLayoutFloat& f : kHotSpotFloats) {
                std::snprintf(key, sizeof(key), "%sElem%02u_Hs%d_%s", prefix, e, h, f.suffix);
                WriteLayoutFloat(doc, input, key, *FloatIn(&element.hotSpots[h], f.offset));
            }
        }
    }
}

// Keys missing from the file leave the members as they are, so the layout must hold usable values
// beforehand.
void Cfg_ReadTouchLayout(const CfgJsonValue& input, SKorvTouchLayout* layout, const char* prefix) {
    char key[96];
    std::snprintf(key, sizeof(key), "%s_HasDefaultPos", prefix);
    auto it = input.FindMember(key);
    // Only a JSON true sets the flag; a number such as 1 reads as 0.
    if (it != input.MemberEnd()) layout->HasDefaultPos = it->value.IsTrue() ? 1 : 0;
    std::snprintf(key, sizeof(key), "%s_TOLVersion", prefix);
    Cfg_ReadInt(input, key, &layout->TOLVersion);
    std::snprintf(key, sizeof(key), "%s_TOLOffsetHStored", prefix);
    Cfg_ReadFloat(input, key, &layout->TOLOffsetHStored);
    // Applied even when the key is missing, so the offset ends up within -1 to 1 in either case.
    layout->TOLOffsetHStored = std::clamp(layout->TOLOffsetHStored, -1.0f, 1.0f);
    std::snprintf(key, sizeof(key), "%s_TOLOffsetVStored", prefix);
    Cfg_ReadFloat(input, key, &layout->TOLOffsetVStored);
    layout->TOLOffsetVStored = std::clamp(layout->TOLOffsetVStored, -1.0f, 1.0f);
    std::snprintf(key, sizeof(key), "%s_TOLAspectStored", prefix);
    Cfg_ReadFloat(input, key, &layout->TOLAspectStored);
    for (u32 e = 0; e < kTouchStoredElements; ++e) {
        SKorvTouchElement& element = layout->elements[e];
        for (const SLayoutFloat& f : kElementFloats) {
            std::snprintf(key, sizeof(key), "%sElem%02u_%s", prefix, e, f.suffix);
            Cfg_ReadFloat(input, key, FloatIn(&element, f.offset));
        }
        std::snprintf(key, sizeof(key), "%sElem%02u_HsCount", prefix, e);
        // Read before the hot spots, because it decides how many of them are looked up; those
        // beyond the count keep their old values.
        Cfg_ReadInt(input, key, &element.hotSpotCount);
        // The count bounds the hot-spot array; it is kept in range whatever the file says.
        element.hotSpotCount = HotSpotCount(element.hotSpotCount);
        for (s32 h = 0; h < element.hotSpotCount; ++h) {
            for (const SLayoutFloat& f : kHotSpotFloats) {
                std::snprintf(key, sizeof(key), "%sElem%02u_Hs%d_%s", prefix, e, h, f.suffix);
                Cfg_ReadFloat(input, key, FloatIn(&element.hotSpots[h], f.offset));
            }
        }
    }
}
