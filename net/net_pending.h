#pragma once
// A client's received machine state, waiting for its load delay (the frame hooks test its size without the
// lock). Written by the pump and read by the update, both on the main thread.
#include <atomic>
#include <memory>
#include <vector>

#include "core/platform.h"
#include "core/types.h"

struct SNetPendingState {
    SKorvCriticalSection lock;
    std::shared_ptr<std::vector<u8>> bytes;
    std::atomic<u32> size{0};
    f64 clockStartMs = 0.0;
    std::atomic<u32> hostDelayMs{0};
    bool hold = false;  // set by the host's begin message with a delay, cleared by its resume
    SNetPendingState() { Plat_InitCriticalSection(&lock); }
    ~SNetPendingState() { Plat_DestroyCriticalSection(&lock); }
};
