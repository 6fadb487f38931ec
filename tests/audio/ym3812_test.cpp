// The FM chip model: its ROM tables against the published OPL2 values, envelope and key behaviour,
// pitch and saturation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/ym3812.h"

namespace {

// Channel c as a plain tone: modulator silent (AR 0), carrier AR/DR/SL/RR as given, TL 0, sine.
void SetupChannel(CKorYM3812& chip, u32 c, u8 arDr, u8 slRr, u8 carrierChar = 0x21) {
    const u8 m = CKorYM3812::kModulatorOffset[c], k = CKorYM3812::kCarrierOffset[c];
    chip.WriteReg((u8)(0x20 + m), 0x01);
    chip.WriteReg((u8)(0x40 + m), 0x3F);
    chip.WriteReg((u8)(0x60 + m), 0x00);
    chip.WriteReg((u8)(0x80 + m), 0x0F);
    chip.WriteReg((u8)(0x20 + k), carrierChar);
    chip.WriteReg((u8)(0x40 + k), 0x00);
    chip.WriteReg((u8)(0x60 + k), arDr);
    chip.WriteReg((u8)(0x80 + k), slRr);
    chip.WriteReg((u8)(0xC0 + c), 0x00);
}

void KeyOn(CKorYM3812& chip, u32 c, u16 fnum, u32 block, bool on) {
    chip.WriteReg((u8)(0xA0 + c), (u8)fnum);
    chip.WriteReg((u8)(0xB0 + c), (u8)((on ? 0x20 : 0) | (block << 2) | (fnum >> 8)));
}

TEST(YM3812, RomTablesMatchThePublishedValues) {
    const u16 logSin[16] = {2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137, 1091, 1050, 1013, 979, 949, 920, 894, 869};
    const u16 exp[16] = {0, 3, 6, 8, 11, 14, 17, 20, 22, 25, 28, 31, 34, 37, 40, 42};
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(CKorYM3812::LogSin(i), logSin[i]) << i;
        EXPECT_EQ(CKorYM3812::Exp(i), exp[i]) << i;
    }
    EXPECT_EQ(CKorYM3812::LogSin(255), 0);
    EXPECT_EQ(CKorYM3812::Exp(255), 1018);
    // Key-scale level: block 7 with F-number top bits 15 and 8, KSL 1/2/3 (TL 0), then TL adds 4 each.
    const u32 b7f15 = (7 << 4) | 15, b7f8 = (7 << 4) | 8;
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f15, 0, 1), 112);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f15, 0, 2), 53);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f15, 0, 3), 224);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f8, 0, 1), 96);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f8, 0, 2), 48);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f8, 0, 3), 192);
    EXPECT_EQ(CKorYM3812::LevelEntry(b7f15, 10, 0), 40);
    EXPECT_EQ(CKorYM3812::LevelEntry(0, 63, 3), 252);  // block 0: no key scaling
    EXPECT_EQ(CKorYM3812::OperatorForOffset(0x0B), 7);
    EXPECT_EQ(CKorYM3812::OperatorForOffset(0x06), -1);
}

TEST(YM3812, WaveformSelectNeedsTheEnableBit) {
    CKorYM3812 chip;
    chip.WriteReg(0xE3, 2);
    EXPECT_EQ(chip.Op(1).waveform, 0);
    chip.WriteReg(0x01, 0x20);
    chip.WriteReg(0xE3, 2);
    EXPECT_EQ(chip.Op(1).waveform, 2);
    chip.WriteReg(0x01, 0x00);
    chip.WriteReg(0xE3, 3);
    EXPECT_EQ(chip.Op(1).waveform, 0);
}

TEST(YM3812, InstantAttackFrozenAttackAndRepeatedKeyOn) {
    CKorYM3812 chip;
    SetupChannel(chip, 0, 0xF4, 0x24);  // carrier AR 15
    KeyOn(chip, 0, 0x244, 4, true);
    chip.Clock();
    EXPECT_EQ(chip.Op(1).level, 0);
    EXPECT_EQ(chip.Op(1).state, CKorYM3812::kDecay);
    // The modulator has AR 0: keyed on, it never rises.
    for (int i = 0; i < 20000; ++i) {
        chip.Clock();
    }
    EXPECT_EQ(chip.Op(0).state, CKorYM3812::kAttack);
    EXPECT_EQ(chip.Op(0).level, 511);
    const u32 phase = chip.Op(1).phaseAcc;
    const u16 level = chip.Op(1).level;
    EXPECT_NE(phase, 0u);
    // The same key bit again changes nothing.
    KeyOn(chip, 0, 0x244, 4, true);
    chip.Clock();
    EXPECT_NE(chip.Op(1).phaseAcc, 0u);
    EXPECT_GE(chip.Op(1).level, level);
    // Register 0xBD re-applies the key bits: restart and phase reset for every operator.
    chip.WriteReg(0xBD, 0);
    chip.Clock();
    EXPECT_EQ(chip.Op(1).state, CKorYM3812::kDecay);
    EXPECT_EQ(chip.Op(1).level, 0);
    EXPECT_LT(chip.Op(1).phaseAcc, phase);
    EXPECT_EQ(chip.Op(5).state, CKorYM3812::kRelease);  // channel 2, keyed off
    // Key-off releases and resets the phase too.
    for (int i = 0; i < 100; ++i) {
        chip.Clock();
    }
    KeyOn(chip, 0, 0x244, 4, false);
    chip.Clock();
    EXPECT_EQ(chip.Op(1).state, CKorYM3812::kRelease);
    EXPECT_EQ(chip.Op(1).phaseAcc, 0x244u * 2 * 16 / 2);  // reset, then one step
}

