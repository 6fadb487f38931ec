// Memory-track BIOS calls made the way software makes them: arguments on the stack, a call to 0x2404.
#include "machine/links.h"
#include "tests/machine/machine_fixture.h"

namespace {

// Fixture for the memory-track service handler. Arguments are laid out in the machine's own RAM
// and the handler is called directly, so no 68000 instruction runs between setup and result.
class MemTrackTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetIdle();
        sys->memTrack.st.enabled = 1;
        MemTrack_InstallBios(&sys->memTrack);
        // Two names that the tests share: 0x10000 is passed as the application name to Init,
        // 0x10100 as the file name to Create, Open and Destroy.
        PutString(0x10000, "GAME");
        PutString(0x10100, "SAVE1");
    }
    // Copies the terminating zero too, since the services receive only an address and no length.
    void PutString(u32 a, const char* s) { std::memcpy(sys->image + a, s, std::strlen(s) + 1); }
    // Builds the stack frame {return address, op, args...} at 0x100000 and runs the call.
    s32 Call(u16 op, std::initializer_list<std::pair<u32, int>> args) {
        u32 sp = 0x100000;
        // The return address is the idle loop that ResetIdle wrote at 0x4000, which makes the
        // final program counter easy to check.
        PutBe32(sys->image + sp, 0x00004000);
        u32 p = sp + 4;
        PutBe16(sys->image + p, op);
        p += 2;
        // Each pair is a value and its size in bytes; a size other than 4 is stored as a word. The
        // operation is at sp+4 and arguments start at sp+6, packed without padding: Write has its
        // handle at sp+6, buffer at sp+8 and count at sp+12.
        for (const auto& a : args) {
            if (a.second == 4) {
                PutBe32(sys->image + p, a.first);
                p += 4;
            } else {
                PutBe16(sys->image + p, static_cast<u16>(a.first));
                p += 2;
            }
        }
        Link68K_SetReg(sys.get(), 15, sp);
        MemTrack_OnBiosEntry(sys.get(), nullptr, kMemTrackBiosEntry, kMemTrackBiosEntry);
        // The handler must return as RTS would: register 15 (the stack pointer) moves past the
        // 4-byte return address to 0x100004, and register 16 (the program counter) takes that
        // address. The arguments stay on the stack for the caller to drop.
        EXPECT_EQ(Link68K_GetReg(sys.get(), 15), sp + 4);
        EXPECT_EQ(Link68K_GetReg(sys.get(), 16), 0x4000u);
        // D0 holds the result; the signed cast lets the tests compare failures with -1.
        return static_cast<s32>(Link68K_GetReg(sys.get(), 0));
    }
    static std::pair<u32, int> L(u32 v) { return {v, 4}; }
    static std::pair<u32, int> W(u32 v) { return {v, 2}; }
};

TEST_F(MemTrackTest, InstallWritesSignatureAndEntry) {
    EXPECT_EQ(std::memcmp(sys->image + 0x2400, "_NVM", 4), 0);
    // 0x4E71 is the 68000's NOP and 0x4E75 its RTS, so the entry point holds real instructions
    // with a return two words after it.
    EXPECT_EQ(Be16(sys->image + 0x2404), 0x4E71);
    EXPECT_EQ(Be16(sys->image + 0x2408), 0x4E75);
}

TEST_F(MemTrackTest, CreateWriteSeekRead) {
    ASSERT_EQ(Call(kMTBIOS_Init, {L(0x10000), L(7)}), 0);
    // The record starts with length 0, so the 10 bytes read back later exist only if Write extends
    // it.
    const s32 h = Call(kMTBIOS_Create, {L(0x10100), L(0)});
    ASSERT_GE(h, 0);
    for (u32 i = 0; i < 10; i++) sys->image[0x20000 + i] = static_cast<u8>(i + 1);
    // Write reports success as 0, while Read below returns the number of bytes it copied.
    EXPECT_EQ(Call(kMTBIOS_Write, {W(static_cast<u32>(h)), L(0x20000), L(10)}), 0);
    // The write left the position at 10; without going back to 0, the read would begin at the end
    // of the data.
    EXPECT_EQ(Call(kMTBIOS_Seek, {W(static_cast<u32>(h)), L(0), W(0)}), 0);
    // Asking for 20 bytes of a 10-byte record is a short read, not an error.
    EXPECT_EQ(Call(kMTBIOS_Read, {W(static_cast<u32>(h)), L(0x30000), L(20)}), 10);
    EXPECT_EQ(std::memcmp(sys->image + 0x30000, sys->image + 0x20000, 10), 0);
    EXPECT_EQ(sys->memTrack.st.changed, 1);
    EXPECT_EQ(Call(kMTBIOS_Close, {W(static_cast<u32>(h))}), 0);
    EXPECT_EQ(Call(kMTBIOS_Read, {W(static_cast<u32>(h)), L(0x30000), L(20)}), -1);
    // A handle that was never given out fails in the same way as a closed one.
    EXPECT_EQ(Call(kMTBIOS_Close, {W(99)}), -1);
    EXPECT_EQ(Call(kMTBIOS_Open, {L(0x10100)}), h);  // the closed handle is reused
}

