#pragma once
// Each fuzz input is written to a file of its own kind, which the parser under test opens
// by path like any disc image. The files live in a folder of the process's own, removed with
// everything in it when the process ends normally (a crash keeps it, beside the crash's input).
#include <string>

#include "core/types.h"

// The process's scratch folder (made on first use), without a trailing slash.
const std::string& FuzzScratchDir();

// The path of a per-process scratch file with the given suffix, holding the input.
std::wstring FuzzWriteInput(const u8* data, size_t size, const char* suffix);
