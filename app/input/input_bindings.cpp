/*
 * Builds, edits and repairs the table of input slots each player has, and turns the controls bound
 * there into one pad state per player. Slots are addressed by position: row n of the default table
 * describes slot n, and the axis, function and required slots are picked by index too. Functions
 * that work on a whole table finish with Input_RebuildLookup, while Input_ResetSlotToDefault and
 * Input_SetSlotBinding change one slot and leave that call to their caller. Input_ReadPlayer then
 * samples the modifiers, walks the slots and shapes the axes. Head tracker angles are the one
 * state kept here between reads.
 */
#include "app/input/input_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "core/log.h"
#include "app/config/settings.h"

namespace {

// One row of the default table: masks, player 1's host key index, the primary element and the element
// held with it (0: none).
struct SDefaultRow {
    // Input_ReadPlayer ORs these into buttons, extraButtons and the emulator function bits, in
    // that order. A row with three zero masks can only act through its position, as the axis rows
    // do.
    u32 pad, aux, function;
    // 0 means the row has no keyboard default.
    s32 key;
    s32 element, holdElement;
};

// The order of the rows is the slot numbering, so inserting or moving one shifts what existing
// bindings do. The eight axis rows must stay in negative, positive pairs, because Input_ReadPlayer
// takes the sign and the axis from the position. One element may serve several rows when the hold
// differs: X alone is A, X with the left trigger is keypad 1.
constexpr SDefaultRow kDefaults[kInputSlotCount] = {
    {0x800, 0, 0, 14, kElem_X, 0},  // A
    {0x40, 0, 0, 15, kElem_A, 0},   // B
    {0x2, 0, 0, 16, kElem_B, 0},    // C
    {0x1, 0, 0, 1, kElem_Back, 0},  // Pause
    {0x10000, 0, 0, 2, kElem_Start, 0},
    {0x4, 0, 0, 35, kElem_DpUp, 0},
    {0x8, 0, 0, 36, kElem_DpDown, 0},
    {0x10, 0, 0, 33, kElem_DpLeft, 0},
    {0x20, 0, 0, 34, kElem_DpRight, 0},
    {0x1000, 0, 0, 46, kElem_RightStick, kElem_LeftTrigger},  // keypad 0
    {0x400, 0, 0, 37, kElem_X, kElem_LeftTrigger},            // keypad 1
    {0x8000, 0, 0, 38, kElem_Y, kElem_LeftTrigger},
    {0x100000, 0, 0, 39, kElem_B, kElem_LeftTrigger},
    {0x200, 0, 0, 40, kElem_LeftShoulder, 0},
    {0x4000, 0, 0, 41, kElem_Y, 0},
    {0x80000, 0, 0, 42, kElem_RightShoulder, 0},
    {0x100, 0, 0, 43, kElem_LeftShoulder, kElem_LeftTrigger},
    {0x2000, 0, 0, 44, kElem_A, kElem_LeftTrigger},
    {0x40000, 0, 0, 45, kElem_RightShoulder, kElem_LeftTrigger},
    {0x80, 0, 0, 9, kElem_LeftStick, 0},     // keypad star
    {0x20000, 0, 0, 10, kElem_RightStick, 0},  // keypad hash
    {0, 0, 0, 0, kElem_LeftXNeg, 0},
    {0, 0, 0, 0, kElem_LeftXPos, 0},
    {0, 0, 0, 0, kElem_LeftYNeg, 0},
    {0, 0, 0, 0, kElem_LeftYPos, 0},
    {0, 0, 0, 0, kElem_RightXNeg, 0},
    {0, 0, 0, 0, kElem_RightXPos, 0},
    {0, 0, 0, 0, kElem_RightYNeg, 0},
    {0, 0, 0, 0, kElem_RightYPos, 0},
    {0, 0x1, 0, 0, 0, 0},
    {0, 0x2, 0, 0, 0, 0},
    {0, 0x4, 0, 0, 0, 0},
    {0, 0x8, 0, 0, 0, 0},
    {0, 0x10, 0, 0, 0, 0},
    {0, 0x20, 0, 0, 0, 0},
    {0, 0x40, 0, 0, 0, 0},
    {0, 0x80, 0, 0, 0, 0},
    {0, 0, kEmuFn_Menu, 51, kElem_Start, kElem_RightTrigger},  // Escape
    {0, 0, kEmuFn_FastForward, 53, kElem_Y, kElem_RightTrigger},  // F2
    {0, 0, kEmuFn_Rewind, 0, 0, 0},
    {0, 0, kEmuFn_QuickSave, 0, 0, 0},
    {0, 0, kEmuFn_QuickLoad, 0, 0, 0},
    {0, 0, kEmuFn_Screenshot, 0, 0, 0},
    {0, 0, kEmuFn_TouchOverlay, 0, kElem_LeftStick, kElem_RightTrigger},
    {0, 0, kEmuFn_PadWheel, 0, 0, 0},
    {0, 0, kEmuFn_Chat, 5, 0, 0},  // T
    {0, 0, kEmuFn_Reload, 0, 0, 0},
    {0, 0, kEmuFn_Hold, 0, 0, 0},
    {0, 0, kEmuFn_FrameStep, 0, 0, 0},
    {0, 0, kEmuFn_Quit, 0, 0, 0},
    {0, 0, kEmuFn_Fullscreen, 0, 0, 0},
};

// Head tracker angles of each player, kept across frames.
f32 s_headAngles[kCfgInputPorts][3];

// A negative code marks an empty half, the form Input_NoBinding makes.
bool Valid(const SInputBinding& b) { return b.code >= 0; }

bool HasValidPrimary(const SInputSlot& slot) {
    for (const SInputSlotBinding& b : slot.bindings)
        if (Valid(b.primary)) return true;
    return false;
}

SInputSlotBinding MakeBinding(const SInputBinding& primary, const SInputBinding& hold) {
    SInputSlotBinding b;
    b.primary = primary;
    b.modifier = hold;
    return b;
}

// The controller database's binding of element e1 (held with e2 when not 0) for a joystick.
bool MappedBinding(const SPluginInterface* input, s32 joystick, s32 e1, s32 e2, SInputSlotBinding* out) {
    // Plug-in entries are optional, so each is tested before its call. Element 0 means the row has
    // no controller default.
    if (!input || !input->InputGetMappedBinding || e1 == 0) return false;
    SInputBinding primary = Input_NoBinding(), hold = Input_NoBinding();
    if (!input->InputGetMappedBinding(&primary, e1, joystick)) return false;
    // Both halves must map or the row gets nothing. Keeping the primary alone would make keypad 1
    // fire on plain X, which is already A.
    if (e2 != 0 && !input->InputGetMappedBinding(&hold, e2, joystick)) return false;
    *out = MakeBinding(primary, hold);
    return true;
}

u32 JoystickCount(const SPluginInterface* input) {
    return input && input->InputGetJoystickCount ? input->InputGetJoystickCount() : 0;
}

void AddDefaults(SInputSlot* slot, const SPluginInterface* input, u32 player, u32 row) {
    const SDefaultRow& d = kDefaults[row];
    // Keyboard defaults go to player 0 alone; the other players start with controller bindings
    // only.
    if (player == 0 && d.key != 0 && input && input->InputGetNativeKeyCode) {
        SInputBinding key = Input_NoBinding();
        key.keyboard = 1;
        // A negative key code is still appended, but Valid rejects it later, so the slot counts as
        // unbound.
        key.code = input->InputGetNativeKeyCode(d.key);
        slot->bindings.push_back(MakeBinding(key, Input_NoBinding()));
    }
    SInputSlotBinding pad;
    // Player n takes joystick n, and only when that many are connected.
    if (player < JoystickCount(input) && MappedBinding(input, static_cast<s32>(player), d.element, d.holdElement, &pad))
        slot->bindings.push_back(pad);
}

void SetRowMasks(SInputSlot* slot, u32 row) {
    slot->padMask = kDefaults[row].pad;
    slot->auxMask = kDefaults[row].aux;
    slot->functionMask = kDefaults[row].function;
}

// Conflict between a binding of slot j and one of a later slot k.
bool Conflicts(const SInputSlotBinding& a, const SInputSlotBinding& b, bool bothRequired) {
    // One slot's control is the other's hold. With slot j on B and slot k on X held with B,
    // pressing B to reach k would also trigger j.
    if (Valid(a.primary) && Valid(b.modifier) && Input_BindingEqual(a.primary, b.modifier)) return true;
    if (Valid(a.modifier) && Valid(b.primary) && Input_BindingEqual(a.modifier, b.primary)) return true;
    // The same control and hold on two slots is a conflict only when both slots are required;
    // optional slots may share a binding on purpose or with a required one.
    return bothRequired && Valid(a.primary) && Input_BindingEqual(a.primary, b.primary) &&
           Input_BindingEqual(a.modifier, b.modifier);
}

// Bindings of this kind do not tie a player to a controller, so Input_AutoAssignJoystick ignores
// them when it looks for a free player.
bool IsKeyOrPseudo(const SInputBinding& b) { return b.keyboard != 0 || b.pseudo != 0; }

}  // namespace

