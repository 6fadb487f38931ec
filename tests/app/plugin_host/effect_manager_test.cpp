// The screen-effect manager driving the recording video stand-in through real effect files under
// bin/Data/ScreenEffects: the order of its calls, what the plug-in reads in place, failures.
#include <gtest/gtest.h>

#include <string>

#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/plugin_host/screen_effect_manager.h"
#include "app/config/config.h"
#include "core/file.h"
#include "core/platform.h"
#include "app/config/settings.h"
#include "plugin_test_support.h"
#include "tests/common/test_paths.h"

using plugtest::CLogCapture;

namespace {

// Loads small effect files through the screen-effect manager and checks the journal that the null
// video plug-in keeps of the calls it receives. The fixture writes the files below the
// executable's folder, loads the plug-in and fetches its control block. Load takes a file name in
// the test's effect folder, and Journal returns the recorded calls and clears them, so a check
// sees what happened since the previous one. The manager's record, the loader and the set-up state
// are globals, so SetUp builds them afresh and TearDown takes them down in a fixed order.
const char kValid[] = R"({"SornPostStack": {
  "FlipY": true,
  "UserOptions": [{"Constant": "Gain", "Type": "float", "DefaultVal": 1.5},
                  {"Constant": "On", "Type": "bool", "DefaultVal": true}],
  "Textures": [{"Name": "mask", "Path": "mask.png", "WrapMode": "Repeat"},
               {"Name": "gone", "Path": "missing.png"},
               {"Name": "text", "Path": "notes.txt"}],
  "Passes": [{"Name": "scan", "PixelGLSL": "scan.glsl", "DataBlocks": [{"Name": "b", "Type": "Loose"}]},
             {"InheritPass": "scan", "RTScale": [2, 3]}]}})";

// Gives each test a new loader, manager and configuration and rewrites the effect files, so a test
// may refuse plug-in features or even delete the loader without disturbing the next one.
class EffectManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PluginShell_ResetHooks();
        plugtest::FreshConfig();
        // In the fresh state the device counts as down; a test that wants texture handles has to
        // set videoUp itself.
        g_pluginSetup = SPluginSetupState();
        g_pluginLoader = new CKorvanePluginLoader();
        Fx_InstallEffectManager();
        folder = "korv_fx_test";
        std::wstring dir = std::wstring(File_GetExeDir()) + L"Data";
        // The folders are made one level at a time. The results are ignored because an earlier
        // test may have left them there.
        Plat_CreateDirectory(dir.c_str());
        dir += L"\\ScreenEffects";
        Plat_CreateDirectory(dir.c_str());
        dir += L"\\korv_fx_test";
        Plat_CreateDirectory(dir.c_str());
        directory = dir + L"\\";
        // Neither scan.glsl nor missing.png is written. The shader is handed over as a path, so
        // loading works without the file, and the absent image is what triggers the not-found
        // message.
        Write(L"valid.sstack", kValid);
        Write(L"mask.png", plugtest::MakePng(4, 2));
        Write(L"notes.txt", "not an image");
        Write(L"broken.sstack", "{\"SornPostStack\": {,}}");
        Write(L"noroot.sstack", "{\"Other\": {}}");
        Write(L"badoption.sstack", R"({"SornPostStack": {"UserOptions": [{"Constant": "x"}]}})");
        Write(L"badpass.sstack", R"({"SornPostStack": {"Passes": [{"InheritPass": "nope"}]}})");
        video = g_pluginLoader->Load(L"Korvane_Video_Null", kPluginKind_Video);
        // A fatal failure here skips the test body, but TearDown still runs, so TearDown must not
        // rely on control.
        ASSERT_NE(video, nullptr);
        control = plugtest::ControlOf(video);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override {
        // The effect is unloaded first, while the video plug-in that has to release its textures
        // is still there; the manager's record is freed last. A test may have deleted the loader
        // already, in which case delete gets a null pointer and does nothing.
        Fx_UnloadScreenEffect(g_screenEffect, Plugin_GetVideo());
        delete g_pluginLoader;
        g_pluginLoader = nullptr;
        Fx_FreeEffectManager(g_screenEffect);
        g_screenEffect = nullptr;
        g_pluginSetup = SPluginSetupState();
        plugtest::ReleaseConfig();
    }
    void Write(const std::wstring& name, const std::string& bytes) {
        const std::wstring path = directory + name;
        // A failed write ends this helper and marks the test as failed, but the calling test
        // carries on.
        ASSERT_EQ(File_WriteAll(bytes.data(), bytes.size(), path.c_str()), bytes.size());
    }
    bool Load(const std::string& name) {
        // Widening byte by byte is enough for the plain ASCII names used here.
        const std::wstring wide = L"korv_fx_test/" + std::wstring(name.begin(), name.end());
        return Fx_LoadScreenEffect(g_screenEffect, wide.c_str());
    }
    std::string Journal() {
        // The text is copied before Clear empties the journal it came from.
        std::string text = control->Journal();
        control->Clear();
        return text;
    }

    std::string folder;
    std::wstring directory;
    SLoadedPlugin* video = nullptr;
    const SStandInControl* control = nullptr;
};

