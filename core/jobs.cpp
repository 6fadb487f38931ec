// The job thread pool: four workers and a last-in-first-out job stack.
#include "core/jobs.h"

#include <mutex>

#include "core/log.h"

void Job_DestroyThread(SJobThread* worker) {
    if (!worker) return;
    AppThread_StopAndJoin(&worker->thread);
    delete worker;
}

CKorvaneJobThreads::CKorvaneJobThreads() {
    m_event = Plat_CreateEvent(true, false);
    Plat_InitCriticalSection(&m_lock);
    m_workers.reserve(kWorkerCount);
    for (u32 i = 0; i < kWorkerCount; ++i) {
        std::shared_ptr<SJobThread> worker(new SJobThread{this, {}}, Job_DestroyThread);
        worker->thread.procedure = WorkerProc;
        worker->thread.user = worker.get();
        if (!AppThread_Start(&worker->thread)) {
            // The caller still runs every job itself in HelpUntilIdle, so fewer workers only cost speed.
            Log_Print(kLog_Warning, "Job pool: worker thread %u could not be started.\n", i);
            continue;
        }
        m_workers.push_back(std::move(worker));
    }
}

CKorvaneJobThreads::~CKorvaneJobThreads() {
    // Ask every worker to stop at once, wake them, then wait for each.
    for (auto& w : m_workers) w->thread.stop.store(1, std::memory_order_release);
    Plat_SetEvent(m_event);
    m_workers.clear();  // the deleter joins each thread
    Util_DeleteCriticalSection(&m_lock);
    Plat_DestroyEvent(m_event);
    m_event = nullptr;
}

void CKorvaneJobThreads::Destroy(CKorvaneJobThreads* pool) { delete pool; }

void CKorvaneJobThreads::Submit(const SKorvJob& job) {
    if (!job.function) {
        // A job without a function would never finish counting as running.
        Log_Print(kLog_Error, "Job pool: a job without a function was refused.\n");
        return;
    }
    {
        SKorvLockGuard guard(&m_lock);
        m_jobs.push_back(job);
    }
    Plat_SetEvent(m_event);
}

bool CKorvaneJobThreads::RunOneJob() {
    SKorvJob job;
    {
        SKorvLockGuard guard(&m_lock);
        if (m_jobs.empty()) return false;
        job = m_jobs.back();
        m_jobs.pop_back();
        // Counted busy before the lock is left, so HelpUntilIdle never sees an empty stack
        // and no running job while this one is about to run.
        m_busy.fetch_add(1, std::memory_order_acq_rel);
    }
    job.function(job.argument);
    if (job.doneFlag) job.doneFlag->fetch_or(1, std::memory_order_release);
    m_busy.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void CKorvaneJobThreads::HelpUntilIdle() {
    while (true) {
        {
            SKorvLockGuard guard(&m_lock);
            if (m_jobs.empty() && m_busy.load(std::memory_order_acquire) == 0) return;
        }
        RunOneJob();
        Plat_YieldThread();
    }
}

void CKorvaneJobThreads::WorkerProc(SAppThread* record, void* user) {
    SJobThread* self = static_cast<SJobThread*>(user);
    CKorvaneJobThreads* pool = self->owner;
    while (!record->stop.load(std::memory_order_acquire)) {
        Plat_WaitEvent(pool->m_event, kIdleWaitMs);
        while (pool->RunOneJob()) {
        }
        // A job pushed between the last empty answer and this reset waits for the next time-out.
        Plat_ResetEvent(pool->m_event);
    }
}

// --- The process's pool ---

namespace {

std::mutex g_poolMutex;
CKorvaneJobThreads* g_pool = nullptr;

// Destroys the pool at process exit when the shell did not.
struct SPoolExitStep {
    ~SPoolExitStep() { Job_DestroyPool(); }
} g_poolExitStep;

}  // namespace

CKorvaneJobThreads* Job_GetPool() {
    std::lock_guard<std::mutex> guard(g_poolMutex);
    if (!g_pool) g_pool = new CKorvaneJobThreads();
    return g_pool;
}

void Job_DestroyPool() {
    CKorvaneJobThreads* pool;
    {
        std::lock_guard<std::mutex> guard(g_poolMutex);
        pool = g_pool;
        g_pool = nullptr;
    }
    CKorvaneJobThreads::Destroy(pool);
}