TEST(YM3812, SustainLevelAndSustainingEnvelope) {
    // SL 15: decays to silence without entering sustain.
    CKorYM3812 chip;
    SetupChannel(chip, 0, 0xFA, 0xF4);
    KeyOn(chip, 0, 0x244, 4, true);
    for (int i = 0; i < 200000; ++i) {
        chip.Clock();
        ASSERT_NE(chip.Op(1).state, CKorYM3812::kSustain);
    }
    EXPECT_EQ(chip.Op(1).level, 511);
    // SL 2 with EGT set: holds at level 32 while keyed.
    CKorYM3812 held;
    SetupChannel(held, 0, 0xFA, 0x24, 0x21);
    KeyOn(held, 0, 0x244, 4, true);
    for (int i = 0; i < 200000; ++i) {
        held.Clock();
    }
    EXPECT_EQ(held.Op(1).state, CKorYM3812::kSustain);
    EXPECT_EQ(held.Op(1).level >> 4, 2);
    // EGT clear: sustain releases at RR.
    CKorYM3812 fading;
    SetupChannel(fading, 0, 0xFA, 0x24, 0x01);
    KeyOn(fading, 0, 0x244, 4, true);
    bool sawSustain = false;
    for (int i = 0; i < 400000; ++i) {
        fading.Clock();
        sawSustain |= fading.Op(1).state == CKorYM3812::kSustain;
    }
    EXPECT_TRUE(sawSustain);
    EXPECT_EQ(fading.Op(1).level, 511);
}

TEST(YM3812, TremoloDepthFollowsRegisterBD) {
    for (u8 bd : {(u8)0x00, (u8)0x80}) {
        CKorYM3812 chip;
        chip.WriteReg(0xBD, bd);
        u32 peak = 0;
        for (int i = 0; i < 210 * 64; ++i) {
            chip.Clock();
            peak = std::max(peak, chip.TremoloValue());
        }
        EXPECT_EQ(peak, bd ? 13u : 3u);
    }
}

// A single sine carrier: the pitch follows F-number, block and MULT at a 48 kHz clock.
TEST(YM3812, PitchOfAPlainTone) {
    struct Case { u16 fnum; u32 block; u8 mult; };
    for (const Case& tc : {Case{0x244, 4, 1}, Case{0x1C9, 3, 2}, Case{0x3FF, 5, 1}}) {
        CKorYM3812 chip;
        SetupChannel(chip, 0, 0xF0, 0x00, (u8)(0x20 | tc.mult));
        KeyOn(chip, 0, tc.fnum, tc.block, true);
        const u32 mulTable[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
        const f64 want = ((f64)((tc.fnum * mulTable[tc.mult]) << tc.block) / 2.0) / 1048576.0 * 48000.0;
        s16 prev = 0;
        int crossings = 0, first = -1, last = -1;
        for (int i = 0; i < 48000; ++i) {
            chip.Clock();
            const s16 s = chip.Left();
            EXPECT_EQ(s, chip.Right());
            if (prev < 0 && s >= 0) {
                if (first < 0) {
                    first = i;
                } else {
                    ++crossings;
                }
                last = i;
            }
            prev = s;
        }
        const f64 got = crossings * 48000.0 / (last - first);
        EXPECT_NEAR(got, want, want * 0.002) << tc.fnum;
    }
}

TEST(YM3812, NineChannelsSaturate) {
    CKorYM3812 chip;
    for (u32 c = 0; c < 9; ++c) {
        SetupChannel(chip, c, 0xF0, 0x00);
        const u8 m = CKorYM3812::kModulatorOffset[c];
        chip.WriteReg((u8)(0x40 + m), 0x00);
        chip.WriteReg((u8)(0x60 + m), 0xF0);
        chip.WriteReg((u8)(0xC0 + c), 0x01);  // additive
        KeyOn(chip, c, 0x200, 4, true);
    }
    s16 lo = 0, hi = 0;
    for (int i = 0; i < 4800; ++i) {
        chip.Clock();
        lo = std::min(lo, chip.Left());
        hi = std::max(hi, chip.Left());
    }
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);
}

}  // namespace
