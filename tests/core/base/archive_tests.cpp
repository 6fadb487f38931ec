// Archive container: mounting, reading entries through the file layer, listing, and refusing
// damaged archives whole. Archives are made by a small writer of the format below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/archive.h"
#include "core/file.h"
#include "tests/core/base/base_helpers.h"

using basetest::W;

namespace {

struct ArcItem {
    std::string name;
    std::string data;
};

void Put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& s, size_t at, u64 v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Header, entry table, name table, then the data of each entry in reverse order (entries
// may lie anywhere in the file).
std::string BuildArchive(const std::vector<ArcItem>& items, u32 version = kArc_Version, u64 magic = kArc_Magic) {
    std::string names;
    std::vector<u32> nameOffsets;
    for (const ArcItem& it : items) {
        nameOffsets.push_back(static_cast<u32>(names.size()));
        names += it.name;
        names.push_back('\0');
    }
    const size_t tableEnd = kArc_HeaderBytes + items.size() * kArc_EntryBytes;
    std::string out(tableEnd, '\0');
    Put64(out, 0, magic);
    Put32(out, 8, version);
    Put32(out, 12, static_cast<u32>(items.size()));
    Put64(out, 16, tableEnd);
    Put64(out, 24, names.size());
    out += names;
    for (size_t k = items.size(); k-- > 0;) {
        const size_t e = kArc_HeaderBytes + k * kArc_EntryBytes;
        Put32(out, e + 0, nameOffsets[k]);
        Put64(out, e + 8, out.size());
        Put64(out, e + 16, items[k].data.size());
        out += items[k].data;
    }
    return out;
}

std::string ReadAllOf(const std::wstring& path) {
    CKorvaneFile f;
    f.Open(path.c_str(), kFileMode_Read);
    if (!f.IsOpen()) return "<closed>";
    std::string s(static_cast<size_t>(f.GetSize()), '\0');
    if (f.Read(s.data(), s.size()) != s.size()) return "<short>";
    return s;
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        Arc_UnmountAll();
        dir = korvtest::ScratchDir("archive");
        exeDir = File_GetExeDir();
    }
    void TearDown() override { Arc_UnmountAll(); }

    std::wstring Write(const std::string& name, const std::string& bytes) {
        korvtest::WriteFileBytes(dir + "/" + name, bytes);
        return W(dir + "/" + name);
    }
    // A path under the program directory, written with the program's '\' separators.
    std::wstring Exe(const std::string& rel) {
        std::wstring p = exeDir + W(rel);
        for (size_t i = exeDir.size(); i < p.size(); ++i)
            if (p[i] == L'/') p[i] = L'\\';
        return p;
    }

    std::string dir;
    std::wstring exeDir;
};

TEST_F(Archive, EntriesReadThroughTheFileLayer) {
    const std::string big(5000, 'q');
    ASSERT_TRUE(Arc_Mount(Write("a.korvarc", BuildArchive({{"Data/a.png", "PNGDATA"}, {"readme.txt", big}})).c_str()));
    EXPECT_EQ(Arc_GetMountedCount(), 1u);

    CKorvaneFile f;
    f.Open(Exe("Data/a.png").c_str(), kFileMode_Read);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.IsArchiveEntry());
    EXPECT_EQ(f.GetSize(), 7u);
    EXPECT_EQ(ReadAllOf(Exe("Data/a.png")), "PNGDATA");
    // Near the end: only what is left, then nothing.
    char buf[100];
    ASSERT_TRUE(f.Seek(7 - 3));
    EXPECT_EQ(f.Read(buf, 100), 3u);
    EXPECT_EQ(std::string(buf, 3), "DATA" + 1);
    EXPECT_EQ(f.Read(buf, 100), 0u);
    EXPECT_EQ(f.Tell(), 7u);

    EXPECT_TRUE(File_Exists(Exe("readme.txt").c_str()));
    EXPECT_EQ(File_GetSize(Exe("readme.txt").c_str()), 5000u);
    std::vector<char> part(100);
    EXPECT_EQ(File_ReadAll(part.data(), 100, Exe("readme.txt").c_str()), 100u);

    // Lookups are exact: other letter case, other modes and other folders go to the disk.
    CKorvaneFile g;
    g.Open(Exe("data/a.png").c_str(), kFileMode_Read);
    EXPECT_FALSE(g.IsOpen());
    g.Open(Exe("Data/a.png").c_str(), kFileMode_Update);
    EXPECT_FALSE(g.IsArchiveEntry());
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(g.Write("x", 1), 0u);
    g.Open(W(dir + "/Data/a.png").c_str(), kFileMode_Read);
    EXPECT_FALSE(g.IsOpen());
    // The archive's entries are never written.
    CKorvaneFile e;
    e.Open(Exe("Data/a.png").c_str(), kFileMode_Read);
    EXPECT_EQ(e.Write("x", 1), 0u);
}