SInputBinding Input_NoBinding() {
    SInputBinding b;
    // Clearing the whole struct also zeroes the device id, which other functions compare byte by
    // byte.
    std::memset(&b, 0, sizeof(b));
    b.code = -1;
    return b;
}

bool Input_IsRequiredSlot(u32 player, u32 slot) {
    if (player != 0) return false;
    // These are A, B, C, Pause, the four directions and the first function slot. Slot 4 is left
    // out, so it may stay unbound.
    return slot <= 3 || (slot >= 5 && slot <= 8) || slot == kInputFunctionSlotFirst;
}

void Input_BuildDefaultBindings(const SPluginInterface* input, u32 player) {
    SInputPlayerTable* table = Cfg_GetPortBindings(player);
    if (!table) return;
    // All existing bindings of the player are discarded here, including ones the user set.
    table->slots.clear();
    table->slots.reserve(kInputSlotCount);
    for (u32 row = 0; row < kInputSlotCount; ++row) {
        SInputSlot slot{};
        SetRowMasks(&slot, row);
        // Other players still get the function slots with their masks, only without bindings, so
        // the indexes agree for every player.
        if (row < kInputFunctionSlotFirst || player == 0) AddDefaults(&slot, input, player, row);
        table->slots.push_back(std::move(slot));
    }
    Input_RebuildLookup(table);
}

