#pragma once
// What the compiler driver reads from a script's text before compiling it: the module and
// machine markers at the start of the file, and raw string literals, which the pre-pass turns
// into ordinary string literals on the same source lines.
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

// Rewrites raw string literals R"(...)" and LR"(...)" as ordinary literals, one per source line
// joined by adjacent-literal concatenation, so later line numbers stay right. Returns false with
// the line and message of the first error ("stray 'R' in program", "unterminated raw string").
bool Scc_RewriteRawStrings(const std::string& in, std::string& out, s32& errorLine, std::string& error);
