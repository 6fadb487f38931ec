#pragma once
// Shared between the script host's own files.
#include "script/vm.h"

// Installs the host function table into the processor's host-call trap (once per process).
void VmHost_Install();
