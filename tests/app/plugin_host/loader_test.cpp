// The plug-in loader and set-up with real plug-in files from bin/TestPlugins: the fixtures built from
// fixtures/fixture_plugin.cpp, copies of the stand-ins and the separately built runtime plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstring>
#include <iostream>
#include <tuple>
#include <thread>

#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/config/config.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "plugin_test_support.h"
#include "tests/common/test_paths.h"

using plugtest::CLogCapture;

namespace {

// Fixture that gives each test its own loader, configuration, set-up state and effect manager, all
// held in process-wide globals. The code under test reads those globals directly, so two of these
// tests cannot run at once in one process.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginShell_ResetHooks();
        plugtest::FreshConfig();
        g_pluginSetup = SPluginSetupState();
        g_pluginLoader = new CKorvanePluginLoader();
        // Relative names resolve inside this folder, so the tests name a plug-in without path or
        // extension.
        g_pluginLoader->folder = L"TestPlugins";
        Fx_InstallEffectManager();
    }
    void TearDown() override {
        // The loader goes first, while the effect manager and the configuration still exist. The
        // pointers are nulled so that nothing run between tests reaches a deleted object.
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        Fx_FreeEffectManager(g_screenEffect);
        g_screenEffect = nullptr;
        g_pluginSetup = SPluginSetupState();
        plugtest::ReleaseConfig();
    }
    CKorvanePluginLoader& L() { return *g_pluginLoader; }
};

// Reads how often the fixture's module has run Init, through the table it hands out under
// "KorvFixture". STable is cast from a void pointer, so its order and signatures must match the
// plug-in's table exactly. A plug-in without the table gives -1, which cannot be mistaken for a
// count of zero. GetExtension must be filled in.
s32 FixtureInits(SLoadedPlugin* p) {
    struct STable {
        bool (*Init)();
        s32 (*InitCount)();
    };
    auto t = static_cast<const STable*>(p->record.GetExtension("KorvFixture", 0));
    return t ? t->InitCount() : -1;
}

// Each refused file fails a different check and leaves its own level 2 line, while a file that
// does not exist stays silent. Only after all the refusals is a good plug-in loaded, which shows
// that the slot was still free and usable.
TEST_F(LoaderTest, VersionInitAndKindChecksWithTheirLogLines) {
    CLogCapture log;
    EXPECT_EQ(L().Load(L"Korvane_Test_V4", kPluginKind_Video), nullptr);
    EXPECT_TRUE(log.Has(2, "Bad plugin API version on Korvane_Test_V4: 4 vs 5\n"));
    EXPECT_EQ(L().Load(L"Korvane_Test_InitFalse", kPluginKind_Video), nullptr);
    EXPECT_TRUE(log.Has(2, "Plugin init failed on Korvane_Test_InitFalse\n"));
    EXPECT_EQ(L().Load(L"Korvane_Test_NullKind", kPluginKind_Video), nullptr);
    EXPECT_TRUE(log.Has(2, "Plugin Korvane_Test_NullKind is the wrong type\n"));
    EXPECT_EQ(L().Load(L"Korvane_Test_Audio", kPluginKind_Video), nullptr);  // kind 2 asked as video
    EXPECT_TRUE(log.Has(2, "Plugin Korvane_Test_Audio is the wrong type\n"));
    // Without this the four earlier lines would still be there and the empty check below would
    // fail.
    log.Clear();
    EXPECT_EQ(L().Load(L"Korvane_Test_Absent", kPluginKind_Video), nullptr);
    EXPECT_TRUE(log.Lines().empty()) << "a missing file fails without a message";
    EXPECT_EQ(L().video.plugin, nullptr) << "nothing refused stays installed";

    SLoadedPlugin* p = L().Load(L"Korvane_Test_V5", kPluginKind_Video);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(L().video.plugin, p);
    EXPECT_EQ(p->name, L"Korvane_Test_V5");
    // The record is handed out by address, not as a copy, so it is only good while this plug-in
    // stays loaded.
    EXPECT_EQ(Plugin_GetVideo(), &p->record);
    EXPECT_EQ(Plugin_GetByKind(kPluginKind_Other), nullptr);
    // A kind value that is not one kind is refused.
    EXPECT_EQ(L().Load(L"Korvane_Test_V5", 3), nullptr);
}

