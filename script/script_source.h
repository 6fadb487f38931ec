#pragma once
// What the compiler driver reads from a script's text before compiling it: the module and
// machine markers at the start of the file.
#include <string>

#include "core/types.h"

struct SScriptMarkers {
    bool module = false;      // "//__KORVANE_SCRIPT_MODULE__" starts the text
    bool machineBound = false;  // "//__KORVANE_META_MACHINE__" follows it
    std::string machine;
    u64 machineTag = 0;  // FNV-1a 64 of the machine name, or 0
    u32 kindFlags = 0;   // 2 for a machine-bound module, else 0
};

SScriptMarkers Scc_ReadMarkers(const char* text, size_t bytes);
