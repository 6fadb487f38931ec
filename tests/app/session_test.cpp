// Opening and booting software through the session on the real runner thread.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/session.h"
#include "core/util.h"
#include "machine/compat_titles.h"
#include "machine/system.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;
using apptest::Wide;

using SessionTest = CAppTest;

std::string Bytes(const std::unique_ptr<u8[]>& p, u32 n) { return std::string(reinterpret_cast<const char*>(p.get()), n); }

// Waits for the next frame of the runner thread and takes it from the queue.
bool TakeFrame(CKorvaneEmuRunner* runner, SRunnerFrame* out) {
    if (!Runner_WaitForFrame(runner, 5000)) return false;
    const SRunnerFrame* f = Runner_OldestFrame(runner);
    if (!f) return false;
    *out = *f;
    Runner_PopFrame(runner);
    return true;
}

TEST_F(SessionTest, BootsSoftwareOnTheRunnerThread) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    const std::string zipPath = apptest::Fixture("py_deflated.zip");
    std::string cart;
    ASSERT_TRUE(korvtest::ReadFileBytes(apptest::Fixture("cart.j64"), cart));
    struct Case {
        std::string path;
        bool pictures;  // the software sets up a display
    };
    const Case cases[] = {
        {korvtest::TestDataPath("console-sdk/blitcook.cof"), true},
        {korvtest::TestDataPath("console-sdk/nvmsim.rom"), false},
        {zipPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(Session_OpenSoftware(Wide(c.path).c_str()));
        EXPECT_EQ(g_session.lastLoadError, kLoadError_None);
        EXPECT_EQ(g_session.cartPath, Wide(c.path));
        const wchar_t* setCart = nullptr;
        ASSERT_TRUE(Cfg_GetString(&setCart, g_currentConfig->document, "SetCart", nullptr));
        EXPECT_EQ(std::wstring(setCart), Wide(c.path));
        EXPECT_EQ(plugins.recent.back(), Wide(c.path));
        SRunnerFrame first, second;
        ASSERT_TRUE(TakeFrame(runner, &first));
        ASSERT_TRUE(TakeFrame(runner, &second));
        EXPECT_LT(first.fieldNumber, second.fieldNumber);
        if (c.pictures) {
            ASSERT_NE(second.pixels, nullptr);
            EXPECT_GT(second.width, 0u);
            EXPECT_GT(second.height, 0u);
        }
        // Nobody takes frames: the runner fills the queue (2) and then runs no further field.
        u32 queued = 0;
        for (int wait = 0; wait < 1000 && queued < 2; ++wait) {
            Plat_SleepMs(5);
            SKorvLockGuard q(&runner->queueLock);
            queued = runner->queueCount;
        }
        EXPECT_EQ(queued, 2u);
        u64 fields;
        {
            SKorvLockGuard lock(&runner->machineLock);
            fields = runner->machine->frameCount;
        }
        Plat_SleepMs(100);
        {
            SKorvLockGuard lock(&runner->machineLock);
            EXPECT_EQ(runner->machine->frameCount, fields);
            SKorvLockGuard q(&runner->queueLock);
            EXPECT_EQ(runner->queueCount, 2u);
        }
    }
    // The ZIP's cartridge was booted: the game id is the FNV-1a of the image inside.
    EXPECT_EQ(g_session.gameId, Util_Fnv1a64(cart.data(), cart.size()));
    EXPECT_EQ(runner->machine->runAddress, 0x802000u);
    EXPECT_EQ(movies.stops, 3);
    EXPECT_EQ(plugins.audioStops, 3);
}

TEST_F(SessionTest, FailedOpenKeepsThePreviousSoftware) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    const std::wstring stub = L"*VirtualCart_BootStub";
    ASSERT_TRUE(Session_OpenSoftware(stub.c_str()));
    const u64 id = g_session.gameId;
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(Session_OpenSoftware(Wide(userData + "/missing.j64").c_str()));
    EXPECT_EQ(g_session.lastLoadError, kLoadError_Failed);
    EXPECT_EQ(g_session.gameId, id);
    EXPECT_EQ(g_session.cartPath, stub);
    // A ZIP without a cartridge entry fails the same way.
    EXPECT_FALSE(Session_OpenSoftware(Wide(apptest::Fixture("py_tiny.zip")).c_str()));
    EXPECT_EQ(g_session.cartPath, stub);
    ASSERT_TRUE(Session_ReloadSoftware());
    EXPECT_EQ(g_session.gameId, id);
    EXPECT_FALSE(Session_OpenSoftware(nullptr));
    EXPECT_EQ(g_session.lastLoadError, kLoadError_NoSoftware);
    // Switching off leaves an empty machine (nothing to load: the result is false).
    Session_ResetMachine();
    EXPECT_FALSE(Runner_HasSoftware(runner));
}

