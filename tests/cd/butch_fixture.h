/*
 * Builds a complete machine around an in-memory disc and lets tests drive the controller as the
 * 68000 would, through bus writes. SetUp creates the machine, looks up its controller and leaves
 * the processor in an endless loop, so frames can run without a guest program interfering; a test
 * then inserts a disc and sends commands. Results are read straight from the controller's
 * registers and the event queue, which consumes nothing. The disc is shared between test and
 * controller, so changes to its public tables take effect while it is inserted.
 */
#pragma once
// A machine with its Butch controller and a small in-memory disc whose sector bytes and subchannel are
// functions of the address, for the controller's tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cd/butch.h"
#include "cd/disc_image.h"
#include "machine/bus.h"
#include "core/state_stream.h"
#include "machine/links.h"
#include "machine/system.h"

namespace cdtest {

// Sessions {first track, last track, lead-out}; tracks {start address, session}; every sector holds
// sectorSize bytes of SectorByte(address, offset).
class CTestDisc final : public CKorvaneCDImageBase {
public:
    // Track numbers count from 1 and the range is inclusive; leadOut is a sector address on the
    // scale where 150 is 0:02:00.
    struct Session {
        s32 first, last, leadOut;
    };
    // The session index counts from 0, unlike the track numbers above.
    struct Track {
        s32 start;
        u32 session;
    };
    CTestDisc(std::vector<Session> s, std::vector<Track> t, u32 sectorSize = 2352)
        : sessions(std::move(s)), tracks(std::move(t)), size(sectorSize) {}

    // The last term keeps the pattern from repeating every 256 bytes, since 13 * 256 vanishes in a
    // byte. For address 150, offset 0 gives 26 and offset 256 gives 27.
    static u8 SectorByte(u32 address, u32 offset) { return static_cast<u8>(address * 7 + offset * 13 + (offset >> 8)); }

    u32 GetTrackSectorSize(u32) override { return size; }
    // An unknown session counts zero tracks here, while the at() lookups below throw, which
    // exposes a caller that did not check its index.
    u32 GetSessionTrackCount(u32 s) override { return s < sessions.size() ? sessions[s].last - sessions[s].first + 1 : 0; }
    u32 GetSessionFirstTrack(u32 s) override { return s < sessions.size() ? sessions[s].first : 0; }
    u32 GetTrackCount() override { return static_cast<u32>(tracks.size()); }
    u32 GetSessionCount() override { return static_cast<u32>(sessions.size()); }
    bool IsReady() override { return true; }
    void GetSessionTracks(s32* first, s32* last, u32 s) override {
        *first = sessions.at(s).first;
        *last = sessions.at(s).last;
    }
    void GetSessionLeadOutMsf(s32* m, s32* sec, s32* f, u32 s) override {
        Disc_AddressToMsf(static_cast<u32>(sessions.at(s).leadOut), m, sec, f);
    }
    void GetTrackStartMsf(s32* m, s32* s, s32* f, u32 t) override {
        Disc_AddressToMsf(static_cast<u32>(tracks.at(t).start), m, s, f);
    }
    u32 GetTrackSession(u32 t) override { return tracks.at(t).session; }
    // Accepts any address, even past the lead-out; keeping seeks on the disc is up to the caller.
    bool SeekSector(u32 a) override {
        current = a;
        seeks++;
        return true;
    }
    u32 GetCurrentSector() override { return current; }
    // Refills one buffer on each call, so the bytes of an earlier sector are gone once the next is
    // requested.
    const u8* GetSectorData() override {
        for (u32 i = 0; i < size; i++) m_sectorBuffer[i] = SectorByte(current, i);
        return m_sectorBuffer.get();
    }
    const u8* GetSubchannelData() override {
        EncodeSubchannel(sub, 1, 1, current, current, false);
        return sub;
    }

    std::vector<Session> sessions;
    std::vector<Track> tracks;
    u32 size;
    u32 current = 0;
    u32 seeks = 0;
    u8 sub[96] = {};
};

class ButchTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys = std::make_unique<CJaguarSystem>();
        butch = Butch_Of(sys.get());
        ASSERT_NE(butch, nullptr);
        // bra.s * at 0x4000: the 68000 spins in place.
        PutBe16(sys->image + 0x4000, 0x60FE);
        // The flag and start address are set before Reset, which is where the machine takes up its
        // start state.
        sys->flags |= kJagSysFlag_Executable;
        sys->runAddress = 0x4000;
        sys->Reset();
    }
    // A two-session disc: tracks 1-2 in session 1 (lead-out 20,000), track 3 in session 2.
    std::shared_ptr<CTestDisc> InsertTestDisc(u32 sectorSize = 2352) {
        auto disc = std::make_shared<CTestDisc>(
            std::vector<CTestDisc::Session>{{1, 2, 20000}, {3, 3, 40000}},
            std::vector<CTestDisc::Track>{{150, 0}, {5000, 0}, {31500, 1}}, sectorSize);
        butch->InsertDisc(disc);
        return disc;
    }
    u16 Read16(u32 a) { return Bus_ViewRead16(sys.get(), kBusView_M68K, a); }
    u32 Read32(u32 a) { return Bus_ViewRead32(sys.get(), kBusView_M68K, a); }
    u8 Read8(u32 a) { return Bus_ViewRead8(sys.get(), kBusView_M68K, a); }
    void Write16(u32 a, u16 v) { Bus_ViewWrite16(sys.get(), kBusView_M68K, a, v); }
    void Write32(u32 a, u32 v) { Bus_ViewWrite32(sys.get(), kBusView_M68K, a, v); }
    // The command goes in the high byte and its parameter in the low one: 0x12 with 5 is written
    // as 0x1205.
    void Command(u8 cmd, u8 param) { Write16(0xDFFF0A, static_cast<u16>(cmd << 8 | param)); }
    // The queued answers, oldest first.
    std::vector<u32> Answers() {
        std::vector<u32> out;
        const SButchRegs& r = butch->Regs();
        // New answers enter at index 0, so the oldest is the last in use and the walk runs
        // backwards.
        for (s32 i = r.responseCount - 1; i >= 0; i--) out.push_back(r.responses[i].word);
        return out;
    }
    // Reports the first match; time is written just when there is one.
    bool HasEvent(s32 id, s32 param, f64* time = nullptr) {
        for (const SJaguarEvent& e : sys->events.Events())
            if (e.id == id && e.param == param) {
                if (time) *time = e.time;
                return true;
            }
        return false;
    }
    std::vector<u8> Save() {
        SJaguarStateStream m;
        // A first pass without a buffer measures the size through the cursor; the second writes
        // into a buffer of exactly that size.
        sys->SaveState(&m);
        std::vector<u8> buf(m.cursor);
        SJaguarStateStream w;
        w.data = buf.data();
        w.capacity = static_cast<u32>(buf.size());
        sys->SaveState(&w);
        return buf;
    }
    bool Load(std::vector<u8>& buf) {
        SJaguarStateStream r;
        r.data = buf.data();
        r.capacity = static_cast<u32>(buf.size());
        return sys->LoadState(&r);
    }

    std::unique_ptr<CJaguarSystem> sys;
    // Belongs to the machine above and is valid only as long as that lives.
    CJaguarButch* butch = nullptr;
};

}  // namespace cdtest
