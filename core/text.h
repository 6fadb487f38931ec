#pragma once
// UTF-16 <-> UTF-8 text conversion.
//
// Wide strings hold UTF-16 units in wchar_t on every platform (a pair of units for a code
// point above U+FFFF). Where wchar_t is 32 bits wide, the UTF-16 to UTF-8 direction also
// accepts a single unit holding a whole code point above U+FFFF.
#include <string>

#include "core/types.h"

// The bounded forms: dst holds dstCapacity elements, the terminator included. They stop at
// the first bad sequence (lone or reversed surrogates; overlong forms, encoded surrogates,
// values above U+10FFFF and bad continuation bytes in UTF-8) or when the output would not
// fit, answer false, and leave dst terminated after what was converted so far.
bool Str_Utf16ToUtf8N(char* dst, size_t dstCapacity, const wchar_t* src);
bool Str_Utf8ToUtf16N(wchar_t* dst, size_t dstCapacity, const char* src);

// The host-table forms: the caller provides the worst-case room (3 bytes per UTF-16 unit
// plus the terminator for UTF-8 output; one unit per input byte plus the terminator for
// UTF-16 output), which these forms assume from the length of src.
bool Str_Utf16ToUtf8(char* dst, const wchar_t* src);
bool Str_Utf8ToUtf16(wchar_t* dst, const char* src);

// String forms. Str_Utf8ToWString leaves out empty when the text is not valid UTF-8.
void Str_Utf8ToWString(std::wstring& out, const std::string& src);
// False (out empty) when the wide text is not valid UTF-16.
bool Str_WStringToUtf8(std::string& out, const std::wstring& src);
// For diagnostics: converts what fits in dstCapacity bytes (whole characters, always
// terminated), each broken unit becoming U+FFFD. Answers the bytes written.
size_t Str_Utf16ToUtf8Lossy(char* dst, size_t dstCapacity, const wchar_t* src);