void Input_ResetSlotToDefault(SInputSlot* slot, const SPluginInterface* input, u32 player, u32 index) {
    // The index must be the slot's own position in its table, since masks and defaults are taken
    // from it and not from the slot.
    if (!slot || index >= kInputSlotCount) return;
    // Every player's function slots keep their masks after a reset, as the default build gives them.
    SetRowMasks(slot, index);
    slot->bindings.clear();
    if (index < kInputFunctionSlotFirst || player == 0) AddDefaults(slot, input, player, index);
}

void Input_SetSlotBinding(SInputSlot* slot, const SInputBinding& primary, const SInputBinding& hold) {
    if (!slot) return;
    for (SInputSlotBinding& b : slot->bindings) {
        // A slot keeps one binding per device: a new key replaces the old key, and another button
        // of the same controller replaces that controller's earlier one. The hold is replaced
        // along with it.
        if ((b.primary.keyboard && primary.keyboard) || std::memcmp(b.primary.deviceId, primary.deviceId, 16) == 0) {
            b.primary = primary;
            b.modifier = hold;
            return;
        }
    }
    // A full list loses its last entry to make room, so the new binding is always stored and the
    // count never passes the limit.
    if (slot->bindings.size() >= kInputMaxSlotBindings) slot->bindings.resize(kInputMaxSlotBindings - 1);
    slot->bindings.push_back(MakeBinding(primary, hold));
}

