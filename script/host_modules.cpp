// Host functions of module events, settings, usage flags and the shared named integers.
#include "core/log.h"
#include "script/host_internal.h"

using namespace vmhost;

namespace {

// Lets script modules register for events, publish settings, raise usage flags and share integers
// by name. The functions unpack guest arguments, check them and hand the work to the VM object,
// which holds the state between calls. Event kinds are template arguments, so one body serves many
// table slots. Registrations return the VM's result, or 0xFFFFFFFF when an argument cannot be
// read.
template <s32 Kind>
u32 Api_RegisterEvent(SX86Cpu* c, void*, u32 a, u32 b)
{
    return u32(Vm(c)->RegisterModuleEvent(Kind, a, b, 0));
}

// Kinds 9 and 10 carry the software hash whose states the handler wants.
template <s32 Kind>
u32 Api_RegisterStateEvent(SX86Cpu* c, void* p, u32 a, u32 b)
{
    u64 filter = 0;
    // A null pointer is allowed and leaves the filter at 0; a pointer that cannot be read refuses
    // the registration.
    if (p && !ReadPtr(c, Kind == kVmEvent_StateLoad ? 210 : 209, p, &filter)) return 0xFFFFFFFFu;
    return u32(Vm(c)->RegisterModuleEvent(Kind, a, b, filter));
}

u32 Api_UnregisterModuleEvent(SX86Cpu* c, void*, u32 a, u32 b)
{
    Vm(c)->UnregisterModuleEvent(a, s32(b));
    return 0;
}

u32 Api_RegisterModuleSettingCat(SX86Cpu* c, void* p, u32 a, u32)
{
    const char* name = PtrString(c, 54, p);
    if (!name) return 0xFFFFFFFFu;
    return u32(Vm(c)->RegisterModuleSettingCategory(a, name));
}

u32 Api_RegisterModuleSetting(SX86Cpu* c, void* p, u32, u32)
{
    u32 record[8];
    if (!ReadPtr(c, 55, p, &record)) return 0xFFFFFFFFu;
    const char* name = record[3] ? String(c, 55, record[3]) : nullptr;
    // A zero name address means no name and is accepted; a nonzero one that yields no string is an
    // error.
    if (record[3] && !name) return 0xFFFFFFFFu;
    s32 values[4];
    const s32* given[4] = {};
    for (u32 i = 0; i < 4; ++i) {
        // A zero address leaves the entry null, so the VM can tell a value not given from a given
        // 0. The pointers refer to this function's stack and are good during the call alone.
        if (!record[4 + i]) continue;
        if (!ReadGuest(c, 55, record[4 + i], &values[i])) return 0xFFFFFFFFu;
        given[i] = &values[i];
    }
    return u32(Vm(c)->RegisterModuleSetting(record[2], s32(record[0]), name, s32(record[1]), given[0], given[1],
                                            given[2], given[3]));
}

bool SettingIndexOk(CKorvaneVM* vm, u32 handle, const char* entry)
{
    // The signed test turns away 0xFFFFFFFF, the result of a failed registration, when a module
    // passes it on as a handle.
    if (s32(handle) >= 0 && handle < vm->settings.size()) return true;
    Log_Print(kLog_Error, "Bad setting handle provided to %s: %i\n", entry, s32(handle));
    return false;
}

u32 Api_GetModuleSettingValue(SX86Cpu* c, void* p, u32, u32 b)
{
    CKorvaneVM* vm = Vm(c);
    if (!SettingIndexOk(vm, b, "GetModuleSettingValue")) return 0xFFFFFFFFu;
    const SVmModuleSetting& s = vm->settings[b];
    // A setting of another type leaves the caller's word as it was, yet the call still returns 0.
    if (s.type >= kVmSetting_OnOff && s.type <= kVmSetting_Real) WritePtr<u32>(c, 56, p, s.value);
    return 0;
}

u32 Api_SetModuleSettingValue(SX86Cpu* c, void* p, u32, u32 b)
{
    CKorvaneVM* vm = Vm(c);
    if (!SettingIndexOk(vm, b, "SetModuleSettingValue")) return 0xFFFFFFFFu;
    SVmModuleSetting& s = vm->settings[b];
    u32 v;
    if (s.type >= kVmSetting_OnOff && s.type <= kVmSetting_Real && ReadPtr(c, 240, p, &v)) s.value = v;
    return 0;
}

u32 Api_SetModuleUsageFlags(SX86Cpu* c, void* p, u32 a, u32)
{
    CKorvaneVM* vm = Vm(c);
    u64 flags;
    if (!ReadPtr(c, 258, p, &flags)) return 0;
    SVmModule* m = vm->FindModule(a);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to SetModuleUsageFlags: %08X\n", a);
        return 0;
    }
    // Flags accumulate: calls with 1 and then 4 leave 5. The VM-wide mask gathers the same bits
    // from every module that calls this.
    m->usageFlags |= flags;
    vm->usageMask.fetch_or(flags);
    return 0;
}

u32 Api_SetNamedInt(SX86Cpu* c, void* p, u32 a, u32)
{
    if (!p) return 0;
    if (const char* name = PtrString(c, 263, p)) Vm(c)->namedValues[name] = s32(a);
    return 0;
}

u32 Api_GetNamedInt(SX86Cpu* c, void* p, u32 a, u32)
{
    if (!p) return 0;
    const char* name = PtrString(c, 264, p);
    if (!name) return 0;
    const auto& values = Vm(c)->namedValues;
    const auto it = values.find(name);
    // Uses find rather than the index operator, so asking for an unknown name yields 0 without
    // creating an entry.
    WriteGuest<s32>(c, 264, a, it == values.end() ? 0 : it->second);
    return 0;
}

}  // namespace

void VmHost_FillModules(SVmHostFn* t)
{
    t[47] = Api_RegisterEvent<kVmEvent_MachineReady>;
    t[48] = Api_RegisterEvent<kVmEvent_SoftwareLoaded>;
    t[49] = Api_RegisterEvent<kVmEvent_FrameStart>;
    t[50] = Api_RegisterEvent<kVmEvent_MainUpdate>;
    t[51] = Api_UnregisterModuleEvent;
    t[54] = Api_RegisterModuleSettingCat;
    t[55] = Api_RegisterModuleSetting;
    t[56] = Api_GetModuleSettingValue;
    t[172] = Api_RegisterEvent<kVmEvent_UiDrawBegin>;
    t[173] = Api_RegisterEvent<kVmEvent_UiDrawEnd>;
    t[187] = Api_RegisterEvent<kVmEvent_NetTick>;
    t[188] = Api_RegisterEvent<kVmEvent_NetData>;
    // The state handlers pick their log index from the kind, so these two slots must stay paired
    // with their kinds.
    t[209] = Api_RegisterStateEvent<kVmEvent_StateSave>;
    t[210] = Api_RegisterStateEvent<kVmEvent_StateLoad>;
    t[213] = Api_RegisterEvent<kVmEvent_AudioFrame>;
    t[237] = Api_RegisterEvent<kVmEvent_InputPoll>;
    t[240] = Api_SetModuleSettingValue;
    t[258] = Api_SetModuleUsageFlags;
    t[263] = Api_SetNamedInt;
    t[264] = Api_GetNamedInt;
}
