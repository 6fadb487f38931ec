// Thread records and the clock.
#include <atomic>

#include <gtest/gtest.h>

#include "app/thread_clock.h"

namespace {

std::atomic<int> g_loops{0};

void LoopUntilStopped(SAppThread* self, void* user) {
    while (!self->stop.load()) {
        g_loops++;
        Plat_SleepMs(1);
    }
    *static_cast<std::atomic<bool>*>(user) = true;
}

void ReturnAtOnce(SAppThread*, void* user) { *static_cast<std::atomic<bool>*>(user) = true; }

TEST(AppThread, DestroyAndReplace) {
    SAppThread* slot = nullptr;
    App_DestroyThread(&slot);  // an empty slot: nothing happens
    EXPECT_EQ(slot, nullptr);

    std::atomic<bool> ended{false};
    slot = App_StartThread(new SAppThread, LoopUntilStopped, &ended);
    ASSERT_NE(slot, nullptr);
    while (g_loops.load() == 0) Plat_SleepMs(1);
    // Replacing with null stops and frees the running thread and empties the slot.
    App_ReplaceThread(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(ended.load());

    // A body that returns on its own: a later stop still closes and frees the record.
    std::atomic<bool> done{false};
    slot = App_StartThread(new SAppThread, ReturnAtOnce, &done);
    ASSERT_NE(slot, nullptr);
    while (!done.load()) Plat_SleepMs(1);
    App_DestroyThread(&slot);
    slot = nullptr;
}

TEST(AppClock, StartsNearZeroAndNeverGoesBack) {
    const f64 first = App_GetTimeMs();
    EXPECT_GE(first, 0.0);
    f64 previous = first;
    for (int i = 0; i < 1000; ++i) {
        const f64 now = App_GetTimeMs();
        EXPECT_GE(now, previous);
        previous = now;
    }
    Plat_SleepMs(20);
    EXPECT_GE(App_GetTimeMs() - first, 15.0);
}

}  // namespace
