#pragma once
// Shared set-up of the configuration tests: a clean settings record, no current configuration, default
// neighbours (none installed), empty binding tables and a log sink that keeps every line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "app/config/config.h"
#include "app/config/config_neighbours.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "app/config/settings_keys.h"
#include "tests/common/test_paths.h"

namespace cfgtest {

// Every log line since the last Reset, as "prefix + text".
std::vector<std::string>& LogLines();
bool LogContains(const std::string& fragment);

// Restores the process-wide state the configuration code keeps.
void ResetConfigState();

// ASCII/UTF-8 path to a wide path (the tests use ASCII paths).
std::wstring Wide(const std::string& text);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Parses a saved file; fails the test when it is not valid JSON.
void ParseFile(const std::string& path, rapidjson::Document& doc);

// Gives every port a table of `slots` empty slots.
void MakePortTables(u32 slots);

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ResetConfigState(); }
    void TearDown() override { ResetConfigState(); }
};

}  // namespace cfgtest
