#pragma once
// A small test host for audio plug-ins: loads a plug-in DLL from the Plugins folder beside the test
// program, hands it a host services table whose logging is captured and whose mixer entries are the
// real mixer, and keeps the record the plug-in filled.
#include <string>
#include <vector>

#include "plugins/common/plugin_api.h"

struct STestPluginHost {
    void* module = nullptr;
    SPluginInterface record = {};
    SPluginHostServices services = {};
    s32 version = 0;
    bool initOk = false;

    // name without ".dll"; false when the library or one of its exports is missing.
    bool Load(const wchar_t* name);
    void Unload();
    // A hidden top-level window for plug-ins that need one (DirectSound's cooperative level).
    static HWND TestWindow();
};

// Every line the plug-ins logged, with its level.
struct SLoggedLine {
    s32 level;
    std::string text;
};
std::vector<SLoggedLine> TestHost_TakeLog();
