/*
 * Puts the configuration code's process-wide state back to a known start and offers helpers for
 * files, JSON and binding tables. The reset installs a log sink that appends to one list kept for
 * the whole process, which LogContains searches. It leaves the port tables empty, so a test that
 * needs slots calls MakePortTables after it.
 */
#include "tests/app/config/config_fixture.h"

#include <cstdio>

namespace cfgtest {

namespace {
void KeepLine(s32 level, const char* prefix, const char* text) {
    LogLines().push_back(std::string(prefix) + text);
}
}  // namespace

std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

bool LogContains(const std::string& fragment) {
    for (const std::string& line : LogLines())
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

void ResetConfigState() {
    // Deleting null does nothing, so this works with no current configuration; the null assignment
    // keeps the next reset from deleting the same object again.
    delete g_currentConfig;
    g_currentConfig = nullptr;
    Cfg_SetShell(nullptr);
    Cfg_SetScreenEffects(nullptr);
    Cfg_SetBindingRules(nullptr);
    Cfg_SetUi(nullptr);
    Cfg_ClearSwitchReactions();
    Cfg_ResetOwnedGroups();
    g_cfgOverrides.clear();
    g_cfgPathOption = SCfgPathOption();
    Cfg_ClearSettings(&g_settings);
    Cfg_InitDefaults(&g_settings);
    g_settings.RecentFiles.clear();
    g_settings.ScriptsEnabled.clear();
    for (u32 p = 0; p < kCfgInputPorts; ++p) {
        Cfg_GetPortBindings(p)->slots.clear();
        Cfg_GetPortBindings(p)->modifiers.clear();
    }
    // Cleared after the calls above, so lines they log through a sink left by an earlier reset are
    // dropped too.
    LogLines().clear();
    Log_SetSink(KeepLine);
}

std::wstring Wide(const std::string& text) {
    std::wstring out;
    // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not a
    // negative value widened.
    for (char c : text) out.push_back((wchar_t)(unsigned char)c);
    return out;
}

std::string ReadText(const std::string& path) {
    std::string bytes;
    korvtest::ReadFileBytes(path, bytes);
    return bytes;
}

void WriteText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(korvtest::WriteFileBytes(path, text)) << path;
}

bool FileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void ParseFile(const std::string& path, rapidjson::Document& doc) {
    std::string text = ReadText(path);
    doc.Parse(text.c_str(), text.size());
    ASSERT_FALSE(doc.HasParseError()) << "not JSON: " << path;
    ASSERT_TRUE(doc.IsObject());
}

void MakePortTables(u32 slots) {
    for (u32 p = 0; p < kCfgInputPorts; ++p) {
        SInputPortTable* table = Cfg_GetPortBindings(p);
        table->slots.clear();
        table->slots.resize(slots);
        table->modifiers.clear();
    }
}

}  // namespace cfgtest
