#pragma once
// Starting and stopping the program's threads through their records, and the program's one clock.
//
// A thread is owned through a pointer slot (SAppThread *) inside its owner: the slot holds null or a
// started record, and whoever empties the slot stops the thread.
#include "core/app_thread.h"
#include "core/platform.h"
#include "core/types.h"

// Fills the record (procedure, user, stop cleared) and starts it at once; answers the record, or null when
// the thread could not be made (the record is then left to the caller).
SAppThread* App_StartThread(SAppThread* record, FnAppThreadProc proc, void* user);
// Stops the record in the slot (stop flag, wait without time-out) and deletes it. The slot itself is
// left as it was; an empty slot does nothing.
void App_DestroyThread(SAppThread** slot);
// Stores next in the slot first, then stops and deletes the record the slot held before.
void App_ReplaceThread(SAppThread** slot, SAppThread* next);
// Releases the event stored at where and empties the member.
void App_CloseHandleAt(HKorvEvent* where);

// Milliseconds since the first call, fractional; every time value of the shell is on this clock.
f64 App_GetTimeMs();
