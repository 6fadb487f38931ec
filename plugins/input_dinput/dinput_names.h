#pragma once
// Names of controls: the generic texts ("KEY-30", "MB1", "JOY-B5", "-JOY-A128", "JOY-H134-90")
// and the glyph texts of the standard controller elements.
#include "core/types.h"
#include "plugins/common/plugin_api.h"

constexpr u32 kDInputNameChars = 4096;

// Glyph text of a standard element index 0..25 (inline icon markup of the UI), null outside.
const wchar_t* DInput_ElementGlyphText(s32 element);
// The generic name of a record, written with a limit of 4096 wide characters.
void DInput_FormatControlName(wchar_t* out, const SInputBinding* binding);