TEST_F(SessionTest, FailedBootBringsBackThePreviousTitlesConfiguration) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    std::string cart;
    ASSERT_TRUE(korvtest::ReadFileBytes(apptest::Fixture("cart.j64"), cart));
    const std::string good = WriteFile("good.j64", cart);
    WriteFile("good.korvcfg", "{\"KorvaneConfig\": {\"BootROM\": \"\"}}");
    // A cartridge without a start address: it reads, switches to its own configuration, then fails to boot.
    const std::string bad = WriteFile("bad.j64", std::string(16384, '\0'));
    WriteFile("bad.korvcfg", "{\"KorvaneConfig\": {}}");
    ASSERT_TRUE(Session_OpenSoftware(Wide(good).c_str()));
    ASSERT_TRUE(g_currentConfig->perTitle);
    EXPECT_EQ(g_currentConfig->path, Wide(userData + "/good.korvcfg"));
    const u64 id = g_session.gameId;
    EXPECT_FALSE(Session_OpenSoftware(Wide(bad).c_str()));
    EXPECT_EQ(g_session.lastLoadError, kLoadError_Failed);
    EXPECT_EQ(g_session.gameId, id);
    EXPECT_EQ(g_currentConfig->path, Wide(userData + "/good.korvcfg"));
}

TEST_F(SessionTest, BootRomIsHeldWhileTheMachineUsesIt) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    std::string rom(0x20000, '\0');
    for (size_t a = 0; a < rom.size(); a += 2) {
        rom[a] = '\x60';  // bra.s * everywhere
        rom[a + 1] = '\xFE';
    }
    SetConfig("BootROM", WriteFile("boot.rom", rom));
    // Each boot reads the ROM again; the machine that used the previous copy is gone before it is freed.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Session_OpenSoftware(L"*VirtualCart_BootStub"));
        SRunnerFrame f;
        ASSERT_TRUE(TakeFrame(runner, &f));
        SKorvLockGuard lock(&runner->machineLock);
        EXPECT_EQ(runner->machine->bootRom, g_session.bootRom.get());
        EXPECT_EQ(runner->machine->bootRomSize, 0x20000u);
        EXPECT_EQ(runner->machine->runAddress, 0xE00000u);
    }
}

TEST_F(SessionTest, BootStubAndItsName) {
    std::unique_ptr<u8[]> image;
    u32 size = 0;
    ASSERT_TRUE(Session_ReadCartImage(&image, &size, L"*VirtualCart_BootStub"));
    ASSERT_EQ(size, 16384u);
    std::string expected(16384, '\xFF');
    const u8 header[] = {0x04, 0x04, 0x04, 0x04, 0x00, 0x80, 0x20, 0x00, 0, 0, 0, 0};
    std::memcpy(&expected[0x400], header, sizeof(header));
    for (u32 a = 0x2000; a < 0x4000; a += 2) {
        expected[a] = '\x4E';
        expected[a + 1] = '\x71';
    }
    expected[0x2002] = '\x60';
    expected[0x2003] = '\xFC';
    EXPECT_TRUE(Bytes(image, size) == expected);
    // The name is matched exactly: in lower case it is a file name (and there is no such file).
    EXPECT_FALSE(Session_ReadCartImage(&image, &size, L"*virtualcart_bootstub"));
}

TEST_F(SessionTest, SideFileLayouts) {
    auto make = [](size_t n, size_t at, u16 flags, u32 load, u32 run) {
        std::vector<u8> f(n, 0);
        const u8 b[10] = {u8(flags >> 8), u8(flags), u8(load >> 24), u8(load >> 16), u8(load >> 8), u8(load),
                          u8(run >> 24),  u8(run >> 16), u8(run >> 8), u8(run)};
        if (at + 10 <= n) std::memcpy(&f[at], b, 10);
        return f;
    };
    std::vector<u8> f = make(31788, 98, 0x0003, 0x4000, 0x4010);
    SSessionSideFile s = Session_DecodeSideFile(f.data(), f.size());
    EXPECT_TRUE(s.HasAddresses());
    EXPECT_EQ(s.loadAddress, 0x4000u);
    EXPECT_EQ(s.runAddress, 0x4010u);
    EXPECT_EQ(s.EepromBits(), 8u);
    f = make(200, 104, 0x0004, 0x5000, 0x5020);
    s = Session_DecodeSideFile(f.data(), f.size());
    EXPECT_FALSE(s.HasAddresses());
    EXPECT_EQ(s.loadAddress, 0x5000u);
    EXPECT_EQ(s.EepromBits(), 10u);
    f = make(107, 97, 0x0001, 1, 2);
    EXPECT_FALSE(Session_DecodeSideFile(f.data(), f.size()).present);
    // Long enough for the other layout's minimum but not for its fields.
    f = make(110, 104, 0x0001, 1, 2);
    EXPECT_FALSE(Session_DecodeSideFile(f.data(), f.size()).present);
}

