// The compiler's module image writer: the header template field by field, the section layout,
// the checksum, the export list beside the image, and a written image that the loader places
// and runs.
#include <cstdio>
#include <cstring>

#include "script/module_image.h"
#include "script/module_writer.h"
#include "tests/common/test_paths.h"
#include "tests/script/module_writer.h"
#include "tests/script/vm_test_util.h"

using korvtest::LogCapture;

namespace {

u32 Get(const std::vector<u8>& b, size_t at, int bytes)
{
    u32 v = 0;
    for (int i = 0; i < bytes; ++i) v |= u32(b[at + i]) << (8 * i);
    return v;
}

SSccImageLayout ThreeSections()
{
    SSccImageLayout l;
    l.sections.push_back({".text", 0x1000, 0x234, kSccSec_Code, std::vector<u8>(0x234, 0x90)});
    l.sections.push_back({".data", 0x2000, 0x10, kSccSec_Data, std::vector<u8>(0x10, 0x11)});
    l.sections.push_back({".bss", 0x3000, 0x2500, kSccSec_Bss, {}});
    l.sections.push_back({".reloc", 0x6000, 0x0C, kSccSec_Reloc, {0, 0x10, 0, 0, 0x0C, 0, 0, 0, 4, 0x30, 0, 0}});
    l.entryRva = 0x1010;
    l.machineTag = kVmMachineTag;
    l.kindFlags = kVmModuleFlag_MachineTagged;
    l.directories[kVmDir_BaseReloc][0] = 0x6000;
    l.directories[kVmDir_BaseReloc][1] = 0x0C;
    return l;
}

}  // namespace

TEST(ModuleWriter, HeaderMatchesTemplate)
{
    const std::vector<u8> img = Scc_BuildModuleImage(ThreeSections());
    // Headers 376 + 4 x 40 round up to 0x400; .text 0x400 raw, .data 0x200, .bss none, .reloc 0x200.
    ASSERT_EQ(img.size(), 0x400u + 0x400 + 0x200 + 0x200);
    struct Field {
        u32 at;
        int bytes;
        u32 value;
    };
    const Field fields[] = {
        {0x00, 4, 0x7A2E4C61}, {0x04, 2, 3}, {0x08, 2, 4}, {0x0A, 2, 3}, {0x10, 2, 0xB8}, {0x18, 2, 0x40},
        {0x28, 4, 0x171131C7}, {0x2C, 4, 0x94312A7C}, {0x30, 4, 2}, {0x3C, 4, 0x80}, {0x80, 4, 0x2C6B93E5},
        {0x84, 2, 0x6666}, {0x86, 2, 4}, {0x88, 4, 0}, {0x94, 2, 0xE0}, {0x96, 2, 0x230E}, {0x98, 2, 0x0666},
        {0x9A, 1, 6}, {0x9B, 1, 0}, {0x9C, 4, 0x400}, {0xA0, 4, 0x400}, {0xA4, 4, 0}, {0xA8, 4, 0x1010},
        {0xAC, 4, 0x1000}, {0xB0, 4, 0x2000}, {0xB4, 4, 0x10000000}, {0xB8, 4, 0x1000}, {0xBC, 4, 0x200},
        {0xC0, 2, 4}, {0xC2, 2, 0}, {0xC4, 4, 0}, {0xC8, 2, 4}, {0xCC, 4, 0}, {0xD0, 4, 0x7000}, {0xD4, 4, 0x400},
        {0xDC, 2, 2}, {0xDE, 2, 0}, {0xE0, 4, 0x100000}, {0xE4, 4, 0x1000}, {0xE8, 4, 0x100000}, {0xEC, 4, 0x1000},
        {0xF0, 4, 0}, {0xF4, 4, 16}, {0xF8 + 5 * 8, 4, 0x6000}, {0xF8 + 5 * 8 + 4, 4, 0x0C},
        // Section table: .text raw at 0x400, .bss without raw data, .reloc after .data.
        {376 + 8, 4, 0x234}, {376 + 12, 4, 0x1000}, {376 + 16, 4, 0x400}, {376 + 20, 4, 0x400}, {376 + 36, 4, kSccSec_Code},
        {376 + 80 + 16, 4, 0}, {376 + 80 + 20, 4, 0}, {376 + 80 + 36, 4, kSccSec_Bss},
        {376 + 120 + 20, 4, 0xA00}, {376 + 120 + 36, 4, kSccSec_Reloc},
    };
    for (const Field& f : fields) EXPECT_EQ(Get(img, f.at, f.bytes), f.value) << "offset " << std::hex << f.at;
    for (u32 at = 0x40; at < 0x80; ++at) ASSERT_EQ(img[at], 0) << "stub byte " << at;
    EXPECT_EQ(std::memcmp(&img[376 + 120], ".reloc\0\0", 8), 0);
    // The checksum: the folded word sum with the checksum field zero, plus the file size.
    std::vector<u8> zeroed = img;
    std::memset(&zeroed[0xD8], 0, 4);
    EXPECT_EQ(Get(img, 0xD8, 4), Scc_ImageWordSum(zeroed.data(), zeroed.size()) + u32(img.size()));
    EXPECT_EQ(img[0xA00 + 8], 4);  // the relocation block stays where its section table entry says

    // Untagged, with a stack size and extra characteristics.
    SSccImageLayout l = ThreeSections();
    l.machineTag = 0;
    l.kindFlags = 0;
    l.stackReserve = 0x40000;
    l.extraCharacteristics = 0x0020;
    const std::vector<u8> plain = Scc_BuildModuleImage(l);
    EXPECT_EQ(Get(plain, 0x28, 4) | Get(plain, 0x2C, 4) | Get(plain, 0x30, 4), 0u);
    EXPECT_EQ(Get(plain, 0xE0, 4), 0x40000u);
    EXPECT_EQ(Get(plain, 0x96, 2), 0x232Eu);
}

