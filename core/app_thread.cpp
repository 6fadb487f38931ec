// Threads started from a thread record.
#include "core/app_thread.h"

u32 App_ThreadTrampoline(void* record) {
    SAppThread* t = static_cast<SAppThread*>(record);
    t->procedure(t, t->user);
    return 0;
}

bool AppThread_Start(SAppThread* record) {
    // A record that still holds a thread is refused; it must be joined first.
    if (!record || !record->procedure || record->thread) return false;
    // Cleared before the start, so a reused record does not see its previous stop request.
    record->stop.store(0, std::memory_order_relaxed);
    record->thread = Plat_StartThread(App_ThreadTrampoline, record);
    return record->thread != nullptr;
}

void AppThread_StopAndJoin(SAppThread* record) {
    if (!record || !record->thread) return;
    // The procedure must poll this flag, or the join never returns.
    record->stop.store(1, std::memory_order_release);
    Plat_JoinThread(record->thread);
    record->thread = nullptr;
}
