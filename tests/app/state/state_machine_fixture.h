/*
 * Gives each test a freshly booted machine and a state host that points at it. SetUp reads the
 * program once, and Boot builds a machine from those bytes, both at the start and when the host
 * asks for a software load. Run feeds pad input and steps frames, while the video callbacks add
 * one hash per shown frame to the list tests compare. Tests are skipped when the program file is
 * absent.
 */
#pragma once
// A real machine running blitcook.cof from the console maker's kit, with a hash of every frame it shows,
// and a state host over it with slot files in a scratch folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/state_service.h"
#include "core/platform.h"
#include "core/text.h"
#include "machine/pads.h"
#include "machine/system.h"
#include "tests/common/test_paths.h"

class BlitcookMachine : public ::testing::Test {
protected:
    // The callbacks are static and reach the running test's list through this pointer; while it is
    // null, frames are hashed but not kept.
    static inline std::vector<u64>* s_hashes = nullptr;

    static void OnVideo(CJaguarSystem*, const u32* pixels, u32 ppl, u32 lines, bool, const void*, const void*, u8) {
        u64 h = 0xCBF29CE484222325ull;  // FNV-1a over the pixels
        const size_t n = size_t(ppl) * lines;
        for (size_t i = 0; i < n; i++) h = (h ^ pixels[i]) * 0x100000001B3ull;
        if (s_hashes) s_hashes->push_back(h);
    }
    // Only the first picture of a pair is hashed, so a change in the second alone goes unnoticed.
    static void OnVideoPair(CJaguarSystem* sys, const u32* first, const u32*, u32 ppl, u32 lines) {
        OnVideo(sys, first, ppl, lines, false, nullptr, nullptr, 0);
    }

    void SetUp() override {
        std::string bytes;
        if (!korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/blitcook.cof"), bytes))
            GTEST_SKIP() << "blitcook.cof not found";
        software.assign(bytes.begin(), bytes.end());
        Plat_InitCriticalSection(&lock);
        // TearDown also runs after a skipped SetUp, and must not destroy a lock that was never set
        // up.
        lockReady = true;
        ASSERT_TRUE(Boot());
        dir = korvtest::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Str_Utf8ToWString(host.userDir, dir + "/");
        host.machineLock = &lock;
        host.gameId = 0x0123456789ABCDEFull;
        host.cartPath = L"blitcook.cof";
        host.user = this;
        // Ignores the paths and boots the same program again. It finds the fixture through
        // host.user, so a test that puts another pointer there must not cause a software load.
        host.LoadSoftware = [](SKorvStateHost* h, const wchar_t*, const wchar_t*) {
            auto* self = static_cast<BlitcookMachine*>(h->user);
            self->softwareLoads++;
            return self->Boot();
        };
        s_hashes = &hashes;
    }
    void TearDown() override {
        s_hashes = nullptr;
        sys.reset();
        if (lockReady) Plat_DestroyCriticalSection(&lock);
    }

    bool Boot() {
        // Frees the old machine first; assigning the new one directly would have both alive for a
        // moment.
        sys.reset();
        sys = std::make_unique<CJaguarSystem>();
        sys->flags |= kJagSysFlag_EndSliceOnRiscStart | kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge |
                      kJagSysFlag_OpenWindowEndsAtVs | kJagSysFlag_OpenWindowFromTop;
        sys->RecomputeClocks();
        sys->SetVisibleAreaDefaults();
        sys->host.VideoOut = OnVideo;
        sys->host.VideoOutPair = OnVideoPair;
        if (!sys->LoadSoftware(software.data(), u32(software.size()))) return false;
        if (sys->flags & kJagSysFlag_ProgramImage) sys->compat.syncSliceCycles = 128;
        sys->Reset();
        // The host holds a plain pointer, which has to follow each new machine.
        host.sys = sys.get();
        return true;
    }

    // Runs fields with the buttons held on pad 0; the hash of every frame shown lands in 'hashes'.
    void Run(u32 fields, u32 buttons = 0) {
        for (u32 f = 0; f < fields; f++) {
            SJaguarPadPorts& pads = sys->jerry.pads;
            pads.slots[0].input.buttons = buttons;
            pads.slots[0].input.type = kPadType_Standard;
            pads.deviceCount = 1;
            // Input is set and read into the matrix before the frame runs, so the frame sees these
            // buttons.
            Pad_ReadMatrix(&pads);
            sys->RunFrame();
        }
    }

    std::vector<u8> software;
    std::unique_ptr<CJaguarSystem> sys;
    SKorvCriticalSection lock{};
    bool lockReady = false;
    SKorvStateHost host;
    std::string dir;
    std::vector<u64> hashes;
    int softwareLoads = 0;
};