bool Input_ResolveConflicts(const SPluginInterface* input, std::set<u32>* changed, u32 player) {
    SInputPlayerTable* table = Cfg_GetPortBindings(player);
    // False here means that nothing was examined, the same result as a table without conflicts.
    if (!input || !table || g_settings.Input.AutoConflictResDisabled == 1) return false;
    std::vector<SInputSlot>& slots = table->slots;
    bool any = false;
    u32 repairs = 0;
    // A required slot whose default binds nothing (the plug-in gives no key code) would be reset on every
    // scan; it is reset once per call and then left empty.
    std::vector<u8> emptyReset(slots.size(), 0);
    bool rescan = true;
    // Each repair starts the scan again from slot 0, because restored defaults may collide with
    // slots already passed.
    while (rescan) {
        rescan = false;
        for (u32 j = 0; j < slots.size() && !rescan; ++j) {
            // This makes sure the required slots can be used even when no conflict exists. Such a
            // reset counts in the result but is not reported through changed.
            if (Input_IsRequiredSlot(player, j) && !HasValidPrimary(slots[j]) && !emptyReset[j]) {
                emptyReset[j] = 1;
                Input_ResetSlotToDefault(&slots[j], input, player, j);
                any = true;
                rescan = true;
                break;
            }
            // Starting at j + 1 tests each pair once, which is enough because Conflicts checks
            // both directions.
            for (u32 k = j + 1; k < slots.size() && !rescan; ++k) {
                const bool bothRequired = Input_IsRequiredSlot(player, j) && Input_IsRequiredSlot(player, k);
                for (const SInputSlotBinding& a : slots[j].bindings) {
                    bool hit = false;
                    for (const SInputSlotBinding& b : slots[k].bindings)
                        if (Conflicts(a, b, bothRequired)) {
                            hit = true;
                            break;
                        }
                    if (!hit) continue;
                    if (changed) {
                        changed->insert(j);
                        changed->insert(k);
                    }
                    // Both slots go back to their defaults, since neither side is known to be the
                    // wanted one. This clears the list that a refers to, so the loop must be left
                    // without touching a again.
                    Input_ResetSlotToDefault(&slots[j], input, player, j);
                    Input_ResetSlotToDefault(&slots[k], input, player, k);
                    any = true;
                    rescan = true;
                    // Two defaults that conflict with each other would be reset forever. Past the
                    // limit the setting is switched off, so later calls return at once, and the
                    // lookup is still rebuilt for the slots changed so far.
                    if (++repairs > kInputRepairLimit) {
                        g_settings.Input.AutoConflictResDisabled = 1;
                        Log_Print(kLog_Warning,
                                  "Input conflict resolution failure. The controller database is producing "
                                  "conflicting default inputs.\n");
                        Input_RebuildLookup(table);
                        return true;
                    }
                    break;
                }
            }
        }
    }
    if (any) Input_RebuildLookup(table);
    return any;
}

s32 Input_FindSlotForBinding(const SInputBinding& control, u32 player, bool holdHalf) {
    const SInputPlayerTable* table = Cfg_GetPortBindings(player);
    if (!table) return -1;
    for (u32 s = 0; s < table->slots.size(); ++s)
        for (const SInputSlotBinding& b : table->slots[s].bindings)
            if (Input_BindingEqual(holdHalf ? b.modifier : b.primary, control)) return static_cast<s32>(s);
    return -1;
}

s32 Input_FindSlotForBindingPair(const SInputBinding& primary, const SInputBinding& hold, u32 player) {
    const SInputPlayerTable* table = Cfg_GetPortBindings(player);
    // Only player 0 has required slots, so for the others there is nothing to find.
    if (!table || player != 0) return -1;
    for (u32 s = 0; s < table->slots.size(); ++s) {
        if (!Input_IsRequiredSlot(player, s)) continue;
        for (const SInputSlotBinding& b : table->slots[s].bindings)
            if (Input_BindingEqual(b.primary, primary) && Input_BindingEqual(b.modifier, hold)) return static_cast<s32>(s);
    }
    return -1;
}

s32 Input_AutoAssignJoystick(s32 joystick, const u8 id[16], const SPluginInterface* input) {
    if (!id) return -1;
    // First pass: a device that is already bound for any player, as control or as hold, is left
    // alone.
    for (u32 p = 0; p < kCfgInputPorts; ++p)
        for (const SInputSlot& slot : Cfg_GetPortBindings(p)->slots)
            for (const SInputSlotBinding& b : slot.bindings)
                if ((Valid(b.primary) && std::memcmp(b.primary.deviceId, id, 16) == 0) ||
                    (Valid(b.modifier) && std::memcmp(b.modifier.deviceId, id, 16) == 0))
                    return -1;
    // Second pass: the first player whose bindings are only keys or pseudo controls gets the
    // joystick. Tables that have no slots yet are passed over.
    for (u32 p = 0; p < kCfgInputPorts; ++p) {
        SInputPlayerTable* table = Cfg_GetPortBindings(p);
        if (table->slots.empty()) continue;
        bool free = true;
        for (const SInputSlot& slot : table->slots) {
            // One full slot rules the player out, so the additions below stay within the limit.
            if (slot.bindings.size() >= kInputMaxSlotBindings) free = false;
            for (const SInputSlotBinding& b : slot.bindings)
                if ((Valid(b.primary) && !IsKeyOrPseudo(b.primary)) || (Valid(b.modifier) && !IsKeyOrPseudo(b.modifier)))
                    free = false;
            if (!free) break;
        }
        if (!free) continue;
        for (u32 s = 0; s < table->slots.size() && s < kInputSlotCount; ++s) {
            // Only joystick 0 gets the emulator functions. The function slots come last, so the
            // loop can end here.
            if (s >= kInputFunctionSlotFirst && joystick != 0) break;
            SInputSlotBinding pad;
            if (MappedBinding(input, joystick, kDefaults[s].element, kDefaults[s].holdElement, &pad))
                table->slots[s].bindings.push_back(pad);
        }
        Input_RebuildLookup(table);
        // The player is returned even when the database had no binding for some or all of the
        // rows.
        return static_cast<s32>(p);
    }
    return -1;
}

