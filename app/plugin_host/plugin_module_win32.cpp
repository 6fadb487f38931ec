// Plug-in files over the Win32 loader.
#include <windows.h>

#include "app/plugin_host/plugin_module.h"

// Wraps the Win32 library calls behind plain pointers, with null standing for a failed load or
// lookup.
void* PluginModule_Open(const wchar_t* path) {
    return reinterpret_cast<void*>(LoadLibraryW(path));
}

// This handle carries no reference of its own, so it must not be given to PluginModule_Close.
void* PluginModule_FindLoaded(const wchar_t* path) {
    return reinterpret_cast<void*>(GetModuleHandleW(path));
}

void* PluginModule_Find(void* module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void PluginModule_Close(void* module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}
