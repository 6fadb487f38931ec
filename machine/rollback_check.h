#pragma once
// The rollback check: runs software straight through, then again from a fresh machine while saving the
// machine into two buffers and rolling back one field at every field, the way rollback netplay does. Every
// frame, every batch of audio and every saved state of the second run must equal the straight run's.
#include <string>

#include "core/types.h"

class CJaguarSystem;

// Builds a fresh machine with the software loaded and reset (the caller's set-up), or null. The check
// deletes each machine before it builds the next: one machine lives at a time.
typedef CJaguarSystem* (*FnJagBuildMachine)(void* user);
// Sets the input for a field, before it runs (and again before it is run a second time).
typedef void (*FnJagFieldInput)(CJaguarSystem* sys, u32 field, void* user);

struct SJaguarRollbackReport {
    u32 field = 0;     // the first field that differs
    std::string what;  // what differs there: the output, or the state block and address
};

// True when the runs agree for all fields; false with the first difference in report.
bool Jag_RollbackCheck(FnJagBuildMachine build, FnJagFieldInput input, void* user, u32 fields,
                       SJaguarRollbackReport* report);
