// The interfaces the configuration's neighbours install (each answers "absent" or does nothing until one is
// installed), the port binding tables and the lookups derived from them.
#include "app/config/config_neighbours.h"

#include <cstring>
#include <map>

namespace {
// Holds the installed interfaces and the port binding tables, and derives from the bindings the
// lookups that tie primaries to hold controls. Each interface pointer starts at a do-nothing
// object and returns to it when null is installed, so callers can use the getters' results without
// a null check. Input_RebuildLookup has to run again after bindings change, because its indices
// refer to positions in the table's modifier list.
ICfgShell s_noShell;
ICfgShell* s_shell = &s_noShell;
ICfgScreenEffects s_noEffects;
ICfgScreenEffects* s_effects = &s_noEffects;
ICfgBindingRules s_noRules;
ICfgBindingRules* s_rules = &s_noRules;
ICfgUi s_noUi;
ICfgUi* s_ui = &s_noUi;
}  // namespace

ICfgShell* Cfg_Shell() { return s_shell; }
void Cfg_SetShell(ICfgShell* shell) { s_shell = shell ? shell : &s_noShell; }

ICfgScreenEffects* Cfg_ScreenEffects() { return s_effects; }
void Cfg_SetScreenEffects(ICfgScreenEffects* effects) { s_effects = effects ? effects : &s_noEffects; }

ICfgBindingRules* Cfg_BindingRules() { return s_rules; }
void Cfg_SetBindingRules(ICfgBindingRules* rules) { s_rules = rules ? rules : &s_noRules; }

ICfgUi* Cfg_Ui() { return s_ui; }
void Cfg_SetUi(ICfgUi* ui) { s_ui = ui ? ui : &s_noUi; }

namespace {
SInputPortTable s_portTables[kCfgInputPorts];
}

SInputPortTable* Cfg_GetPortBindings(u32 port) {
    // Ports 0 to 7 have a table; 8 and above give null, which Input_RebuildLookup accepts.
    return port < kCfgInputPorts ? &s_portTables[port] : nullptr;
}

namespace {
struct SBindingKey {
    u64 low, high;
};
SBindingKey DeviceKey(const SInputBinding& b) {
    SBindingKey k;
    // Copying the 16 id bytes into two integers avoids any alignment demand on deviceId.
    std::memcpy(&k.low, b.deviceId, 8);
    std::memcpy(&k.high, b.deviceId + 8, 8);
    return k;
}
}  // namespace

// A later field counts only when all earlier ones are equal, which gives sets and maps a
// consistent order. Padding is left out, so it cannot make two equal controls look different.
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

// Works in three passes: list the distinct hold controls, collect the primaries used with each,
// then give every binding the indices of the hold controls that concern its primary.
void Input_RebuildLookup(SInputPlayerTable* table) {
    if (!table) return;
    const auto valid = [](const SInputBinding& b) { return b.code >= 0; };
    table->modifiers.clear();
    std::map<SInputBinding, u32, SInputBindingLess> index;
    for (const SInputSlot& slot : table->slots) {
        for (const SInputSlotBinding& b : slot.bindings) {
            // A hold control shared by several bindings is listed once, at its first use; its
            // index is the list size just before it is appended.
            if (!valid(b.modifier) || index.count(b.modifier)) continue;
            index.emplace(b.modifier, static_cast<u32>(table->modifiers.size()));
            SInputModifier m;
            m.control = b.modifier;
            table->modifiers.push_back(std::move(m));
        }
    }
    for (SInputSlot& slot : table->slots) {
        for (SInputSlotBinding& b : slot.bindings) {
            if (!valid(b.primary) || !valid(b.modifier)) continue;
            auto it = index.find(b.modifier);
            if (it != index.end()) {
                table->modifiers[it->second].primaries.insert(b.primary);
            } else {
                // A hold control that names nothing becomes no hold control.
                std::memset(&b.modifier, 0, sizeof(b.modifier));
                b.modifier.code = -1;
            }
        }
    }
    for (SInputSlot& slot : table->slots) {
        for (SInputSlotBinding& b : slot.bindings) {
            b.owned.clear();
            // Matching is by primary alone, across all slots. If one slot binds A with hold
            // control 0 and another binds A by itself, both get owned = {0}.
            for (u32 m = 0; m < table->modifiers.size(); ++m)
                if (table->modifiers[m].primaries.count(b.primary)) b.owned.push_back(m);
        }
    }
}
