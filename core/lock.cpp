// Lock helpers shared by every owner of a critical section.
#include "core/platform.h"

void Util_ReleaseLockGuard(SKorvLockGuard* guard) {
    if (guard && guard->cs) {
        Plat_LeaveCriticalSection(guard->cs);
        guard->cs = nullptr;
    }
}

void Util_DeleteCriticalSection(SKorvCriticalSection* cs) {
    if (cs) Plat_DestroyCriticalSection(cs);
}
