// The menu tree's worker thread: a last-in-first-out stack of tasks that the main thread feeds (the title
// information of the file under a browser cursor). One task runs at most every 50 ms, so a cursor swept
// over a long list never floods the disk; the main thread only ever takes the lock for a push or a look.
#include <utility>

#include "app/thread_clock.h"
#include "core/log.h"
#include "ui/menu/menu_tree.h"

namespace {

constexpr u32 kWorkerPauseMs = 50;

}  // namespace

void CKorvaneMenuTree::StartWorker()
{
    Plat_InitCriticalSection(&workerLock);
    workerDone = Plat_CreateEvent(false, false);
    SAppThread* record = new SAppThread;
    workerThread = App_StartThread(record, WorkerProc, this);
    if (!workerThread) {
        delete record;
        Log_Print(kLog_Error, "The menu's worker thread could not be started: no title information.\n");
    }
}

void CKorvaneMenuTree::StopWorker()
{
    // A task in progress finishes; tasks still on the stack are dropped.
    App_DestroyThread(&workerThread);
    workerThread = nullptr;
    tasks.clear();
    Plat_DestroyCriticalSection(&workerLock);
    if (workerDone) Plat_DestroyEvent(workerDone);
    workerDone = nullptr;
}

void CKorvaneMenuTree::WorkerProc(SAppThread* record, void* user)
{
    CKorvaneMenuTree* tree = static_cast<CKorvaneMenuTree*>(user);
    while (!record->stop.load()) {
        STask task = {nullptr, nullptr};
        {
            SKorvLockGuard lock(&tree->workerLock);
            if (!tree->tasks.empty()) {
                task = tree->tasks.back();
                tree->tasks.pop_back();
                tree->workerBusy = true;
            }
        }
        if (task.function) {
            task.function(task.argument);
            {
                SKorvLockGuard lock(&tree->workerLock);
                tree->workerBusy = false;
            }
            Plat_SetEvent(tree->workerDone);
        }
        // The pause is sliced so that a stopping tree is not kept waiting for long.
        for (u32 slept = 0; slept < kWorkerPauseMs && !record->stop.load(); slept += 10) Plat_SleepMs(10);
    }
}

bool CKorvaneMenuTree::RequestTitleInfo(const std::wstring& path)
{
    if (!workerThread) return false;
    SKorvLockGuard lock(&workerLock);
    if (!tasks.empty() || workerBusy) return false;
    titleInfo.path = path;
    tasks.push_back({Menu_LoadTitleInfo, &titleInfo});
    return true;
}
