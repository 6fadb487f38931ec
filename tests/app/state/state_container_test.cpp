// The state container, slot names, safe writes and the auto-state file, over real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/state/safe_write.h"
#include "app/state/state_container.h"
#include "app/state/state_files.h"
#include "core/compress.h"
#include "core/text.h"
#include "tests/common/test_paths.h"

namespace {

// Checks the on-disk formats byte by byte and how their readers refuse damage. Containers are
// built from patterned bytes that compress or seeded noise that does not, so a test picks the
// packed or the raw form by its input. Tests then read header fields at fixed offsets, or patch
// them and open the result again. The same containers are wrapped in the auto-state file, whose
// own header locates the container and two paths. File writes go to real scratch folders.
std::wstring Wide(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

// Builds the value from single bytes, so the check holds whatever the byte order of the host. The
// caller must make sure that at + 3 is inside the vector.
u32 Le32(const std::vector<u8>& b, size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}
u64 Le64(const std::vector<u8>& b, size_t at) { return u64(Le32(b, at)) | u64(Le32(b, at + 4)) << 32; }

// Runs of 64 equal bytes counting 0 to 7, so byte 130 is 2. The Python check below repeats this
// formula, and the two must change together.
std::vector<u8> Compressible(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; i++) v[i] = u8((i / 64) & 7);
    return v;
}
// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<u8> Noise(u32 n, u32 seed = 7) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (auto& b : v) b = u8(rng());
    return v;
}

TEST(StateContainer, HeaderIsByteExact) {
    const std::vector<u8> raw = Compressible(100000);
    const std::vector<u8> c = State_BuildContainer(raw.data(), u32(raw.size()), 0x1122334455667788ull);
    ASSERT_GT(c.size(), 80u);
    EXPECT_EQ(Le64(c, 0), 0x6F31C2A84D0E97B3ull);
    EXPECT_EQ(Le32(c, 8), 2u);
    EXPECT_EQ(Le32(c, 12), 0u);
    EXPECT_EQ(Le64(c, 16), 0x1122334455667788ull);
    // The stored size counts only what follows the 80-byte header.
    EXPECT_EQ(Le32(c, 24), c.size() - 80);
    EXPECT_LT(Le32(c, 24), raw.size());
    EXPECT_EQ(Le32(c, 28), raw.size());
    // Both sizes of the extra block stay 0 in a container that holds just a state.
    EXPECT_EQ(Le32(c, 32), 0u);
    EXPECT_EQ(Le32(c, 36), 0u);
    const char want[16] = "1.19-DEV";
    EXPECT_EQ(std::memcmp(c.data() + 40, want, 16), 0);
    for (int i = 56; i < 80; i++) EXPECT_EQ(c[i], 0) << i;
    EXPECT_EQ(c[80], 0x78);  // a zlib stream header
    EXPECT_EQ(c[81], 0x01);  // level 1
}

TEST(StateContainer, IncompressibleStateIsStoredRawAndLoads) {
    const std::vector<u8> raw = Noise(5000);
    const std::vector<u8> c = State_BuildContainer(raw.data(), u32(raw.size()), 5);
    ASSERT_EQ(c.size(), 80 + raw.size());
    // Equal stored and raw sizes are what marks a state kept without compression.
    EXPECT_EQ(Le32(c, 24), Le32(c, 28));
    EXPECT_EQ(std::memcmp(c.data() + 80, raw.data(), raw.size()), 0);
    SKorvStateView v;
    const u64 id = 5;
    ASSERT_EQ(State_OpenContainer(c.data(), c.size(), &id, &v), kStateErr_None);
    ASSERT_EQ(v.rawSize, raw.size());
    EXPECT_EQ(std::memcmp(v.raw, raw.data(), raw.size()), 0);
    EXPECT_STREQ(v.version, "1.19-DEV");
}

TEST(StateContainer, PythonZlibReadsTheStoredState) {
#ifdef _WIN32
    GTEST_SKIP() << "the Python oracle runs on the native build";
#else
    const std::string dir = korvtest::ScratchDir("state_python");
    const std::vector<u8> raw = Compressible(300000);
    const std::vector<u8> c = State_BuildContainer(raw.data(), u32(raw.size()), 9);
    const std::string path = dir + "/state000.korvstate";
    ASSERT_TRUE(File_WriteWholeSafely(Wide(path).c_str(), c));
    // Reads the two sizes at offset 24, inflates that many bytes from offset 80 and compares each
    // 997th byte with the pattern. The exit code is 0 only if length and samples agree.
    const std::string cmd =
        "python3 -c \"import sys,zlib,struct;d=open(sys.argv[1],'rb').read();s,r=struct.unpack_from('<II',d,24);"
        "o=zlib.decompress(d[80:80+s]);sys.exit(0 if len(o)==r and all(o[i]==(i//64)&7 for i in range(0,r,997)) "
        "else 1)\" " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
#endif
}

