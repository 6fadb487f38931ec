// Pixel conversion values and the line output's geometry and bounds.
#include <algorithm>
#include <random>

#include "blitter/objproc.h"
#include "core/cry.h"
#include "machine/links.h"
#include "tests/machine/machine_fixture.h"

namespace {

u32 Rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }

struct SConvCase {
    const char* name;
    u32 vmode;
    std::vector<u8> src;
    u32 expect;
};

class ConvertTest : public MachineTest, public ::testing::WithParamInterface<SConvCase> {};

TEST_P(ConvertTest, Pixel) {
    const SConvCase& c = GetParam();
    u32 out = 0xDEADBEEF;
    std::vector<u8> src = c.src;
    src.resize(8, 0);
    Tom_ConvertLine(sys.get(), &out, reinterpret_cast<const u16*>(src.data()), c.vmode, 1);
    EXPECT_EQ(out, c.expect) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ConvertTest,
    ::testing::Values(SConvCase{"cry blue", 0x0000, {0x00, 0xFF}, Rgba(0, 0, 255, 255)},
                      SConvCase{"cry yellow", 0x0000, {0xFF, 0xFF}, Rgba(255, 255, 0, 255)},
                      SConvCase{"cry 88ff", 0x0000, {0x88, 0xFF}, Rgba(247, 255, 230, 255)},
                      SConvCase{"cry black", 0x0000, {0x7A, 0x00}, Rgba(0, 0, 0, 255)},
                      SConvCase{"rgb16 red", 0x0006, {0xF8, 0x00}, Rgba(255, 0, 0, 0)},
                      SConvCase{"rgb16 green", 0x0006, {0x00, 0x3E}, Rgba(0, 255, 0, 0)},
                      SConvCase{"rgb16 blue", 0x0006, {0x07, 0xC0}, Rgba(0, 0, 255, 0)},
                      SConvCase{"rgb16 bit0 unused", 0x0004, {0x00, 0x01}, Rgba(0, 0, 0, 0)},
                      SConvCase{"rgb24", 0x0002, {0x11, 0x22, 0x33, 0x44}, Rgba(0x22, 0x11, 0x44, 0)},
                      SConvCase{"variable rgb", 0x0100, {0x00, 0x01}, Rgba(0, 0, 0, 0)},
                      SConvCase{"variable cry", 0x0100, {0x00, 0x00}, Rgba(0, 0, 0, 255)}),
    [](const ::testing::TestParamInfo<SConvCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST_F(MachineTest, CryTableFollowsItsFormula) {
    // Every entry with y = 0 is opaque black; y = 255 gives the base colours.
    for (u32 cr = 0; cr < 256; cr++) EXPECT_EQ(kTomCryToRgba[cr << 8], 0xFF000000u);
    EXPECT_EQ(kTomCryToRgba[0x8F80] & 0xFF, 17u * 128 / 255);
}

// The line converter computes CRY from the base colours and the intensity, several pixels at a time;
// every word, at every start offset and run length its loop handles, must give the table's bytes.
TEST(CryConversion, EveryWordMatchesTheTable) {
    std::vector<u8> src(2 * 65536 + 64);
    for (u32 w = 0; w < 65536; w++) PutBe16(src.data() + 2 * w, static_cast<u16>(w));
    std::vector<u32> out(65536 + 32);
    // One long run (the wide path), then short runs at odd alignments (the remainder and the edges).
    Tom_ConvertCry16(out.data(), src.data(), 65536);
    for (u32 w = 0; w < 65536; w++) ASSERT_EQ(out[w], kCryToRgbTable[w]) << "word " << w;
    const u32 runs[] = {1, 7, 8, 9, 15, 17, 31};
    for (u32 run : runs) {
        std::fill(out.begin(), out.end(), 0xDEADBEEFu);
        // Start at word 'first' and write to out + 1, so neither side is 16-byte aligned.
        for (u32 first = 0; first < 65536; first += run)
            Tom_ConvertCry16(out.data() + 1 + first, src.data() + 2 * first, std::min(run, 65536 - first));
        EXPECT_EQ(out[0], 0xDEADBEEFu);
        EXPECT_EQ(out[65537], 0xDEADBEEFu) << "run " << run;
        for (u32 w = 0; w < 65536; w++) ASSERT_EQ(out[1 + w], kCryToRgbTable[w]) << "run " << run << " word " << w;
    }
}

// RGB16 is converted several pixels at a time as well: every word, at the run lengths and offsets of its
// loop and its remainder, gives red from bits 11-15, blue from bits 6-10 and green from bits 1-5, each
// widened by repeating its top bits, with alpha 0.
TEST(Rgb16Conversion, EveryWordFollowsTheFormula) {
    auto widen = [](u32 x) { return (x << 3) | (x >> 2); };
    std::vector<u32> expect(65536);
    for (u32 w = 0; w < 65536; w++)
        expect[w] = widen(w >> 11) | widen((w >> 1) & 0x1F) << 8 | widen((w >> 6) & 0x1F) << 16;
    std::vector<u8> src(2 * 65536 + 64);
    for (u32 w = 0; w < 65536; w++) PutBe16(src.data() + 2 * w, static_cast<u16>(w));
    std::vector<u32> out(65536 + 32);
    for (u32 run : {65536u, 1u, 7u, 8u, 9u, 15u, 17u, 31u}) {
        std::fill(out.begin(), out.end(), 0xDEADBEEFu);
        for (u32 first = 0; first < 65536; first += run)
            Tom_ConvertRgb16(out.data() + 1 + first, src.data() + 2 * first, std::min(run, 65536 - first));
        EXPECT_EQ(out[0], 0xDEADBEEFu);
        EXPECT_EQ(out[65537], 0xDEADBEEFu) << "run " << run;
        for (u32 w = 0; w < 65536; w++) ASSERT_EQ(out[1 + w], expect[w]) << "run " << run << " word " << w;
    }
}

TEST_F(MachineTest, LineOutputTakes320PixelsFromPixel44) {
    ResetIdle();
    // Line buffer A: pixel k holds CRY (c=0, r=0, y=k) so the converted value names the source pixel.
    for (u32 k = 0; k < 0x800; k++) PutBe16(sys->image + 0xF00800 + 2 * k, static_cast<u16>(k & 0xFF));
    sys->tom.regs[kTom_VMODE] = 0x0640;  // CRY, 4 clocks per pixel, no background refill
    sys->lineStartTime = 40 * sys->HalfLineUs();  // half-line 40: inside the display window
    sys->tom.OutputLine();
    ASSERT_EQ(sys->outLineCount, 1u);
    const SJaguarOutputLine& rec = sys->lines[0];
    EXPECT_EQ(rec.byteCount, 320u * 4);
    EXPECT_EQ(rec.pixels[0], kTomCryToRgba[44]);
    EXPECT_EQ(rec.pixels[100], kTomCryToRgba[144]);
    EXPECT_EQ(sys->firstContentLine, 0);
    EXPECT_EQ(sys->outPitch, 1280u);
}

TEST_F(MachineTest, LineOutputStaysInsideTheRecordInEveryMode) {
    ResetIdle();
    const u32 modes[] = {0, kJagSysFlag_BorderMode, kJagSysFlag_VisibleAreaSet};
    for (u32 mode : modes) {
        for (u32 pw = 0; pw < 8; pw += 7) {
            sys->flags = (sys->flags & ~(kJagSysFlag_BorderMode | kJagSysFlag_VisibleAreaSet)) | mode;
            sys->tom.regs[kTom_VMODE] = static_cast<u16>(pw << 9 | 0x2);  // RGB24: 4 bytes per pixel
            sys->tom.regs[kTom_HP] = 0x3FF;
            sys->tom.regs[kTom_HDB1] = sys->tom.regs[kTom_HDB2] = 0x7FF;
            sys->tom.regs[kTom_HDE] = 0x7FF;
            sys->tom.regs[kTom_BORD1] = 0x1234;
            sys->visibleLeft = 5000;
            sys->visibleWidth = 0xFFFFF;
            sys->outLineCount = 0;
            sys->halfLinePhase = 0;
            sys->lineStartTime = 40 * sys->HalfLineUs();
            sys->tom.OutputLine();
            ASSERT_EQ(sys->outLineCount, 1u);
            EXPECT_LE(sys->lines[0].byteCount, 4u * kOutputLinePixels);
            sys->lines[0].byteCount = 0;
        }
    }
}

// The line output skips converting a line whose source bytes and conversion are those it last converted
// into the same place of the record. Through a random run of line buffer changes, modes, pixel widths,
// display windows, border modes, border colours and forced alpha, every line must come out as a line
// output that remembers nothing would write it (same record, same line buffer before the call).
TEST_F(MachineTest, RememberedConversionsGiveTheConvertedPixels) {
    ResetIdle();
    std::mt19937 rng(27);
    u8* lineBuf = sys->image + 0xF00800;
    for (u32 i = 0; i < 0x1800; i++) lineBuf[i] = static_cast<u8>(rng());
    const u32 borderModes[] = {0, kJagSysFlag_BorderMode, kJagSysFlag_VisibleAreaSet};
    SJaguarOutputLine& rec = sys->lines[0];
    u32 vmode = 0x0640;
    u32 reconverted = 0, kept = 0;
    for (int step = 0; step < 600; step++) {
        // Mostly small changes, so that many lines repeat what was converted before.
        switch (rng() % 8) {
            case 0:
                vmode = (rng() % 8) << 9 | (rng() % 4) << 1 | (rng() % 3 == 0 ? 0x100 : 0) | (rng() % 4 == 0 ? 0x80 : 0);
                break;
            case 1:
                sys->flags = (sys->flags & ~(kJagSysFlag_BorderMode | kJagSysFlag_VisibleAreaSet)) | borderModes[rng() % 3];
                break;
            case 2:
                sys->tom.regs[kTom_HDB1] = sys->tom.regs[kTom_HDB2] = static_cast<u16>(100 + rng() % 300);
                sys->tom.regs[kTom_HDE] = static_cast<u16>(600 + rng() % 1100);
                break;
            case 3:
                sys->visibleLeft = rng() % 400;
                sys->visibleWidth = 200 + rng() % 1400;
                break;
            case 4:
                sys->tom.regs[kTom_BORD1] = static_cast<u16>(rng() % 3 == 0 ? 0 : rng());
                sys->tom.regs[kTom_BORD2] = static_cast<u16>(rng());
                break;
            case 5: *LinkOp_Flags(sys.get()) ^= kOpFlag_ForceAlpha; break;
            case 6:
                for (u32 n = 1 + rng() % 3; n > 0; n--) lineBuf[rng() % 0x1800] = static_cast<u8>(rng());
                break;
            default: break;
        }
        sys->tom.regs[kTom_VMODE] = static_cast<u16>(vmode);
        const std::vector<u8> bufferBefore(lineBuf, lineBuf + 0x1800);
        const std::vector<u32> pixelsBefore(rec.pixels, rec.pixels + kOutputLinePixels);
        const u32 byteCountBefore = rec.byteCount;
        auto output = [&] {
            sys->outLineCount = 0;
            sys->halfLinePhase = 0;
            sys->lineStartTime = 40 * sys->HalfLineUs();
            sys->tom.OutputLine();
            ASSERT_EQ(sys->outLineCount, 1u);
        };
        output();
        const std::vector<u32> remembered(rec.pixels, rec.pixels + kOutputLinePixels);
        const u32 byteCount = rec.byteCount;
        const std::vector<SJaguarLineMemo> memos = sys->tom.lineMemos;
        const bool changed = !std::equal(pixelsBefore.begin(), pixelsBefore.end(), remembered.begin());

        // The same line again from the same record and line buffer, remembering nothing.
        std::copy(bufferBefore.begin(), bufferBefore.end(), lineBuf);
        std::copy(pixelsBefore.begin(), pixelsBefore.end(), rec.pixels);
        rec.byteCount = byteCountBefore;
        sys->tom.lineMemos.clear();
        output();
        ASSERT_TRUE(std::equal(remembered.begin(), remembered.end(), rec.pixels)) << "step " << step;
        ASSERT_EQ(rec.byteCount, byteCount) << "step " << step;
        sys->tom.lineMemos = memos;
        // Mostly a new field's record; sometimes the second half-line of the same one.
        if (rng() % 4 != 0) rec.byteCount = 0;
        (changed ? reconverted : kept)++;
    }
    // Both kinds of step happened.
    EXPECT_GT(reconverted, 50u);
    EXPECT_GT(kept, 50u);
}

std::vector<std::vector<u32>> g_pictures;
void KeepPicture(CJaguarSystem*, const u32* px, u32 pitch, u32 n, bool, const void*, const void*, u8) {
    g_pictures.emplace_back(px, px + static_cast<size_t>(pitch) * n);
    g_pictures.back().push_back(pitch);
}

// Whole fields with the line output's and the field end's memory of what they converted and copied,
// against the same fields on a machine that forgets it before every field: the same pictures, while the
// line buffer, the mode, the pixel width, the display window, the border, the background and blank
// fields change now and then.
TEST_F(MachineTest, FieldPicturesMatchAMachineThatRemembersNothing) {
    auto run = [&](bool remember) {
        TearDown();
        SetUp();
        ResetIdle();
        sys->host.VideoOut = KeepPicture;
        g_pictures.clear();
        std::mt19937 rng(12);
        u8* lineBuf = sys->image + 0xF00800;
        for (u32 i = 0; i < 0x1800; i++) lineBuf[i] = static_cast<u8>(rng());
        const u32 borderModes[] = {0, kJagSysFlag_BorderMode, kJagSysFlag_VisibleAreaSet};
        u32 vmode = 0x0640;
        for (int field = 0; field < 120; field++) {
            switch (rng() % 10) {
                case 0: vmode = (rng() % 8) << 9 | (rng() % 4) << 1 | (rng() % 3 == 0 ? 0x100 : 0); break;
                case 1: vmode ^= 0x80; break;  // background refill on or off
                case 2: sys->tom.regs[kTom_BG] = static_cast<u16>(rng()); break;
                case 3:
                    sys->flags =
                        (sys->flags & ~(kJagSysFlag_BorderMode | kJagSysFlag_VisibleAreaSet)) | borderModes[rng() % 3];
                    break;
                case 4:
                    sys->tom.regs[kTom_HDB1] = sys->tom.regs[kTom_HDB2] = static_cast<u16>(100 + rng() % 300);
                    sys->tom.regs[kTom_HDE] = static_cast<u16>(600 + rng() % 1100);
                    break;
                case 5:
                    sys->tom.regs[kTom_BORD1] = static_cast<u16>(rng());
                    sys->visibleLeft = rng() % 400;
                    break;
                case 6: sys->blankFrames = 1; break;
                case 7: lineBuf[rng() % 0x1800] = static_cast<u8>(rng()); break;
                default: break;
            }
            sys->tom.regs[kTom_VMODE] = static_cast<u16>(vmode);
            if (!remember) {
                sys->tom.lineMemos.clear();
                sys->frameBuffers[0].rows.clear();
                sys->frameBuffers[1].rows.clear();
            }
            sys->RunFrame();
        }
        return g_pictures;
    };
    const std::vector<std::vector<u32>> remembered = run(true);
    const std::vector<std::vector<u32>> forgotten = run(false);
    ASSERT_EQ(remembered.size(), forgotten.size());
    EXPECT_GT(remembered.size(), 100u);
    for (size_t i = 0; i < remembered.size(); i++) ASSERT_TRUE(remembered[i] == forgotten[i]) << "field " << i;
}

TEST_F(MachineTest, ParityMismatchDrawsNothing) {
    ResetIdle();
    sys->tom.regs[kTom_VP] = 524;              // even: interlaced
    sys->tom.regs[kTom_VC] = 0x800;            // second field: odd half-lines draw
    sys->lineStartTime = 40 * sys->HalfLineUs();
    sys->tom.OutputLine();
    EXPECT_EQ(sys->outLineCount, 1u);
    EXPECT_EQ(sys->lines[0].byteCount, 0u);
}

// The refill covers exactly the line's budget of the buffer, with a word of two equal bytes and with any
// other word, for budgets around the fill's store width.
TEST_F(MachineTest, BackgroundRefillCoversTheBudgetExactly) {
    for (const u16 bg : {u16{0x0000}, u16{0x7777}, u16{0x12F0}}) {
        for (const u32 hdb : {203u, 212u, 216u, 220u, 344u}) {
            ResetIdle();
            sys->tom.regs[kTom_VMODE] = 0x06C1 & ~0x1u;  // BGEN set, CRY
            sys->tom.regs[kTom_BG] = bg;
            sys->tom.regs[kTom_HDB1] = sys->tom.regs[kTom_HDB2] = static_cast<u16>(hdb);
            sys->tom.regs[kTom_HDE] = static_cast<u16>(hdb + 8 * 37);
            std::memset(sys->image + 0xF00800, 0xA5, 0x1800);
            sys->lineStartTime = 40 * sys->HalfLineUs();
            sys->tom.OutputLine();
            u32 filled = 0;
            while (filled < 0x1800 && Be16(sys->image + 0xF00800 + filled) == bg) filled += 2;
            // the budget: the display window's end in halfwords of 16-bit pixels (4 clocks a pixel)
            const u32 expect = 2 * ((hdb + 8 * 37) / 4);
            EXPECT_EQ(filled, expect) << "bg " << bg << " hdb " << hdb;
            for (u32 i = filled; i < 0x1800; i++)
                ASSERT_EQ(sys->image[0xF00800 + i], 0xA5) << "bg " << bg << " hdb " << hdb << " byte " << i;
        }
    }
}

TEST_F(MachineTest, BackgroundRefillsLineBufferA) {
    ResetIdle();
    sys->tom.regs[kTom_VMODE] = 0x06C1 & ~0x1u;  // BGEN set, CRY
    sys->tom.regs[kTom_BG] = 0x00FF;
    sys->lineStartTime = 40 * sys->HalfLineUs();
    sys->tom.OutputLine();
    EXPECT_EQ(Be16(sys->image + 0xF00800), 0x00FF);
    EXPECT_EQ(Be16(sys->image + 0xF00800 + 2 * 300), 0x00FF);
}

TEST_F(MachineTest, LinePixelCountForTheBlitter) {
    ResetIdle();
    EXPECT_EQ(Tom_GetLinePixelCount(sys.get(), 40), ((2 * 844 + 2) / 4) >> 1);
    EXPECT_EQ(Tom_GetLinePixelCount(sys.get(), 10), 0);  // above the display window
    sys->tom.regs[kTom_HP] = 0;
    EXPECT_EQ(Tom_GetLinePixelCount(sys.get(), 40), (1690 / 4) >> 1);
}

}  // namespace