// The 1 MB is only reported; the records are bounded by the image file they are saved in (below 2 MB).
TEST_F(MemTrackTest, RecordsAreBoundedByTheImageFile) {
    Call(kMTBIOS_Init, {L(0x10000), L(0)});
    EXPECT_EQ(Call(kMTBIOS_Create, {L(0x10100), L(0xFFFFFFFF)}), -1);
    const s32 h = Call(kMTBIOS_Create, {L(0x10100), L(16)});
    ASSERT_GE(h, 0);
    // A seek far past the end and a write there cannot grow the record past what an image holds.
    EXPECT_EQ(Call(kMTBIOS_Seek, {W(static_cast<u32>(h)), L(0x80000000), W(1)}), 0);
    // From position 0x80000000, adding 0xFFFFFFF0 wraps in 32 bits to 0x7FFFFFF0, so the bound has
    // to hold for extreme operands as well. The refused write must leave the record at its 16
    // bytes.
    EXPECT_EQ(Call(kMTBIOS_Write, {W(static_cast<u32>(h)), L(0x20000), L(0xFFFFFFF0)}), -1);
    EXPECT_EQ(sys->memTrack.records[0].Size(), 16u);
    // Reading from beyond the end returns 0 bytes rather than -1, even with the largest possible
    // count.
    EXPECT_EQ(Call(kMTBIOS_Read, {W(static_cast<u32>(h)), L(0x30000), L(0xFFFFFFFF)}), 0);
    // Past the reported capacity but inside the image: allowed, and the image still saves.
    EXPECT_EQ(Call(kMTBIOS_Seek, {W(static_cast<u32>(h)), L(0x100000), W(0)}), 0);
    EXPECT_EQ(Call(kMTBIOS_Write, {W(static_cast<u32>(h)), L(0x20000), L(16)}), 0);
    // Writing 16 bytes at 0x100000 extends the record to 0x100000 + 16 = 0x100010, the gap after
    // the first 16 bytes included.
    EXPECT_EQ(sys->memTrack.records[0].Size(), 0x100010u);
    std::vector<u8> image;
    EXPECT_TRUE(MemTrack_BuildImage(&sys->memTrack, &image));
    // A second record that would take the image to 2 MB is refused.
    EXPECT_EQ(Call(kMTBIOS_Create, {L(0x10200), L(0x100000)}), -1);
    // The refused create must leave the list saveable. Its data would have brought the total to
    // 0x100010 + 0x100000 = 0x200010, already over 0x200000 before any headers.
    EXPECT_TRUE(MemTrack_BuildImage(&sys->memTrack, &image));
}

TEST_F(MemTrackTest, FindListsWithPaddedNames) {
    Call(kMTBIOS_Init, {L(0x10000), L(0)});
    Call(kMTBIOS_Create, {L(0x10100), L(3)});
    PutString(0x10200, "OTHER");
    // Init also selects the application that later creates belong to, so the next file is OTHER's
    // while SAVE1 stays with GAME.
    Call(kMTBIOS_Init, {L(0x10200), L(0)});
    PutString(0x10300, "ABCDEFGHI");
    Call(kMTBIOS_Create, {L(0x10300), L(5)});
    ASSERT_EQ(Call(kMTBIOS_FindFirst, {L(0x40000), L(1)}), 0);  // only OTHER's files
    // The result block has the record's size as a big-endian long at +0, the application name at
    // +4 and the file name at +0x14.
    EXPECT_EQ(Be32(sys->image + 0x40000), 5u);
    EXPECT_EQ(std::memcmp(sys->image + 0x40004, "OTHER ", 6), 0);
    EXPECT_EQ(sys->image[0x4000A], 0);
    EXPECT_EQ(std::memcmp(sys->image + 0x40014, "ABCDEFGHI", 9), 0);
    EXPECT_EQ(sys->image[0x40014 + 9], 0);
    EXPECT_EQ(Call(kMTBIOS_FindNext, {L(0x40000)}), -1);
    // A second argument of 0 lists the files of every application; here they come in creation
    // order, GAME's first.
    ASSERT_EQ(Call(kMTBIOS_FindFirst, {L(0x40000), L(0)}), 0);
    EXPECT_EQ(std::memcmp(sys->image + 0x40004, "GAME  ", 6), 0);  // 4 characters padded to 6
    EXPECT_EQ(sys->image[0x4000A], 0);
    EXPECT_EQ(Call(kMTBIOS_FindNext, {L(0x40000)}), 0);
    EXPECT_EQ(Call(kMTBIOS_FindNext, {L(0x40000)}), -1);
}

