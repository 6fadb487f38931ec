// Controller matrix, rotary and analog devices; the serial EEPROM's command set.
#include "tests/machine/machine_fixture.h"

namespace {

using PadTest = MachineTest;

// Replaces a slot's whole input, so buttons from an earlier call are released. The slot answers
// only if the test has also set deviceCount high enough. Bit 0 of flags goes with the x and y
// position.
void SetPad(CJaguarSystem* sys, u32 slot, u32 type, u32 buttons, s32 x = 0, s32 y = 0, bool valid = false) {
    SJaguarPadInput& in = sys->jerry.pads.slots[slot].input;
    in.type = type;
    in.buttons = buttons;
    in.x = x;
    in.y = y;
    in.flags = valid ? 1 : 0;
}

TEST_F(PadTest, DisabledMatrixReadsAllOnes) {
    ResetIdle();
    // Bit 15 of the written word enables the matrix; with it clear, no row is driven.
    Bus_MainWrite16(sys.get(), 0xF14000, 0x0000);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF14000), 0xFFFF);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF14002), 0xFFFF);
    sys->flags |= kJagSysFlag_Pal;
    Bus_MainWrite16(sys.get(), 0xF14000, 0x0000);
    // The PAL flag pulls bit 4 low: 0xFFFF & ~0x10 = 0xFFEF. It is looked up at the read, so no
    // reset is needed after changing it.
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF14002), 0xFFEF);
}

TEST_F(PadTest, StandardPadRowZero) {
    ResetIdle();
    sys->jerry.pads.deviceCount = 1;
    SetPad(sys.get(), 0, kPadType_Standard, 1u << 0);  // pause
    Bus_MainWrite16(sys.get(), 0xF14000, 0x800E);                       // row 0 on port 0
    const u16 buts = Bus_MainRead16(sys.get(), 0xF14002);
    // Lines are active low: the pressed pause button reads 0 on bit 0, while the untouched button
    // on bit 1 reads 1.
    EXPECT_EQ(buts & 1, 0);
    EXPECT_EQ(buts & 2, 2);
    EXPECT_EQ((Bus_MainRead16(sys.get(), 0xF14000) >> 8) & 0xF, 0xF);
    SetPad(sys.get(), 0, kPadType_Standard, 1u << 2);  // up: key line bit 8
    Bus_MainWrite16(sys.get(), 0xF14000, 0x800E);
    // Directions come back in bits 8 to 11 of the first word; up clears bit 8 alone, so the nibble
    // goes from 0xF to 0xE.
    EXPECT_EQ((Bus_MainRead16(sys.get(), 0xF14000) >> 8) & 0xF, 0xE);
}

TEST_F(PadTest, MultiplexedPortsServeSlotsByIndex) {
    ResetIdle();
    sys->jerry.pads.deviceCount = 3;
    SetPad(sys.get(), 1, kPadType_Standard, 1u << 1);  // slot 1: A
    // Select 0 gives (mux 1, row 0) on port 0: slot 4 * 0 + 1.
    Bus_MainWrite16(sys.get(), 0xF14000, 0x8000);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF14002) & 2, 0);
    // Port 1 with mux 1 maps to slot 5, beyond the device count: its bits stay 1.
    Bus_MainWrite16(sys.get(), 0xF14000, 0x8000);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF14002) & 0xC, 0xC);
}

TEST_F(PadTest, RotaryStepsEvery6000Microseconds) {
    ResetIdle();
    sys->jerry.pads.deviceCount = 1;
    SetPad(sys.get(), 0, kPadType_Rotary, 0, 32767, 0, true);
    // The two phase bits are a Gray code in bits 4 and 5 of buttons: 00, 10, 11, 01, 00, one bit
    // changing at each step.
    const u32 expectForward[] = {2, 3, 1, 0};
    for (u32 i = 0; i < 4; i++) {
        sys->now += 6000.0;
        Pad_UpdateRotary(&sys->jerry.pads);
        EXPECT_EQ((sys->jerry.pads.slots[0].input.buttons >> 4) & 3, expectForward[i]) << i;
    }
    // The phase is kept in buttons, so the current value is handed back while the direction is
    // reversed. From 00 a backward step gives 01.
    SetPad(sys.get(), 0, kPadType_Rotary, sys->jerry.pads.slots[0].input.buttons, -32767, 0, true);
    sys->now += 6000.0;
    Pad_UpdateRotary(&sys->jerry.pads);
    EXPECT_EQ((sys->jerry.pads.slots[0].input.buttons >> 4) & 3, 1u);
}

TEST_F(PadTest, AnalogPort) {
    ResetIdle();
    // The sample is in the low byte under a fixed 0xFF: 0 without a device, 0xFF for x = 32767 and
    // 0 again for x = -32768.
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF17C00), 0xFF00);
    sys->jerry.pads.deviceCount = 1;
    SetPad(sys.get(), 0, kPadType_AnalogAdc, 0, 32767, 0, true);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF17C00), 0xFFFF);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF17C02), 0xFFFF);
    SetPad(sys.get(), 0, kPadType_AnalogAdc, 0, -32768, 0, true);
    EXPECT_EQ(Bus_MainRead16(sys.get(), 0xF17C00), 0xFF00);
}

