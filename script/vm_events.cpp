// Script events: handler registration, the event mask and the broadcast.
#include <algorithm>

#include "core/log.h"
#include "script/vm.h"

s32 CKorvaneVM::RegisterModuleEvent(s32 kind, u32 moduleHandle, u32 function, u64 filter)
{
    SKorvLockGuard guard(&moduleLock);
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to RegisterModuleEvent: %08X\n", moduleHandle);
        return -1;
    }
    const u32 id = m->nextHandlerId++;
    m->handlers.push_back({id, kind, function, filter});
    eventMask.fetch_or(u64(1) << (u32(kind) & 63));
    return s32(id);
}

void CKorvaneVM::UnregisterModuleEvent(u32 moduleHandle, s32 handlerId)
{
    if (handlerId < 0) return;
    SKorvLockGuard guard(&moduleLock);
    SVmModule* m = FindModule(moduleHandle);
    if (!m) {
        Log_Print(kLog_Error, "Bad module handle provided to UnregisterModuleEvent: %08X\n", moduleHandle);
        return;
    }
    auto it = std::find_if(m->handlers.begin(), m->handlers.end(),
                           [&](const SVmEventHandler& h) { return h.id == u32(handlerId); });
    if (it == m->handlers.end()) {
        Log_Print(kLog_Error, "Bad event handle specified for module %08X: %i\n", moduleHandle, handlerId);
        return;
    }
    m->handlers.erase(it);
    if (m->handlers.empty()) m->nextHandlerId = 0;
}

s32 CKorvaneVM::BroadcastEvent(s32 kind, CJaguarSystem* machine, s32 value, u64 filter)
{
    if (!(eventMask.load() & (u64(1) << (u32(kind) & 63)))) return 0;
    SKorvLockGuard guard(&moduleLock);
    const s32 outerKind = currentEventKind;
    currentEventKind = kind;
    // The walk runs over a snapshot: handlers that register or unregister during the walk
    // change the live lists only. A module gone meanwhile is skipped.
    struct SCall {
        u32 module, id, function;
    };
    std::vector<SCall> calls;
    for (const auto& entry : modules)
        for (const SVmEventHandler& h : entry.second->handlers)
            if (h.kind == kind && (h.filter == 0 || h.filter == filter)) calls.push_back({entry.first, h.id, h.function});
    u32 sum = 0;
    for (const SCall& c : calls) {
        if (!FindModule(c.module)) continue;
        const u32 args[2] = {c.id, u32(value)};
        sum += CallGuest(c.function, args, sizeof(args), machine);
    }
    // A nested broadcast gives the outer one its kind back.
    currentEventKind = outerKind;
    return s32(sum);
}
