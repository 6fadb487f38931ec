#pragma once
// The user-data directory and the small path and whole-file helpers the shell, the host services and
// other parts share. '\' and '/' are both separators; a path mark is a separator or '.'.
#include <string>

#include "core/types.h"

// Longest joined or normalised path, in characters without the terminator.
constexpr u32 kAppPathMaxChars = 4095;

// The text every save-state container carries ("1.19-DEV", zero-filled to 16 bytes).
extern char g_buildVersionText[16];

// Sets the build version text and chooses and creates the user-data directory: "Korvane" in the
// application-data folder, or "UserData" beside the program with "-localdata" or when that folder is
// unavailable. Only one directory level is ever created.
void App_SetUpUserData();
// Replaces the user-data directory (tools and tests that keep their data elsewhere).
void App_SetUserDataDirectory(const std::wstring& dir);
const std::wstring& App_GetUserDataDirectory();

// The user-data directory joined with name. A result longer than kAppPathMaxChars is not cut: out is
// left empty and the failure logged, so nothing is written to a wrong file.
std::wstring* App_GetUserDataPath(std::wstring* out, const wchar_t* name);
// Default folder for the file browsers: this system has none (null).
const wchar_t* App_GetDefaultBrowseFolder();
// The text after the last separator (the whole path without one).
std::wstring* App_GetPathFileName(std::wstring* out, const wchar_t* path);
// The path without its extension; a '.' before the last separator is not an extension.
std::wstring* App_GetPathWithoutExtension(std::wstring* out, const wchar_t* path);
// The last '.', '/' or '\' of the text, or its start when there is none.
const wchar_t* Plugin_FindLastPathMark(const wchar_t* path);
// Removes "." and ".." references and runs of separators; a leading "\\" is kept. dst must hold
// wcslen(src) + 1 characters and must not be src. A relative path whose parent references remove
// everything before them stays relative ("a/../x" gives "x").
void Plugin_CanonicalizePath(wchar_t* dst, const wchar_t* src);
// The immediate parent folder of the path when it is an existing directory.
bool App_PathHasExistingParent(std::wstring* outParent, const std::wstring& path);

// Whole-file readers through the virtual file layer. The buffer is allocated with new[] and belongs to
// the caller (a buffer *data held before is freed). A file that does not open: false, size 0. A file
// larger than maxBytes (when not 0): false with its size, data untouched. A file too large for memory:
// false with its size.
bool App_ReadFileLimited(u8** data, u64* size, const wchar_t* path, u64 maxBytes);
// As above without a limit; two zero bytes follow the data, so it reads as narrow or wide text.
bool App_ReadFile(u8** data, u64* size, const wchar_t* path);
