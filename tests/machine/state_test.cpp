// Save-state stream: measuring equals writing, save/load/save is byte-identical, damaged streams are
// refused without touching the running machine, and older versions load by their rules.
#include <map>
#include <string>

#include "cpu68k/m68k.h"
#include "cd/cd_unit.h"
#include "tests/machine/machine_fixture.h"

namespace {

class StateTest : public MachineTest {
protected:
    void Busy() {
        ResetIdle();
        sys->RunFrame();
        Bus_MainWrite16(sys.get(), 0xF10002, 99);
        Bus_MainWrite16(sys.get(), 0xF10000, 26);
        sys->image[0x1234] = 0x56;
        sys->jerry.eeprom.SetWord(2, 0x4242);
        sys->jerry.cartReplies = {1, 2, 3};
        sys->memTrack.records.resize(1);
        std::strcpy(sys->memTrack.records[0].application, "Game");
        std::strcpy(sys->memTrack.records[0].file, "Save1");
        sys->memTrack.records[0].data = std::make_shared<std::vector<u8>>(10, 0x99);
        sys->memTrack.handles.push_back({0, 4, 0});
        sys->RunFrame();
    }
};

TEST_F(StateTest, MeasureWriteAndRoundTrip) {
    Busy();
    std::vector<u8> a = Save();
    ASSERT_FALSE(a.empty());
    // Change the machine, load, save again: the same bytes.
    sys->RunFrame();
    sys->image[0x1234] = 0;
    sys->memTrack.records.clear();
    ASSERT_TRUE(Load(a)) << Refusal(a);
    std::vector<u8> b = Save();
    EXPECT_EQ(a, b);
    EXPECT_EQ(sys->image[0x1234], 0x56);
    ASSERT_EQ(sys->memTrack.records.size(), 1u);
    EXPECT_STREQ(sys->memTrack.records[0].file, "Save1");
    EXPECT_EQ(sys->jerry.cartReplies.size(), 3u);
}

TEST_F(StateTest, LoadedMachineRunsOnIdentically) {
    Busy();
    std::vector<u8> a = Save();
    sys->RunFrame();
    std::vector<u8> after1 = Save();
    ASSERT_TRUE(Load(a)) << Refusal(a);
    sys->RunFrame();
    std::vector<u8> after2 = Save();
    EXPECT_EQ(after1, after2);
}

TEST_F(StateTest, TruncatedStreamsAreRefusedAndChangeNothing) {
    Busy();
    std::vector<u8> good = Save();
    sys->image[0x1234] = 0x11;
    const std::vector<u8> before = Save();
    for (size_t cut : {size_t(9), size_t(100), size_t(0x200000), good.size() / 2, good.size() - 40000,
                       good.size() - 1}) {
        std::vector<u8> shortened(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(Load(shortened)) << cut;
    }
    EXPECT_EQ(Save(), before);
}

TEST_F(StateTest, CorruptCountsAreRefused) {
    Busy();
    std::vector<u8> good = Save();
    const size_t eventCountAt = 8 + 0x200000 + 2097408 + 656 + 4 + 4;
    u32 count;
    std::memcpy(&count, good.data() + eventCountAt, 4);
    ASSERT_GT(count, 0u);
    ASSERT_LT(count, 64u);
    std::vector<u8> bad = good;
    const u32 huge = 0x10000000;
    std::memcpy(bad.data() + eventCountAt, &huge, 4);
    EXPECT_FALSE(Load(bad));
    bad = good;
    const s32 badId = 77;
    std::memcpy(bad.data() + eventCountAt + 4 + 8, &badId, 4);
    EXPECT_FALSE(Load(bad));
    bad = good;
    const u32 magic = 0x12345678;
    std::memcpy(bad.data(), &magic, 4);
    EXPECT_FALSE(Load(bad));
    bad = good;
    const u32 version = 21;
    std::memcpy(bad.data() + 4, &version, 4);
    EXPECT_FALSE(Load(bad));
    // The machine is still the one that saved.
    EXPECT_EQ(Save(), good);
}

TEST_F(StateTest, HostBlockRoundTrip) {
    Busy();
    static std::vector<u8> s_loaded;
    sys->host.StateSaveHook = [](CJaguarSystem*, SJaguarStateStream* s) {
        const char text[] = "host!";
        State_Write(s, text, 5);
    };
    sys->host.StateLoadHook = [](CJaguarSystem*, SJaguarStateStream* s) {
        s_loaded.assign(s->data + s->cursor, s->data + s->cursor + 3);  // reads less than it wrote
    };
    std::vector<u8> a = Save();
    // The host block ends the stream but for the output block (tag and an empty field: 8 bytes).
    u32 n;
    std::memcpy(&n, a.data() + a.size() - 8 - 9, 4);
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(Load(a)) << Refusal(a);
    EXPECT_EQ(s_loaded, (std::vector<u8>{'h', 'o', 's'}));
}

// An older stream: version 16 without the audio toggle, built by cutting a version-20 stream.
TEST_F(StateTest, OlderVersionsFollowTheirRules) {
    Busy();
    std::vector<u8> v20 = Save();
    const size_t toggleAt = 8 + 0x200000 + 2097408 + 656 + 4;
    std::vector<u8> v16(v20.begin(), v20.begin() + static_cast<std::ptrdiff_t>(toggleAt));
    v16.insert(v16.end(), v20.begin() + static_cast<std::ptrdiff_t>(toggleAt + 4), v20.end());
    // Versions 19 and 20 carry the cartridge interface block and reply queue inside Jerry; remove them.
    // Offsets: after the event list, Tom 88, GPU 624, OP 40, blitter 160, Jerry block 1 and 2.
    u32 events;
    std::memcpy(&events, v16.data() + toggleAt, 4);
    const size_t cartAt = toggleAt + 4 + 16 * events + 88 + 624 + 40 + 160 + (7 * 4 + 131072 + 4) + 32;
    u32 replies;
    std::memcpy(&replies, v16.data() + cartAt + 40, 4);
    v16.erase(v16.begin() + static_cast<std::ptrdiff_t>(cartAt),
              v16.begin() + static_cast<std::ptrdiff_t>(cartAt + 44 + replies));
    const u32 version = 16;
    std::memcpy(v16.data() + 4, &version, 4);
    sys->audioToggle = 1;
    sys->jerry.cartReplies = {9};
    ASSERT_TRUE(Load(v16)) << Refusal(v16);
    EXPECT_EQ(sys->audioToggle, 1u);  // untouched by a version-16 stream
    EXPECT_TRUE(sys->jerry.cartReplies.empty());
    EXPECT_EQ(sys->image[0x1234], 0x56);
    EXPECT_EQ(sys->jerry.eeprom.Word(2), 0x4242);
}

}  // namespace

namespace {

// A CD unit whose 48-byte state the test can see.
class CVisibleCdUnit : public IJaguarCdUnit {
public:
    u8* State() { return m_state; }
};

// Older streams, cut from a version-20 stream block by block.
class OldStreamTest : public MachineTest {
protected:
    void SetUp() override {
        cd = new CVisibleCdUnit();
        sys = std::make_unique<CJaguarSystem>(new CRecordingDebugServer(), cd);
        ResetIdle();
        sys->RunFrame();
        sys->events.Schedule(sys->now + 5000.0, kJagEvent_Uart, 7);  // an event with a parameter
        std::memset(cd->State(), 0x55, kButchStateSize);
        sys->m68k->overlayPc = 0x1234;
        v20 = Save();
        SJaguarStateStream s;
        s.data = v20.data();
        s.capacity = static_cast<u32>(v20.size());
        for (const SJaguarStateBlock& b : sys->ListStateBlocks(&s)) at[b.name] = b.offset;
    }
    // Removes [from, from + n) of the version-20 layout from out, where out already lost `removed` bytes.
    static void Cut(std::vector<u8>& out, size_t from, size_t n, size_t& removed) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(from - removed),
                  out.begin() + static_cast<std::ptrdiff_t>(from - removed + n));
        removed += n;
    }
    // Version 13: no output flags or audio toggle, no object-processor extras, no cartridge interface,
    // no Butch state, no host or output block. Version 11 also loses the CD unit and the 68000 hook words.
    std::vector<u8> Older(u32 version) {
        std::vector<u8> out = v20;
        size_t removed = 0;
        const size_t header = at["system header"] + kSystemHeaderBlockSize;
        Cut(out, header, 8, removed);
        Cut(out, at["object processor and blitter"] + 8, 32, removed);
        u32 replies;
        const size_t jerry = at["Jerry"];
        const size_t cart = jerry + 7 * 4 + kI2SRingSize * 2 + 4 + 32;
        std::memcpy(&replies, v20.data() + cart + 40, 4);
        Cut(out, cart, 44 + replies, removed);
        if (version >= 12) {
            Cut(out, at["CD unit"] + 4 + kEepromStateSize + kButchRegBlockSize, kButchStateSize, removed);
        } else {
            Cut(out, at["68000"] + 4 + 128, 32, removed);
            Cut(out, at["CD unit"], at["state extras"] - at["CD unit"], removed);
        }
        out.resize(at["host block"] - removed);
        std::memcpy(out.data() + 4, &version, 4);
        return out;
    }
    CVisibleCdUnit* cd = nullptr;  // owned by the machine
    std::vector<u8> v20;
    std::map<std::string, size_t> at;
};