TEST(ModuleWriter, ChecksumFoldsAndCountsAnOddByte)
{
    const u8 odd[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // 0xFFFF + 0xFFFF = 0x1FFFE -> fold 0xFFFF; + 0x0001 = 0x10000 -> fold 0x0001.
    EXPECT_EQ(Scc_ImageWordSum(odd, sizeof(odd)), 1u);
    EXPECT_EQ(Scc_ImageWordSum(odd, 0), 0u);
}

TEST(ModuleWriter, WritesImageAndExportListThatLoad)
{
    SSccImageLayout layout;
    if (!korvtest::ModuleLayoutFromPe(korvtest::ReadBytes(korvtest::TestModuleDir() + "/basic.dll"), layout))
        GTEST_SKIP() << "test modules not built";
    LogCapture log;
    const std::string dir = korvtest::ScratchDir("module_writer");
    const std::string path = dir + "/basic.korvcvm";
    layout.verbosity = 1;
    ASSERT_EQ(Scc_WriteModuleImage(layout, path.c_str()), 0);
    EXPECT_TRUE(log.Has("(KorvCC) <- " + path));
    ASSERT_TRUE(Scc_WriteExportList(path.c_str(), {"add", "dllmain"}, 1));
    std::string def;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/basic.def", def));
    EXPECT_EQ(def, "LIBRARY basic.korvcvm\n\nEXPORTS\nadd\ndllmain\n");
    EXPECT_TRUE(log.Has("(KorvCC) <- " + dir + "/basic.def (2 symbols)"));

    const std::vector<u8> img = korvtest::ReadBytes(path);
    EXPECT_EQ(img, Scc_BuildModuleImage(layout));
    CKorvaneVM vm;
    SVmModule* m = nullptr;
    ASSERT_TRUE(vm.LoadModule(&m, img.data(), u32(img.size()), L"basic.korvcvm"));

    // A folder that does not exist: the image is refused with the system's reason, the export
    // list is reported and skipped.
    const std::string bad = dir + "/missing/x.korvcvm";
    EXPECT_EQ(Scc_WriteModuleImage(layout, bad.c_str()), -1);
    EXPECT_TRUE(log.Has("(KorvCC) could not write '" + bad + "': "));
    EXPECT_FALSE(Scc_WriteExportList(bad.c_str(), {"a"}, 0));
    EXPECT_TRUE(log.Has("(KorvCC) could not create '" + dir + "/missing/x.def': "));
}
