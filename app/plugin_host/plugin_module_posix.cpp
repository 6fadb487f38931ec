// Plug-in files over dlopen, for the native build: paths are converted from the program's wide
// form ('\' separators) to UTF-8 with '/'.
#include <dlfcn.h>

#include <string>

#include "app/plugin_host/plugin_module.h"
#include "core/text.h"

namespace {

std::string Utf8Path(const wchar_t* path) {
    std::wstring wide(path);
    for (wchar_t& c : wide)
        if (c == L'\\') c = L'/';
    std::string utf8;
    Str_WStringToUtf8(utf8, wide);
    return utf8;
}

}  // namespace

void* PluginModule_Open(const wchar_t* path) {
    const std::string utf8 = Utf8Path(path);
    if (utf8.empty()) return nullptr;
    return dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PluginModule_FindLoaded(const wchar_t* path) {
    const std::string utf8 = Utf8Path(path);
    if (utf8.empty()) return nullptr;
    void* module = dlopen(utf8.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference; the loaded module keeps the one it had.
    if (module != nullptr) dlclose(module);
    return module;
}

void* PluginModule_Find(void* module, const char* name) {
    if (module == nullptr) return nullptr;
    return dlsym(module, name);
}

void PluginModule_Close(void* module) {
    if (module != nullptr) dlclose(module);
}