TEST_F(OldStreamTest, Version13ZeroesEventParametersAndButchState) {
    std::vector<u8> v13 = Older(13);
    sys->RunFrame();
    ASSERT_TRUE(Load(v13)) << Refusal(v13);
    bool sawUart = false;
    for (const SJaguarEvent& e : sys->events.Events()) {
        EXPECT_EQ(e.param, 0) << e.id;
        sawUart |= e.id == kJagEvent_Uart;
    }
    EXPECT_TRUE(sawUart);
    for (u32 i = 0; i < kButchStateSize; i++) ASSERT_EQ(cd->State()[i], 0) << i;
    EXPECT_EQ(sys->m68k->overlayPc, 0x1234u);
}

TEST_F(OldStreamTest, Version11CarriesNoCdUnit) {
    std::vector<u8> v11 = Older(11);
    std::memset(cd->State(), 0x66, kButchStateSize);
    sys->m68k->overlayPc = 0x4321;
    sys->memTrack.records.resize(2);
    ASSERT_TRUE(Load(v11)) << Refusal(v11);
    for (u32 i = 0; i < kButchStateSize; i++) ASSERT_EQ(cd->State()[i], 0x66) << i;
    EXPECT_EQ(sys->memTrack.records.size(), 2u);
    EXPECT_EQ(sys->m68k->overlayPc, 0x4321u);  // the hook words came with version 13
    EXPECT_EQ(sys->image[0x4000], 0x60);       // the program is back in DRAM
}

}  // namespace
