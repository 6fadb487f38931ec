#pragma once
// A shell around the runner for tests: defaults in the settings record, a user-data folder of the test's
// own, an empty configuration document and the recording neighbours below.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/neighbours.h"
#include "app/paths.h"
#include "app/runner.h"
#include "app/session.h"
#include "cd/disc_image.h"
#include "app/config/config.h"
#include "app/config/settings.h"
#include "tests/app/app_test_util.h"

namespace apptest {

// Records what the shell asked of the CD unit; Mount answers an empty-tray image with a chosen id.
class CRecordingCd : public IAppCdUnit {
public:
    bool Mount(std::shared_ptr<CKorvaneCDImageBase>* image, u64* discId, const wchar_t* name) override {
        mounted.push_back(name);
        if (!mountSucceeds) return false;
        *image = std::make_shared<CKorvaneCDImageNull>();
        *discId = id;
        return true;
    }
    void AttachUnits(CJaguarSystem*, bool cd, bool mt) override {
        attachCd = cd;
        attachMt = mt;
    }
    void InsertDisc(CJaguarSystem*, std::shared_ptr<CKorvaneCDImageBase> disc) override { inserted.push_back(disc != nullptr); }

    bool mountSucceeds = true;
    u64 id = 0x1234;
    std::vector<std::wstring> mounted;
    std::vector<bool> inserted;
    bool attachCd = false, attachMt = false;
};

class CRecordingUi : public IAppUiNotices {
public:
    bool Exists() override { return exists; }
    void Notify(const wchar_t* text) override { notices.push_back(text); }
    bool exists = true;
    std::vector<std::wstring> notices;
};

class CRecordingScripts : public IAppScriptHost {
public:
    bool Exists() override { return true; }
    void BroadcastSoftwareLoaded() override { ++broadcasts; }
    u64 CombinedUsageFlags() override { return flags; }
    u64 flags = 0;
    int broadcasts = 0;
};

class CRecordingPlugins : public IAppPluginHost {
public:
    void StopAudioForBoot() override { ++audioStops; }
    void AddRecentFile(const wchar_t* path) override { recent.push_back(path); }
    int audioStops = 0;
    std::vector<std::wstring> recent;
};

class CRecordingMovies : public IAppMovies {
public:
    void StopForBoot() override { ++stops; }
    int stops = 0;
};

class CAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        Cfg_InitDefaults(&g_settings);
        userData = korvtest::ScratchDir(std::string("app_") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        App_SetUserDataDirectory(Wide(userData));
        delete g_currentConfig;
        g_currentConfig = new CKorvaneConfig();
        g_currentConfig->CreateDocument();
        g_session = SSessionState();
        SAppNeighbours n = App_DefaultNeighbours();
        n.cd = &cd;
        n.ui = &ui;
        n.scripts = &scripts;
        n.plugins = &plugins;
        n.movies = &movies;
        g_appNeighbours = n;
    }
    void TearDown() override {
        UseRunner(nullptr);
        g_session = SSessionState();
        g_appNeighbours = App_DefaultNeighbours();
        delete g_currentConfig;
        g_currentConfig = nullptr;
        App_SetUserDataDirectory(L"");
    }
    // Makes r the test's runner and hands it to the session, as the program hands it its own; the one it
    // replaces is freed (and the last one at the end of the test).
    CKorvaneEmuRunner* UseRunner(CKorvaneEmuRunner* r) {
        if (runner && runner != r) Runner_Free(runner);
        runner = r;
        g_session.runner = r;
        return r;
    }
    void SetConfig(const char* key, const std::string& value) {
        Cfg_SetString(g_currentConfig->document, key, Wide(value).c_str());
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = userData + "/" + name;
        EXPECT_TRUE(korvtest::WriteFileBytes(path, bytes));
        return path;
    }

    std::string userData;
    CKorvaneEmuRunner* runner = nullptr;
    CRecordingCd cd;
    CRecordingUi ui;
    CRecordingScripts scripts;
    CRecordingPlugins plugins;
    CRecordingMovies movies;
};

}  // namespace apptest
