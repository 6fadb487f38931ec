// Software loading: cartridges, 0x601B executables, COFF executables and raw programs.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/common/test_paths.h"
#include "tests/machine/machine_fixture.h"

namespace {

void Put32(std::vector<u8>& v, size_t at, u32 x) { PutBe32(v.data() + at, x); }
void Put16(std::vector<u8>& v, size_t at, u16 x) { PutBe16(v.data() + at, x); }

// A COFF image: one or two sections, and a symbol table with a string table.
std::vector<u8> MakeCoff(const char* firstName, u32 firstAddr, const std::vector<u8>& text, bool withSymbols) {
    const u32 sections = 2;
    const u32 headerEnd = 20 + 40 * sections;
    const u32 textOff = headerEnd;
    const u32 dataOff = textOff + static_cast<u32>(text.size());
    const u32 symOff = dataOff + 4;
    const u32 symCount = withSymbols ? 3 : 0;
    std::vector<u8> f(symOff + 12 * symCount + 4 + 16, 0);
    f[0] = 0x01;
    f[1] = 0x50;
    Put16(f, 2, static_cast<u16>(sections));
    Put32(f, 8, symOff);
    Put32(f, 12, symCount);
    Put16(f, 16, 0);
    u8* s0 = f.data() + 20;
    std::memcpy(s0, firstName, std::strlen(firstName));
    PutBe32(s0 + 8, firstAddr);
    PutBe32(s0 + 16, static_cast<u32>(text.size()));
    PutBe32(s0 + 20, textOff);
    u8* s1 = s0 + 40;
    std::memcpy(s1, ".data", 5);
    PutBe32(s1 + 8, 0x6000);
    PutBe32(s1 + 16, 4);
    PutBe32(s1 + 20, dataOff);
    std::memcpy(f.data() + textOff, text.data(), text.size());
    Put32(f, dataOff, 0xD0D0D0D0);
    if (withSymbols) {
        const u32 strTab = symOff + 12 * symCount;
        // Symbols: "start" at 0x4010, "alpha" at 0x4000, and one whose name offset lies past the table.
        Put32(f, symOff + 0, 4);
        Put32(f, symOff + 8, 0x4010);
        Put32(f, symOff + 12, 10);
        Put32(f, symOff + 20, 0x4000);
        Put32(f, symOff + 24, 9999);
        Put32(f, symOff + 32, 0x4020);
        Put32(f, strTab, 4 + 12);
        std::memcpy(f.data() + strTab + 4, "start\0alpha\0", 12);
    }
    return f;
}

using LoaderTest = MachineTest;

TEST_F(LoaderTest, CartridgeStartsAtItsVectorOrTheBootRom) {
    std::vector<u8> cart(0x200000, 0);
    Put32(cart, 0x404, 0x00802000);
    cart[0x2000] = 0x4E;
    ASSERT_TRUE(sys->LoadSoftware(cart.data(), static_cast<u32>(cart.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    EXPECT_EQ(sys->image[0x802000], 0x4E);
    EXPECT_EQ(sys->flags & kJagSysFlag_Executable, 0u);

    static const u8 kBoot[16] = {0x00, 0x20, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x08};
    sys->bootRom = kBoot;
    sys->bootRomSize = sizeof(kBoot);
    ASSERT_TRUE(sys->LoadSoftware(cart.data(), static_cast<u32>(cart.size())));
    EXPECT_EQ(sys->runAddress, 0xE00000u);
}

TEST_F(LoaderTest, CartridgeWithoutStartAddressIsRefused) {
    std::vector<u8> cart(0x4000, 0);
    EXPECT_FALSE(sys->LoadSoftware(cart.data(), static_cast<u32>(cart.size())));
    EXPECT_FALSE(sys->LoadSoftware(nullptr, 0));
}

TEST_F(LoaderTest, LargeCartridgeKeepsTheWholeBankImage) {
    std::vector<u8> cart(0x800000, 0);
    Put32(cart, 0x404, 0x00802000);
    cart[0x700000] = 0x77;
    cart[0x5FFFFF] = 0x55;
    ASSERT_TRUE(sys->LoadSoftware(cart.data(), static_cast<u32>(cart.size())));
    EXPECT_EQ(sys->image[0xDFFFFF], 0x55);
    ASSERT_EQ(sys->bankImage.size(), 0x800000u);
    // Bank 7 into window 0.
    Bus_MainWrite16(sys.get(), 0xF16016, 0x3217);
    EXPECT_EQ(sys->image[0x800000], 0x77);
    // Bank 9 lies beyond the image: the window is zeroed and the machine goes on.
    Bus_MainWrite16(sys.get(), 0xF16016, 0x3219);
    EXPECT_EQ(sys->image[0x800000], 0x00);
}

TEST_F(LoaderTest, Executable601B) {
    std::vector<u8> exe(36 + 8, 0);
    exe[0] = 0x60;
    exe[1] = 0x1B;
    Put32(exe, 2, 6);
    Put32(exe, 6, 2);
    Put32(exe, 22, 0x5000);
    for (int i = 0; i < 8; i++) exe[36 + i] = static_cast<u8>(0xA0 + i);
    ASSERT_TRUE(sys->LoadSoftware(exe.data(), static_cast<u32>(exe.size())));
    EXPECT_EQ(sys->runAddress, 0x5000u);
    EXPECT_EQ(sys->image[0x5007], 0xA7);
    EXPECT_NE(sys->flags & kJagSysFlag_Executable, 0u);
    EXPECT_NE(sys->flags & kJagSysFlag_ProgramImage, 0u);
    // Sizes that do not add up: placed raw at 0x802000.
    Put32(exe, 2, 100);
    ASSERT_TRUE(sys->LoadSoftware(exe.data(), static_cast<u32>(exe.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    EXPECT_EQ(sys->image[0x802000], 0x60);
}

TEST_F(LoaderTest, ExecutableNearTheTopIsClipped) {
    std::vector<u8> exe(36 + 16, 0xEE);
    exe[0] = 0x60;
    exe[1] = 0x1B;
    Put32(exe, 2, 16);
    Put32(exe, 6, 0);
    Put32(exe, 22, 0xFFFFF8);  // 8 of 16 bytes fit
    ASSERT_TRUE(sys->LoadSoftware(exe.data(), static_cast<u32>(exe.size())));
    EXPECT_EQ(sys->image[0xFFFFFF], 0xEE);
}

TEST_F(LoaderTest, CoffPlacesSectionsAndSymbols) {
    const std::vector<u8> text = {0x4E, 0x71, 0x60, 0xFE};
    std::vector<u8> coff = MakeCoff(".text", 0x4000, text, true);
    ASSERT_TRUE(sys->LoadSoftware(coff.data(), static_cast<u32>(coff.size())));
    EXPECT_EQ(sys->runAddress, 0x4000u);
    EXPECT_EQ(Be32(sys->image + 0x4000), 0x4E7160FEu);
    EXPECT_EQ(Be32(sys->image + 0x6000), 0xD0D0D0D0u);
    // The symbol whose name lies past the string table is dropped; the rest are sorted by address.
    ASSERT_EQ(sys->symbols.size(), 2u);
    EXPECT_EQ(sys->symbols[0].address, 0x4000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sys->symbolStrings.data() + sys->symbols[0].nameOffset), "alpha");
    EXPECT_EQ(dbg->symbolCount, 2u);

    std::vector<u8> noText = MakeCoff(".code", 0x4000, text, false);
    ASSERT_TRUE(sys->LoadSoftware(noText.data(), static_cast<u32>(noText.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    EXPECT_TRUE(sys->symbols.empty());
}

TEST_F(LoaderTest, CoffWithHostileHeaderIsNotTrusted) {
    std::vector<u8> coff = MakeCoff(".text", 0xFFFFFE, {1, 2, 3, 4}, true);
    // A section count whose headers run past the file: not COFF, placed raw.
    Put16(coff, 2, 127);
    ASSERT_TRUE(sys->LoadSoftware(coff.data(), static_cast<u32>(coff.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    EXPECT_EQ(sys->image[0x802000], 0x01);
    // A section at the very top is clipped to the space.
    coff = MakeCoff(".text", 0xFFFFFE, {1, 2, 3, 4}, false);
    ASSERT_TRUE(sys->LoadSoftware(coff.data(), static_cast<u32>(coff.size())));
    EXPECT_EQ(sys->image[0xFFFFFF], 2);
}

TEST_F(LoaderTest, RawProgramWithOverrides) {
    std::vector<u8> raw(100, 0x33);
    sys->hasLoadAddress = 1;
    sys->loadAddress = 0x5000;
    ASSERT_TRUE(sys->LoadSoftware(raw.data(), static_cast<u32>(raw.size())));
    EXPECT_EQ(sys->image[0x5000], 0x33);
    EXPECT_EQ(sys->runAddress, 0x802000u);
    sys->hasRunAddress = 1;
    sys->runAddressOverride = 0x5000;
    ASSERT_TRUE(sys->LoadSoftware(raw.data(), static_cast<u32>(raw.size())));
    EXPECT_EQ(sys->runAddress, 0x5000u);
    // A load address near the top never writes past the image.
    sys->loadAddress = 0xFFFFF0;
    ASSERT_TRUE(sys->LoadSoftware(raw.data(), static_cast<u32>(raw.size())));
    EXPECT_EQ(sys->image[0xFFFFFF], 0x33);
}

TEST_F(LoaderTest, BankBufferForPrograms) {
    sys->flags |= kJagSysFlag_BankBuffer;
    std::vector<u8> raw(100, 0x44);
    ASSERT_TRUE(sys->LoadSoftware(raw.data(), static_cast<u32>(raw.size())));
    ASSERT_EQ(sys->bankImage.size(), static_cast<size_t>(kImageSize));
    EXPECT_EQ(sys->bankImage[0x2000], 0x44);
    EXPECT_EQ(sys->bankImage[0x300000], 3);
    EXPECT_EQ(sys->bankImage[0xFFFFFF], 15);
}

// The sample COFF program from the console maker's kit starts at its text section.
TEST_F(LoaderTest, SdkCoffSample) {
    std::string bytes;
    if (!korvtest::ReadFileBytes(korvtest::TestDataPath("console-sdk/blitcook.cof"), bytes)) GTEST_SKIP();
    ASSERT_TRUE(sys->LoadSoftware(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())));
    EXPECT_EQ(sys->runAddress, 0x802000u);
    EXPECT_NE(sys->flags & kJagSysFlag_Executable, 0u);

    // Its first 20,000 bytes (the data section cut off) are refused, not run as what is left.
    ASSERT_GT(bytes.size(), 20000u);
    EXPECT_FALSE(sys->LoadSoftware(reinterpret_cast<const u8*>(bytes.data()), 20000u));
}

// A COFF file cut inside a section's bytes is refused; an uninitialised section has no bytes in the file
// and may lie anywhere.
TEST_F(LoaderTest, CutOffCoffIsRefused) {
    const std::vector<u8> text = {0x4E, 0x71, 0x60, 0xFE};
    std::vector<u8> coff = MakeCoff(".text", 0x4000, text, false);
    const u32 dataOff = Be32(coff.data() + 20 + 40 + 20);
    std::vector<u8> cut(coff.begin(), coff.begin() + dataOff + 2);
    EXPECT_FALSE(sys->LoadSoftware(cut.data(), static_cast<u32>(cut.size())));

    std::vector<u8> bss = coff;
    Put32(bss, 20 + 40 + 16, 0x10000);  // far more than the file holds
    Put32(bss, 20 + 40 + 36, 0x80);
    ASSERT_TRUE(sys->LoadSoftware(bss.data(), static_cast<u32>(bss.size())));
    EXPECT_EQ(sys->runAddress, 0x4000u);
    EXPECT_EQ(Be32(sys->image + 0x4000), 0x4E7160FEu);
}

}  // namespace
