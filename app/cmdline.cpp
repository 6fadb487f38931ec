// The command line: splitting and option parsing.
#include "app/cmdline.h"

#include <cwchar>
#include <cwctype>

#include "app/app_options.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/config/config.h"
#include "core/log.h"
#include "core/numparse.h"
#include "app/config/settings.h"
#include "core/text.h"

SAppCmdOptions g_cmdOptions;
std::vector<std::wstring> g_appArgs;

// With these defaults "-mountarc" reports a failure, because the hook answers false, while
// "-singleinst" lets the program go on.
SCmdLineHooks g_cmdLineHooks = {
    [] {},
    [](const wchar_t*) { return false; },
    [](const std::wstring&) { return true; },
    [](const wchar_t*) {},
};

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// Accepts a minus sign, unlike App_ParseCmdNumber. Text without leading digits gives 0, and
// anything after the digits is ignored.
s32 ParseSigned(const std::wstring& text) { return static_cast<s32>(std::wcstol(text.c_str(), nullptr, 10)); }

f32 ParseFloat(const std::wstring& text) {
    float v = 0.0f;
    if (std::swscanf(text.c_str(), L"%f", &v) != 1) return 0.0f;
    return v;
}

std::string Utf8(const std::wstring& text) {
    std::string out;
    // Malformed text becomes an empty string, so an override is still queued, with that part
    // blank.
    if (!Cfg_WideToUtf8(text.c_str(), out)) out.clear();
    return out;
}

}  // namespace

// Rebuilds g_appArgs from the raw text. A quote groups words only at the start of a token, and
// there is no escape for it: "a b" in quotes is one token, but x"a b" splits into x"a and b". An
// empty pair of quotes gives an empty token, which still counts as an argument.
void App_SplitCommandLine(const wchar_t* text) {
    g_appArgs.clear();
    if (!text) return;
    const wchar_t* p = text;
    for (;;) {
        while (*p && IsSpace(*p)) p++;
        if (!*p) break;
        std::wstring token;
        auto keep = [&token](wchar_t c) {
            // Characters past the limit are dropped but still consumed, so the tail of an overlong
            // token does not turn into further tokens.
            if (token.size() < kCmdTokenMaxChars) token.push_back(c);
        };
        if (*p == L'"') {
            p++;
            while (*p && *p != L'"') keep(*p++);
            // An unclosed quote runs to the end of the text, where there is no closing mark to
            // step over.
            if (*p == L'"') p++;
        } else {
            while (*p && !IsSpace(*p)) keep(*p++);
        }
        g_appArgs.push_back(std::move(token));
    }
}

u32 App_ParseCmdNumber(const std::wstring& text) { return Dbg_ParseNumberW(text.c_str()); }

