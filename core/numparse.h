#pragma once
// Numbers given as text are decimal, or hexadecimal after "0x" (either case) or "$".
#include "core/types.h"

// Null or empty text answers 0, as does text that holds no number. Hexadecimal reads at
// most 8 digits; decimal follows the C library's unsigned conversion (leading blanks and
// a sign are accepted). Reading stops at the first character that is not part of the number.
u32 Dbg_ParseNumberW(const wchar_t* text);
// The same for UTF-8 text; invalid UTF-8, or text of 4,100 UTF-16 units or more, answers 0.
u32 Dbg_ParseNumberUtf8(const char* text);