// Puts every player's tracker back to the centre, since the angles otherwise carry on from the
// last read.
void Input_ResetHeadTracking() { std::memset(s_headAngles, 0, sizeof(s_headAngles)); }

// Buttons, extra buttons and function bits are only ORed in, so the caller decides what they start
// from; the four axes are overwritten. emu may be null when the functions are not wanted.
void Input_ReadPlayer(SJaguarPadInput* out, const SPluginInterface* input, u32 player, u64* emu) {
    SInputPlayerTable* table = Cfg_GetPortBindings(player);
    if (!out || !table || player >= kCfgInputDevices) return;
    const SKorvInputDevice& device = g_settings.Input.devices[player];
    const auto pressed = [input](const SInputBinding& b) {
        return input && input->InputIsBindingPressed && input->InputIsBindingPressed(&b);
    };
    // Holds are sampled once, before any slot, so all slots of this read see the same state.
    for (SInputModifier& m : table->modifiers) m.held = pressed(m.control);

    s32 axes[4] = {0, 0, 0, 0};
    out->flags |= 1;
    out->type = static_cast<u32>(device.DeviceType);
    out->speed = device.RotaryScale;

    for (u32 s = 0; s < table->slots.size(); ++s) {
        const SInputSlot& slot = table->slots[s];
        const bool axisSlot = s >= kInputAxisSlotFirst && s <= kInputAxisSlotLast;
        for (const SInputSlotBinding& b : slot.bindings) {
            if (!Valid(b.primary)) continue;
            if (axisSlot) {
                // Even offsets are the negative halves: offsets 0 and 1 feed axis 0, offsets 2 and
                // 3 axis 1, and so on.
                const bool negative = ((s - kInputAxisSlotFirst) & 1) == 0;
                f32 d = 0.0f;
                const bool analog = input && input->InputGetBindingAnalog && input->InputGetBindingAnalog(&d, &b.primary);
                // Without an analog value a pressed control counts as full deflection towards the
                // slot's side.
                if (!analog) d = pressed(b.primary) ? (negative ? -1.0f : 1.0f) : 0.0f;
                if (d != 0.0f && negative && b.primary.pseudo) d = -d;
                // Movement to the other side belongs to the neighbouring slot and is ignored here.
                if ((negative && d < 0.0f) || (!negative && d > 0.0f)) {
                    // Half deflection, -0.5, becomes -16383. Both ends stop at 32767 in size, so
                    // the range is symmetric and can be negated.
                    const s32 v = static_cast<s32>(std::clamp(std::trunc(d * 32767.0f), -32767.0f, 32767.0f));
                    s32& axis = axes[(s - kInputAxisSlotFirst) / 2];
                    // The strongest input wins and nothing is added up. On a tie the earlier slot
                    // stays, so keys for both sides pressed together give -32767.
                    if (std::abs(v) > std::abs(axis)) axis = v;
                }
                // Axis slots never look at the hold half of a binding.
                continue;
            }
            if (!pressed(b.primary)) continue;
            // A binding without a hold fires unless an owned modifier is held. One with a hold
            // needs that hold in its owned list, so with an empty list it cannot fire.
            bool fires = !Valid(b.modifier);
            for (u32 m : b.owned) {
                if (m >= table->modifiers.size() || !table->modifiers[m].held) continue;
                // The first held modifier in the list decides. If plain X and X with the left
                // trigger both own the trigger, holding it silences plain X and lets the pair
                // fire.
                fires = Input_BindingEqual(table->modifiers[m].control, b.modifier);
                break;
            }
            if (!fires) continue;
            out->buttons |= slot.padMask;
            out->extraButtons |= slot.auxMask;
            if (emu) *emu |= slot.functionMask;
            // All bindings of a slot set the same masks, so one that fires is enough.
            break;
        }
    }

    // Without the spring the axes act as a turning speed, and the tracker stays where it was left
    // when they return to zero.
    if (device.DeviceType == kPadType_HeadTracker && !device.HeadTrackerSpring) {
        f32* angle = s_headAngles[player];
        // Each read adds up to HeadTrackerScale degrees: with a scale of 2, full deflection turns
        // by 2 degrees. The speed therefore follows how often this is called.
        for (u32 n = 0; n < 3; ++n)
            angle[n] = std::clamp(angle[n] + axes[n] / 32767.0f * device.HeadTrackerScale, -180.0f, 180.0f);
        // A headset, when one runs, sets where the tracker looks: its yaw turned by "YawOffset" into -180..180.
        f32 head[2] = {0.0f, 0.0f};
        if (Plugin_GetVrHeadAngles(head)) {
            // fmod keeps the sign of its input, so 360 is added and the remainder taken again.
            // With an offset of 0 and a yaw of -30 this gives 330, then -30 below, and an angle of
            // 60.
            f32 yaw = std::fmod(std::fmod(static_cast<f32>(g_settings.Video.YawOffset) + head[1], 360.0f) + 360.0f, 360.0f);
            if (yaw > 180.0f) yaw -= 360.0f;
            // The headset replaces the first two angles, while the third keeps what the axes built
            // up. The factor of 2 makes a turn of 90 degrees reach the end of the range.
            angle[1] = std::clamp(-2.0f * head[0], -180.0f, 180.0f);
            angle[0] = std::clamp(-2.0f * yaw, -180.0f, 180.0f);
        }
        // The angles replace the first three axes: 180 degrees is 32767 and 90 degrees is 16383.
        for (u32 n = 0; n < 3; ++n)
            axes[n] = static_cast<s32>(std::clamp(std::trunc(angle[n] / 180.0f * 32767.0f), -32767.0f, 32767.0f));
    }
    if (g_settings.Input.ConflictingPad != 1) {
        // Opposite directions cannot both be down on a real pad, so down wins over up, and right
        // over left below. The setting value 1 lets both through.
        if ((out->buttons & (kPadBit_Up | kPadBit_Down)) == (kPadBit_Up | kPadBit_Down)) out->buttons &= ~kPadBit_Up;
        if ((out->buttons & (kPadBit_Left | kPadBit_Right)) == (kPadBit_Left | kPadBit_Right))
            out->buttons &= ~kPadBit_Left;
    }
    // Inversion comes after the tracker, so it changes only what is reported and never the stored
    // angle.
    if (device.InvertAnally == 1) {
        axes[1] = -axes[1];
        axes[3] = -axes[3];
    }
    out->x = axes[0];
    out->y = axes[1];
    // These two fields carry the third and fourth axis in spite of their names; a negative value
    // is kept as its 32-bit pattern.
    out->unused0 = static_cast<u32>(axes[2]);
    out->unused1 = static_cast<u32>(axes[3]);
}

