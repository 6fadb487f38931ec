// Thread records and the program's clock.
#include "app/thread_clock.h"

SAppThread* App_StartThread(SAppThread* record, FnAppThreadProc proc, void* user) {
    if (!record) return nullptr;
    record->procedure = proc;
    record->user = user;
    return AppThread_Start(record) ? record : nullptr;
}

void App_DestroyThread(SAppThread** slot) {
    if (!slot || !*slot) return;
    SAppThread* record = *slot;
    AppThread_StopAndJoin(record);
    delete record;
}

void App_ReplaceThread(SAppThread** slot, SAppThread* next) {
    if (!slot) return;
    SAppThread* previous = *slot;
    *slot = next;
    App_DestroyThread(&previous);
}

void App_CloseHandleAt(HKorvEvent* where) {
    if (!where || !*where) return;
    Plat_DestroyEvent(*where);
    *where = nullptr;
}

namespace {
struct SAppClock {
    u64 frequency = 0;
    u64 origin = 0;
};
}  // namespace

f64 App_GetTimeMs() {
    // Several threads read the clock; the origin is latched once for all of them (a function-local
    // static is initialised exactly once, the other callers wait for it).
    static const SAppClock s_clock = {Plat_GetTickFrequency(), Plat_GetTicks()};
    if (s_clock.frequency == 0) return 0.0;
    const u64 now = Plat_GetTicks();
    if (now < s_clock.origin) return 0.0;
    return static_cast<f64>(now - s_clock.origin) / (static_cast<f64>(s_clock.frequency) / 1000.0);
}