TEST_F(LoaderTest, NamesOutsideTheSafeSetAreRefusedBeforeAnyFileIsTouched) {
    CLogCapture log;
    for (const wchar_t* bad : {L"../TestPlugins/Korvane_Test_V5", L"Korvane_Test_V5.dll", L"C:evil", L"a\\b", L"",
                               L"na me"}) {
        EXPECT_EQ(L().Load(bad, kPluginKind_Video), nullptr) << plugtest::Narrow(bad);
    }
    // Six names, six lines. A missing file logs nothing, so the count shows that the name itself
    // was turned down and not that the file was not found.
    EXPECT_EQ(log.Lines().size(), 6u);
    // Underscore, hyphen and digits belong to the accepted set, unlike the dot, colon, slashes and
    // space above.
    EXPECT_TRUE(Plugin_IsValidName(L"Korvane_Video-OpenGL2"));
}

// The fixture leaves these slots empty, so a pointer found here was put in by the loader. The test
// then calls many of the stubs to show that they answer "nothing" (false or 0) and can be called
// without a device.
TEST_F(LoaderTest, NullSlotsTheHostCallsDirectlyGetStubs) {
    SLoadedPlugin* p = L().Load(L"Korvane_Test_V5", kPluginKind_Video);
    ASSERT_NE(p, nullptr);
    SPluginInterface& r = p->record;
    ASSERT_NE(r.SupportsRenderTargets, nullptr);
    EXPECT_FALSE(r.SupportsRenderTargets());
    ASSERT_NE(r.UnloadScreenEffect, nullptr);
    r.UnloadScreenEffect();
    ASSERT_NE(r.ReleaseTexture, nullptr);
    r.ReleaseTexture(nullptr);
    ASSERT_NE(r.AudioClose, nullptr);
    ASSERT_NE(r.NetShutdown, nullptr);
    ASSERT_NE(r.InputGetJoystickCount, nullptr);
    EXPECT_EQ(r.InputGetJoystickCount(), 0u);
    // Left uninitialised on purpose of the check: a false answer means that neither buffer holds a
    // result to read.
    u8 guid[16];
    EXPECT_FALSE(r.InputGetJoystickGuid(guid, 0));
    wchar_t name[8];
    EXPECT_FALSE(r.InputReservedFlag(name, guid));
    // The slots the VR plug-in calls on whichever video plug-in it is given: nothing is made or drawn.
    SGfxTexture* texture = nullptr;
    ASSERT_NE(r.CreateTexture, nullptr);
    EXPECT_FALSE(r.CreateTexture(&texture, nullptr, 1, 4, 4, 1, 0));
    ASSERT_NE(r.CreateRenderTarget, nullptr);
    EXPECT_FALSE(r.CreateRenderTarget(&texture, 1, 4, 4));
    // A failed create must leave the output pointer alone, so a caller that tests only the pointer
    // also sees that nothing was made.
    EXPECT_EQ(texture, nullptr);
    ASSERT_NE(r.GetTextureHandle, nullptr);
    EXPECT_EQ(r.GetTextureHandle(nullptr), 0u);
    ASSERT_NE(r.RenderToTarget, nullptr);
    r.RenderToTarget(nullptr, nullptr, 4, 4, 4, 4, 0, nullptr, 0.0f, 0.0f, 1.0f, nullptr);
    // Slots whose absence means something stay null.
    EXPECT_EQ(r.CreateDevice, nullptr);
    // Null is itself the answer for these slots. A stub in CreateDevice, for instance, would make
    // a plug-in that cannot open a device look as if it could.
    EXPECT_EQ(r.InputWantsDeviceNotifications, nullptr);
    EXPECT_EQ(r.GetRequiredKinds, nullptr);
    EXPECT_EQ(r.Shutdown, nullptr);
}