// Walks the tokens once, left to right. An option with a value advances i past it, so the value is
// not read as an option itself. Unknown tokens are skipped silently, and where an option is
// repeated the later value generally replaces the earlier one.
bool App_ParseCommandLine() {
    SAppCmdOptions& o = g_cmdOptions;
    // These three are cleared on each parse; the other options keep what they held before the
    // call.
    o.playMovie = o.playbackExit = o.netTcp = false;
    const std::vector<std::wstring>& a = g_appArgs;
    if (a.size() < 2) return true;
    const size_t n = a.size();
    for (size_t i = 1; i < n; i++) {
        const std::wstring& t = a[i];
        // An option whose value is missing at the end of the line is ignored. The value is taken
        // whatever it looks like: "-netport -nettcp" uses "-nettcp" up as the port text, which
        // parses to 0.
        const bool has1 = i + 1 < n, has2 = i + 2 < n, has3 = i + 3 < n;
        if (t == L"-playmovie") {
            o.playMovie = true;
        } else if (t == L"-playbackexit") {
            o.playbackExit = true;
        } else if (t == L"-fullspeed") {
            o.fullSpeed = true;
        } else if (t == L"-forcewidth") {
            if (has1) g_pluginCmdOptions.forceWidth = static_cast<s32>(App_ParseCmdNumber(a[++i]));
        } else if (t == L"-forceheight") {
            if (has1) g_pluginCmdOptions.forceHeight = static_cast<s32>(App_ParseCmdNumber(a[++i]));
        } else if (t == L"-windowx") {
            if (has1) {
                o.windowX = ParseSigned(a[++i]);
                // Either coordinate alone sets the flag; the one not given keeps its value, 0 by
                // default.
                o.windowPosGiven = true;
            }
        } else if (t == L"-windowy") {
            if (has1) {
                o.windowY = ParseSigned(a[++i]);
                o.windowPosGiven = true;
            }
        } else if (t == L"-cfgpath" || t == L"-cfgpathabs") {
            if (has1) {
                g_cfgPathOption.path = a[++i];
                // t is a reference to the option's own token, so it still names the option after
                // ++i has moved the index.
                g_cfgPathOption.absolute = t == L"-cfgpathabs";
            }
        } else if (t == L"-noborder") {
            g_pluginCmdOptions.noBorder = true;
        } else if (t == L"-alwaystop") {
            o.alwaysOnTop = true;
        } else if (t == L"-eeprombits") {
            if (has1) {
                const u32 bits = App_ParseCmdNumber(a[++i]);
                // Values above 14 are clamped: 16 becomes 14. A given 0 looks the same as the
                // option being absent.
                g_appOptions.eepromBits = bits > 14 ? 14 : bits;
            }
        } else if (t == L"-forcerunaddr") {
            if (has1) {
                g_appOptions.forceRunAddr = App_ParseCmdNumber(a[++i]);
                g_appOptions.hasForceRunAddr = true;
            }
        } else if (t == L"-forceloadaddr") {
            if (has1) {
                g_appOptions.forceLoadAddr = App_ParseCmdNumber(a[++i]);
                g_appOptions.hasForceLoadAddr = true;
            }
        } else if (t == L"-forcecompat") {
            g_pluginCmdOptions.forceCompat = true;
        } else if (t == L"-forcegpusync") {
            g_pluginCmdOptions.forceGpuSync = true;
        } else if (t == L"-nocalibdelay") {
            g_pluginCmdOptions.noCalibDelay = true;
        } else if (t == L"-localdata") {
            g_appOptions.localData = true;
        } else if (t == L"-devmode") {
            o.devMode = true;
        } else if (t == L"-nodevicechange") {
            g_pluginCmdOptions.noDeviceChange = true;
        } else if (t == L"-fulldevrefresh") {
            o.fullDevRefresh = true;
        } else if (t == L"-bginput") {
            o.backgroundInput = true;
        } else if (t == L"-audiocapindex") {
            if (has1) o.audioCaptureIndex = static_cast<s32>(App_ParseCmdNumber(a[++i]));
        } else if (t == L"-physdevindex") {
            if (has1) o.physDriveIndex = static_cast<s32>(App_ParseCmdNumber(a[++i]));
        } else if (t == L"-setcfgprop") {
            if (has2) {
                // The empty category puts the property at the top level. Both arguments are copied
                // here before i skips them.
                g_cfgOverrides.push_back({std::string(), Utf8(a[i + 1]), Utf8(a[i + 2])});
                i += 2;
            } else {
                Log_Print(kLog_Warning, "setcfgprop requires 2 arguments.\n");
            }
        } else if (t == L"-setcfgpropcat") {
            if (has3) {
                // On the command line the category comes last, though it is first in the record:
                // "-setcfgpropcat P V C" queues {C, P, V}. With fewer than three arguments only
                // the option is skipped, and what follows it is read as options.
                g_cfgOverrides.push_back({Utf8(a[i + 3]), Utf8(a[i + 1]), Utf8(a[i + 2])});
                i += 3;
            } else {
                Log_Print(kLog_Warning, "setcfgprop requires 3 arguments.\n");
            }
        } else if (t == L"-netlisten") {
            o.netMode = 1;
        } else if (t == L"-netconnect") {
            if (has1) {
                // A longer host name is cut, not refused. Since "-netlisten" sets the same
                // netMode, the later of the two options decides the mode.
                o.netHost = a[++i].substr(0, kCmdNetHostMaxChars);
                o.netHostGiven = true;
                o.netMode = 2;
            }
        } else if (t == L"-debugport") {
            if (has1) {
                const u32 port = App_ParseCmdNumber(a[++i]);
                // A port outside the range, such as 0 or 65536, leaves debugPort as it was.
                if (port >= 1 && port <= 65535)
                    o.debugPort = port;
                else
                    Log_Print(kLog_Warning, "debugport must be a TCP port from 1 to 65535; the default is used.\n");
            }
        } else if (t == L"-netport") {
            if (has1) {
                o.netPort = ParseSigned(a[++i]);
                o.netPortGiven = true;
            }
        } else if (t == L"-netmax") {
            if (has1) {
                o.netMax = ParseSigned(a[++i]);
                o.netMaxGiven = true;
                // Reading the configuration can overwrite this field, so the value is also kept in
                // netMax for App_ApplyCmdOverrides to set again.
                g_settings.Network.MaxClientCount = o.netMax;
            }
        } else if (t == L"-netloaddelay") {
            if (has1) o.netLoadDelay = ParseSigned(a[++i]);
        } else if (t == L"-netpcldelay") {
            if (has1) o.netPclDelay = ParseSigned(a[++i]);
        } else if (t == L"-nettcp") {
            o.netTcp = true;
        } else if (t == L"-menunodescale") {
            if (has1) {
                g_pluginCmdOptions.menuNodeScale = ParseFloat(a[++i]);
                // Scale, x and y share this one flag, so giving one of them marks the node as
                // given while the others keep their values.
                g_pluginCmdOptions.menuNodeGiven = true;
            }
        } else if (t == L"-menunodex") {
            if (has1) {
                o.menuNodeX = ParseFloat(a[++i]);
                g_pluginCmdOptions.menuNodeGiven = true;
            }
        } else if (t == L"-menunodey") {
            if (has1) {
                o.menuNodeY = ParseFloat(a[++i]);
                g_pluginCmdOptions.menuNodeGiven = true;
            }
        } else if (t == L"-uiscale") {
            if (has1) o.uiScale = ParseFloat(a[++i]);
        } else if (t == L"-logging") {
            o.logging = true;
            // Takes effect at once, while the later tokens are still unread.
            Log_SetFileLogging(true);
            Log_SetVerbose(true);
        } else if (t == L"-conout") {
            g_cmdLineHooks.openConsole();
        } else if (t == L"-mountarc") {
            if (has1) {
                const std::wstring& path = a[++i];
                if (!g_cmdLineHooks.mountArchive(path.c_str()))
                    Log_PrintW(kLog_Error, L"Failed to mount archive on path: %ls\n", path.c_str());
            }
        } else if (t == L"-singleinst") {
            // Stops parsing at once, so options after "-singleinst" are not read in a process that
            // has to leave. Those before it have already acted.
            if (!g_cmdLineHooks.singleInstance(a[0])) return false;
        } else if (t == L"-buildvmcrt") {
            o.buildVmCrt = true;
        } else if (t == L"-hrir") {
            if (has1) {
                o.hrirPath = a[++i];
                g_cmdLineHooks.loadHrir(o.hrirPath.c_str());
            }
        }
    }
    return true;
}

void App_ApplyCmdOverrides() {
    // Must run after the configuration is read, or the file's value replaces the option again.
    if (g_cmdOptions.netMaxGiven) g_settings.Network.MaxClientCount = g_cmdOptions.netMax;
}
