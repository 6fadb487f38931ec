// A boot prepares the fresh machine in one place (the machine-ready hook): the new title's save files, the
// CD unit's persisted EEPROM, the held memory-track image, the configured area, the hold at load and the
// machine's debug server with its console commands, whose requests the next runner step carries out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/runner.h"
#include "app/save_data.h"
#include "app/session.h"
#include "core/file.h"
#include "core/platform.h"
#include "core/util.h"
#include "debug/dbg_console.h"
#include "debug/dbg_machine.h"
#include "debug/dbg_protocol.h"
#include "machine/memtrack.h"
#include "machine/system.h"
#include "tests/app/app_fixture.h"

namespace {

using apptest::CAppTest;
using apptest::Wide;

// Each new machine gets a server on a port the system picks (tests run side by side).
class CTestDebugger final : public IAppDebugger {
public:
    IJaguarDebugServer* CreateMachineServer() override {
        SDbgServerOptions options;
        options.port = 0;
        ++made;
        return new CKorvaneMachineDebugServer(options);
    }
    int made = 0;
};

class BootDebuggerTest : public CAppTest {
protected:
    void SetUp() override {
        CAppTest::SetUp();
        g_appNeighbours.debugger = &debugger;
        Dbg_SetRunner(nullptr);
        SaveData_Reset();
    }
    void TearDown() override {
        SaveData_Reset();
        CAppTest::TearDown();
        Dbg_SetRunner(nullptr);
    }
    CKorvaneMachineDebugServer* Server() {
        return dynamic_cast<CKorvaneMachineDebugServer*>(runner->machine->debugServer);
    }
    // Runs a console text command the way a client's message 18 arrives (caller holds the machine lock).
    void Command(const std::string& text) {
        std::vector<u8> m(kDbgHeaderSize + 8 + text.size() + 1, 0);
        const u32 type = 18, payload = static_cast<u32>(8 + text.size() + 1), length = static_cast<u32>(text.size() + 1);
        std::memcpy(&m[0], &type, 4);
        std::memcpy(&m[4], &payload, 4);
        std::memcpy(&m[kDbgHeaderSize], &length, 4);
        std::memcpy(&m[kDbgHeaderSize + 8], text.data(), text.size());
        Server()->Dispatch(m.data(), static_cast<u32>(m.size()));
    }
    u32 Queued() {
        SKorvLockGuard q(&runner->queueLock);
        return runner->queueCount;
    }
    CTestDebugger debugger;
};

TEST_F(BootDebuggerTest, OneHookPreparesTheLoadedMachine) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    const std::string cartPath = korvtest::TestDataPath("console-sdk/blitcook.cof");
    g_settings.DevMode.LaunchPaused = 1;
    g_settings.System.PreserveCDEEPROM = 1;
    g_settings.System.AttachButch = 1;
    g_settings.Video.WidthNTSC = 640;
    g_settings.Video.FirstColNTSC = 200;
    std::string cdEeprom(128, '\0');
    for (size_t i = 0; i < cdEeprom.size(); ++i) cdEeprom[i] = static_cast<char>(0x40 + i);
    WriteFile("butch_eeprom.korveep", cdEeprom);
    // The title's memory-track image: one record, read by the boot and handed to the machine.
    std::string cart;
    ASSERT_TRUE(korvtest::ReadFileBytes(cartPath, cart));
    const u64 id = Util_Fnv1a64(cart.data(), cart.size());
    CJaguarMemTrack track;
    SMemTrackRecord record = {};
    std::snprintf(record.application, sizeof(record.application), "BOOTTEST");
    std::snprintf(record.file, sizeof(record.file), "SAVE1");
    record.data = std::make_shared<std::vector<u8>>(64, u8{0x5A});
    track.records.push_back(record);
    std::vector<u8> image;
    ASSERT_TRUE(MemTrack_BuildImage(&track, &image));
    char name[64];
    std::snprintf(name, sizeof(name), "game%016llX_memtrack.korvmt", static_cast<unsigned long long>(id));
    WriteFile(name, std::string(image.begin(), image.end()));

