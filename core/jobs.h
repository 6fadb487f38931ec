#pragma once
#include "core/host_only.h"
// A pool of four worker threads for short independent jobs: the caller pushes its jobs,
// then helps run them until the stack is empty and none is running.
#include <atomic>
#include <memory>
#include <vector>

#include "core/app_thread.h"
#include "core/platform.h"
#include "core/types.h"

struct SKorvJob {
    void (*function)(void* argument);
    void* argument;
    // When set, 1 is ORed into it (with release order) after the job has returned.
    std::atomic<u32>* doneFlag;
};

class CKorvaneJobThreads;

struct SJobThread {
    CKorvaneJobThreads* owner;
    SAppThread thread;
};

// Deleter of a worker: stops it, waits for it, frees the record.
void Job_DestroyThread(SJobThread* worker);

class CKorvaneJobThreads {
public:
    static constexpr u32 kWorkerCount = 4;
    // Longest sleep of an idle worker before it looks at the stack again.
    static constexpr u32 kIdleWaitMs = 4;

    CKorvaneJobThreads();
    ~CKorvaneJobThreads();
    CKorvaneJobThreads(const CKorvaneJobThreads&) = delete;
    CKorvaneJobThreads& operator=(const CKorvaneJobThreads&) = delete;

    // Pushes a job (a job needs a function; one without is refused and logged).
    void Submit(const SKorvJob& job);
    // Runs the most recently pushed job on this thread; false when the stack was empty.
    bool RunOneJob();
    // Returns when the stack is empty and no job runs; runs jobs on this thread meanwhile.
    void HelpUntilIdle();
    // Stops and joins the workers and frees the pool.
    static void Destroy(CKorvaneJobThreads* pool);

    u32 GetWorkerCount() const { return static_cast<u32>(m_workers.size()); }

private:
    static void WorkerProc(SAppThread* record, void* user);

    std::vector<std::shared_ptr<SJobThread>> m_workers;
    std::vector<SKorvJob> m_jobs;
    std::atomic<s64> m_busy{0};
    HKorvEvent m_event = nullptr;
    SKorvCriticalSection m_lock;
};

// The process's pool: created by the first user, destroyed by the shell at shutdown (and at
// process exit when still present).
CKorvaneJobThreads* Job_GetPool();
void Job_DestroyPool();