TEST_F(Archive, LastMountedWins) {
    ASSERT_TRUE(Arc_Mount(Write("1.korvarc", BuildArchive({{"Data/a.txt", "first"}, {"only1.txt", "one"}})).c_str()));
    ASSERT_TRUE(Arc_Mount(Write("2.korvarc", BuildArchive({{"Data/a.txt", "second"}, {"dup", "early"}, {"dup", "late"}})).c_str()));
    EXPECT_EQ(ReadAllOf(Exe("Data/a.txt")), "second");
    EXPECT_EQ(ReadAllOf(Exe("only1.txt")), "one");
    EXPECT_EQ(ReadAllOf(Exe("dup")), "late");  // the later entry of one archive wins too
    Arc_UnmountAll();
    EXPECT_EQ(ReadAllOf(Exe("Data/a.txt")), "<closed>");
}

TEST_F(Archive, EmptyArchiveMounts) {
    const std::string empty = BuildArchive({});
    ASSERT_EQ(empty.size(), 32u);
    ASSERT_TRUE(Arc_Mount(Write("e.korvarc", empty).c_str()));
    EXPECT_EQ(Arc_GetMountedCount(), 1u);
    EXPECT_FALSE(File_Exists(Exe("anything").c_str()));
}

TEST_F(Archive, NestedArchiveReadsThroughTheOuter) {
    const std::string inner = BuildArchive({{"Inner/deep.bin", "nested bytes"}});
    ASSERT_TRUE(Arc_Mount(Write("outer.korvarc", BuildArchive({{"pack/inner.korvarc", inner}, {"x", "y"}})).c_str()));
    ASSERT_TRUE(Arc_Mount(Exe("pack/inner.korvarc").c_str()));
    EXPECT_EQ(Arc_GetMountedCount(), 2u);
    EXPECT_EQ(ReadAllOf(Exe("Inner/deep.bin")), "nested bytes");
}

// Damaged archives: every table, offset and name is checked against the file, and a bad
// archive is refused whole (nothing of it is served, earlier archives stay).
TEST_F(Archive, DamagedArchivesAreRefusedWhole) {
    ASSERT_TRUE(Arc_Mount(Write("good.korvarc", BuildArchive({{"keep.txt", "kept"}})).c_str()));
    const std::string base = BuildArchive({{"Data/a.txt", "AAAA"}, {"Data/b.txt", "BBBBBB"}});
    // Offsets in the base: entries at 32 and 56, names at 80 ("Data/a.txt\0Data/b.txt\0", 22 bytes).
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto&& edit) {
        std::string b = base;
        edit(b);
        cases.push_back({what, b});
    };
    with("wrong magic", [](std::string& b) { b[0] ^= 1; });
    with("version 2", [](std::string& b) { Put32(b, 8, 2); });
    with("shorter than the header", [](std::string& b) { b.resize(31); });
    with("entry table past the end", [](std::string& b) { Put32(b, 12, 1000); });
    with("entry count overflowing", [](std::string& b) { Put32(b, 12, 0xFFFFFFFF); });
    with("name table past the end", [](std::string& b) { Put64(b, 24, b.size()); });
    with("name table offset past the end", [](std::string& b) { Put64(b, 16, b.size() + 1); });
    with("name table offset huge", [](std::string& b) { Put64(b, 16, ~0ull - 4); });
    with("name offset out of range", [](std::string& b) { Put32(b, 56, 22); });
    with("name without NUL", [](std::string& b) { b[80 + 21] = 'x'; });
    with("empty name", [](std::string& b) { Put32(b, 56, 10); });
    with("name not UTF-8", [](std::string& b) { b[80 + 5] = static_cast<char>(0xC0); });
    with("data past the end", [](std::string& b) { Put64(b, 56 + 16, b.size()); });
    with("data offset past the end", [](std::string& b) { Put64(b, 32 + 8, b.size() + 1); });
    with("data size overflowing", [](std::string& b) { Put64(b, 32 + 16, ~0ull); });
    {
        // A name of 4,096 UTF-16 units does not fit the program's path buffers.
        std::string longName(4096, 'n');
        cases.push_back({"name too long", BuildArchive({{longName, "z"}})});
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(Arc_Mount(Write("bad.korvarc", c.bytes).c_str())) << c.what;
        EXPECT_EQ(Arc_GetMountedCount(), 1u) << c.what;
        EXPECT_FALSE(File_Exists(Exe("Data/b.txt").c_str())) << c.what;
    }
    EXPECT_EQ(ReadAllOf(Exe("keep.txt")), "kept");
    EXPECT_FALSE(Arc_Mount(W(dir + "/missing.korvarc").c_str()));
    // The base itself is fine, and a name of 4,095 units still is.
    EXPECT_TRUE(Arc_Mount(Write("base.korvarc", base).c_str()));
    EXPECT_TRUE(Arc_Mount(Write("long.korvarc", BuildArchive({{std::string(4095, 'n'), "z"}})).c_str()));
    EXPECT_EQ(ReadAllOf(Exe("Data/b.txt")), "BBBBBB");
}