// Headers whose sizes or fields do not fit the bytes are refused before anything is inflated.
TEST(StateContainer, DamagedHeadersAreRefused) {
    const std::vector<u8> raw = Compressible(20000);
    const std::vector<u8> good = State_BuildContainer(raw.data(), u32(raw.size()), 42);
    const u64 id = 42, other = 43;
    // One change to a good container: value is written over the four bytes at offset at, and cut
    // is the new file length, where 0 keeps the full length.
    struct Case {
        const char* what;
        size_t at;
        u32 value;
        size_t cut;
        const u64* game;
        EKorvStateError want;
    };
    // Each row passes the checks that come before the one it aims at. A raw size of 19999 is still
    // above the stored size and below the capacity, so only inflating the 20000 bytes shows that
    // it is wrong.
    const Case cases[] = {
        {"short file", 0, 0, 79, &id, kStateErr_Short},
        {"stored state cut", 0, 0, good.size() - 1, &id, kStateErr_Short},
        {"magic", 0, 0x12345678, 0, &id, kStateErr_Magic},
        {"version 1", 8, 1, 0, &id, kStateErr_Magic},
        {"other software", 0, 0, 0, &other, kStateErr_OtherGame},
        {"raw above capacity", 28, kKorvStateRawCapacity + 1, 0, &id, kStateErr_Sizes},
        {"stored above raw", 24, 20001, 0, &id, kStateErr_Sizes},
        {"stored size zero", 24, 0, 0, &id, kStateErr_Sizes},
        {"stored reaches past the file", 24, 0x7FFFFFF0, 0, &id, kStateErr_Sizes},
        {"raw size wrong", 28, 19999, 0, &id, kStateErr_Inflate},
        {"stream damaged", 90, 0xDEADBEEF, 0, &id, kStateErr_Inflate},
    };
    for (const Case& k : cases) {
        std::vector<u8> b = good;
        // Testing at as well lets a row write a zero, as "stored size zero" does at offset 24.
        // Rows with both at 0 leave the bytes alone.
        if (k.value || k.at) std::memcpy(b.data() + k.at, &k.value, 4);
        if (k.cut) b.resize(k.cut);
        SKorvStateView v;
        EXPECT_EQ(State_OpenContainer(b.data(), b.size(), k.game, &v), k.want) << k.what;
    }
    SKorvStateView v;
    // The untouched container opens, so the refusals above come from the changes and not from the
    // base.
    EXPECT_EQ(State_OpenContainer(good.data(), good.size(), &id, &v), kStateErr_None);
}

TEST(StateContainer, ExtraBlockForms) {
    const std::vector<u8> raw = Noise(1000);
    const std::vector<u8> base = State_BuildContainer(raw.data(), u32(raw.size()), 1);
    const std::vector<u8> block = Compressible(4096);
    std::vector<u8> packed(8192);
    // Unfinished movie: extra sizes 0, the rest of the file raw.
    {
        std::vector<u8> f = base;
        f.insert(f.end(), block.begin(), block.end());
        SKorvStateView v;
        // With a null id there is nothing to compare, and a container made for any software opens.
        ASSERT_EQ(State_OpenContainer(f.data(), f.size(), nullptr, &v), kStateErr_None);
        std::vector<u8> got;
        ASSERT_TRUE(State_ReadExtraBlock(f.data(), f.size(), v, &got));
        EXPECT_EQ(got, block);
    }
    // Finished movie, compressed; and a compressed size reaching past the file.
    {
        const s32 n = Util_Deflate(packed.data(), u32(packed.size()), block.data(), u32(block.size()), 1, 15);
        ASSERT_GT(n, 0);
        std::vector<u8> f = base;
        const u32 sizes[2] = {u32(n), u32(block.size())};
        // Packed size at offset 32, unpacked size at 36: these tell the reader that the block is
        // compressed and where it ends.
        std::memcpy(f.data() + 32, sizes, 8);
        f.insert(f.end(), packed.begin(), packed.begin() + n);
        SKorvStateView v;
        ASSERT_EQ(State_OpenContainer(f.data(), f.size(), nullptr, &v), kStateErr_None);
        std::vector<u8> got;
        ASSERT_TRUE(State_ReadExtraBlock(f.data(), f.size(), v, &got));
        EXPECT_EQ(got, block);
        f.resize(f.size() - 1);
        // v was taken from the whole file, so the missing byte must be noticed from the size
        // passed here.
        EXPECT_FALSE(State_ReadExtraBlock(f.data(), f.size(), v, &got));
        // got held the block from the read before; a failed read must empty it and not leave old
        // data.
        EXPECT_TRUE(got.empty());
    }
}

