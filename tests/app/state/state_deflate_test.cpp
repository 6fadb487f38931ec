// The machine state's deflate and inflate: streams in pieces that zlib itself reads back, and streams zlib
// wrote (in one piece, or in pieces that refer back across a zero piece) read by the quick reader.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "app/state/state_deflate.h"
#include "core/compress.h"

namespace {

constexpr u32 P = kStatePieceBytes;

// A state of pieces: 'z' zero, 'c' compressible, 'n' noise, 't' zero but for its last byte; the last
// piece may be short.
std::vector<u8> Pieces(const std::string& kinds, u32 lastBytes = P) {
    std::mt19937 rng(5);
    std::vector<u8> v;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const u32 n = k + 1 == kinds.size() ? lastBytes : P;
        const size_t at = v.size();
        v.resize(at + n, 0);
        for (u32 i = 0; i < n; ++i) {
            if (kinds[k] == 'c') v[at + i] = u8((i / 48) % 5 + (i % 7 == 0));
            if (kinds[k] == 'n') v[at + i] = u8(rng());
        }
        if (kinds[k] == 't') v[at + n - 1] = 1;
    }
    return v;
}

std::vector<u8> Deflate(const std::vector<u8>& raw) {
    std::vector<u8> out(raw.size() + raw.size() / 100 + 4096);
    const s32 n = State_DeflateState(out.data(), u32(out.size()), raw.data(), u32(raw.size()));
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? u32(n) : 0);
    return out;
}

std::vector<u8> ZlibInflate(const std::vector<u8>& stream, u32 rawSize) {
    std::vector<u8> out(rawSize + 1);
    u32 got = 0;
    if (Util_Inflate(out.data(), stream.data(), u32(stream.size()), rawSize + 1, 15, &got) != 0) got = 0;
    out.resize(got);
    return out;
}

bool QuickInflate(const std::vector<u8>& stream, std::vector<u8>* out, u32 rawSize) {
    out->assign(rawSize + 1, 0xAA);
    const bool ok = State_InflateState(out->data(), rawSize, stream.data(), u32(stream.size()));
    out->resize(rawSize);
    return ok;
}

TEST(StateDeflate, PiecesRoundTripThroughZlibAndTheQuickReader) {
    struct Case {
        const char* kinds;
        u32 lastBytes;
    };
    const Case cases[] = {
        {"z", 1},          {"c", 100},      {"z", P},          {"zz", P - 1},     {"zzzz", P},
        {"czzc", P},       {"zzzc", 17},    {"nzn", 3000},     {"zczcz", P},      {"ttz", P},
        {"zzzzzzzzz", 5},  {"cz", P},       {"n", P},          {"zzzzzzzzzzzzzzzzzzzzc", 64},
    };
    for (const Case& c : cases) {
        const std::vector<u8> raw = Pieces(c.kinds, c.lastBytes);
        const std::vector<u8> stream = Deflate(raw);
        ASSERT_FALSE(stream.empty()) << c.kinds;
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0x01);
        EXPECT_EQ(ZlibInflate(stream, u32(raw.size())), raw) << c.kinds << " read by zlib";
        std::vector<u8> back;
        EXPECT_TRUE(QuickInflate(stream, &back, u32(raw.size()))) << c.kinds;
        EXPECT_EQ(back, raw) << c.kinds;
        EXPECT_EQ(Deflate(raw), stream) << c.kinds << ": the same state gives the same bytes";
        // Asked for one byte more or less than the stream holds: refused.
        std::vector<u8> wrong(raw.size() + 2);
        EXPECT_FALSE(State_InflateState(wrong.data(), u32(raw.size() + 1), stream.data(), u32(stream.size())))
            << c.kinds;
        if (raw.size() > 1) {
            EXPECT_FALSE(State_InflateState(wrong.data(), u32(raw.size() - 1), stream.data(), u32(stream.size())))
                << c.kinds;
        }
    }
    // Zero memory costs a few hundred bytes a piece, as in one zlib stream.
    EXPECT_LT(Deflate(Pieces("zzzzzzzzzzzzzzzz")).size(), 16u * 400u);
}

TEST(StateDeflate, ZlibStreamsOfOtherWritersAreRead) {
    const std::vector<u8> raw = Pieces("cznzzczz", 4000);
    // One stream at the levels this program uses.
    for (int level : {1, 9}) {
        std::vector<u8> stream(raw.size() + 4096);
        const s32 n = Util_Deflate(stream.data(), u32(stream.size()), raw.data(), u32(raw.size()), level, 15);
        ASSERT_GT(n, 0);
        stream.resize(u32(n));
        std::vector<u8> back;
        EXPECT_TRUE(QuickInflate(stream, &back, u32(raw.size()))) << level;
        EXPECT_EQ(back, raw) << level;
    }
    // Pieces with sync flushes from one compressor that keeps its history: a piece after a zero piece may
    // refer back into it.
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<u8> stream(raw.size() + 8192);
    zs.next_out = stream.data();
    zs.avail_out = u32(stream.size());
    for (u32 at = 0; at < raw.size(); at += P) {
        const u32 n = std::min<u32>(P, u32(raw.size()) - at);
        zs.next_in = const_cast<u8*>(raw.data() + at);
        zs.avail_in = n;
        const bool last = at + n == raw.size();
        ASSERT_EQ(deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    }
    stream.resize(stream.size() - zs.avail_out);
    deflateEnd(&zs);
    std::vector<u8> back;
    EXPECT_TRUE(QuickInflate(stream, &back, u32(raw.size())));
    EXPECT_EQ(back, raw);
}

TEST(StateDeflate, DamagedStreamsAreRefused) {
    const std::vector<u8> raw = Pieces("zczzn", 9000);
    const std::vector<u8> good = Deflate(raw);
    struct Damage {
        const char* what;
        size_t at;  // counted from the end when above the size
        u8 xorWith;
        size_t keep;  // bytes kept (0: all)
    };
    const Damage damages[] = {
        {"check value", good.size() - 1, 0x01, 0},
        {"header", 1, 0x01, 0},
        {"a block of the second piece", 2 + 400, 0x10, 0},
        {"cut before the check value", 0, 0, good.size() - 3},
        {"cut inside a zero piece", 0, 0, 40},
    };
    for (const Damage& d : damages) {
        std::vector<u8> bad = good;
        if (d.keep) bad.resize(d.keep);
        if (d.xorWith) bad[d.at] ^= d.xorWith;
        std::vector<u8> back;
        EXPECT_FALSE(QuickInflate(bad, &back, u32(raw.size()))) << d.what;
    }
    std::vector<u8> small(100);
    EXPECT_LT(State_DeflateState(small.data(), u32(small.size()), raw.data(), u32(raw.size())), 0)
        << "a stream that does not fit is refused";
}

}  // namespace
