// Korvane_Input_Script: an input plug-in that plays a script instead of reading devices. The text
// setting "script" holds one step per InputPoll, steps separated by ';', each a comma-separated list of
// controls held down in that step (the last step repeats): a number is a Windows virtual-key code,
// "j<J>b<E>" holds button E of joystick J and "j<J>a<A>=<value>" deflects its axis A (0..3) by the value
// (-1..1). The switch "joysticks" gives a number of joysticks, each with the identity
// {index + 1, 0xA5, 0, ...} and the name "Script pad <index>". Their controller mapping gives element
// 1..16 as the button of the same number and the axis halves 17..24 as axes 0..3 (code 128 + axis,
// value +1 for the odd element, -1 for the even one); InputGetActiveBindings answers what the current step
// holds in the same descriptions. The switch "mapall" (when set) maps every
// element to that one button instead. With the switch "stepms" (when not 0) the steps follow the clock
// instead, one step every that many milliseconds from InputOpen (the real program polls only on a device
// change). The switch "keyboard" (default 1) set to 0 leaves the keyboard to the host (InputHasKeyboard
// answers false). The switch "glyphnames" (when set) names pad controls by their element's icon marker, as the
// real plug-ins name mapped controller elements. The switch "format" (when not 0) is the binding format the plug-in
// reports. A file named in KORV_INPUT_CALLS receives "InputSetAnalogConfig <dead zone> <to digital> <exponent>"
// whenever the host's analog preferences change, and "InputSetMouseState <dx> <dy> <buttons> <threshold>"
// for every mouse motion or button the host hands over.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "plugins/common/input_glyphs.h"
#include "plugins/standins/standin_common.h"

using standin::Record;

