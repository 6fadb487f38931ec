// The job thread pool.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/jobs.h"

namespace {

// One job's argument together with its done flag. The pool gets the address of done, so a Work
// must stay in place until its job has finished. The two other pointers lead to counters shared by
// the jobs of a test.
struct Work {
    std::atomic<u32> done{0};
    std::atomic<u32>* doneSeenWhileRunning = nullptr;
    std::atomic<int>* counter = nullptr;
    int value = 0;
};

void DoWork(void* arg) {
    Work* w = static_cast<Work*>(arg);
    // The done flag is set only after the job has returned.
    if (w->done.load() != 0) w->doneSeenWhileRunning->fetch_add(1);
    // The pause keeps a job running after it has left the queue. A wait that only looked for an
    // empty queue would return before the value is added.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    w->counter->fetch_add(w->value);
}

TEST(Jobs, HelpUntilIdleWaitsForEveryJob) {
    CKorvaneJobThreads* pool = new CKorvaneJobThreads();
    EXPECT_EQ(pool->GetWorkerCount(), CKorvaneJobThreads::kWorkerCount);
    pool->HelpUntilIdle();  // nothing queued: returns at once
    for (int round = 0; round < 20; ++round) {
        // These locals are used by the jobs through pointers, so HelpUntilIdle must return before
        // the round ends.
        std::atomic<int> counter{0};
        std::atomic<u32> early{0};
        std::vector<Work> work(8);
        for (int i = 0; i < 8; ++i) {
            // Each job adds its own bit, so the sum 255 proves that each ran once. If job 3 were
            // lost, the sum would be 247.
            work[i].value = 1 << i;
            work[i].counter = &counter;
            work[i].doneSeenWhileRunning = &early;
            pool->Submit(SKorvJob{DoWork, &work[i], &work[i].done});
        }
        pool->HelpUntilIdle();
        EXPECT_EQ(counter.load(), 255);
        EXPECT_EQ(early.load(), 0u);
        for (const Work& w : work) EXPECT_EQ(w.done.load(), 1u);
    }
    CKorvaneJobThreads::Destroy(pool);
}

// The first counter rises when a job starts and the second when it ends, so a job cut off halfway
// would leave them unequal.
void CountThread(void* arg) {
    auto* ids = static_cast<std::pair<std::atomic<int>, std::atomic<int>>*>(arg);
    ids->first.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    ids->second.fetch_add(1);
}

TEST(Jobs, ManyJobsWithoutDoneFlagsAndNullRefused) {
    CKorvaneJobThreads* pool = new CKorvaneJobThreads();
    std::pair<std::atomic<int>, std::atomic<int>> counts{0, 0};
    for (int i = 0; i < 500; ++i) pool->Submit(SKorvJob{CountThread, &counts, nullptr});
    pool->Submit(SKorvJob{nullptr, nullptr, nullptr});  // refused: it could never finish
    pool->HelpUntilIdle();
    EXPECT_EQ(counts.first.load(), 500);
    EXPECT_EQ(counts.second.load(), 500);
    // With the queue empty there is nothing to run, which is reported as false.
    EXPECT_FALSE(pool->RunOneJob());
    CKorvaneJobThreads::Destroy(pool);
}

// The caller only yields while it waits and never helps, so the job can finish only on one of the
// pool's own threads.
TEST(Jobs, WorkersRunJobsWithoutTheCaller) {
    CKorvaneJobThreads* pool = new CKorvaneJobThreads();
    std::atomic<int> counter{0};
    std::atomic<u32> early{0};
    Work w;
    w.value = 5;
    w.counter = &counter;
    w.doneSeenWhileRunning = &early;
    pool->Submit(SKorvJob{DoWork, &w, &w.done});
    while (w.done.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    EXPECT_EQ(counter.load(), 5);  // the done flag publishes the job's effects
    CKorvaneJobThreads::Destroy(pool);
}

TEST(Jobs, ProcessPoolIsCreatedOnFirstUse) {
    CKorvaneJobThreads* a = Job_GetPool();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Job_GetPool(), a);
    Job_DestroyPool();
    Job_DestroyPool();  // already gone: nothing happens
    // The new pool is not compared with the old pointer, since the allocator may hand out the same
    // address again.
    CKorvaneJobThreads* b = Job_GetPool();
    ASSERT_NE(b, nullptr);
    b->HelpUntilIdle();
    Job_DestroyPool();
}

}  // namespace
