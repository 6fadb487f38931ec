#pragma once
// Shared parts of the stand-in plug-ins: small plug-ins of our own for the platform parts that are
// not present here, so the loader and every later part can run the real program path without
// hardware. Each stand-in records the calls it receives in a journal and offers it, with a few
// switches, through the extension table "KorvStandIn_Control".
//
// Each plug-in file compiles its own copy of this header (one journal per module).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "plugins/common/plugin_api.h"

#define KORV_EXT_STANDIN_CONTROL "KorvStandIn_Control"

// The control table of a stand-in (first entry: the extension initialiser).
struct SStandInControl {
    bool (*Init)();
    // The journal: one line per recorded call ("Name args\n"). The text stays valid until the
    // next call of Journal or Clear.
    const char* (*Journal)();
    void (*Clear)();
    // Switches by name (defaults are 0 unless a stand-in says otherwise) and one text setting.
    void (*Configure)(const char* key, s64 value);
    void (*SetText)(const char* key, const char* text);
    // Counters by name (samples queued, polls, ...).
    s64 (*Counter)(const char* key);
};

namespace standin {

inline const SPluginHostServices* g_host = nullptr;
inline std::mutex g_lock;
inline std::string g_journal;
inline std::string g_journalCopy;
inline std::map<std::string, s64> g_switches;
inline std::map<std::string, std::string> g_texts;
inline std::map<std::string, s64> g_counters;

inline void Record(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

inline void Record(const char* fmt, ...) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    g_journal += line;
    g_journal += '\n';
}

// A switch set through the control table; else the environment's "KORV_STANDIN_<key>" (so a test can shape a
// stand-in inside the real program, which never calls the control table); else the fallback.
inline s64 Switch(const char* key, s64 fallback = 0) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_switches.find(key);
        if (it != g_switches.end()) return it->second;
    }
    const std::string name = std::string("KORV_STANDIN_") + key;
    const char* value = std::getenv(name.c_str());
    return value && *value ? std::strtoll(value, nullptr, 0) : fallback;
}

// Appends one line to the file the environment variable names (nothing when it names none), for checks
// outside the process.
inline void JournalToFile(const char* variable, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

inline void JournalToFile(const char* variable, const char* fmt, ...) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return;
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// A text set through the control table; else the environment's "KORV_STANDIN_<key>"; else empty.
inline std::string Text(const char* key) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_texts.find(key);
        if (it != g_texts.end()) return it->second;
    }
    const std::string name = std::string("KORV_STANDIN_") + key;
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

inline void Count(const char* key, s64 add) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_counters[key] += add;
}

inline const SStandInControl* Control() {
    static const SStandInControl table = {
        [] { return true; },
        []() -> const char* {
            std::lock_guard<std::mutex> lock(g_lock);
            g_journalCopy = g_journal;
            return g_journalCopy.c_str();
        },
        [] {
            std::lock_guard<std::mutex> lock(g_lock);
            g_journal.clear();
        },
        [](const char* key, s64 value) {
            std::lock_guard<std::mutex> lock(g_lock);
            g_switches[key] = value;
        },
        [](const char* key, const char* text) {
            std::lock_guard<std::mutex> lock(g_lock);
            g_texts[key] = text ? text : "";
        },
        [](const char* key) -> s64 {
            std::lock_guard<std::mutex> lock(g_lock);
            auto it = g_counters.find(key);
            return it == g_counters.end() ? 0 : it->second;
        },
    };
    return &table;
}

inline const char* kAuthor = "Korvane stand-ins";

inline void SetWindow(HWND window, uintptr_t dc, HINSTANCE instance) {
    Record("SetWindow %d %d", window != nullptr ? 1 : 0, static_cast<int>(dc));
}

}  // namespace standin