TEST_F(LoaderTest, StandInsAnswerVersionFiveAndLeaveTheReservedSlotsNull) {
    struct SCase {
        const wchar_t* name;
        u32 kind;
    };
    const SCase cases[] = {{L"Korvane_Video_Null", kPluginKind_Video},
                           {L"Korvane_Audio_Null", kPluginKind_Audio},
                           {L"Korvane_Input_Script", kPluginKind_Input},
                           {L"Korvane_VR_Record", kPluginKind_VR}};
    for (const SCase& c : cases) {
        SLoadedPlugin* p = L().Load(c.name, c.kind);
        ASSERT_NE(p, nullptr) << plugtest::Narrow(c.name);
        const SPluginInterface& r = p->record;
        EXPECT_EQ(static_cast<u32>(r.GetKind()), c.kind);
        ASSERT_NE(r.GetDescription, nullptr);
        for (void* slot : r.reservedNet0) EXPECT_EQ(slot, nullptr);
        for (void* slot : r.reservedNet1) EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(r.reservedWindow, nullptr);
        EXPECT_EQ(r.PumpEvents, nullptr) << "no stand-in owns a window";
        // These compare two truths, so they check both directions: the video row needs
        // CreateDevice filled and AudioOpen empty, the audio row the reverse. They also show that
        // the loader puts no stub into an open slot.
        EXPECT_EQ(r.CreateDevice != nullptr, c.kind == kPluginKind_Video);
        EXPECT_EQ(r.AudioOpen != nullptr, c.kind == kPluginKind_Audio);
        EXPECT_EQ(r.InputOpen != nullptr, c.kind == kPluginKind_Input);
        EXPECT_EQ(r.NetInit, nullptr);
    }
    // The script input leaves the binding-format slot null as a DirectInput-style plug-in does.
    EXPECT_EQ(L().input.plugin->record.InputGetBindingFormat, nullptr);
}

TEST_F(LoaderTest, SameNameIsNotReloadedAndAReplacedPluginIsUnloaded) {
    // The arguments are the configured name, the key it came from, the default to fall back on and
    // the kind.
    Plugin_LoadConfigured(L"Korvane_Test_V5", "VideoPlugin", L"Korvane_Video_Null", kPluginKind_Video);
    SLoadedPlugin* first = L().video.plugin;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FixtureInits(first), 1);
    Plugin_LoadConfigured(L"Korvane_Test_V5", "VideoPlugin", L"Korvane_Video_Null", kPluginKind_Video);
    // The same pointer means that the record was kept, so addresses taken from it earlier remain
    // good.
    EXPECT_EQ(L().video.plugin, first);
    EXPECT_EQ(FixtureInits(first), 1) << "no second Init";
    Plugin_LoadConfigured(L"Korvane_Video_Null", "VideoPlugin", L"Korvane_Video_Null", kPluginKind_Video);
    ASSERT_NE(L().video.plugin, nullptr);
    EXPECT_EQ(L().video.plugin->name, L"Korvane_Video_Null");
    // The first file was freed with its last reference: loading it again starts it afresh.
    SLoadedPlugin* again = L().Load(L"Korvane_Test_V5", kPluginKind_Video);
    ASSERT_NE(again, nullptr);
    // The counter belongs to the module, as the test with three kinds shows by reading 3. Had the
    // file stayed in memory, this second start would read 2.
    EXPECT_EQ(FixtureInits(again), 1);
}

