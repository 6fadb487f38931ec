// Default hooks of the configuration's neighbours: each does nothing or answers "absent" until the shell
// installs its own.
#include "app/config/config_neighbours.h"

#include <cstring>

namespace {

std::wstring NoUserDataPath(const wchar_t* name) { return name != nullptr ? std::wstring(name) : std::wstring(); }
s32 NoPendingRestart() { return 0; }
void IgnoreRestart(s32) {}
void Nothing() {}
bool Absent() { return false; }
bool CannotLoadEffect(const wchar_t*) { return false; }
SCfgScreenEffectOption* NoEffectOptions(u32* count) {
    *count = 0;
    return nullptr;
}
void IgnorePort(u32) {}
void* NoPlugin() { return nullptr; }
bool PluginLacks(void*) { return false; }
bool NoBindingFormat(void*, s32*) { return false; }
void NoDefaultBindings(void*, u32) {}

}  // namespace

SCfgHooks Cfg_DefaultHooks() {
    SCfgHooks h;
    h.getUserDataPath = NoUserDataPath;
    h.getPendingRestart = NoPendingRestart;
    h.setPendingRestart = IgnoreRestart;
    h.resetTitleRunState = Nothing;
    h.applyDisplayMode = Nothing;
    h.hasScreenEffectManager = Absent;
    h.loadScreenEffect = CannotLoadEffect;
    h.isScreenEffectLoaded = Absent;
    h.getScreenEffectOptions = NoEffectOptions;
    h.resolveConflicts = IgnorePort;
    h.rebuildLookup = IgnorePort;
    h.getInputPlugin = NoPlugin;
    h.inputPluginMapsControls = PluginLacks;
    h.inputPluginBindingFormat = NoBindingFormat;
    h.buildDefaultBindings = NoDefaultBindings;
    return h;
}

namespace {
ICfgUi s_noUi;
ICfgUi* s_ui = &s_noUi;
}  // namespace

ICfgUi* Cfg_Ui() { return s_ui; }

void Cfg_SetUi(ICfgUi* ui) { s_ui = ui ? ui : &s_noUi; }

SCfgHooks g_cfgHooks = Cfg_DefaultHooks();

namespace {
SInputPortTable s_portTables[kCfgInputPorts];
}

SInputPortTable* Cfg_GetPortBindings(u32 port) {
    return port < kCfgInputPorts ? &s_portTables[port] : nullptr;
}

namespace {
struct SBindingKey {
    u64 low, high;
};
SBindingKey DeviceKey(const SInputBinding& b) {
    SBindingKey k;
    std::memcpy(&k.low, b.deviceId, 8);
    std::memcpy(&k.high, b.deviceId + 8, 8);
    return k;
}
}  // namespace

bool SInputBindingLess::operator()(const SInputBinding& a, const SInputBinding& b) const {
    const SBindingKey ka = DeviceKey(a), kb = DeviceKey(b);
    if (ka.low != kb.low) return ka.low < kb.low;
    if (ka.high != kb.high) return ka.high < kb.high;
    if (a.code != b.code) return a.code < b.code;
    if (a.keyboard != b.keyboard) return a.keyboard < b.keyboard;
    if (a.pseudo != b.pseudo) return a.pseudo < b.pseudo;
    return a.analog < b.analog;
}

bool Input_BindingEqual(const SInputBinding& a, const SInputBinding& b) {
    return a.keyboard == b.keyboard && a.pseudo == b.pseudo && std::memcmp(a.deviceId, b.deviceId, 16) == 0 &&
           a.code == b.code && a.analog == b.analog;
}
