// Korvane_Input_Script: an input plug-in that plays a script instead of reading devices. The text
// setting "script" holds one step per InputPoll, steps separated by ';', each a comma-separated
// list of Windows virtual-key codes held down in that step (the last step repeats). The switch
// "joysticks" gives a number of joysticks, each with the identity {index + 1, 0xA5, 0, ...} and the
// name "Script pad <index>".
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "plugins/standins/standin_common.h"

using standin::Record;

namespace {

std::vector<std::vector<u8>> s_steps;
size_t s_step = 0;
u32 s_polls = 0;
bool s_open = false;

void LoadScript() {
    s_steps.clear();
    const std::string text = standin::Text("script");
    std::vector<u8> step;
    std::string number;
    auto flushNumber = [&] {
        if (!number.empty()) step.push_back(static_cast<u8>(std::strtoul(number.c_str(), nullptr, 0)));
        number.clear();
    };
    for (char c : text) {
        if (c == ';') {
            flushNumber();
            s_steps.push_back(step);
            step.clear();
        } else if (c == ',') {
            flushNumber();
        } else if (c != ' ') {
            number.push_back(c);
        }
    }
    flushNumber();
    if (!step.empty() || !text.empty()) s_steps.push_back(step);
    s_step = 0;
    s_polls = 0;
}

s32 GetKind() { return kPluginKind_Input; }
const char* GetAuthor() { return standin::kAuthor; }
const char* GetDescription() { return "Scripted input stand-in."; }

bool InputOpen(bool xbox, bool noCalib) {
    Record("InputOpen %d %d", xbox ? 1 : 0, noCalib ? 1 : 0);
    LoadScript();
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
void InputSetAnalogConfig(f32, f32, f32) {}
u32 InputGetDeviceCount() { return 1 + static_cast<u32>(standin::Switch("joysticks")); }
void InputUpdateKeyboard() {}
bool InputHasKeyboard() { return true; }
void InputGetKeyboardState(u8 state[256]) {
    std::memset(state, 0, 256);
    if (s_step < s_steps.size())
        for (u8 vk : s_steps[s_step]) state[vk] = 0x80;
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
bool InputGetMappedBinding(SInputBinding*, s32, s32) { return false; }
bool InputIsBindingPressed(const SInputBinding* b) {
    if (b == nullptr || !b->keyboard || s_step >= s_steps.size()) return false;
    for (u8 vk : s_steps[s_step])
        if (vk == b->code) return true;
    return false;
}
bool InputGetBindingAnalog(f32* out, const SInputBinding* b) {
    if (out) *out = InputIsBindingPressed(b) ? 1.0f : 0.0f;
    return true;
}
u32 InputGetActiveBindings(SInputBinding*, u32, bool) { return 0; }
bool InputGetBindingName(wchar_t* out, const SInputBinding* b) {
    if (out == nullptr || b == nullptr) return false;
    std::swprintf(out, 64, L"Key %d", b->code);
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
void InputSetMouseState(f32, f32, u32, f32) {}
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
    r->GetExtension = GetExtension;
    return true;
}