TEST_F(LoaderTest, FallbackToTheDefaultRewritesTheKeyOnlyWhenTheDefaultLoads) {
    // The key is set to the missing name first, so that the rewrite to the default can be seen in
    // the document.
    Cfg_SetString(g_currentConfig->document, "VideoPlugin", L"Korvane_Test_Absent");
    Plugin_LoadConfigured(L"Korvane_Test_Absent", "VideoPlugin", L"Korvane_Video_Null", kPluginKind_Video);
    ASSERT_NE(L().video.plugin, nullptr);
    EXPECT_EQ(L().video.plugin->name, L"Korvane_Video_Null");
    EXPECT_EQ(plugtest::ConfigString("VideoPlugin"), "Korvane_Video_Null");

    Cfg_SetString(g_currentConfig->document, "AudioPlugin", L"Korvane_Test_Absent");
    // Here the default is missing too. Writing it into the key would replace the user's choice
    // with a name that does not work either.
    Plugin_LoadConfigured(L"Korvane_Test_Absent", "AudioPlugin", L"Korvane_Test_AlsoAbsent", kPluginKind_Audio);
    EXPECT_EQ(L().audio.plugin, nullptr);
    EXPECT_EQ(plugtest::ConfigString("AudioPlugin"), "Korvane_Test_Absent") << "the key keeps the configured name";

    // Both failing keeps what was loaded before.
    SLoadedPlugin* before = L().video.plugin;
    // The old plug-in may be given up only once a replacement has loaded, or a wrong name would
    // leave the host without video.
    Plugin_LoadConfigured(L"Korvane_Test_Absent", "VideoPlugin", L"Korvane_Test_AlsoAbsent", kPluginKind_Video);
    EXPECT_EQ(L().video.plugin, before);
}

// The audio and input keys name other plug-ins that would load, so finding Korvane_Test_Multi in
// all three slots proves that the video plug-in's demand outranks them.
TEST_F(LoaderTest, APluginRequiringKindsSevenReplacesAudioAndInput) {
    Cfg_SetString(g_currentConfig->document, "VideoPlugin", L"Korvane_Test_Multi");
    Cfg_SetString(g_currentConfig->document, "AudioPlugin", L"Korvane_Audio_Null");
    Cfg_SetString(g_currentConfig->document, "InputPlugin", L"Korvane_Input_Script");
    Plugin_LoadCorePlugins();
    ASSERT_NE(L().video.plugin, nullptr);
    ASSERT_NE(L().audio.plugin, nullptr);
    ASSERT_NE(L().input.plugin, nullptr);
    EXPECT_EQ(L().video.plugin->name, L"Korvane_Test_Multi");
    EXPECT_EQ(L().audio.plugin->name, L"Korvane_Test_Multi");
    EXPECT_EQ(L().input.plugin->name, L"Korvane_Test_Multi");
    EXPECT_EQ(L().audio.plugin->module, L().video.plugin->module) << "one file serves the three kinds";
    // The count is shared by the whole module: one Init for each of the three records makes 3.
    EXPECT_EQ(FixtureInits(L().video.plugin), 3) << "each kind has its own record";
}

// The list goes from [Ext] to [Ext] again, then [Ext, Ext2], then [Ext, Ext2, Ext2]. A new module
// is compared with the first entry alone, so a repeat of any later one is appended.
TEST_F(LoaderTest, TheExtensionListReplacesItsFirstEntryOnlyForTheSameModule) {
    SLoadedPlugin* a = L().Load(L"Korvane_Test_Ext", kPluginKind_Other);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(L().others.size(), 1u);
    SLoadedPlugin* a2 = L().Load(L"Korvane_Test_Ext", kPluginKind_Other);
    ASSERT_NE(a2, nullptr);
    ASSERT_EQ(L().others.size(), 1u) << "same module: the first entry is replaced";
    // From here on only a2 may be used, since the entry that a pointed to has been replaced.
    EXPECT_EQ(L().others[0].get(), a2);
    SLoadedPlugin* b = L().Load(L"Korvane_Test_Ext2", kPluginKind_Other);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(L().others.size(), 2u);
    EXPECT_EQ(L().others[1].get(), b);
    // The first entry still holds Korvane_Test_Ext, so loading Ext2 again appends it.
    L().Load(L"Korvane_Test_Ext2", kPluginKind_Other);
    EXPECT_EQ(L().others.size(), 3u);
}