TEST_F(SessionTest, SideFileAndEepromReachTheMachine) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    std::string cart;
    ASSERT_TRUE(korvtest::ReadFileBytes(apptest::Fixture("cart.j64"), cart));
    const std::string cartPath = WriteFile("game.j64", cart);
    std::vector<u8> side(200, 0);
    const u8 fields[10] = {0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x00, 0x80, 0x20, 0x00};  // EEPROM 8 bits, load 0x900000
    std::memcpy(&side[104], fields, 10);
    WriteFile("game.mrq", std::string(side.begin(), side.end()));
    const u64 id = Util_Fnv1a64(cart.data(), cart.size());
    char name[64];
    std::snprintf(name, sizeof(name), "game%016llX_eeprom.korveep", static_cast<unsigned long long>(id));
    std::string eeprom(512, '\0');
    for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = char(i * 3);
    WriteFile(name, eeprom);

    {
        SKorvLockGuard lock(&runner->machineLock);
        ASSERT_TRUE(Session_OpenSoftware(Wide(cartPath).c_str()));
        CJaguarSystem* m = runner->machine;
        EXPECT_EQ(Session_GetEepromPath(), Wide(userData + "\\" + name));
        EXPECT_EQ(m->jerry.eeprom.Width(), 8u);
        EXPECT_EQ(std::memcmp(m->jerry.eeprom.data, eeprom.data(), 512), 0);
        EXPECT_EQ(m->loadAddress, 0x900000u);
        EXPECT_EQ(m->runAddressOverride, 0x802000u);
    }
    // Per-title save names.
    g_settings.System.ShareMT = 1;
    EXPECT_EQ(Session_GetMemTrackPath(), Wide(userData + "\\shared_mem_track.korvmt"));
    g_settings.System.ShareMT = 0;
    g_settings.DevMode.LocalEEPROM = 1;
    EXPECT_EQ(Session_GetMemTrackPath(), Wide(userData + "/game.korvmt"));
    EXPECT_EQ(Session_GetEepromPath(), Wide(userData + "/game.korveep"));
    std::snprintf(name, sizeof(name), "game%016llX_screen0000.tga", static_cast<unsigned long long>(id));
    EXPECT_EQ(Session_GetScreenshotPath(), Wide(userData + "\\" + name));
    std::snprintf(name, sizeof(name), "game%016llX_screen0001.tga", static_cast<unsigned long long>(id));
    EXPECT_EQ(Session_GetScreenshotPath(), Wide(userData + "\\" + name));
}

// A later run finds the screenshots of earlier runs: its numbers go on after the highest of this game's files
// (other games' files, gaps and names that only look alike do not count).
TEST_F(SessionTest, ScreenshotNumbersGoOnAfterEarlierRuns) {
    g_session.gameId = 0x00112233AABBCCDDull;
    g_session.screenshotCounter = 0;
    EXPECT_EQ(Session_HighestScreenshot(g_session.gameId), -1);
    for (const char* file : {"game00112233AABBCCDD_screen0000.tga", "game00112233AABBCCDD_screen0007.tga",
                             "game00112233aabbccdd_screen0003.TGA", "game00112233AABBCCDD_screen0099.tga.tmp",
                             "game00112233AABBCCDD_screen12x4.tga", "game99112233AABBCCDD_screen0500.tga"})
        WriteFile(file, "x");
    EXPECT_EQ(Session_HighestScreenshot(g_session.gameId), 7);
    EXPECT_EQ(Session_GetScreenshotPath(), Wide(userData + "\\game00112233AABBCCDD_screen0008.tga"));
    EXPECT_EQ(Session_GetScreenshotPath(), Wide(userData + "\\game00112233AABBCCDD_screen0009.tga"));
    // Past 9999 the number simply grows a digit.
    WriteFile("game00112233AABBCCDD_screen10000.tga", "x");
    EXPECT_EQ(Session_GetScreenshotPath(), Wide(userData + "\\game00112233AABBCCDD_screen10001.tga"));
}

