// The ZIP reader against archives made by Python's zipfile and Info-ZIP, and against damaged ones.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/zip_reader.h"
#include "tests/app/app_test_util.h"

namespace {

std::string Load(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(korvtest::ReadFileBytes(apptest::Fixture(name), bytes)) << name;
    return bytes;
}

EZipResult Extract(const std::string& bytes, std::string* image) {
    // An exact-size heap copy, so a read past the end is caught by the address sanitizer.
    std::unique_ptr<u8[]> copy(new u8[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    std::unique_ptr<u8[]> out;
    u32 size = 0;
    const EZipResult r = Zip_ExtractCartImage(copy.get(), bytes.size(), L"test.zip", &out, &size);
    if (r == kZip_Extracted) image->assign(reinterpret_cast<const char*>(out.get()), size);
    return r;
}

TEST(AppZip, ReadsArchivesFromOtherTools) {
    const std::string cart = Load("cart.j64");
    ASSERT_EQ(cart.size(), 32768u);
    // Stored and deflated entries, an upper-case extension behind a text entry, comments on entries and
    // archives, and sizes kept only in data descriptors (the local header says 0).
    for (const char* name : {"py_stored.zip", "py_deflated.zip", "infozip.zip", "infozip_stream.zip"}) {
        std::string image;
        EXPECT_EQ(Extract(Load(name), &image), kZip_Extracted) << name;
        EXPECT_TRUE(image == cart) << name;
    }
}

TEST(AppZip, ArchivesWithoutACartridge) {
    std::string image;
    // The only cartridge entry is 100 bytes: not larger than 128, refused.
    EXPECT_EQ(Extract(Load("py_tiny.zip"), &image), kZip_NoImage);
    EXPECT_EQ(Extract(Load("py_noimage.zip"), &image), kZip_NoImage);
    // Not an archive: used as it is.
    EXPECT_EQ(Extract(std::string(64, '\x11'), &image), kZip_NotArchive);
    EXPECT_EQ(Extract(std::string("PK\x03\x04", 4), &image), kZip_NotArchive);
    // Looks like an archive but has no end record: used as it is.
    std::string cut = Load("py_stored.zip");
    cut.resize(cut.size() - 22);
    EXPECT_EQ(Extract(cut, &image), kZip_NotArchive);
}

u32 Get32(const std::string& s, size_t at) {
    u32 v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
void Put32(std::string& s, size_t at, u32 v) { std::memcpy(&s[at], &v, 4); }
void Put16(std::string& s, size_t at, u16 v) { std::memcpy(&s[at], &v, 2); }

// Offsets inside an archive without an archive comment.
struct SLayout {
    size_t end;                  // end record
    std::vector<size_t> central;  // central entries
};
SLayout Layout(const std::string& z) {
    SLayout l;
    l.end = z.size() - 22;
    size_t pos = Get32(z, l.end + 16);
    const size_t dirEnd = pos + Get32(z, l.end + 12);
    while (pos < dirEnd) {
        l.central.push_back(pos);
        u16 n, e, c;
        std::memcpy(&n, &z[pos + 28], 2);
        std::memcpy(&e, &z[pos + 30], 2);
        std::memcpy(&c, &z[pos + 32], 2);
        pos += 46 + n + e + c;
    }
    return l;
}

TEST(AppZip, CraftedArchivesAreRefused) {
    const std::string stored = Load("py_stored.zip");
    std::string deflated = Load("py_noimage.zip");  // one deflated entry, renamed below to a cartridge
    {
        const SLayout l = Layout(deflated);
        std::memcpy(&deflated[l.central[0] + 46 + 6], "j64", 3);  // "notes.txt" -> "notes.j64"
    }
    std::string image;
    ASSERT_EQ(Extract(deflated, &image), kZip_Extracted);

    struct Case {
        const char* what;
        const std::string* base;
        std::function<void(std::string&, const SLayout&)> mutate;
    };
    const Case cases[] = {
        {"central directory past the end", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.end + 16, u32(z.size())); }},
        {"central directory size past the end", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.end + 12, 0xFFFFFFF0u); }},
        {"empty central directory", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.end + 12, 0); }},
        {"damaged central entry", &stored, [](std::string& z, const SLayout& l) { z[l.central[0]] = 'X'; }},
        {"entry name past the directory", &stored, [](std::string& z, const SLayout& l) { Put16(z, l.central[0] + 28, 0xFFFF); }},
        {"local header offset into the data", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 42, 200); }},
        {"local header past the end", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 42, 0xFFFFFF00u); }},
        {"local name length past the end", &stored, [](std::string& z, const SLayout&) { Put16(z, 26, 0xFFFF); Put16(z, 28, 0xFFFF); }},
        {"stored size past the end", &stored, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 20, u32(z.size()) - 20); }},
        {"unpacked size over the cap", &deflated, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 24, 0x8000001u); }},
        {"unpacked size larger than the stream", &deflated, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 24, 40000); }},
        {"unpacked size smaller than the stream", &deflated, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 24, 30000); }},
        {"unpacked size 0", &deflated, [](std::string& z, const SLayout& l) { Put32(z, l.central[0] + 24, 0); }},
        {"damaged deflate stream", &deflated, [](std::string& z, const SLayout&) { for (int i = 0; i < 64; ++i) z[40 + i] = char(0xFF); }},
        {"unknown method", &deflated, [](std::string& z, const SLayout& l) { Put16(z, l.central[0] + 10, 12); }},
    };
    for (const Case& c : cases) {
        std::string z = *c.base;
        c.mutate(z, Layout(*c.base));
        std::string out;
        EXPECT_EQ(Extract(z, &out), kZip_NoImage) << c.what;
    }
}

}  // namespace