TEST_F(LoaderTest, PerTitleConfigurationNeverChoosesThePluginFile) {
    Cfg_SetString(g_currentConfig->document, "VideoPlugin", L"Korvane_Video_Null");
    // This read matters beyond its own check: the name found under the ordinary configuration is
    // what the per-title read below must give back.
    EXPECT_EQ(Plugin_ReadConfiguredName("VideoPlugin", L"Korvane_Video_OpenGL"), L"Korvane_Video_Null");
    plugtest::FreshConfig(true);  // a per-title file beside downloaded software
    // A different name than before, so that a read which wrongly trusted the per-title file would
    // answer Korvane_Test_V5.
    Cfg_SetString(g_currentConfig->document, "VideoPlugin", L"Korvane_Test_V5");
    EXPECT_EQ(Plugin_ReadConfiguredName("VideoPlugin", L"Korvane_Video_OpenGL"), L"Korvane_Video_Null");
    // This key was not read earlier in the test, so there is no remembered name and the default
    // comes back.
    EXPECT_EQ(Plugin_ReadConfiguredName("NetworkPlugin", L"Korvane_Network_WS2"), L"Korvane_Network_WS2");
    EXPECT_EQ(plugtest::ConfigString("NetworkPlugin"), "<missing>") << "nothing written into the per-title file";
}

TEST_F(LoaderTest, VideoSetUpOpensTheDeviceAndReportsFailure) {
    CLogCapture log;
    // No plug-in is loaded yet. Set-up has to report that through the log and the flag instead of
    // calling through a null record.
    Plugin_InitVideo(true);
    EXPECT_FALSE(g_pluginSetup.videoUp);
    EXPECT_TRUE(log.Has(2, "Video init failure: Korvane_Video_OpenGL\n"));

    // A plug-in that fills only slot 0 loads, but its kind cannot open.
    L().Load(L"Korvane_Test_V5", kPluginKind_Video);
    log.Clear();
    Plugin_InitVideo(true);
    EXPECT_FALSE(g_pluginSetup.videoUp);
    // Korvane_Test_V5 is the loaded file, yet the line names Korvane_Video_OpenGL: the name is not
    // taken from the loaded plug-in.
    EXPECT_TRUE(log.Has(2, "Video init failure: Korvane_Video_OpenGL\n"));

    SLoadedPlugin* video = L().Load(L"Korvane_Video_Null", kPluginKind_Video);
    ASSERT_NE(video, nullptr);
    // Two options on and one off, to match the 1 1 0 that CreateDevice is expected to receive.
    g_pluginCmdOptions.forceCompat = true;
    g_settings.Video.HDROutput = 1;
    g_settings.Video.ForceGPUSync = 0;
    Plugin_InitVideo(true);
    EXPECT_TRUE(g_pluginSetup.videoUp);
    const SStandInControl* c = plugtest::ControlOf(video);
    ASSERT_NE(c, nullptr);
    // The whole journal is compared, so the order counts as well: the window is handed over before
    // the device is made.
    EXPECT_EQ(std::string(c->Journal()), "SetWindow 0 0\nCreateDevice 1 1 0\n");
    // Emptied so that the next comparison holds the shutdown calls alone.
    c->Clear();
    Plugin_InitVideo(false);
    EXPECT_FALSE(g_pluginSetup.videoUp);
    // The screen effect has to go while the device that it was made on still exists.
    EXPECT_EQ(std::string(c->Journal()), "UnloadScreenEffect\nDestroyDevice\n");
    // The fixture does not put g_settings back itself, so a changed value would carry over into
    // later tests.
    g_settings.Video.HDROutput = 0;
}

