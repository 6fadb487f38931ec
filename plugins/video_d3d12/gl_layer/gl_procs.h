#pragma once
// The layer's two process-wide tables, filled by the first context: the GL functions it offers by
// name (its own wglGetProcAddress, through which the renderer finds its extensions) and the GL
// internal formats it can store.
#include <map>
#include <string>

#include "core/types.h"

struct SGLFormatInfo {
    u32 dxgiFormat;
    u32 bytes;  // per pixel, or per 4 x 4 block for the block-compressed formats
};

// Fills both tables (assignments: filling again gives the same tables).
void Gl_FillProcTables();
// The layer's own function lookup: the entry offered under an exact (case-sensitive) name; null for a
// null or empty name or one not offered, and before the first context. In a namespace of its own, so
// that it never meets the system's wglGetProcAddress of <windows.h>.
namespace korvgl {
void* wglGetProcAddress(const char* name);
}
// The format entry of a GL internal format, or null.
const SGLFormatInfo* Gl_FindFormat(u32 internalFormat);
