#pragma once
// Loading a plug-in file and finding its exports: the only operating-system calls of the loader
// (plugin_module_win32.cpp over LoadLibraryW, plugin_module_posix.cpp over dlopen for the native
// test build).
#include "core/types.h"

// Null when the file cannot be loaded.
void* PluginModule_Open(const wchar_t* path);
// The module of that file when the process has it loaded already (no reference is added); else null.
void* PluginModule_FindLoaded(const wchar_t* path);
// Null when the module has no export of that name.
void* PluginModule_Find(void* module, const char* name);
void PluginModule_Close(void* module);