TEST(StateFiles, SlotNamesAndWrap) {
    EXPECT_EQ(State_SlotFileName(kSlotKind_State, 7, false, 0), L"state007.korvstate");
    EXPECT_EQ(State_SlotFileName(kSlotKind_Movie, 7, false, 0), L"recording007.korvmovie");
    // The id is padded to 16 upper-case hex digits, the slot to three.
    EXPECT_EQ(State_SlotFileName(kSlotKind_State, 3, true, 0xABC), L"game0000000000000ABC_state003.korvstate");
    EXPECT_EQ(State_SlotFileName(kSlotKind_Movie, 99, true, 0xFEDCBA9876543210ull),
              L"gameFEDCBA9876543210_recording099.korvmovie");
    EXPECT_EQ(State_NextSlot(98), 99);
    EXPECT_EQ(State_NextSlot(99), 0);
}

TEST(SafeWrite, FailedWriteKeepsTheOldFile) {
    const std::string dir = korvtest::ScratchDir("safe_write");
    const std::wstring path = Wide(dir + "/slot.bin");
    const std::vector<u8> first = {1, 2, 3}, second = {4, 5, 6, 7};
    ASSERT_TRUE(File_WriteWholeSafely(path.c_str(), first));
    ASSERT_TRUE(File_WriteWholeSafely(path.c_str(), second));
    std::string got;
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/slot.bin", got));
    EXPECT_EQ(got, std::string("\4\5\6\7", 4));
    // The bytes go through a file with .tmp added to the name, which must be gone after a
    // successful write.
    EXPECT_FALSE(std::filesystem::exists(dir + "/slot.bin.tmp"));
    // The temporary file cannot be created (a folder holds its name): the save fails, the old file stays.
    std::filesystem::create_directory(dir + "/slot.bin.tmp");
    EXPECT_FALSE(File_WriteWholeSafely(path.c_str(), first));
    ASSERT_TRUE(korvtest::ReadFileBytes(dir + "/slot.bin", got));
    EXPECT_EQ(got, std::string("\4\5\6\7", 4));
    // A target in a missing folder fails too.
    EXPECT_FALSE(File_WriteWholeSafely(Wide(dir + "/missing/slot.bin").c_str(), first));
}

TEST(StateFiles, AutoStateRoundTripAndDamage) {
    const std::vector<u8> raw = Noise(300);
    const std::vector<u8> c = State_BuildContainer(raw.data(), u32(raw.size()), 1);
    // Disc-only load: the cartridge path equals the disc path and is not stored.
    {
        const std::vector<u8> f = State_BuildAutoStateFile(c, L"C:\\games\\disc.cue", L"C:\\games\\disc.cue");
        EXPECT_EQ(Le64(f, 0), 0x3E5D9A1760B4C28Full);
        EXPECT_EQ(Le32(f, 8), 1u);
        EXPECT_EQ(Le32(f, 12), c.size());
        EXPECT_EQ(Le32(f, 16), 48u);
        EXPECT_EQ(Le32(f, 20), 0u);
        // The cartridge path is empty, so its offset and the disc path's are both the first byte
        // after the container.
        EXPECT_EQ(Le32(f, 24), 48 + c.size());
        EXPECT_EQ(Le32(f, 28), 2u * 18);  // 17 characters and the terminator
        EXPECT_EQ(Le32(f, 32), 48 + c.size());
        SKorvAutoState a;
        ASSERT_TRUE(State_ParseAutoStateFile(f.data(), f.size(), &a));
        EXPECT_TRUE(a.cartPath.empty());
        EXPECT_EQ(a.discPath, L"C:\\games\\disc.cue");
        EXPECT_EQ(a.containerSize, c.size());
    }
    const std::vector<u8> f = State_BuildAutoStateFile(c, L"cart\u00e9.j64", L"");
    SKorvAutoState a;
    ASSERT_TRUE(State_ParseAutoStateFile(f.data(), f.size(), &a));
    EXPECT_EQ(a.cartPath, L"cart\u00e9.j64");
    // The cartridge path starts after the 48-byte header and the container. Its fifth character is
    // at byte 4 * 2 = 8, low byte first, even where wchar_t is four bytes wide.
    EXPECT_EQ(f[48 + c.size() + 8], 0xE9);  // UTF-16LE on every platform
    // In order: wrong version, container past the end, path past the end, path offset near the
    // 32-bit limit, odd path size, empty container. The offset row guards against wrapping:
    // 0xFFFFFFF0 plus the path's 20 bytes would become 4 in 32 bits. An odd size cannot hold whole
    // UTF-16 units.
    const struct {
        size_t at;
        u32 value;
    } damage[] = {{8, 2}, {12, 0x7FFFFFFF}, {20, 0x1000}, {24, 0xFFFFFFF0}, {20, 3}, {12, 0}};
    for (const auto& d : damage) {
        std::vector<u8> b = f;
        std::memcpy(b.data() + d.at, &d.value, 4);
        EXPECT_FALSE(State_ParseAutoStateFile(b.data(), b.size(), &a)) << d.at;
    }
    std::vector<u8> b = f;
    // This is the high byte of the closing zero unit, which becomes 0x7800.
    b[b.size() - 1] = 'x';  // path without its terminator
    EXPECT_FALSE(State_ParseAutoStateFile(b.data(), b.size(), &a));
}

}  // namespace
