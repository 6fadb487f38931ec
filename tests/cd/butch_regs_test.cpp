// Butch's register page: reset, response timing and delivery, the queue's limit, control bits, the
// command register's widths, the cartridge coming back from behind the CD BIOS and the EEPROM port.
#include "tests/cd/butch_fixture.h"

using namespace cdtest;

namespace {

TEST_F(ButchTest, ResetShowsOnlyTheLowControlBits) {
    const SButchRegs& r = butch->Regs();
    EXPECT_EQ(r.control, 0x100000u);
    EXPECT_EQ(r.currentSector, -1);
    EXPECT_EQ(r.seekFactor, 1.0);
    EXPECT_EQ(Read16(0xDFFF02), 0u);
    EXPECT_EQ(Read32(0xDFFF00), 0u);
    // The page answers in every view; the rest of it reads 0.
    EXPECT_EQ(Bus_ViewRead32(sys.get(), kBusView_Dsp, 0xDFFF30), 0u);
    EXPECT_EQ(Bus_ViewRead16(sys.get(), kBusView_Gpu, 0xDFFF20), 0u);
}

TEST_F(ButchTest, ResponseWordIsReadableBeforeItsInterruptBitIsDue) {
    sys->now = 1000;
    butch->PushResponse(0x1234, 1000 + 100000);
    EXPECT_EQ(Read16(0xDFFF0A), 0x1234);
    EXPECT_EQ(Read8(0xDFFF0A), 0x12);
    EXPECT_EQ(Read32(0xDFFF0A), 0x12340000u);
    EXPECT_EQ(Read16(0xDFFF08), 0u);
    EXPECT_EQ(Read32(0xDFFF00) & 0x2000, 0u);
    EXPECT_EQ(Read32(0xDFFF00) & 0x1000, 0x1000u);
    sys->now = 1000 + 100000;
    EXPECT_EQ(Read32(0xDFFF00) & 0x2000, 0x2000u);

    // Removed before it was due: its bit 13 never shows.
    Read16(0xDFFF04);
    butch->PushResponse(0x0100, sys->now + 50);
    Read16(0xDFFF04);
    EXPECT_EQ(butch->Regs().responseCount, 0);
    EXPECT_EQ(butch->Regs().pending & 0x2000, 0u);
}

TEST_F(ButchTest, AcknowledgeRemovesTheOldestAndDeliversTheNext) {
    butch->PushResponse(0x0101);
    butch->PushResponse(0x0202);
    EXPECT_EQ(Read16(0xDFFF0A), 0x0101);
    EXPECT_EQ(Read16(0xDFFF05), 0u);  // only DFFF04 itself acknowledges
    EXPECT_EQ(butch->Regs().responseCount, 2);
    Read16(0xDFFF04);
    EXPECT_EQ(Read16(0xDFFF0A), 0x0202);
    EXPECT_EQ(butch->Regs().pending & 0x2000, 0x2000u);  // the next one was delivered at once
    Read16(0xDFFF04);
    // Empty queue: bits 9-14 clear, the count stays 0, DFFF0A shows entry 0.
    butch->Regs().pending = 0xFE00;
    Read16(0xDFFF04);
    EXPECT_EQ(butch->Regs().pending, 0x8000u);
    EXPECT_EQ(butch->Regs().responseCount, 0);
    EXPECT_EQ(Read16(0xDFFF0A), 0x0202);
}

TEST_F(ButchTest, QueueKeepsAtMost1024Answers) {
    for (u32 i = 0; i < 1024; i++) butch->PushResponse(i);
    butch->Regs().pending = 0;
    butch->PushResponse(0xBEEF);
    EXPECT_EQ(butch->Regs().responseCount, 1024);
    EXPECT_EQ(butch->Regs().pending & 0x1000, 0u);
    EXPECT_EQ(Read16(0xDFFF0A), 0u);  // the oldest is still at the head
    // A batch needs room for all five.
    butch->Regs().responseCount = 1020;
    const u32 five[5] = {1, 2, 3, 4, 5};
    butch->PushResponses5(five);
    EXPECT_EQ(butch->Regs().responseCount, 1020);
    butch->Regs().responseCount = 1019;
    butch->PushResponses5(five);
    EXPECT_EQ(butch->Regs().responseCount, 1024);
}

TEST_F(ButchTest, ClockReevaluationNeedsBothBitsToChange) {
    Write16(0xDFFF02, 0x00);
    Write16(0xDFFF02, 0x03);
    EXPECT_TRUE(HasEvent(kJagEvent_ButchData, 0));
    EXPECT_EQ(butch->Regs().dataClockOn, 1);
    sys->Reset();
    Write16(0xDFFF02, 0x01);
    Write16(0xDFFF02, 0x03);
    EXPECT_FALSE(HasEvent(kJagEvent_ButchData, 0));
    // A serial control write re-evaluates whatever changed.
    Write16(0xDFFF12, 0x0000);
    EXPECT_TRUE(HasEvent(kJagEvent_ButchData, 0));
    // The audio clock takes over from the data clock.
    Write16(0xDFFF12, 0x0002);
    EXPECT_FALSE(HasEvent(kJagEvent_ButchData, 0));
    EXPECT_TRUE(HasEvent(kJagEvent_ButchAudio, 0));
}

TEST_F(ButchTest, ControlBit17EmptiesTheQueue) {
    butch->PushResponse(1);
    butch->PushResponse(2);
    Write32(0xDFFF00, 0x00120000);
    EXPECT_EQ(butch->Regs().responseCount, 0);
    EXPECT_EQ(butch->Regs().control & 0x20000, 0u);
}

TEST_F(ButchTest, CommandRegisterWidths) {
    InsertTestDisc();
    // 32 bits at DFFF0A: the command word comes from the high half.
    Write32(0xDFFF0A, 0x0102FFFF);
    EXPECT_EQ(butch->Regs().commandWord, 0x0102u);
    EXPECT_EQ(butch->Regs().playTrack, 1);
    EXPECT_EQ(butch->Regs().currentSector, 5000);
    // Writes below DFFF0A are ignored.
    Write16(0xDFFF08, 0x1503);
    EXPECT_EQ(butch->Regs().driveMode, 0u);
    // A byte at DFFF0B reruns the last command byte with the new parameter.
    Bus_ViewWrite8(sys.get(), kBusView_M68K, 0xDFFF0A, 0x15);
    EXPECT_EQ(butch->Regs().driveMode, 0x02u);
    Bus_ViewWrite8(sys.get(), kBusView_M68K, 0xDFFF0B, 0x08);
    EXPECT_EQ(butch->Regs().driveMode, 0x08u);
}

TEST_F(ButchTest, ClearingBit20BringsTheCartridgeBack) {
    // Without a CD BIOS nothing covers the cartridge space: clearing bit 20 leaves the software there.
    std::memset(sys->image + 0x800000, 0x11, 0x10000);
    Write32(0xDFFF00, 0);
    EXPECT_EQ(sys->image[0x802000], 0x11);

    std::vector<u8> bios(0x1000, 0x77);
    sys->cdBios = bios.data();
    sys->cdBiosSize = static_cast<u32>(bios.size());
    sys->Reset();
    EXPECT_EQ(sys->image[0x800000], 0x77);
    // No kept image: the cartridge space reads 0xFF up to the I/O page.
    Write32(0xDFFF00, 0);
    EXPECT_EQ(sys->image[0x800000], 0xFF);
    EXPECT_EQ(sys->image[0xDFFEFF], 0xFF);
    EXPECT_EQ(butch->Regs().biosOverlay, 0);
    // Setting it again does nothing; clearing again does nothing until the next reset.
    std::memset(sys->image + 0x800000, 0x22, 16);
    Write32(0xDFFF00, 0x100000);
    Write32(0xDFFF00, 0);
    EXPECT_EQ(sys->image[0x800000], 0x22);

    // A 16 MB kept image is copied only up to the I/O page: the registers' image and the boot ROM stay.
    sys->Reset();
    sys->bankImage.assign(kImageSize, 0x5A);
    sys->image[0xDFFF00] = 0x01;
    sys->image[0xE00000] = 0x02;
    Write32(0xDFFF00, 0);
    EXPECT_EQ(sys->image[0x800000], 0x5A);
    EXPECT_EQ(sys->image[0xDFFEFF], 0x5A);
    EXPECT_EQ(sys->image[0xDFFF00], 0x01);
    EXPECT_EQ(sys->image[0xE00000], 0x02);
    sys->cdBios = nullptr;
    sys->cdBiosSize = 0;
}

TEST_F(ButchTest, ResetCopiesTheBiosAndCanLeaveThePagePlain) {
    std::vector<u8> bios(0x700000, 0x77);
    sys->cdBios = bios.data();
    sys->cdBiosSize = static_cast<u32>(bios.size());
    sys->image[0xDFFF00] = 0x33;
    sys->Reset();
    EXPECT_EQ(sys->image[0x800000], 0x77);
    EXPECT_EQ(sys->image[0xDFFEFF], 0x77);
    EXPECT_EQ(sys->image[0xDFFF00], 0x33);
    // Without a CD unit the page shows the image's bytes and ignores writes.
    butch->Regs().present = 0;
    sys->Reset();
    EXPECT_EQ(Read8(0xDFFF00), 0x33);
    Write16(0xDFFF0A, 0x1502);
    EXPECT_EQ(butch->Regs().driveMode, 0u);
    EXPECT_EQ(butch->Regs().present, 1);  // back to present for the next load
    sys->cdBios = nullptr;
    sys->cdBiosSize = 0;
}

TEST_F(ButchTest, EepromPortReadsAWordBitByBit) {
    CJaguarEeprom& e = sys->cdEeprom;
    e.SetWord(5, 0xA5C3);
    auto port = [&](u32 v) { Write32(0xDFFF2C, v); };
    // Chip select toggled low resets the serial logic.
    port(1);
    port(0);
    // READ (start 1, opcode 10) of word 5 with 6 address bits, each bit clocked on a falling edge.
    const u32 bits = (0b110u << 6) | 5;
    port(1);
    for (int i = 8; i >= 0; i--) {
        const u32 d = ((bits >> i) & 1) << 2;
        port(1 | 2 | d);
        port(1 | d);
    }
    ASSERT_EQ(e.state, 1u);
    EXPECT_EQ(Read32(0xDFFF2C), 0u);  // nothing clocked out yet
    u32 word = 0;
    std::vector<u32> seen;
    for (int i = 0; i < 17; i++) {
        port(1 | 2);
        port(1);
        seen.push_back(Read32(0xDFFF2C) >> 3);
    }
    // Bit 0 first (the counter starts at 15), then bits 15 down to 0.
    EXPECT_EQ(seen[0], 0xA5C3u & 1);
    for (int i = 1; i <= 16; i++) word = (word << 1) | seen[i];
    EXPECT_EQ(word, 0xA5C3u);
    port(0);
    port(1);
    e.ChipSelect();
    e.state = 0;
    EXPECT_EQ(Read32(0xDFFF2C), 8u);  // not reading: the line idles high
}

}  // namespace
