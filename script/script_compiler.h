#pragma once
// The script compiler driver: compiles a marked script into a module image (with its ".def"
// export list) and the runtime library into an object, on the embedded TinyCC library.
#include "core/types.h"

// The machine tag and kind flags that the next module image gets (set before every build).
void Scc_SetModuleSettings(u64 machineTag, u32 kindFlags);
// Folder the compiler's own default include and library folders hang off ("{B}/include",
// "{B}/include/winapi", "{B}/lib"): the program directory.
void Scc_SetBaseDirectory(const char* utf8Folder);

// 0, or -1 when the source does not compile or the output cannot be written. argv[0] is a
// placeholder; argv[1..argc-1] are compiler options.
s32 Scc_BuildModule(const wchar_t* source, const wchar_t* scriptsFolder, const wchar_t* output, const char** argv, s32 argc);
// Builds "korvcrt.c" of the Scripts folder into the object file at output (argv[1] is parsed).
s32 Scc_BuildRuntimeLibrary(const char* scriptsFolder, const char* output, const char** argv);
// Whether the program carries the compiler.
bool Scc_IsAvailable();
