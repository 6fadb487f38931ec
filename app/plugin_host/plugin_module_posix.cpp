// Plug-in files over dlopen, for the native build: paths are converted from the program's wide
// form ('\' separators) to UTF-8 with '/'.
#include <dlfcn.h>

#include <string>

#include "app/plugin_host/plugin_module.h"
#include "core/text.h"

void* PluginModule_Open(const wchar_t* path) {
    std::wstring wide(path);
    for (wchar_t& c : wide)
        if (c == L'\\') c = L'/';
    std::string utf8;
    Str_WStringToUtf8(utf8, wide);
    if (utf8.empty()) return nullptr;
    return dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PluginModule_Find(void* module, const char* name) {
    if (module == nullptr) return nullptr;
    return dlsym(module, name);
}

void PluginModule_Close(void* module) {
    if (module != nullptr) dlclose(module);
}
