#pragma once
// A minimal host for the OpenGL video plug-in: loads "Plugins\Korvane_Video_OpenGL.dll" beside the
// test program the way the program's loader does (version 5, Init with a zeroed record and the
// services table, kind check) and offers the host services the plug-in calls (log, block
// decoder, display offset).
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/texture.h"
#include "plugins/common/plugin_api.h"

namespace gltest {

inline std::string& HostLog() {
    static std::string log;
    return log;
}

inline void HostLogPrint(s32 level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    HostLog() += std::to_string(level) + ":" + text;
}

inline bool HostDecodeDxt(u8* dst, const void* blocks, s32 format, u32 w, u32 h) {
    return Util_DecodeDxtBlocks(dst, static_cast<const u8*>(blocks), format, w, h);
}

inline void HostDisplayOffset(f32* x, f32* y, f32 w, f32 h, f32 tw, f32 th, s32, f32, f32) {
    *x = (tw - w) * 0.5f;
    *y = (th - h) * 0.5f;
}

struct LoadedVideoPlugin {
    HMODULE module = nullptr;
    s32 version = 0;
    bool initialised = false;
    SPluginInterface record{};
    SPluginHostServices services{};
};

// Loads the plug-in; `error` says which step failed.
inline bool LoadVideoPlugin(LoadedVideoPlugin* p, std::string* error) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    p->module = LoadLibraryW((dir + L"Plugins\\Korvane_Video_OpenGL.dll").c_str());
    if (!p->module) {
        *error = "LoadLibrary failed: " + std::to_string(GetLastError());
        return false;
    }
    auto version = reinterpret_cast<FnKorvanePluginGetAPIVersion>(
        reinterpret_cast<void*>(GetProcAddress(p->module, KORV_PLUGIN_EXPORT_VERSION)));
    auto init = reinterpret_cast<FnKorvanePluginInit>(
        reinterpret_cast<void*>(GetProcAddress(p->module, KORV_PLUGIN_EXPORT_INIT)));
    if (!version || !init) {
        *error = "exports missing";
        return false;
    }
    p->version = version();
    if (p->version != kPluginApiVersion) {
        *error = "version " + std::to_string(p->version);
        return false;
    }
    memset(&p->record, 0, sizeof(p->record));
    memset(&p->services, 0, sizeof(p->services));
    p->services.Log_Print = HostLogPrint;
    p->services.Util_DecodeDxtBlocks = HostDecodeDxt;
    p->services.Util_ComputeDisplayOffset = HostDisplayOffset;
    p->initialised = init(&p->record, &p->services);
    if (!p->initialised) {
        *error = "Init answered false";
        return false;
    }
    if (!p->record.GetKind || !(p->record.GetKind() & kPluginKind_Video)) {
        *error = "not a video plug-in";
        return false;
    }
    return true;
}

}  // namespace gltest