TEST_F(EffectManagerTest, LoadHandsTheRecordOverInOrderAndReloadReleasesFirst) {
    g_pluginSetup.videoUp = true;  // textures are made only while the device is up
    CLogCapture log;
    ASSERT_TRUE(Load("valid.sstack"));
    const std::string scan = plugtest::Narrow(directory) + "scan.glsl";
    // The plug-in is told to unload even though nothing was loaded yet, and textures are made
    // before the record is handed over. The second pass takes its name, shader and data block from
    // "scan" and replaces just the scale with 2,3. Unusable textures keep their place in the list
    // with size 0x0 and handle 0. Option values appear as raw bits: 0x3fc00000 is the float 1.5.
    EXPECT_EQ(Journal(),
              "UnloadScreenEffect\n"
              "CreateTexture 1 fmt=1 4x2 levels=1 flags=0xc\n"
              "LoadScreenEffect passes=2 options=2 textures=3 common=0 flipY=1 hdr=0\n"
              "  pass 'scan' fmt=7 size=1,1 scale=1,1 blend=0 layer=-1 alt=0 tp=0 db=1 glsl=" + scan + "\n"
              "  pass 'scan' fmt=7 size=1,1 scale=2,3 blend=0 layer=-1 alt=0 tp=0 db=1 glsl=" + scan + "\n"
              "  texture 'mask' 4x2 handle=1\n"
              "  texture 'gone' 0x0 handle=0\n"
              "  texture 'text' 0x0 handle=0\n"
              "  option 'Gain' type=3 current=0x3fc00000\n"
              "  option 'On' type=2 current=0x1\n");
    // A texture that is missing or can't be decoded is logged at level 1 and does not fail the
    // load.
    EXPECT_TRUE(log.Has(1, "Texture not found: " + plugtest::Narrow(directory) + "missing.png\n"));
    EXPECT_TRUE(log.Has(1, "Texture not in supported format: " + plugtest::Narrow(directory) + "notes.txt\n"));
    // Finding the plug-in's value here shows that it was given the manager's own records, not
    // copies.
    EXPECT_EQ(g_screenEffect->passes[0].dataBlocks[0].bufferIndex, 7) << "the plug-in wrote its own field in place";

    // A second load: the plug-in unloads, the old texture goes, then the new effect is built.
    g_settings.Video.ScreenEffectForceHDR = 1;
    ASSERT_TRUE(Load("valid.sstack"));
    g_settings.Video.ScreenEffectForceHDR = 0;
    const std::string second = Journal();
    // rfind with position 0 tests for a prefix. The old handle 1 is released before the new
    // texture gets handle 2.
    EXPECT_EQ(second.rfind("UnloadScreenEffect\nReleaseTexture 1\nCreateTexture 2 ", 0), 0u) << second;
    EXPECT_NE(second.find("hdr=1"), std::string::npos);

    // The empty name unloads, even without render targets.
    control->Configure("rendertargets", 0);
    EXPECT_TRUE(Fx_LoadScreenEffect(g_screenEffect, L""));
    EXPECT_EQ(Journal(), "UnloadScreenEffect\nReleaseTexture 2\n");
    EXPECT_TRUE(g_screenEffect->passes.empty());
    EXPECT_TRUE(g_screenEffect->baseDirectory.empty());
}

TEST_F(EffectManagerTest, WithoutTheDeviceTexturesHaveNoHandle) {
    ASSERT_TRUE(Load("valid.sstack"));
    const std::string journal = Journal();
    EXPECT_EQ(journal.find("CreateTexture"), std::string::npos);
    // The image is still decoded, so its size is known; what is missing without a device is the
    // handle.
    EXPECT_NE(journal.find("texture 'mask' 4x2 handle=0"), std::string::npos);
}