TEST_F(LoaderTest, AudioSetUpPassesTheBufferTableAndTheQueueBlocksPastItsLimit) {
    SLoadedPlugin* audio = L().Load(L"Korvane_Audio_Null", kPluginKind_Audio);
    ASSERT_NE(audio, nullptr);
    const SStandInControl* c = plugtest::ControlOf(audio);
    ASSERT_NE(c, nullptr);
    // The setting is a choice from a table and not a size: 3 appears as 300 in the AudioOpen entry
    // below.
    g_settings.Audio.BufferSize = 3;
    Plugin_InitAudio(true);
    EXPECT_TRUE(g_pluginSetup.audioOpen);
    EXPECT_NE(std::string(c->Journal()).find("AudioOpen 16 48000 2 300 100 0\n"), std::string::npos);

    // Hold the queue, fill it past 192000 bytes: the next call blocks until the queue drains.
    c->Configure("drain", 0);
    std::vector<s16> block(48000, 100);  // 96000 bytes
    // The count is in single s16 values, not bytes: 48000 values are 96000 bytes.
    audio->record.AudioQueueSamples(block.data(), 48000);
    audio->record.AudioQueueSamples(block.data(), 48000);
    // Exactly 192000 bytes wait before this call, and it still returns, so the limit is tested
    // against what already waits and must be exceeded. Afterwards 48000 + 48000 + 2 = 96002 values
    // wait, which is 192004 bytes.
    audio->record.AudioQueueSamples(block.data(), 2);  // 192004 bytes wait now
    EXPECT_EQ(audio->record.AudioGetQueuedSamples(), 96002u);
    std::atomic<bool> returned{false};
    // The blocked call needs a thread of its own, or the test could not reopen the queue. The
    // lambda holds references to locals, so the thread must be joined before they go out of scope.
    std::thread producer([&] {
        audio->record.AudioQueueSamples(block.data(), 100);
        returned = true;
    });
    // Gives the producer time to enter the call. The flag is atomic because two threads touch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned.load()) << "more than 192000 bytes wait: the call must block";
    c->Configure("drain", 4000000);
    // The drain must be opened before this join; with the queue still held, neither thread would
    // ever move on.
    producer.join();
    EXPECT_TRUE(returned.load());
    // 96002 values from before plus the 100 of the blocked call: it was delayed, but its samples
    // were neither lost nor doubled.
    EXPECT_EQ(c->Counter("values"), 96102);
    Plugin_InitAudio(false);
    EXPECT_FALSE(g_pluginSetup.audioOpen);
    g_settings.Audio.BufferSize = 1;
}

TEST_F(LoaderTest, InputSetUpRegistersForDeviceChangesUnlessTold) {
    // Lambdas without captures can reach only static variables. Statics outlive one run of the
    // test, so they are zeroed by hand in case it is repeated in the same process.
    static int registered = 0, unregistered = 0;
    registered = unregistered = 0;
    g_pluginShell.registerDeviceNotification = [](HWND) -> void* {
        ++registered;
        // Any non-null value will do as the handle. It tells the host that registration worked and
        // that there is something to unregister.
        return reinterpret_cast<void*>(1);
    };
    g_pluginShell.unregisterDeviceNotification = [](void*) { ++unregistered; };
    SLoadedPlugin* input = L().Load(L"Korvane_Input_Script", kPluginKind_Input);
    ASSERT_NE(input, nullptr);
    g_settings.Input.XboxAnus = 1;
    g_pluginCmdOptions.noCalibDelay = true;
    Plugin_InitInput(true);
    EXPECT_TRUE(g_pluginSetup.inputOpen);
    EXPECT_TRUE(g_pluginSetup.inputXboxFlag);
    EXPECT_EQ(registered, 1);
    // Both options are on, which gives the 1 1 here. The search looks for one entry because the
    // journal may hold others.
    EXPECT_NE(std::string(plugtest::ControlOf(input)->Journal()).find("InputOpen 1 1\n"), std::string::npos);
    Plugin_InitInput(false);
    EXPECT_EQ(unregistered, 1);
    g_pluginCmdOptions.noDeviceChange = true;
    Plugin_InitInput(true);
    // The count is still 1 from the first open, so the second open added nothing.
    EXPECT_EQ(registered, 1) << "-nodevicechange registers nothing";
    Plugin_InitInput(false);
    g_settings.Input.XboxAnus = 0;
}