// EEPROM: bits are clocked at F14800, chip select at F15000, data out on bit 16 of the matrix.
class EepromTest : public MachineTest {
protected:
    // The read itself is the signal and its value is ignored: it ends the current command, so the
    // next bit starts a new one.
    void Select() { Bus_MainRead16(sys.get(), 0xF15000); }
    void Bits(u32 value, u32 count) {
        // Sends the highest of the count bits first, one per write in bit 0: Bits(0b110, 3) writes
        // 1, 1, 0.
        for (u32 i = 0; i < count; i++) Bus_MainWrite16(sys.get(), 0xF14800, static_cast<u16>((value >> (count - 1 - i)) & 1));
    }
    u16 ReadWord(u32 address) {
        Select();
        // A start bit, then the two-bit read opcode 10; the six address bits follow.
        Bits(0b110, 3);
        Bits(address, 6);
        u16 w = 0;
        for (int i = 0; i < 16; i++) {
            // This read clocks out the next data bit, which the matrix word then shows in bit 0.
            // Without it, the same bit would be sampled 16 times.
            Bus_MainRead16(sys.get(), 0xF14800);
            w = static_cast<u16>(w << 1 | (Bus_MainRead16(sys.get(), 0xF14000) & 1));
        }
        return w;
    }
    CJaguarEeprom& ee() { return sys->jerry.eeprom; }
};

TEST_F(EepromTest, ReadsWordsMostSignificantBitFirst) {
    ResetIdle();
    ee().SetWord(3, 0xA5C3);
    // The value is not a bit palindrome: read in the wrong order it would come back as 0xC3A5.
    EXPECT_EQ(ReadWord(3), 0xA5C3);
    EXPECT_EQ(ReadWord(4), 0xFFFF);
}

TEST_F(EepromTest, WritesNeedTheEnableCommand) {
    ResetIdle();
    Select();
    Bits(0b101, 3);
    Bits(5, 6);
    Bits(0x1234, 16);
    EXPECT_EQ(ee().Word(5), 0xFFFF);
    // Bit 1 of flags marks changed contents, so an ignored write must not set it.
    EXPECT_EQ(ee().flags & 2, 0u);
    Select();
    Bits(0b100, 3);
    // Opcode 00 takes its command from the top two address bits: 11 enables writing, 01 is write
    // all.
    Bits(0b110000, 6);  // write enable
    Select();
    Bits(0b101, 3);
    Bits(5, 6);
    Bits(0x1234, 16);
    EXPECT_EQ(ee().Word(5), 0x1234);
    EXPECT_NE(ee().flags & 2, 0u);
    Bits(0x5678, 16);  // the same word again until chip select
    EXPECT_EQ(ee().Word(5), 0x5678);
    EXPECT_EQ(ReadWord(5), 0x5678);
}

TEST_F(EepromTest, EraseAndWriteAllChangeNothing) {
    ResetIdle();
    Select();
    Bits(0b100, 3);
    Bits(0b110000, 6);
    Select();
    Bits(0b111, 3);  // erase
    Bits(7, 6);
    Select();
    Bits(0b100, 3);
    Bits(0b010000, 6);  // write all: enables writes, writes nothing
    // The data word that goes with write all is still clocked in, and words 0 and 7 must both stay
    // at 0xFFFF.
    Bits(0, 16);
    EXPECT_EQ(ee().Word(7), 0xFFFF);
    EXPECT_EQ(ee().Word(0), 0xFFFF);
    EXPECT_NE(ee().flags & 1, 0u);
}

TEST_F(EepromTest, WidthIsClampedToTheDataArea) {
    ee().SetWidth(0);
    EXPECT_EQ(ee().Width(), static_cast<u32>(kEepromMinWidth));
    ee().SetWidth(99);
    EXPECT_EQ(ee().Width(), static_cast<u32>(kEepromMaxWidth));
    // Width counts address bits and a word has 2 bytes: 2 << 13 is 16384 bytes, and 2 << 6 is 128.
    EXPECT_EQ(ee().UsedBytes(), 2u << 13);
    ee().SetWidth(6);
    EXPECT_EQ(ee().UsedBytes(), 128u);
    // At the widest setting the top word is reachable and nothing past the data is touched.
    ee().SetWidth(kEepromMaxWidth);
    // The reset comes after the width is set, so the 13-bit commands below also rely on the width
    // surviving it.
    ResetIdle();
    Select();
    Bits(0b100, 3);
    // The enable code stays in the top two address bits, which at this width are bits 12 and 11
    // (0x1800).
    Bits(0b11u << 11, 13);
    Select();
    Bits(0b101, 3);
    Bits(0x1FFF, 13);
    Bits(0xBEEF, 16);
    EXPECT_EQ(ee().Word(0x1FFF), 0xBEEF);
}

}  // namespace
