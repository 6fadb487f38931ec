// The ".korvimg" reader over files built here byte by byte: what it serves, and the damaged
// files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cd/image_kvi.h"
#include "core/compress.h"
#include "tests/cd/cd_test_util.h"
#include "tests/common/test_paths.h"

using namespace cdtest;

namespace {

// A small image: one session (tracks 1..1, lead-out 160), one track at 150, sectorCount
// addresses with the given codes and stored bytes.
struct SKviBuilder {
    bool sub = false;
    // Zero means one sector for each code added. Another value goes into the header as it is, even
    // when the map is shorter.
    u64 sectorCount = 0;
    // Written to the header without a check against dictionary, so that a test can claim more
    // entries than there are.
    u32 dictCount = 0;
    bool packDictionary = false;
    std::string dictionary;  // dictCount x 2352
    std::vector<u16> codes;
    std::string data;
    // Counted from 0, so with the single session written by Build only 0 is valid.
    u32 trackSession = 0;
    u32 mapRevision = 1;

    // Writes the low bytes of v, lowest first: 80 in four bytes becomes 50 00 00 00 in hex. Higher
    // bits are dropped.
    static void Put(std::string& s, u64 v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
    }
    // Adds the next address. Stored bytes are simply joined in address order with no offsets kept,
    // so a code whose length disagrees with its bytes shifts all the data after it.
    void Add(u16 code, const std::string& bytes = {}) {
        codes.push_back(code);
        data += bytes;
    }
    // Lays out an 80-byte header, a 16-byte session, a 28-byte track, the map of 16-bit codes, the
    // dictionary and then the sector data. Nothing is checked, which is how the damaged files are
    // made.
    std::string Build() const {
        std::string out;
        const u64 count = sectorCount ? sectorCount : codes.size();
        std::string dict = dictionary;
        u32 packedSize = 0;
        if (packDictionary && !dict.empty()) {
            std::string packed(dict.size() * 2, '\0');
            const s32 n = Util_Deflate(&packed[0], u32(packed.size()), dict.data(), u32(dict.size()), 9, -15);
            packed.resize(size_t(n));
            dict = packed;
            // Stays 0 for a plain dictionary, and so the header field also tells the reader
            // whether to unpack.
            packedSize = u32(n);
        }
        Put(out, 0x3A7D02E6C4B15F98ull, 8);
        Put(out, 1, 4);
        Put(out, 1, 4);
        Put(out, 1, 4);
        Put(out, 80, 4);
        // The map's offset, 124. It has to change along with the size of the session or track
        // record.
        Put(out, 80 + 16 + 28, 4);
        Put(out, mapRevision, 4);
        Put(out, sub ? 2448 : 2352, 4);
        Put(out, sub ? 3 : 2, 4);
        Put(out, count, 8);
        Put(out, 0xFEEDFACE12345678ull, 8);
        Put(out, dictCount, 4);
        Put(out, packedSize, 4);
        out += std::string(16, '\0');
        Put(out, 1, 4);  // session
        Put(out, 1, 4);
        Put(out, 160, 4);
        Put(out, 0, 4);
        Put(out, trackSession, 4);  // track
        Put(out, sub ? 2448 : 2352, 2);
        Put(out, sub ? 96 : 0, 2);
        Put(out, 150, 4);
        out += std::string(16, '\0');
        for (u16 c : codes) Put(out, c, 2);
        return out + dict + data;
    }
};

std::string Sector(u32 seed, u32 size) { return PatternBytes(size + 5000, seed).substr(2000, size); }

// The extra 64 bytes leave room for very short inputs, whose packed form can be longer than the
// input.
std::string Deflate(const std::string& in) {
    std::string out(in.size() * 2 + 64, '\0');
    const s32 n = Util_Deflate(&out[0], u32(out.size()), in.data(), u32(in.size()), 9, -15);
    out.resize(size_t(n));
    return out;
}

// The name picks the scratch folder. A refused file comes back as a null pointer, which the
// callers test for.
std::shared_ptr<CKorvaneCDImageKVI> Load(const std::string& name, const std::string& bytes) {
    const std::string path = korvtest::ScratchDir("kvi_" + name) + "/x.korvimg";
    EXPECT_TRUE(WriteFile(path, bytes));
    return CKorvaneCDImageKVI::Open(Wide(path).c_str());
}

// Code 0xFFFF is a zero sector with no stored bytes, 0 a sector stored plain, and a smaller length
// a packed sector. With the top bit set, the data comes from the dictionary: the entry number
// starts at bit 7, and the low seven bits give the packed subchannel length, where 0 means 96
// plain bytes.
TEST(KviReader, ServesEveryCode) {
    const std::string plain = Sector(1, 2448), compressible(2448, '\x11'), dictEntry = Sector(2, 2352);
    const std::string sub = Sector(3, 96), subSmall(96, '\x40');
    // The same codes run over a plain and a packed dictionary, and must serve the same bytes.
    for (bool packDict : {false, true}) {
        SKviBuilder b;
        b.sub = true;
        b.dictCount = 1;
        b.dictionary = dictEntry;
        b.packDictionary = packDict;
        b.Add(0xFFFF);
        b.Add(0, plain);
        const std::string packed = Deflate(compressible);
        // A run of 2448 equal bytes packs to far less than a sector, so its length can serve as
        // the code.
        b.Add(u16(packed.size()), packed);
        b.Add(0x8000, sub);  // dictionary, plain subchannel
        const std::string packedSub = Deflate(subSmall);
        // The packed length must stay below 128 or it would spill into the entry number. 96 equal
        // bytes pack to only a few.
        b.Add(u16(0x8000 | packedSub.size()), packedSub);
        auto image = Load(packDict ? "codes_packed" : "codes_plain", b.Build());
        ASSERT_NE(image, nullptr);
        // Each entry is 2352 data bytes followed by 96 of subchannel, matching the two comparisons
        // below.
        const std::string expect[] = {std::string(2448, '\0'), plain, compressible, dictEntry + sub, dictEntry + subSmall};
        for (u32 a = 0; a < 5; ++a) {
            image->SeekSector(a);
            EXPECT_EQ(0, std::memcmp(image->GetSectorData(), expect[a].data(), 2352)) << a;
            EXPECT_EQ(0, std::memcmp(image->GetSubchannelData(), expect[a].data() + 2352, 96)) << a;
        }
        EXPECT_FALSE(image->SeekSector(5));
        EXPECT_EQ(image->GetCurrentSector(), 4u);
    }
}

TEST(KviReader, SynthesizedSubchannelAndSingleReads) {
    SKviBuilder b;
    b.sectorCount = 170;
    // Only address 155 has bytes in the file, which makes the read count below easy to predict.
    // With sub off, the subchannel has to be made by the reader.
    for (u32 a = 0; a < 170; ++a) b.Add(a == 155 ? 0 : 0xFFFF, a == 155 ? Sector(4, 2352) : std::string());
    auto image = Load("synth", b.Build());
    ASSERT_NE(image, nullptr);
    image->SeekSector(100);
    for (u32 i = 0; i < 96; ++i) ASSERT_EQ(image->GetSubchannelData()[i], 0) << "before the first track";
    u8 block[96];
    // The first and last addresses of the track, with relative times 0 and 9, just inside the
    // lead-out at 160.
    for (u32 a : {150u, 159u}) {
        image->SeekSector(a);
        CKorvaneCDImageBase::EncodeSubchannel(block, 1, 1, a - 150, a, false);
        EXPECT_EQ(0, std::memcmp(image->GetSubchannelData(), block, 96)) << a;
    }
    image->SeekSector(160);
    for (u32 i = 0; i < 96; ++i) ASSERT_EQ(image->GetSubchannelData()[i], 0) << "past the lead-out";
    image->SeekSector(155);
    // Only the difference is compared, since opening the file may already have added to the
    // counter.
    const u64 before = image->GetBytesRead();
    image->GetSectorData();
    const u64 once = image->GetBytesRead();
    EXPECT_EQ(once - before, 2352u);
    image->SeekSector(155);
    image->GetSectorData();
    image->GetSubchannelData();
    EXPECT_EQ(image->GetBytesRead(), once) << "the same sector twice reads the file once";
}

TEST(KviReader, DamagedStreamReadsAsZerosAndLogsOnce) {
    SKviBuilder b;
    const std::string good = Sector(5, 2352);
    b.Add(0, good);
    // The low bits of a raw deflate stream's first byte give the block type. Both 0xFF and 0xFE
    // select the reserved type 3, so neither stream can be unpacked.
    b.Add(40, std::string(40, '\xFF'));
    b.Add(40, std::string(40, '\xFE'));
    auto image = Load("damaged", b.Build());
    ASSERT_NE(image, nullptr);
    CLogRecorder log;
    // Reading the good sector first fills the buffer with pattern bytes, which would show up if a
    // failed unpack left them there.
    image->SeekSector(0);
    image->GetSectorData();
    for (u32 a : {1u, 2u}) {
        image->SeekSector(a);
        const u8* d = image->GetSectorData();
        for (u32 i = 0; i < 2352; ++i) ASSERT_EQ(d[i], 0) << "no stale bytes of sector 0";
    }
    EXPECT_EQ(log.Count("is damaged"), 1u);
}

TEST(KviReader, RefusesFilesThatBreakABound) {
    struct SCase {
        const char* name;
        SKviBuilder b;
        const char* message;
    };
    std::vector<SCase> cases;
    // A valid one-sector image. Cases start from it and break one bound, so the refusal can be
    // tied to that change.
    auto base = [] {
        SKviBuilder b;
        b.Add(0, Sector(6, 2352));
        return b;
    };
    {
        SKviBuilder b = base();
        // 2400 is 0960 in hex and is more than the 2352 bytes of a sector, where a packed length
        // has to be smaller.
        b.Add(2400, std::string(2400, 'x'));
        cases.push_back({"packed length not below the sector", b, "map code 0960 at address 1"});
    }
    {
        SKviBuilder b = base();
        b.dictCount = 1;
        b.dictionary = Sector(7, 2352);
        // Names entry 1 when the only entry is 0.
        b.Add(u16(0x8000 | 1 << 7));
        cases.push_back({"dictionary index past the dictionary", b, "map code 8080"});
    }
    {
        // Doesn't start from base(), whose plain sector of 2352 bytes would be too short for an
        // image with 2448-byte sectors.
        SKviBuilder b;
        b.sub = true;
        b.dictCount = 1;
        b.dictionary = Sector(7, 2352);
        // The low seven bits can hold up to 127, so 100 fits the code and has to be refused by the
        // limit of 96.
        b.Add(u16(0x8000 | 100), std::string(100, 'x'));
        cases.push_back({"subchannel length over 96", b, "map code 8064"});
    }
    {
        SKviBuilder b = base();
        // A map of 1048576 two-byte codes needs 2 MiB, while the file holds one sector.
        b.sectorCount = 1u << 20;
        cases.push_back({"sector count beyond the file", b, "sector map beyond the end of the file"});
    }
    {
        SKviBuilder b = base();
        // Code 0 promises a full plain sector, but no bytes are added for it.
        b.Add(0);
        cases.push_back({"sector data beyond the file", b, "sector data runs past the end of the file"});
    }
    {
        SKviBuilder b = base();
        b.trackSession = 1;
        cases.push_back({"track in a missing session", b, "names session 1 of 1"});
    }
    {
        SKviBuilder b = base();
        b.dictCount = 2;
        // One entry unpacks to 2352 bytes where a count of 2 calls for 4704.
        b.dictionary = Sector(7, 2352);
        b.packDictionary = true;
        cases.push_back({"dictionary shorter than its count", b, "dictionary is damaged"});
    }
    for (const SCase& c : cases) {
        CLogRecorder log;
        EXPECT_EQ(Load("bad", c.b.Build()), nullptr) << c.name;
        // Checking the message as well as the null result shows that the file was refused for the
        // intended reason.
        EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
    }
}

TEST(KviProbe, AcceptsOnlyKviHeaders) {
    const std::string dir = korvtest::ScratchDir("kvi_probe");
    SKviBuilder b;
    // One zero sector makes the smallest file here: 124 bytes of header and tables plus one
    // two-byte code, 126 in all.
    b.Add(0xFFFF);
    const std::string good = b.Build();
    SKviBuilder r;
    r.mapRevision = 0;
    r.Add(0xFFFF);
    struct SCase {
        const char* file;
        std::string bytes;
        bool accept;
    } cases[] = {{"good.korvimg", good, true},           {"UPPER.KORVIMG", good, true},
                 {"exact80.korvimg", good.substr(0, 80), false}, {"rev0.korvimg", r.Build(), false},
                 {"image.cue", good, false}};
    // The 80-byte case has a whole header and nothing after it, and image.cue has good bytes under
    // the wrong extension. Both are refused, while an upper-case extension is accepted.
    for (const SCase& c : cases) {
        const std::string path = dir + "/" + c.file;
        ASSERT_TRUE(WriteFile(path, c.bytes));
        u64 hash = 0, size = 0;
        EXPECT_EQ(DiscImg_ProbeKvi(&hash, &size, Wide(path).c_str()), c.accept) << c.file;
        if (c.accept) {
            // This is the number Build writes into the header, so the probe reports the stored
            // hash and doesn't compute one. The size is that of the whole file.
            EXPECT_EQ(hash, 0xFEEDFACE12345678ull);
            EXPECT_EQ(size, c.bytes.size());
        }
    }
}

}  // namespace