TEST_F(Archive, ListDirectory) {
    ASSERT_TRUE(Arc_Mount(Write("l.korvarc",
                                BuildArchive({{"Data/x", "1"}, {"Data/y/z", "2"}, {"readme.txt", "3"}, {"DataFoo/q", "4"},
                                              {"Data", "5"}, {"Data/y/w", "6"}}))
                              .c_str()));
    struct Want {
        std::wstring name;
        u8 isDirectory;
    };
    auto names = [](const std::vector<SKorvDirEntry>& list) {
        std::vector<Want> out;
        for (const SKorvDirEntry& e : list) out.push_back({e.path.substr(e.nameStart), e.isDirectory});
        return out;
    };
    std::vector<SKorvDirEntry> list;
    bool atRoot = false;
    Arc_ListDirectory(list, atRoot, exeDir.c_str());
    EXPECT_TRUE(atRoot);
    std::vector<Want> got = names(list);
    ASSERT_EQ(got.size(), 3u);  // in table order; the file named "Data" repeats a child already listed
    EXPECT_EQ(got[0].name, L"Data");
    EXPECT_EQ(got[0].isDirectory, 1);
    EXPECT_EQ(got[1].name, L"readme.txt");
    EXPECT_EQ(got[1].isDirectory, 0);
    EXPECT_EQ(got[2].name, L"DataFoo");
    // Every path is the listed directory, one '/', and the child.
    std::wstring stripped = exeDir;
    stripped.pop_back();
    EXPECT_EQ(list[0].path, stripped + L"/Data");

    for (const std::wstring& d : {Exe("Data"), Exe("Data") + L"\\"}) {
        list.clear();
        Arc_ListDirectory(list, atRoot, d.c_str());
        EXPECT_FALSE(atRoot);
        got = names(list);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].name, L"x");
        EXPECT_EQ(got[0].isDirectory, 0);
        EXPECT_EQ(got[1].name, L"y");
        EXPECT_EQ(got[1].isDirectory, 1);
        EXPECT_EQ(list[0].path, Exe("Data") + L"/x");
    }
    EXPECT_TRUE(File_IsDirectory(Exe("Data/y").c_str()));
    EXPECT_FALSE(File_IsDirectory(Exe("readme.txt").c_str()));
    list.clear();
    Arc_ListDirectory(list, atRoot, W(dir).c_str());  // outside the program directory
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(atRoot);

    // A later archive decides whether a name is a file or a directory.
    ASSERT_TRUE(Arc_Mount(Write("m.korvarc", BuildArchive({{"readme.txt/inner", "7"}})).c_str()));
    list.clear();
    Arc_ListDirectory(list, atRoot, exeDir.c_str());
    got = names(list);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].name, L"readme.txt");
    EXPECT_EQ(got[0].isDirectory, 1);
}

TEST_F(Archive, ProgramDirectoryIsADirectoryWhileMounted) {
    ASSERT_TRUE(Arc_Mount(Write("top.korvarc", BuildArchive({{"top.txt", "t"}})).c_str()));
    EXPECT_TRUE(File_IsDirectory(exeDir.c_str()));
}

// Entries of one archive read from several threads at once: the seek and the read on the
// shared archive file must stay together.
TEST_F(Archive, ConcurrentReads) {
    std::vector<ArcItem> items;
    for (int i = 0; i < 8; ++i) items.push_back({"e" + std::to_string(i), std::string(4096 + i * 13, static_cast<char>('a' + i))});
    ASSERT_TRUE(Arc_Mount(Write("c.korvarc", BuildArchive(items)).c_str()));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const int i = (t + round) % 8;
                CKorvaneFile f;
                f.Open(Exe("e" + std::to_string(i)).c_str(), kFileMode_Read);
                std::string buf(items[i].data.size(), '\0');
                // Read in small pieces so the reads of the threads interleave.
                size_t at = 0;
                while (at < buf.size()) {
                    const u64 n = f.Read(&buf[at], 97);
                    if (n == 0) break;
                    at += n;
                }
                if (buf != items[i].data) bad++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