TEST_F(LoaderTest, ScriptedInputAndJoystickAutoAssignment) {
    SLoadedPlugin* input = L().Load(L"Korvane_Input_Script", kPluginKind_Input);
    ASSERT_NE(input, nullptr);
    const SStandInControl* c = plugtest::ControlOf(input);
    // Semicolons separate polls and commas separate keys held together. The first poll holds 0x41,
    // the second 0x41 and 0x42, and the third, past the last semicolon, holds none.
    c->SetText("script", "0x41;0x41,0x42;");
    c->Configure("joysticks", 2);
    SPluginInterface& r = input->record;
    ASSERT_TRUE(r.InputOpen(false, false));
    u8 keys[256];
    r.InputPoll(0);
    r.InputGetKeyboardState(keys);
    // 0x80 marks a key that is down. The array starts uninitialised, so the zero checks depend on
    // the call filling in released keys too.
    EXPECT_EQ(keys[0x41], 0x80);
    EXPECT_EQ(keys[0x42], 0);
    r.InputPoll(0);
    r.InputGetKeyboardState(keys);
    EXPECT_EQ(keys[0x42], 0x80);
    r.InputPoll(0);
    r.InputGetKeyboardState(keys);
    EXPECT_EQ(keys[0x41], 0);

    static std::vector<std::wstring> notices;
    notices.clear();
    g_pluginShell.hasUi = [] { return true; };
    g_pluginShell.uiNotify = [](const wchar_t* text) { notices.push_back(text); };
    // The first GUID byte tells the two pads apart. Pad 1 gets -1 and so no notice; pad 0 gets 0,
    // which counts as assigned. That is why two joysticks yield one notice.
    g_pluginShell.offerJoystick = [](const u8* guid) -> s32 { return guid[0] == 2 ? -1 : 0; };  // pad 1 bound
    g_settings.Input.AutoAssign = 1;
    Plugin_AutoAssignJoysticks(&r);
    g_settings.Input.AutoAssign = 0;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              L"STR_SETTING_AUTOASSIGNNOTIF ***(color=[1.0,1.0,0.0])*Script pad 0***(color=default)*");
}

