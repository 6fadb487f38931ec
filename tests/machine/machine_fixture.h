#pragma once
// A fresh machine per test, with a recording debug server.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/state_stream.h"
#include "machine/system.h"
#include "tests/machine/fakes/recording_debug.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
    }
    void TearDown() override { sys.reset(); }
    // Rebuilds the machine as PAL or NTSC and resets it with an idle program in DRAM.
    void ResetIdle(bool pal = false) {
        if (pal) sys->flags |= kJagSysFlag_Pal;
        sys->RecomputeClocks();
        sys->SetVisibleAreaDefaults();
        // bra.s * at 0x4000: the 68000 spins in place.
        PutBe16(sys->image + 0x4000, 0x60FE);
        sys->flags |= kJagSysFlag_Executable;
        sys->runAddress = 0x4000;
        sys->Reset();
        // The object list is a single stop object at 0x3000.
        std::memset(sys->image + 0x3000, 0, 8);
        sys->image[0x3007] = 0x04;
        sys->tom.regs[kTom_F00020] = 0x3000;
        sys->tom.regs[kTom_F00022] = 0;
    }
    std::vector<u8> Save() {
        SJaguarStateStream m;
        sys->SaveState(&m);
        std::vector<u8> buf(m.cursor);
        SJaguarStateStream w;
        w.data = buf.data();
        w.capacity = static_cast<u32>(buf.size());
        sys->SaveState(&w);
        EXPECT_EQ(w.cursor, m.cursor);
        return buf;
    }
    // Why the machine refuses a stream (empty when it would load it).
    std::string Refusal(std::vector<u8>& buf) {
        SJaguarStateStream r;
        r.data = buf.data();
        r.capacity = static_cast<u32>(buf.size());
        const char* why = nullptr;
        return sys->ValidateState(&r, &why) ? std::string() : std::string(why);
    }
    bool Load(std::vector<u8>& buf) {
        SJaguarStateStream r;
        r.data = buf.data();
        r.capacity = static_cast<u32>(buf.size());
        return sys->LoadState(&r);
    }

    CRecordingDebugServer* dbg = nullptr;  // owned by the machine
    std::unique_ptr<CJaguarSystem> sys;
};