TEST_F(MemTrackTest, DestroyReusesSlotAndSpaceIsReported) {
    EXPECT_EQ(Call(kMTBIOS_GetSpace, {L(0x50000), L(0x50004)}), 0);
    // The total goes to the first address and the free space to the second; both can be asked for
    // before Init.
    EXPECT_EQ(Be32(sys->image + 0x50000), 0x100000u);
    EXPECT_EQ(Be32(sys->image + 0x50004), 0x100000u);
    Call(kMTBIOS_Init, {L(0x10000), L(0)});
    Call(kMTBIOS_Create, {L(0x10100), L(100)});
    Call(kMTBIOS_GetSpace, {L(0x50000), L(0x50004)});
    // Only the 100 data bytes count as used; the record's names and header take nothing from the
    // reported space.
    EXPECT_EQ(Be32(sys->image + 0x50004), 0x100000u - 100);
    EXPECT_EQ(Call(kMTBIOS_Destroy, {L(0x10000), L(0x10100)}), 0);
    EXPECT_EQ(Call(kMTBIOS_Destroy, {L(0x10000), L(0x10100)}), -1);
    PutString(0x10400, "NEW");
    Call(kMTBIOS_Create, {L(0x10400), L(1)});
    // The destroyed record's slot is taken over, so the list stays at one entry instead of growing
    // to two.
    ASSERT_EQ(sys->memTrack.records.size(), 1u);
    EXPECT_STREQ(sys->memTrack.records[0].file, "NEW");
    // An operation number the handler does not know returns -1.
    EXPECT_EQ(Call(77, {}), -1);
}

TEST_F(MemTrackTest, ImageFileRoundTripAndRejects) {
    Call(kMTBIOS_Init, {L(0x10000), L(0)});
    Call(kMTBIOS_Create, {L(0x10100), L(300)});
    std::vector<u8> image;
    ASSERT_TRUE(MemTrack_BuildImage(&sys->memTrack, &image));
    EXPECT_EQ(std::memcmp(image.data(), "KORVMTRK", 8), 0);
    CJaguarMemTrack other;
    ASSERT_TRUE(MemTrack_LoadImage(&other, image.data(), static_cast<u32>(image.size())));
    ASSERT_EQ(other.records.size(), 1u);
    EXPECT_EQ(other.records[0].Size(), 300u);
    image[8] = 2;  // version 2
    EXPECT_FALSE(MemTrack_LoadImage(&other, image.data(), static_cast<u32>(image.size())));
    // A failed load empties the target: the record from the successful load above must not
    // survive.
    EXPECT_TRUE(other.records.empty());
    // Puts the valid version back, so that the missing last byte is the only reason for the next
    // refusal.
    image[8] = 1;
    image.resize(image.size() - 1);  // truncated data
    EXPECT_FALSE(MemTrack_LoadImage(&other, image.data(), static_cast<u32>(image.size())));
}

// A damaged or short table keeps every record stored in full before the damage.
TEST_F(MemTrackTest, DamagedImageKeepsTheRecordsBeforeTheDamage) {
    Call(kMTBIOS_Init, {L(0x10000), L(0)});
    std::strcpy(reinterpret_cast<char*>(sys->image + 0x10200), "SECOND");
    Call(kMTBIOS_Create, {L(0x10100), L(300)});
    Call(kMTBIOS_Create, {L(0x10200), L(40)});
    std::vector<u8> image;
    ASSERT_TRUE(MemTrack_BuildImage(&sys->memTrack, &image));
    // The last record holds 40 bytes: the first cut takes one of them, the second as many as the
    // record holds. Either way the 300-byte record ahead of it is complete and must be kept.
    for (size_t cut : {image.size() - 1, image.size() - 40}) {
        std::vector<u8> shorter(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        CJaguarMemTrack other;
        EXPECT_FALSE(MemTrack_LoadImage(&other, shorter.data(), static_cast<u32>(shorter.size())));
        ASSERT_EQ(other.records.size(), 1u) << cut;
        EXPECT_EQ(other.records[0].Size(), 300u);
    }
    std::vector<u8> badCount = image;
    const u32 count = 0xFFFFFF;
    // The record count is at offset 12, ahead of all the records, so nothing precedes this damage
    // and no record is kept.
    std::memcpy(badCount.data() + 12, &count, 4);
    CJaguarMemTrack other;
    EXPECT_FALSE(MemTrack_LoadImage(&other, badCount.data(), static_cast<u32>(badCount.size())));
    EXPECT_TRUE(other.records.empty());
}

TEST_F(MemTrackTest, ImageThatCannotBeSavedIsReported) {
    // Filling the list directly bypasses the limit in Create: 3 * 0xB0000 = 0x210000 bytes, past
    // the 0x200000 bound, while two such records (0x160000) would be below it.
    sys->memTrack.records.resize(3);
    for (auto& r : sys->memTrack.records) {
        r = SMemTrackRecord{};
        std::strcpy(r.file, "BIG");
        r.data = std::make_shared<std::vector<u8>>(0xB0000, 0);
    }
    std::vector<u8> image;
    EXPECT_FALSE(MemTrack_BuildImage(&sys->memTrack, &image));
}

}  // namespace
