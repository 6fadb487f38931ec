#pragma once
#include "core/host_only.h"
// The thread record that every thread of the program is started from: stopping sets the
// stop flag and waits for the thread without time-out.
#include <atomic>

#include "core/platform.h"
#include "core/types.h"

struct SAppThread;
typedef void (*FnAppThreadProc)(SAppThread* record, void* user);

struct SAppThread {
    HKorvThread thread = nullptr;
    FnAppThreadProc procedure = nullptr;
    void* user = nullptr;
    // Read by the thread while another thread sets it, hence atomic.
    std::atomic<u8> stop{0};
};

// Entry of every thread started from a record: calls procedure(record, user), returns 0.
u32 App_ThreadTrampoline(void* record);
// Starts the record's procedure on a new thread; false when the thread cannot be made.
bool AppThread_Start(SAppThread* record);
// Sets the stop flag, waits for the thread without time-out and frees its handle.
void AppThread_StopAndJoin(SAppThread* record);
