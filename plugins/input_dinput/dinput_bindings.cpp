// Binding-level operations of the DirectInput plug-in.
#include "plugins/input_dinput/dinput_bindings.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "plugins/input_dinput/dinput_axes.h"
#include "plugins/input_dinput/dinput_keys.h"
#include "plugins/input_dinput/dinput_names.h"

namespace {

// Answers questions about bindings from the values that earlier device reads left in SDInputState;
// nothing here calls ReadState, so an answer is as fresh as the last read. A binding is classified
// by its keyboard flag first, then its pseudo flag, then the range its code falls in, and `analog`
// carries the direction of an axis or hat. Controller bindings reach their device through PadOf,
// while names and mapped bindings go through DataOf, which parses a database entry when it is
// first needed.
void Fill(SInputBinding* out, u8 isKey, u8 isPseudo, const u8* device, s32 code, f32 value) {
    out->keyboard = isKey;
    out->pseudo = isPseudo;
    std::memset(out->padding, 0, sizeof(out->padding));
    std::memset(out->deviceId, 0, sizeof(out->deviceId));
    if (device) std::memcpy(out->deviceId, device, sizeof(out->deviceId));
    out->code = code;
    out->analog = value;
}

bool IsAxis(s32 code) { return code >= kInputCode_AxisFirst && code < kInputCode_HatFirst; }
bool IsHat(s32 code) { return code >= kInputCode_HatFirst && code < kInputCode_MouseButtonFirst; }
bool IsPseudoCode(s32 code) { return code >= kInputCode_MouseButtonFirst && code <= kInputCode_PseudoLast; }

// The four codes stand for negative X, positive X, negative Y and positive Y. The comparison is
// strict, so a mouse at rest is inactive even with a threshold of 0.
bool MouseMoveActive(const SDInputState* s, s32 code) {
    const f32 t = s->mouseThreshold;
    switch (code - kInputCode_MouseMoveFirst) {
        case 0: return s->mouseDx < -t;
        case 1: return s->mouseDx > t;
        case 2: return s->mouseDy < -t;
        case 3: return s->mouseDy > t;
        default: return false;
    }
}

// The acquired game controller a record names, with its state; null when it is not attached.
SDInputDevice* PadOf(SDInputState* s, const SInputBinding* b) {
    // The result points into the device vector, so it must not be kept across a refresh, which
    // rebuilds that vector.
    SDInputDevice* d = s->devices->ByInstance(b->deviceId);
    if (d == nullptr || !d->acquired || d->devClass != kDInputClass_GameCtrl) return nullptr;
    return d;
}

// The parsed database data of a device, parsing its entry on first use; null when there is none.
const SControllerDBData* DataOf(SDInputState* s, const SDInputDevice& d) {
    if (s->controllerDb == nullptr) return nullptr;
    SControllerDBEntry* entry = DInput_FindControllerDbEntry(s->controllerDb, DInput_ProductKey(d));
    if (entry == nullptr || entry->mapping.empty()) return nullptr;
    // With no parse callback the entry's current data pointer is returned as it is, so callers
    // must still test the result for null.
    if (!entry->parsed && s->parseMapping && !s->parseMapping(entry)) return nullptr;
    return entry->data.get();
}

}  // namespace