    ASSERT_TRUE(Session_OpenSoftware(Wide(cartPath).c_str()));
    {
        SKorvLockGuard lock(&runner->machineLock);
        CJaguarSystem* m = runner->machine;
        EXPECT_EQ(runner->holds, kRunnerHold_Debugger) << "LaunchPaused holds the machine once it is loaded";
        EXPECT_EQ(runner->holdAtLoad, 0);
        EXPECT_EQ(std::memcmp(m->cdEeprom.data, cdEeprom.data(), cdEeprom.size()), 0);
        ASSERT_EQ(m->memTrack.records.size(), 1u);
        EXPECT_STREQ(m->memTrack.records[0].application, "BOOTTEST");
        EXPECT_FALSE(g_session.memTrack) << "the held image is handed over, not kept";
        EXPECT_EQ(m->visibleWidth, 640u);
        EXPECT_EQ(m->visibleLeft, 200u);
        // The machine's own server has the console commands, registered once for this load.
        CKorvaneMachineDebugServer* server = Server();
        ASSERT_NE(server, nullptr);
        EXPECT_NE(server->Port(), 0u);
        for (const char* command : {"togglepause", "gputrace", "dsptrace", "opdump", "datafinder"})
            EXPECT_NE(server->FindCommand(command), nullptr) << command;
        EXPECT_EQ(server->CommandOrder().size(), 17u);
        EXPECT_NE(server->compileConditionHook, nullptr);
    }
    // The new title's save files are in force: a posted EEPROM copy lands in its per-title file.
    const u8 eeprom[128] = {1, 2, 3};
    ASSERT_TRUE(SaveData_Post(kSaveData_CartEeprom, eeprom, sizeof(eeprom)));
    EXPECT_EQ(SaveData_WritePending(1e300), 1u);
    EXPECT_TRUE(File_Exists(Session_GetEepromPath().c_str()));

    // Held: no frame comes; the console's "togglepause" lets it run.
    Plat_SleepMs(100);
    EXPECT_EQ(Queued(), 0u);
    {
        SKorvLockGuard lock(&runner->machineLock);
        Command("togglepause");
    }
    EXPECT_TRUE(Runner_WaitForFrame(runner, 5000));
    SKorvLockGuard lock(&runner->machineLock);
    EXPECT_EQ(runner->holds, 0);
}

TEST_F(BootDebuggerTest, ConsoleRequestsReachTheNextRunnerStep) {
    UseRunner(new CKorvaneEmuRunner(8.0, 2));
    ASSERT_TRUE(Session_OpenSoftware(Wide(korvtest::TestDataPath("console-sdk/blitcook.cof")).c_str()));
    EXPECT_EQ(debugger.made, 2) << "the runner's first machine and the loaded one each have a server";
    const std::vector<std::string> gpuArgs = {"gputrace", "app_boot_gpu_trace.txt"};
    const std::vector<std::string> dspArgs = {"dsptrace", "app_boot_dsp_trace.txt"};
    std::wstring gpuPath, dspPath;
    ASSERT_TRUE(Dbg_DumpPath(&gpuPath, L"", gpuArgs));
    ASSERT_TRUE(Dbg_DumpPath(&dspPath, L"", dspArgs));
    Plat_DeleteFile(gpuPath.c_str());
    Plat_DeleteFile(dspPath.c_str());

    // Stepping a frame from the console: one step, then held again.
    {
        SKorvLockGuard lock(&runner->machineLock);
        runner->holds = kRunnerHold_Debugger;
        while (Queued() > 0) Runner_PopFrame(runner);  // frames of steps run before the hold
    }
    {
        SKorvLockGuard lock(&runner->machineLock);
        Command("gputrace app_boot_gpu_trace.txt");
        runner->ApplyCommands();  // as the next step does first
        EXPECT_EQ(g_runnerTrace.processor, 1);
        EXPECT_EQ(g_runnerTrace.path, gpuPath);
        Command("stepframe");
    }
    ASSERT_TRUE(Runner_WaitForFrame(runner, 5000));
    Plat_SleepMs(50);
    {
        SKorvLockGuard lock(&runner->machineLock);
        EXPECT_EQ(runner->holds, kRunnerHold_Debugger) << "a frame step leaves the machine held";
        EXPECT_EQ(g_runnerTrace.processor, 0) << "the step took the request";
        EXPECT_EQ(g_runnerTrace.file, nullptr) << "and closed its file";
    }
    EXPECT_EQ(Queued(), 1u);
    EXPECT_TRUE(File_Exists(gpuPath.c_str()));

    // The DSP trace and the object dump are taken by the next step, once.
    static int dumpCalls = 0, dumpEnds = 0;
    dumpCalls = dumpEnds = 0;
    {
        SKorvLockGuard lock(&runner->machineLock);
        Command("dsptrace app_boot_dsp_trace.txt");
        runner->ApplyCommands();
        EXPECT_EQ(g_runnerTrace.processor, 2);
        Dbg_Runner()->SetPendingOpDump([](CJaguarSystem*, const u32* pixels, u32, u32, u32, u32, u32, u32, u8) {
            ++(pixels ? dumpCalls : dumpEnds);
        });
        Runner_PopFrame(runner);
        Command("togglepause");
    }
    ASSERT_TRUE(Runner_WaitForFrame(runner, 5000));
    {
        SKorvLockGuard lock(&runner->machineLock);
        EXPECT_EQ(dumpEnds, 1);
        EXPECT_GT(dumpCalls, 0) << "the demo's bitmap objects were shown to the dump";
        EXPECT_EQ(g_runnerTrace.opDump, nullptr);
        EXPECT_EQ(runner->machine->objProc->dumpCallback, nullptr);
    }
    EXPECT_TRUE(File_Exists(dspPath.c_str()));
    Plat_DeleteFile(gpuPath.c_str());
    Plat_DeleteFile(dspPath.c_str());
}

}  // namespace