TEST_F(LoaderTest, VrUsesTheVideoRecordAndRefusesUnfitVideoPlugins) {
    Cfg_SetString(g_currentConfig->document, "VRPlugin", L"Korvane_VR_Record");
    SLoadedPlugin* video = L().Load(L"Korvane_Video_Null", kPluginKind_Video);
    ASSERT_NE(video, nullptr);
    const SStandInControl* vc = plugtest::ControlOf(video);
    CLogCapture log;
    // The first two cases fail on the graphics API although render targets are offered. The third
    // has an accepted API and fails only on the missing targets, so each check is reached on its
    // own.
    for (auto [api, targets, line] :
         {std::tuple<s64, s64, const char*>{kGfxApi_Software, 1,
                                             "VR init failure: Selected video plugin API is not supported by the VR "
                                             "plugin.\n"},
          {kGfxApi_D3D12, 1, "VR init failure: Selected video plugin API is not supported by the VR plugin.\n"},
          {kGfxApi_OpenGL, 0,
           "VR init failure: The video plugin reports no framebuffer object capabilities, but this is required by "
           "the VR plugin.\n"}}) {
        vc->Configure("api", api);
        vc->Configure("rendertargets", targets);
        log.Clear();
        Plugin_EnableVr();
        EXPECT_FALSE(g_pluginSetup.vrActive);
        EXPECT_TRUE(log.Has(2, line)) << line;
        // Each failure leaves two lines, the reason and then this general one with the plug-in's
        // name.
        EXPECT_TRUE(log.Has(2, "VR init failure: Korvane_VR_Record\n"));
        // Called after a failed start as well, so that the next case does not begin with a VR
        // plug-in left over from this one.
        Plugin_DisableVr();
    }
    vc->Configure("api", kGfxApi_OpenGL);
    vc->Configure("rendertargets", 1);
    vc->Clear();
    Plugin_EnableVr();
    EXPECT_TRUE(g_pluginSetup.vrActive);
    // This is the video plug-in's journal: the VR plug-in made its two targets through the video
    // record it was given.
    EXPECT_EQ(std::string(vc->Journal()), "CreateRenderTarget 1 fmt=1 1000x1000\nCreateRenderTarget 2 fmt=1 1000x1000\n");
    vc->Clear();
    Plugin_DisableVr();
    EXPECT_FALSE(g_pluginSetup.vrActive);
    // The same two textures, 1 and 2, are given back, so none is left behind in the video plug-in.
    EXPECT_EQ(std::string(vc->Journal()), "ReleaseTexture 1\nReleaseTexture 2\n");
}

TEST_F(LoaderTest, TheRuntimeIsSharedAcrossTheBoundary) {
    CLogCapture log;
    SLoadedPlugin* p = L().Load(L"Korvane_Test_Runtime", kPluginKind_Other);
    ASSERT_NE(p, nullptr);
    // Must match the plug-in's own table in order and signature, since the cast checks nothing.
    // Passing std::wstring by value also needs the same string layout and the same heap on both
    // sides.
    struct SRuntimeTable {
        bool (*Init)();
        std::wstring (*Echo)(const std::wstring&);
        std::wstring (*CallHost)(const std::wstring&);
        const void* (*RuntimeObject)();
    };
    auto t = static_cast<const SRuntimeTable*>(p->record.GetExtension("KorvTest_Runtime", 0));
    ASSERT_NE(t, nullptr);
    // A C++ runtime has one std::wcout, so equal addresses mean that host and plug-in use the same
    // runtime module.
    EXPECT_EQ(t->RuntimeObject(), static_cast<const void*>(&std::wcout)) << "the plug-in has a runtime of its own";
    // A long text leaves the small-string buffer: the plug-in allocates, the host frees.
    const std::wstring text(300, L'k');
    std::wstring answer = t->Echo(text);
    EXPECT_EQ(answer, L"plug-in saw '" + text + L"' (300 units)");
    // Growing the string makes the host release memory that the plug-in allocated, which works
    // only with a shared heap.
    answer += L" and the host appended";
    answer.clear();
    answer.shrink_to_fit();

    // 0xBEEF is 48879 in decimal, the number expected back in the answer below.
    const u32 value = 0xBEEF;
    App_SetSharedValue("runtime.value", &value, 4);
    const std::string dir = korvtest::ScratchDir("plugin_runtime");
    std::wstring wdir(dir.begin(), dir.end());
    for (wchar_t& ch : wdir)
        if (ch == L'/') ch = L'\\';
    // The trailing separator lets a file name be appended directly to the folder.
    wdir += L"\\";
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/inc.glsl", "included"));
    // One answer covers several host services. The text of inc.glsl stands between a and b, so the
    // include was found in the folder passed in.
    EXPECT_EQ(t->CallHost(wdir), L"parse=31 shared=48879 shader=a \nincluded\nb");
    EXPECT_TRUE(log.Has(0, "runtime plug-in called back\n"));
    // Shared values do not belong to the fixture, so they are cleared here before another test can
    // see them.
    App_ClearSharedValues();
}

}  // namespace