// Writes the active controls in a fixed order, keyboard, mouse, then controllers in device order,
// and returns how many were written. When `max` is small the earlier groups therefore win.
u32 DInput_ActiveBindings(SDInputState* s, SInputBinding* out, u32 max, bool skipEscape) {
    u32 n = 0;
    // False means the buffer is full, not that the record was lost: the call that fills the last
    // slot also returns false, and its record is already counted in n.
    auto put = [&](u8 isKey, u8 isPseudo, const u8* device, s32 code, f32 value) {
        if (n >= max) return false;
        Fill(&out[n++], isKey, isPseudo, device, code, value);
        return n < max;
    };
    if (out == nullptr || max == 0) return 0;
    if (s->keysValid) {
        for (s32 code = 1; code < 256; ++code) {
            // Scancode 1 is Escape, which a caller can leave out so that it stays free for
            // cancelling a capture.
            if (!(s->keys[code] & 0x80) || (code == 1 && skipEscape)) continue;
            if (!put(1, 0, nullptr, code, 0.0f)) return n;
        }
    }
    if (s->mouseValid) {
        for (s32 code = kInputCode_MouseMoveFirst; code < kInputCode_MouseReservedFirst; ++code)
            if (MouseMoveActive(s, code) && !put(0, 1, nullptr, code, 0.0f)) return n;
        for (s32 bit = 0; bit < 8; ++bit)
            if ((s->mouseButtons >> bit) & 1)
                if (!put(0, 1, nullptr, kInputCode_MouseButtonFirst + bit, 0.0f)) return n;
    }
    for (const SDInputDevice& d : s->devices->devices) {
        if (!d.acquired || d.devClass != kDInputClass_GameCtrl || !d.state) continue;
        const SJoyState& js = *d.state;
        for (s32 i = 0; i < 128; ++i)
            if ((js.raw.buttons[i] & 0x80) && !put(0, 0, d.instanceGuid, i, 0.0f)) return n;
        // Only the sign of the axis is recorded: a reading of -0.7 past the threshold is stored as
        // -1, which is the direction DInput_IsPressed compares later.
        for (s32 i = 0; i < 6; ++i)
            if (std::fabs(js.axes[i]) >= s->analogToDigital &&
                !put(0, 0, d.instanceGuid, kInputCode_AxisFirst + i, js.axes[i] < 0.0f ? -1.0f : 1.0f))
                return n;
        // A centred hat reads -1 and is skipped, whereas up is 0 and must pass, hence the test for
        // >= 0.
        for (s32 i = 0; i < 4; ++i)
            if (js.hats[i] >= 0.0f && !put(0, 0, d.instanceGuid, kInputCode_HatFirst + i, js.hats[i])) return n;
    }
    return n;
}

bool DInput_IsPressed(SDInputState* s, const SInputBinding* b) {
    const s32 code = b->code;
    if (b->keyboard) return s->keysValid && code >= 0 && code < 256 && (s->keys[code] & 0x80);
    if (b->pseudo && IsPseudoCode(code)) {
        if (code < kInputCode_MouseMoveFirst) return (s->mouseButtons >> (code - kInputCode_MouseButtonFirst)) & 1;
        return MouseMoveActive(s, code);
    }
    // Rejects the -1 of an unset binding before the code is used as an index into the button
    // array.
    if (code < 0) return false;
    const SDInputDevice* d = PadOf(s, b);
    if (d == nullptr || !d->state) return false;
    const SJoyState& js = *d->state;
    if (code < kInputCode_ButtonCount) return (js.raw.buttons[code] & 0x80) != 0;
    if (IsAxis(code)) {
        const f32 axis = js.axes[code - kInputCode_AxisFirst];
        // The axis must lie on the side the binding recorded. A recorded 0 counts as positive,
        // because only values below 0 select the negative half.
        return (b->analog < 0.0f) == (axis < 0.0f) && std::fabs(axis) >= s->analogToDigital;
    }
    // Neighbouring directions of an eight-way hat are 0.125 apart, so a diagonal also presses its
    // two straight neighbours only if the tolerance is at least that large.
    if (IsHat(code)) return DInput_HatDistance(js.hats[code - kInputCode_HatFirst], b->analog) <= s->hatTolerance;
    return false;
}

// Returns false for controls without an analog value, such as keys, buttons and hats, and leaves
// *out untouched then.
bool DInput_Analog(SDInputState* s, f32* out, const SInputBinding* b) {
    const s32 code = b->code;
    f32 v = 0.0f;
    if (b->keyboard) return false;
    if (b->pseudo && IsPseudoCode(code)) {
        if (!s->mouseValid || code < kInputCode_MouseMoveFirst) return false;
        // Each direction yields a magnitude that is never negative: with mouseDx at -3, code 0
        // gives 3 and code 1 gives 0.
        switch (code - kInputCode_MouseMoveFirst) {
            case 0: v = s->mouseDx < 0.0f ? -s->mouseDx : 0.0f; break;
            case 1: v = s->mouseDx > 0.0f ? s->mouseDx : 0.0f; break;
            case 2: v = s->mouseDy < 0.0f ? -s->mouseDy : 0.0f; break;
            case 3: v = s->mouseDy > 0.0f ? s->mouseDy : 0.0f; break;
            default: v = 0.0f; break;
        }
    } else {
        if (!IsAxis(code)) return false;
        const SDInputDevice* d = PadOf(s, b);
        if (d == nullptr || !d->state) return false;
        // The full signed axis is returned whatever direction the binding recorded, so a caller
        // that wants one half has to look at the sign itself.
        v = d->state->axes[code - kInputCode_AxisFirst];
    }
    *out = DInput_ApplyExponent(v, s->exponent);
    return true;
}

