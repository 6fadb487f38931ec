#pragma once
// Each fuzz input is written to a file of its own kind, which the parser under test opens
// by path like any disc image.
#include <string>

#include "core/types.h"

// The path of a per-process scratch file with the given suffix, holding the input.
std::wstring FuzzWriteInput(const u8* data, size_t size, const char* suffix);