TEST_F(EffectManagerTest, FailuresBeforeTheUnloadKeepTheEffectAfterItLeaveNothing) {
    ASSERT_TRUE(Load("valid.sstack"));
    // Drops the calls of the successful load, so that the empty journal expected below speaks for
    // the three failures alone.
    Journal();
    CLogCapture log;
    const std::string missing = plugtest::Narrow(directory) + "absent.sstack";
    EXPECT_FALSE(Load("absent.sstack"));
    EXPECT_TRUE(log.Has(2, "Failed to load effect on path: " + missing + "\n"));
    EXPECT_FALSE(Load("broken.sstack"));
    // Offset 19 is the comma: the brace is at 0, the quoted name at 1 to 15, the colon at 16, the
    // space at 17 and the inner brace at 18.
    EXPECT_TRUE(log.Has(2, "Error parsing screen effect: Error 4 at offset 19\n"));
    EXPECT_FALSE(Load("noroot.sstack"));
    EXPECT_TRUE(log.Has(2, "Invalid post effect file.\n"));
    EXPECT_EQ(Journal(), "") << "the loaded effect was not touched";
    EXPECT_EQ(g_screenEffect->passes.size(), 2u);

    // A refused user option after the old effect went: an empty record, not a half-filled one.
    EXPECT_FALSE(Load("badoption.sstack"));
    // The first unload removes the old effect, the second comes from clearing the half-built one.
    // No texture is released because the device was down and the mask had handle 0.
    EXPECT_EQ(Journal(), "UnloadScreenEffect\nUnloadScreenEffect\n");
    EXPECT_TRUE(g_screenEffect->options.empty());
    EXPECT_TRUE(g_screenEffect->baseDirectory.empty());
    // Loads a good effect again, so that the empty pass list below is the work of the failed load.
    ASSERT_TRUE(Load("valid.sstack"));
    Journal();
    EXPECT_FALSE(Load("badpass.sstack"));
    EXPECT_TRUE(g_screenEffect->passes.empty());

    // The plug-in refuses: the hardware message, then nothing stays loaded.
    control->Configure("effects", 0);
    log.Clear();
    EXPECT_FALSE(Load("valid.sstack"));
    EXPECT_TRUE(log.Has(2,
                        "The video plugin rejected the screen effect, probably due to a hardware incompatibility. If "
                        "this is a hardware-based video plugin and you have adequate hardware, updating your "
                        "graphics drivers may help.\n"));
    EXPECT_TRUE(g_screenEffect->passes.empty());
}

TEST_F(EffectManagerTest, NoRenderTargetsNoVideoAndNamesOutsideTheFolder) {
    CLogCapture log;
    control->Configure("rendertargets", 0);
    EXPECT_FALSE(Load("valid.sstack"));
    EXPECT_TRUE(log.Has(2,
                        "Graphics hardware isn't equipped to run screen effects. If this error occurs with "
                        "SM5.0-compatible hardware, try updating your graphics drivers.\n"));
    // Render targets are back, so the refusals below are due to the names.
    control->Configure("rendertargets", 1);
    // The names climb out directly, start at a drive, start at a root, or enter a folder and then
    // climb two levels. Each is refused before the plug-in is called, so the journal stays empty.
    for (const wchar_t* name : {L"../../escape.sstack", L"C:\\x.sstack", L"\\abs.sstack", L"a/../../b.sstack"})
        EXPECT_FALSE(Fx_LoadScreenEffect(g_screenEffect, name));
    EXPECT_EQ(Journal(), "");

    // Video set-up loads the configured effect after the device and logs a failure.
    Cfg_SetString(g_currentConfig->document, "ScreenEffect", L"korv_fx_test/absent.sstack");
    log.Clear();
    Plugin_InitVideo(true);
    // A failed effect does not stop the video set-up: the device is up all the same.
    EXPECT_TRUE(g_pluginSetup.videoUp);
    EXPECT_TRUE(log.Has(1, "Failed to load selected screen effect: korv_fx_test/absent.sstack\n"));
    Plugin_InitVideo(false);

    // Takes the video plug-in away to reach the message for a missing video API; the null pointer
    // set next keeps TearDown from deleting the loader twice.
    delete g_pluginLoader;
    g_pluginLoader = nullptr;
    log.Clear();
    EXPECT_FALSE(Load("valid.sstack"));
    EXPECT_TRUE(log.Has(2, "No video API, screen effect can't be loaded.\n"));
}

