// Event order: earliest time, then the higher id, then insertion order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "machine/events.h"

namespace {

// Checks pop order and the cancel calls, first on small hand-made queues and then on random ones.
// Where events tie on time and id, their param tells them apart. The random test applies the same
// inserts and cancels to a queue and to a plain vector, sorts the vector and compares the two pop
// by pop.
TEST(EventQueue, EqualTimesRunHigherIdFirstThenInsertionOrder) {
    CJaguarEventQueue q;
    q.Schedule(10.0, 1, 0);
    q.Schedule(10.0, 4, 0);
    q.Schedule(5.0, 9, 0);
    q.Schedule(10.0, 1, 7);
    EXPECT_EQ(q.Pop().id, 9);
    EXPECT_EQ(q.Pop().id, 4);
    // The declarators initialise left to right, so a is the earlier pop. Both events have time 10
    // and id 1, so only param shows which was inserted first.
    SJaguarEvent a = q.Pop(), b = q.Pop();
    EXPECT_EQ(a.param, 0);
    EXPECT_EQ(b.param, 7);
    EXPECT_TRUE(q.Empty());
}

TEST(EventQueue, CancelVariants) {
    CJaguarEventQueue q;
    q.Schedule(1, kJagEvent_ButchData, 0);
    q.Schedule(2, kJagEvent_ButchCommand, 3);
    q.Schedule(3, kJagEvent_ButchCommand, 4);
    q.Cancel(kJagEvent_ButchData);
    EXPECT_EQ(q.Count(), 2u);
    // Matches on param as well as id: the command with param 3 goes and the one with param 4
    // stays.
    q.CancelButchCommand(3);
    ASSERT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.Back().param, 4);
    q.Schedule(0.5, kJagEvent_HalfLine, 0);
    q.Cancel(kJagEvent_All);
    EXPECT_TRUE(q.Empty());
}

// Property: the queue pops in the order of a stable sort by (time ascending, id descending).
TEST(EventQueue, MatchesReferenceOrdering) {
    // The fixed seed gives the same sequence of cases on every run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; round++) {
        CJaguarEventQueue q;
        struct SRef {
            f64 time;
            s32 id;
            s32 seq;
        };
        std::vector<SRef> ref;
        const int n = 1 + static_cast<int>(rng() % 200);
        for (int i = 0; i < n; i++) {
            const f64 t = static_cast<f64>(rng() % 8);  // many equal times
            const s32 id = static_cast<s32>(rng() % 10);
            q.Schedule(t, id, i);
            ref.push_back({t, id, i});
            if (rng() % 7 == 0) {
                const s32 victim = static_cast<s32>(rng() % 10);
                q.Cancel(victim);
                // remove_if keeps the survivors in insertion order, which the stable sort below
                // relies on to settle ties.
                ref.erase(std::remove_if(ref.begin(), ref.end(), [&](const SRef& r) { return r.id == victim; }),
                          ref.end());
            }
        }
        std::stable_sort(ref.begin(), ref.end(), [](const SRef& a, const SRef& b) {
            return a.time != b.time ? a.time < b.time : a.id > b.id;
        });
        // Stops the test on a size mismatch, so the loop never pops more than the queue holds.
        ASSERT_EQ(q.Count(), ref.size());
        for (const SRef& r : ref) {
            const SJaguarEvent e = q.Pop();
            ASSERT_EQ(e.time, r.time);
            ASSERT_EQ(e.id, r.id);
            ASSERT_EQ(e.param, r.seq);
        }
    }
}

}  // namespace