bool Input_DescribeSlotBindings(std::wstring* out, const SPluginInterface* input, u32 slot, u32 max) {
    if (!out) return false;
    // Cleared before the tests, so a false result leaves an empty text and not an old one.
    out->clear();
    const SInputPlayerTable* table = Cfg_GetPortBindings(0);
    if (!input || !input->InputGetBindingName || !table || slot >= table->slots.size()) return false;
    std::vector<const SInputSlotBinding*> order;
    // Sorting pointers leaves the slot's own order as it is. They stay valid only while the list
    // is not changed.
    for (const SInputSlotBinding& b : table->slots[slot].bindings) order.push_back(&b);
    // Controller bindings before keyboard bindings, otherwise in slot order.
    std::stable_sort(order.begin(), order.end(), [](const SInputSlotBinding* a, const SInputSlotBinding* b) {
        // False sorts before true, so entries without a valid primary land among the controller
        // bindings.
        return (Valid(a->primary) && a->primary.keyboard) < (Valid(b->primary) && b->primary.keyboard);
    });
    u32 written = 0;
    std::vector<wchar_t> name(4096);
    for (const SInputSlotBinding* b : order) {
        if (written >= max) break;
        name[0] = 0;
        // A binding without a name is skipped and does not count towards max.
        if (!input->InputGetBindingName(name.data(), &b->primary)) continue;
        // The last unit is forced to zero so that a name filling the buffer still ends inside it.
        name.back() = 0;
        if (written > 0) *out += L" / ";
        *out += name.data();
        if (Valid(b->modifier)) {
            name[0] = 0;
            // The hold follows its control after a plus sign. If it has no name, the control is
            // shown alone.
            if (input->InputGetBindingName(name.data(), &b->modifier)) {
                name.back() = 0;
                *out += L"+";
                *out += name.data();
            }
        }
        ++written;
    }
    return written > 0;
}
