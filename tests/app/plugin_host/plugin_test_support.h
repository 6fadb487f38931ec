#pragma once
// Helpers shared by the plug-in host tests: log capture, a fresh configuration, PNG files and the
// stand-ins' control tables.
#include <string>
#include <vector>

#include "app/plugin_host/plugin_loader.h"
#include "core/types.h"
#include "plugins/standins/standin_common.h"

namespace plugtest {

struct SLogLine {
    s32 level;
    std::string text;
};

// Captures every log line while it lives.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    std::vector<SLogLine> Lines() const;
    // True when a line with exactly this text was logged at this level.
    bool Has(s32 level, const std::string& text) const;
    void Clear();
};

// A new, empty main configuration as the current one (perTitle as given); freed by the next call
// or by ReleaseConfig.
void FreshConfig(bool perTitle = false);
void ReleaseConfig();
// A top-level string of the current configuration, "<missing>" when absent.
std::string ConfigString(const char* key);

// An 8-bit RGBA PNG of w x h pixels (pixel (x, y) = {x, y, 0x40, 0xFF}).
std::string MakePng(u32 w, u32 h);

// The control table of a loaded stand-in, or null.
const SStandInControl* ControlOf(SLoadedPlugin* plugin);

// UTF-8 of a wide text (ASCII tests only).
std::string Narrow(const std::wstring& w);

}  // namespace plugtest