TEST_F(SessionTest, DiscsAndTheCdBios) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    // A virtual disc name in lower case is still a disc; without a CD BIOS the boot fails.
    EXPECT_FALSE(Session_OpenSoftware(L"*virtualdisc_something"));
    ASSERT_EQ(cd.mounted.size(), 1u);
    EXPECT_EQ(g_session.lastLoadError, kLoadError_DiscNeedsBios);
    EXPECT_TRUE(g_session.cartPath.empty());

    // A BIOS whose entry word is unset gets the cartridge start; one too short to hold it is left alone.
    std::string bios(0x408, '\x4E');
    std::memcpy(&bios[0x404], "\xFF\xFF\xFF\xFF", 4);
    SetConfig("CDBIOS", WriteFile("bios.bin", bios));
    ASSERT_TRUE(Session_OpenSoftware(L"*VirtualDisc_EmptyTray"));
    EXPECT_EQ(g_session.gameId, 0x1234u);
    EXPECT_EQ(g_session.discId, 0x1234u);
    EXPECT_EQ(g_session.cartPath, L"*VirtualDisc_EmptyTray");
    EXPECT_EQ(g_session.discPath, L"*VirtualDisc_EmptyTray");
    ASSERT_EQ(g_session.cdBiosSize, 0x408u);
    EXPECT_EQ(std::memcmp(g_session.cdBios.get() + 0x404, "\x00\x80\x20\x00", 4), 0);
    EXPECT_TRUE(cd.attachCd);
    EXPECT_TRUE(cd.attachMt);
    ASSERT_FALSE(cd.inserted.empty());
    EXPECT_TRUE(cd.inserted.back());
    const wchar_t* setDisc = nullptr;
    ASSERT_TRUE(Cfg_GetString(&setDisc, g_currentConfig->document, "SetDisc", nullptr));
    EXPECT_EQ(std::wstring(setDisc), L"*VirtualDisc_EmptyTray");

    std::string shortBios(0x406, '\xFF');
    SetConfig("CDBIOS", WriteFile("short.bin", shortBios));
    ASSERT_TRUE(Session_ReloadSoftware());  // the disc alone is reloaded
    ASSERT_EQ(g_session.cdBiosSize, 0x406u);
    EXPECT_EQ(std::memcmp(g_session.cdBios.get() + 0x400, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
    EXPECT_EQ(cd.mounted.size(), 3u);
}

TEST_F(SessionTest, CompatibilityRecordChoice) {
    SJaguarCompatSettings r;
    const u8 image[64] = {};
    // Nothing known: defaults with a short slice for discs, a long one otherwise.
    ASSERT_TRUE(Session_ChooseCompat(&r, image, sizeof(image), false, nullptr, 0, 0, 0x42));
    EXPECT_EQ(r.syncSliceCycles, 128u);
    ASSERT_TRUE(Session_ChooseCompat(&r, nullptr, 0, true, nullptr, 0, 0x42, 0x42));
    EXPECT_EQ(r.syncSliceCycles, 32u);
    // A listed disc gets its own settings.
    ASSERT_TRUE(Session_ChooseCompat(&r, nullptr, 0, true, nullptr, 0, 0x962CCBEDFAAC5F28ull, 0x962CCBEDFAAC5F28ull));
    EXPECT_EQ(r.instantBlits, 1);
    EXPECT_EQ(r.syncSliceCycles, 32u);
    // A known disc without an entry, or another lock mode, passes no record.
    EXPECT_FALSE(Session_ChooseCompat(&r, nullptr, 0, true, nullptr, 0, 0xFD2015E6F3717666ull, 0xFD2015E6F3717666ull));
    g_settings.System.LockMode = 1;
    EXPECT_FALSE(Session_ChooseCompat(&r, image, sizeof(image), false, nullptr, 0, 0, 0x42));
}

TEST_F(SessionTest, ModuleWarnings) {
    scripts.flags = kModUsage_DeterminismWarning | kModUsage_NoMovies;
    Session_WarnDeterminism();
    ASSERT_EQ(ui.notices.size(), 1u);
    EXPECT_EQ(ui.notices[0], L"***(color=[1.0,1.0,0.0])*STR_DETERMINISM_WARNING***(color=default)*");
    Session_WarnMovieUsage();
    ASSERT_EQ(ui.notices.size(), 3u);
    EXPECT_EQ(ui.notices[2], L"***(color=[1.0,1.0,0.0])*STR_MOVIE_WARNING***(color=default)*");
    ui.exists = false;
    Session_WarnMovieUsage();
    EXPECT_EQ(ui.notices.size(), 3u);
}

}  // namespace