// Tries the best name first: the keyboard driver's key name, then the glyph of the mapped standard
// element, and last the generic text of DInput_FormatControlName. `out` must have room for
// kDInputNameChars characters.
bool DInput_BindingName(SDInputState* s, wchar_t* out, const SInputBinding* b) {
    if (b->code < 0) return false;
    out[0] = 0;
    if (b->keyboard) {
        for (SDInputDevice& d : s->devices->devices) {
            if (d.devClass != kDInputClass_Keyboard || !d.device) continue;
            if (d.device->KeyName(b->code, out, kDInputNameChars)) return true;
        }
    } else if (!b->pseudo && s->controllerDb) {
        const SDInputDevice* d = PadOf(s, b);
        const SControllerDBData* data = d ? DataOf(s, *d) : nullptr;
        if (data) {
            for (s32 i = 0; i < static_cast<s32>(kControllerDbAxisEntry); ++i) {
                const SControllerDBItem& e = data->entries[i];
                if (e.code != b->code) continue;
                // A button matches on its code alone. Hats and axes share one code between several
                // directions, so they need the direction too; an axis binding with analog 0
                // matches whichever half the entry names.
                bool match = true;
                if (IsHat(e.code))
                    match = DInput_HatDistance(e.value, b->analog) <= s->hatTolerance;
                else if (IsAxis(e.code))
                    match = b->analog == 0.0f ||
                            ((b->analog < 0.0f) == (e.value < 0.0f) && std::fabs(b->analog) >= s->analogToDigital);
                if (match) {
                    std::swprintf(out, kDInputNameChars, L"%ls", DInput_ElementGlyphText(i));
                    return true;
                }
            }
            // Stick axes come after the single elements and have two glyphs each, the odd number
            // for the positive half: a = 1 with a negative value gives 17 + 2 + 1 = 20.
            for (s32 a = 0; a < 4; ++a) {
                if (data->entries[kControllerDbAxisEntry + a].code != b->code) continue;
                const s32 element = 17 + 2 * a + (b->analog >= 0.0f ? 0 : 1);
                std::swprintf(out, kDInputNameChars, L"%ls", DInput_ElementGlyphText(element));
                return true;
            }
        }
    }
    DInput_FormatControlName(out, b);
    return true;
}

// Does the reverse of the name lookup, from a standard element to the physical control of one
// controller. `out` is written only once every check has passed.
bool DInput_MappedBinding(SDInputState* s, SInputBinding* out, s32 element, s32 joystickIndex) {
    CDInputDeviceSet* set = s->devices.get();
    if (joystickIndex < 0 || static_cast<u32>(joystickIndex) >= set->joysticks.size()) return false;
    // joysticks holds positions in the device vector, so the caller's index counts acquired game
    // controllers only and skips keyboards.
    const u32 index = set->joysticks[joystickIndex];
    if (index >= set->devices.size()) return false;
    const SDInputDevice& d = set->devices[index];
    if (!d.acquired) return false;
    const SControllerDBData* data = DataOf(s, d);
    if (data == nullptr) return false;
    s32 code = -1;
    f32 value = 0.0f;
    if (element >= 1 && element <= 16) {
        const SControllerDBItem& e = data->entries[element];
        if (!e.set) return false;
        code = e.code;
        value = e.value;
    } else if (element >= 17 && element <= 24) {
        // Two elements share one axis entry: 17 and 18 use the first, 23 and 24 the fourth.
        const SControllerDBItem& e = data->entries[kControllerDbAxisEntry + (element - 17) / 2];
        if (!e.set) return false;
        code = e.code;
        // A value of 0 means the mapping names the whole axis, so the direction comes from the
        // element: odd is +1, even is -1.
        value = e.value != 0.0f ? e.value : ((element & 1) ? 1.0f : -1.0f);
    } else {
        return false;
    }
    out->keyboard = 0;
    out->pseudo = 0;
    std::memcpy(out->deviceId, d.instanceGuid, sizeof(out->deviceId));
    out->code = code;
    out->analog = value;
    return true;
}

bool DInput_FromVirtualKey(SInputBinding* out, s32 virtualKey) {
    // Writes an unset record first, so after a failed lookup `out` holds code -1, which
    // DInput_IsPressed and DInput_BindingName both reject.
    Fill(out, 0, 0, nullptr, -1, 0.0f);
    const s32 scancode = DInput_ScancodeOfVirtualKey(virtualKey);
    if (scancode < 0) return false;
    out->keyboard = 1;
    out->code = scancode;
    return true;
}