namespace {

struct SStep {
    std::vector<u8> keys;
    std::vector<std::pair<s32, s32>> buttons;  // joystick, button code
    f32 axes[8][4] = {};
};

constexpr s32 kAxisCodeFirst = 128;
constexpr f32 kAxisPressThreshold = 0.5f;

std::vector<SStep> s_steps;
size_t s_step = 0;
u32 s_polls = 0;
bool s_open = false;
u64 s_openedMs = 0;

u64 NowMs() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// The current step: by polls, or by the clock with "stepms".
const SStep* CurrentStep() {
    const s64 period = standin::Switch("stepms");
    if (period > 0 && !s_steps.empty()) {
        const u64 index = (NowMs() - s_openedMs) / static_cast<u64>(period);
        s_step = static_cast<size_t>(std::min<u64>(index, s_steps.size() - 1));
    }
    return s_step < s_steps.size() ? &s_steps[s_step] : nullptr;
}

void AddToken(SStep& step, const std::string& token) {
    if (token.empty()) return;
    if (token[0] != 'j') {
        step.keys.push_back(static_cast<u8>(std::strtoul(token.c_str(), nullptr, 0)));
        return;
    }
    char* end = nullptr;
    const long joystick = std::strtol(token.c_str() + 1, &end, 10);
    if (joystick < 0 || joystick >= 8 || end == nullptr || (*end != 'b' && *end != 'a')) return;
    const char kind = *end;
    const long index = std::strtol(end + 1, &end, 10);
    if (kind == 'b') {
        step.buttons.emplace_back(static_cast<s32>(joystick), static_cast<s32>(index));
    } else if (index >= 0 && index < 4 && end != nullptr && *end == '=') {
        step.axes[joystick][index] = std::strtof(end + 1, nullptr);
    }
}

void LoadScript() {
    s_steps.clear();
    const std::string text = standin::Text("script");
    SStep step;
    std::string token;
    for (char c : text) {
        if (c == ';') {
            AddToken(step, token);
            token.clear();
            s_steps.push_back(step);
            step = SStep();
        } else if (c == ',') {
            AddToken(step, token);
            token.clear();
        } else if (c != ' ') {
            token.push_back(c);
        }
    }
    AddToken(step, token);
    if (!step.keys.empty() || !step.buttons.empty() || !text.empty()) s_steps.push_back(step);
    s_step = 0;
    s_polls = 0;
}

// The joystick of a binding's device id, or -1.
s32 JoystickOf(const SInputBinding* b) {
    if (b->keyboard || b->deviceId[1] != 0xA5 || b->deviceId[0] == 0) return -1;
    const s32 j = b->deviceId[0] - 1;
    return j < standin::Switch("joysticks") && j < 8 ? j : -1;
}

s32 GetKind() { return kPluginKind_Input; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Scripted input stand-in."; }

bool InputOpen(bool xbox, bool noCalib) {
    Record("InputOpen %d %d", xbox ? 1 : 0, noCalib ? 1 : 0);
    standin::JournalToFile("KORV_INPUT_CALLS", "InputOpen");
    LoadScript();
    s_openedMs = NowMs();
    s_open = standin::Switch("open", 1) != 0;
    return s_open;
}
void InputClose() {
    Record("InputClose");
    s_open = false;
}
void InputPoll(s32 mode) {
    standin::Count("polls", 1);
    if (s_polls++ > 0 && s_step + 1 < s_steps.size()) ++s_step;
}
void InputSetAnalogConfig(f32 deadZone, f32 toDigital, f32 exponent) {
    static f32 last[3] = {-1.0f, -1.0f, -1.0f};
    if (last[0] == deadZone && last[1] == toDigital && last[2] == exponent) return;
    last[0] = deadZone;
    last[1] = toDigital;
    last[2] = exponent;
    standin::JournalToFile("KORV_INPUT_CALLS", "InputSetAnalogConfig %.3f %.3f %.3f", deadZone, toDigital, exponent);
}
u32 InputGetDeviceCount() { return 1 + static_cast<u32>(standin::Switch("joysticks")); }
void InputUpdateKeyboard() {}
bool InputHasKeyboard() { return standin::Switch("keyboard", 1) != 0; }
void InputGetKeyboardState(u8 state[256]) {
    std::memset(state, 0, 256);
    if (const SStep* step = CurrentStep())
        for (u8 vk : step->keys) state[vk] = 0x80;
}
u32 InputGetJoystickCount() { return static_cast<u32>(standin::Switch("joysticks")); }
bool InputGetJoystickGuid(u8 out[16], s32 index) {
    if (index < 0 || index >= standin::Switch("joysticks")) return false;
    std::memset(out, 0, 16);
    out[0] = static_cast<u8>(index + 1);
    out[1] = 0xA5;
    return true;
}
s32 InputGetNativeKeyCode(s32 hostKeyIndex) { return hostKeyIndex; }
bool InputGetMappedBinding(SInputBinding* out, s32 element, s32 joystick) {
    if (out == nullptr || joystick < 0 || joystick >= standin::Switch("joysticks") || element < 1 || element > 24)
        return false;
    std::memset(out->deviceId, 0, sizeof(out->deviceId));
    out->deviceId[0] = static_cast<u8>(joystick + 1);
    out->deviceId[1] = 0xA5;
    out->keyboard = 0;
    out->pseudo = 0;
    out->analog = 0.0f;
    const s64 all = standin::Switch("mapall", -1);
    if (all >= 0) {
        out->code = static_cast<s32>(all);
    } else if (element <= 16) {
        out->code = element;
    } else {
        out->code = kAxisCodeFirst + (element - 17) / 2;
        out->analog = (element & 1) ? 1.0f : -1.0f;
    }
    return true;
}
bool InputIsBindingPressed(const SInputBinding* b) {
    const SStep* current = CurrentStep();
    if (b == nullptr || b->code < 0 || current == nullptr) return false;
    const SStep& step = *current;
    if (b->keyboard) {
        for (u8 vk : step.keys)
            if (vk == b->code) return true;
        return false;
    }
    const s32 j = JoystickOf(b);
    if (j < 0) return false;
    if (b->code >= kAxisCodeFirst && b->code < kAxisCodeFirst + 4) {
        const f32 v = step.axes[j][b->code - kAxisCodeFirst];
        return (b->analog < 0.0f) == (v < 0.0f) && std::fabs(v) >= kAxisPressThreshold;
    }
    for (const auto& button : step.buttons)
        if (button.first == j && button.second == b->code) return true;
    return false;
}
// Only axes have an analog value: the axis itself, signed.
bool InputGetBindingAnalog(f32* out, const SInputBinding* b) {
    const SStep* step = CurrentStep();
    if (out == nullptr || b == nullptr || b->keyboard || step == nullptr) return false;
    const s32 j = JoystickOf(b);
    if (j < 0 || b->code < kAxisCodeFirst || b->code >= kAxisCodeFirst + 4) return false;
    *out = step->axes[j][b->code - kAxisCodeFirst];
    return true;
}
// The controls the current step holds, in the step's order (keys, then buttons, then deflected axes), at most
// max; Escape is left out when asked (it cancels a capture).
u32 InputGetActiveBindings(SInputBinding* out, u32 max, bool skipEscape) {
    const SStep* step = CurrentStep();
    if (out == nullptr || step == nullptr) return 0;
    u32 n = 0;
    auto blank = [](SInputBinding* b) {
        std::memset(b, 0, sizeof(*b));
        b->code = -1;
    };
    for (u8 vk : step->keys) {
        if (n >= max) return n;
        if (skipEscape && vk == 0x1B) continue;
        blank(&out[n]);
        out[n].keyboard = 1;
        out[n++].code = vk;
    }
    for (const auto& button : step->buttons) {
        if (n >= max) return n;
        if (button.first >= standin::Switch("joysticks")) continue;
        blank(&out[n]);
        out[n].deviceId[0] = static_cast<u8>(button.first + 1);
        out[n].deviceId[1] = 0xA5;
        out[n++].code = button.second;
    }
    for (s32 j = 0; j < 8 && j < standin::Switch("joysticks"); ++j) {
        for (s32 a = 0; a < 4; ++a) {
            const f32 v = step->axes[j][a];
            if (std::fabs(v) < kAxisPressThreshold) continue;
            if (n >= max) return n;
            blank(&out[n]);
            out[n].deviceId[0] = static_cast<u8>(j + 1);
            out[n].deviceId[1] = 0xA5;
            out[n].code = kAxisCodeFirst + a;
            out[n++].analog = v < 0.0f ? -1.0f : 1.0f;
        }
    }
    return n;
}
bool InputGetBindingName(wchar_t* out, const SInputBinding* b) {
    if (out == nullptr || b == nullptr || b->code < 0) return false;
    const s32 j = JoystickOf(b);
    if (b->keyboard || j < 0)
        std::swprintf(out, 64, L"Key %d", b->code);
    else if (standin::Switch("glyphnames") != 0 && b->code >= 1 && b->code <= 16)
        std::swprintf(out, 64, L"%ls", kInputElementGlyphs[b->code]);  // the element the mapping gave this button
    else if (standin::Switch("glyphnames") != 0 && b->code >= kAxisCodeFirst && b->code < kAxisCodeFirst + 4)
        std::swprintf(out, 64, L"%ls", kInputElementGlyphs[17 + 2 * (b->code - kAxisCodeFirst) + (b->analog < 0.0f)]);
    else if (b->code >= kAxisCodeFirst)
        std::swprintf(out, 64, L"Pad %d axis %d%ls", j, b->code - kAxisCodeFirst, b->analog < 0.0f ? L"-" : L"+");
    else
        std::swprintf(out, 64, L"Pad %d button %d", j, b->code);
    return true;
}
bool InputBindingFromVirtualKey(SInputBinding* out, s32 vk) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof(*out));
    out->keyboard = 1;
    out->code = vk;
    return true;
}
bool InputWantsDeviceNotifications() { return standin::Switch("notifications", 1) != 0; }
void InputSetMouseState(f32 dx, f32 dy, u32 buttons, f32 threshold) {
    if (dx != 0.0f || dy != 0.0f || buttons != 0)
        standin::JournalToFile("KORV_INPUT_CALLS", "InputSetMouseState %.3f %.3f %u %.3f", dx, dy, buttons, threshold);
}
s32 InputGetBindingFormat() { return static_cast<s32>(standin::Switch("format")); }
void InputRecalibrate() {}
bool InputReservedFlag(wchar_t* name, const u8 guid[16]) {
    if (name == nullptr || guid == nullptr || guid[1] != 0xA5) return false;
    std::swprintf(name, 4096, L"Script pad %d", guid[0] - 1);
    return true;
}

const void* GetExtension(const char* name, s32) {
    if (name && std::strcmp(name, KORV_EXT_STANDIN_CONTROL) == 0) return standin::Control();
    return nullptr;
}

}  // namespace

KORV_PLUGIN_EXPORT s32 KorvanePlugin_GetAPIVersion() {
    return kPluginApiVersion;
}

KORV_PLUGIN_EXPORT bool KorvanePlugin_Init(SPluginInterface* r, const SPluginHostServices* services) {
    standin::g_host = services;
    Plugin_ZeroSlots(r, kPluginSlotOffset_Video, 384);
    Plugin_ZeroSlots(r, offsetof(SPluginInterface, InputGetBindingFormat), 544);
    Plugin_ZeroSlots(r, kPluginSlotOffset_Network, 856);
    r->GetKind = GetKind;
    r->GetAuthor = GetAuthor;
    r->GetDescription = GetDescription;
    r->SetWindow = standin::SetWindow;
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
    if (standin::Switch("format") != 0) r->InputGetBindingFormat = InputGetBindingFormat;
    r->GetExtension = GetExtension;
    return true;
}