// A pack whose shader includes itself under other spellings: the video plug-in expands the pass's shader
// through the host, and each self-include is cut with its own line (four reads, not 3^16).
TEST_F(EffectManagerTest, ShaderIncludesOfAnEffectStayInItsFolderAndCannotLoop) {
    // The three spellings name one file, so a cycle can be found just by comparing resolved paths,
    // not the text of the include.
    Write(L"self.glsl", "top #include \"./self.glsl\"#include \"././self.glsl\"#include \"./self.glsl\" end");
    // The bars stay in the output and show where each include ended, even if it expanded to
    // nothing.
    Write(L"uses.glsl", "#include \"../korv_fx_shared.glsl\"|#include \"../../escape.glsl\"|");
    const std::wstring shared = std::wstring(File_GetExeDir()) + L"Data\\ScreenEffects\\korv_fx_shared.glsl";
    ASSERT_EQ(File_WriteAll("common", 6, shared.c_str()), 6u);
    Write(L"loops.sstack", R"({"SornPostStack": {"Passes": [{"Name": "a", "PixelGLSL": "self.glsl"},
                                                              {"Name": "b", "PixelGLSL": "uses.glsl"}]}})");
    ASSERT_TRUE(Load("loops.sstack"));
    // Does what a video plug-in does with a shader path: reads the file, asks the host for its
    // folder and has the text expanded against that folder.
    auto expand = [](const std::wstring& shader) {
        std::string text(static_cast<size_t>(File_GetSize(shader.c_str())), '\0');
        File_ReadAll(&text[0], text.size(), shader.c_str());
        SHostBuffer directory{};
        Plugin_GetPathDirectory(&directory, shader.c_str());
        SHostBuffer out{};
        Plugin_LoadShaderSource(&out, text.c_str(), static_cast<const wchar_t*>(directory.data));
        // The text is copied out first, because Release gives up the memory that out.data points
        // to.
        std::string expanded(static_cast<const char*>(out.data));
        directory.Release();
        out.Release();
        return expanded;
    };
    CLogCapture log;
    // The plug-in hands over the text, not the file: each of its three includes reads the file once more,
    // and the three includes inside that copy are cycles.
    EXPECT_EQ(expand(g_screenEffect->passes[0].shaders[kFxShader_PixelGLSL]), "top top  endtop  endtop  end end");
    std::vector<std::string> lines;
    for (const plugtest::SLogLine& l : log.Lines()) lines.push_back(l.text);
    const std::vector<std::string> once = {"Shader include cycle at: ./self.glsl\n",
                                           "Shader include cycle at: ././self.glsl\n",
                                           "Shader include cycle at: ./self.glsl\n"};
    std::vector<std::string> expected;
    // Three copies with three cut includes each make nine log lines, in this order.
    for (int i = 0; i < 3; i++) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(lines, expected);
    // Another effect's folder is inside the effect folder; the program's own folder is not.
    log.Clear();
    // One step up is still in ScreenEffects, so the first include gives "common"; two steps up is
    // Data, so the second gives nothing between the bars.
    EXPECT_EQ(expand(g_screenEffect->passes[1].shaders[kFxShader_PixelGLSL]), "common||");
    EXPECT_TRUE(log.Has(2, "Shader include leaves the effect folder: ../../escape.glsl\n"));
    // This file lies outside the test's own effect folder, so it is removed here.
    Plat_DeleteFile(shared.c_str());
}

TEST_F(EffectManagerTest, OptionValuesGoThroughTheConfiguration) {
    ASSERT_TRUE(Load("valid.sstack"));
    f32 gain = 3.0f;
    std::memcpy(g_screenEffect->options[0].Value(kFxValue_Current), &gain, 4);
    g_currentConfig->WriteScreenEffectOptions();
    // Puts the default back before applying. Without this step the value would still be 3 and the
    // check would pass even if nothing was read from the configuration.
    gain = 1.5f;
    std::memcpy(g_screenEffect->options[0].Value(kFxValue_Current), &gain, 4);
    g_currentConfig->ApplyScreenEffectOptions();
    std::memcpy(&gain, g_screenEffect->options[0].Value(kFxValue_Current), 4);
    EXPECT_FLOAT_EQ(gain, 3.0f);
}

}  // namespace
