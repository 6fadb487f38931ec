// The Data Finder's search against a brute-force model written here from the rules: random memory images,
// every data type, operand, operator, byte order and alignment, creation and refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "debug/datafinder.h"

namespace {

// The images span the whole 24-bit address space, 16 MB, so that an address serves directly as the
// index of its byte.
constexpr u32 kImage = 0x1000000;

// The model: one value at a time, nothing shared with the search's code.
u64 ReadNumber(const std::vector<u8>& m, u64 a, u32 bytes, bool le) {
    // Byte i lands at bit 8 * i in little-endian order and at the mirrored place otherwise: bytes
    // 01 02 read as 0x0201 or 0x0102.
    u64 v = 0;
    for (u32 i = 0; i < bytes; i++) v |= static_cast<u64>(m[a + i]) << (8 * (le ? i : bytes - 1 - i));
    return v;
}
// Hits keep their value in memory order whatever the byte order of the search, so this read is
// big-endian even when the comparison is not.
u64 RawBytes(const std::vector<u8>& m, u64 a, u32 bytes) { return ReadNumber(m, a, bytes, false); }

// The array order has to follow the kDataFinderOperand constants, because the choice is used as
// the index. The mask wraps results to the data type: for a byte, 0 - 2 becomes 0xFE.
u64 ModelOperand(u32 choice, u64 value, u64 lit, u64 mask) {
    const u64 r[] = {lit, value, value + lit, value - lit, value & lit, value | lit, value ^ lit};
    return r[choice] & mask;
}

// The new operand n stands on the left, so Greater means new > old. Both sides are unsigned, and
// the order of the array has to follow the kDataFinderOp constants.
bool ModelCompare(u32 op, u64 n, u64 o) {
    const bool r[] = {n == o, n != o, n > o, n < o, n >= o, n <= o};
    return r[op];
}

// The model's results go into a list the caller keeps, so its storage is reused from run to run.
const std::vector<SDataFinderHit>& ModelCreate(const std::vector<u8>& m, const std::vector<SDataFinderRange>& ranges,
                                               u32 width, u32 lit, u32 op1, u32 op2, u32 op, bool le, bool align) {
    // Widths 0, 1 and 2 give 1, 2 and 4 bytes.
    const u32 bytes = 1u << width;
    const u64 mask = bytes == 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1;
    // The caller gets a reference to this list, so a result is good only until the next call.
    static std::vector<SDataFinderHit> hits;
    hits.clear();
    for (const SDataFinderRange& r : ranges)
        for (u64 a = r.start; a + bytes <= r.start + r.length; a++) {
            // Alignment is judged on the address itself, not on the offset within the range.
            if (align && a % bytes) continue;
            // A new search has no earlier value, so v feeds both the old and the new operand.
            const u64 v = ReadNumber(m, a, bytes, le);
            if (ModelCompare(op, ModelOperand(op2, v, lit & mask, mask), ModelOperand(op1, v, lit & mask, mask)))
                hits.push_back({a, RawBytes(m, a, bytes)});
        }
    return hits;
}

// Models a refinement: op1 works on the value kept in each hit, op2 on what memory holds at that
// address now. Survivors keep their order and carry the current bytes, so a further refinement
// would compare against this one.
const std::vector<SDataFinderHit>& ModelRefine(const std::vector<u8>& m, const std::vector<SDataFinderHit>& in,
                                               u32 width, u32 lit, u32 op1, u32 op2, u32 op, bool le) {
    const u32 bytes = 1u << width;
    const u64 mask = bytes == 4 ? 0xFFFFFFFFull : (1ull << (8 * bytes)) - 1;
    // The input must not be this list, as returned by an earlier call, because clearing it would
    // empty the input as well.
    static std::vector<SDataFinderHit> out;
    out.clear();
    for (const SDataFinderHit& h : in) {
        u64 stored = 0;
        // The hit holds its bytes in memory order, so they are rebuilt in the byte order of the
        // search. A stored 0x0102 gives 0x01 then 0x02, which makes 0x0201 in little-endian order.
        for (u32 i = 0; i < bytes; i++) {
            const u64 byte = (h.value >> (8 * (bytes - 1 - i))) & 0xFF;  // memory order
            stored |= byte << (8 * (le ? i : bytes - 1 - i));
        }
        const u64 v = ReadNumber(m, h.address, bytes, le);
        if (ModelCompare(op, ModelOperand(op2, v, lit & mask, mask), ModelOperand(op1, stored, lit & mask, mask)))
            out.push_back({h.address, RawBytes(m, h.address, bytes)});
    }
    return out;
}

// The order counts too: the same hits in another sequence are a mismatch.
bool SameHits(const std::vector<SDataFinderHit>& a, const std::vector<SDataFinderHit>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].address != b[i].address || a[i].value != b[i].value) return false;
    return true;
}

// Memory with few distinct byte values, so that every comparison finds hits and misses.
std::vector<u8> RandomImage(std::mt19937& rng) {
    std::vector<u8> m(kImage);
    // The literals of the creation test are built from these same byte values, so even a 32-bit
    // equality can hit: about one address in 4^4 = 256.
    std::uniform_int_distribution<int> byte(0, 3);
    // Only the first 2 MB and the two local memories get random bytes; everything else stays zero.
    for (u64 a = 0; a < 0x200000; a++) m[a] = static_cast<u8>(byte(rng));
    for (u64 a = 0xF03000; a < 0xF03000 + 4096; a++) m[a] = static_cast<u8>(byte(rng));
    for (u64 a = 0xF1B000; a < 0xF1B000 + 8192; a++) m[a] = static_cast<u8>(byte(rng));
    return m;
}

void Mutate(std::vector<u8>& m, std::mt19937& rng) {
    std::uniform_int_distribution<u32> addr(0, 0x1FFFFF), byte(0, 3);
    // This touches at most a tenth of the 2 MB, and about one write in four stores the value
    // already there, so refinements meet changed and unchanged values.
    for (int i = 0; i < 200000; i++) m[addr(rng)] = static_cast<u8>(byte(rng));
    // A step of 7 shares no factor with 2 or 4, so the changed byte moves through every position
    // of a wider value. The local memory at 0xF1B000 is left unchanged.
    for (u64 a = 0xF03000; a < 0xF03000 + 4096; a += 7) m[a] = static_cast<u8>(byte(rng));
}

// Every combination of data type, byte order, alignment, operands and operator runs over a window of the
// random image (its first 4 KB and both local memories); each data type also runs over the whole 2 MB with
// a representative comparison, under one flag pair each. (The sanitizer build makes every address costly.)
const std::vector<SDataFinderRange> kWindow = {{0, 0x1000}, {0xF03000, 4096}, {0xF1B000, 8192}};

struct SCombo {
    u32 op1, op2, op;
};
const SCombo kWholeImageCombos[] = {
    {kDataFinderOperand_Literal, kDataFinderOperand_Memory, kDataFinderOp_Equal},
};

TEST(DataFinder, CreateAgreesWithBruteForceForEveryOption) {
    // A fixed seed gives the same image on every run, so a failing combination can be repeated.
    std::mt19937 rng(1234);
    std::vector<u8> mem = RandomImage(rng);
    std::vector<SDataFinderRange> all;
    DataFinder_AddRanges(&all);
    const u32 literals[3] = {2, 0x0102, 0x01000302};
    // One object serves all the runs, so the comparisons also show that Create drops the hits of
    // the search before.
    CDataFinderSearch s;
    for (u32 width = 0; width < 3; width++)
        for (u32 flags = 0; flags < 4; flags++) {
            const bool le = flags & kDataFinderFlag_LittleEndian, align = flags & kDataFinderFlag_Align;
            for (u32 op1 = 0; op1 < kDataFinderOperand_Count; op1++)
                for (u32 op2 = 0; op2 < kDataFinderOperand_Count; op2++)
                    for (u32 op = 0; op < kDataFinderOp_Count; op++) {
                        s.Create(width, literals[width], mem.data(), kWindow, op1, op2, op, flags);
                        const auto& model = ModelCreate(mem, kWindow, width, literals[width], op1, op2, op, le, align);
                        ASSERT_TRUE(SameHits(s.hits, model))
                            << "width " << width << " flags " << flags << " op1 " << op1 << " op2 " << op2 << " op "
                            << op << ": " << s.hits.size() << " vs " << model.size();
                    }
            for (const SCombo& c : kWholeImageCombos) {
                // Pairs widths 0, 1 and 2 with flags 1, 2 and 3, so each width scans the whole
                // image once.
                if (flags != ((width + 1) & 3)) continue;
                s.Create(width, literals[width], mem.data(), all, c.op1, c.op2, c.op, flags);
                const auto& model = ModelCreate(mem, all, width, literals[width], c.op1, c.op2, c.op, le, align);
                ASSERT_TRUE(SameHits(s.hits, model)) << "whole image, width " << width << " flags " << flags;
            }
        }
}

TEST(DataFinder, RefineAgreesWithBruteForceForEveryOption) {
    std::mt19937 rng(99);
    std::vector<u8> mem = RandomImage(rng);
    std::vector<SDataFinderRange> all;
    DataFinder_AddRanges(&all);
    // The image as it stands at refinement time; mem keeps the state the first searches saw.
    std::vector<u8> later(kImage);
    CDataFinderSearch s;
    for (u32 width = 0; width < 3; width++)
        for (u32 flags = 0; flags < 4; flags++) {
            const bool le = flags & kDataFinderFlag_LittleEndian;
            // Start from searches that keep many addresses: values not equal to the literal 0.
            const bool wholeImage = flags == ((width + 1) & 3);
            CDataFinderSearch window, whole;
            window.Create(width, 0, mem.data(), kWindow, kDataFinderOperand_Literal, kDataFinderOperand_Memory,
                          kDataFinderOp_NotEqual, flags);
            // Less with the literal 1 as the old operand keeps values below 1, so every hit of
            // this search stores 0.
            if (wholeImage)
                whole.Create(width, 1, mem.data(), all, kDataFinderOperand_Literal, kDataFinderOperand_Memory,
                             kDataFinderOp_Less, flags);
            // Starts again from mem for each width and flag pair, so that changes do not pile up.
            // Copying just the searched ranges avoids moving all 16 MB.
            for (const SDataFinderRange& r : all)
                std::copy(mem.begin() + r.start, mem.begin() + r.start + r.length, later.begin() + r.start);
            Mutate(later, rng);
            for (u32 op1 = 0; op1 < kDataFinderOperand_Count; op1++)
                for (u32 op2 = 0; op2 < kDataFinderOperand_Count; op2++)
                    for (u32 op = 0; op < kDataFinderOp_Count; op++) {
                        // Refine replaces the hits, so each combination gets them back from the
                        // window search. Width and flags are set as well because Refine does not
                        // take them as arguments.
                        s.hits.assign(window.hits.begin(), window.hits.end());
                        s.width = window.width;
                        s.flags = window.flags;
                        s.Refine(later.data(), 1, op1, op2, op);
                        // The model starts from window.hits, since s.hits already holds the
                        // refined result.
                        const auto& model = ModelRefine(later, window.hits, width, 1, op1, op2, op, le);
                        ASSERT_TRUE(SameHits(s.hits, model))
                            << "width " << width << " flags " << flags << " op1 " << op1 << " op2 " << op2
                            << " op " << op;
                    }
            if (wholeImage) {
                // All the stored values are 0 here, so this keeps exactly the addresses whose
                // value is no longer zero.
                const SCombo c = {kDataFinderOperand_Memory, kDataFinderOperand_Memory, kDataFinderOp_Greater};
                s = whole;
                s.Refine(later.data(), 1, c.op1, c.op2, c.op);
                ASSERT_TRUE(SameHits(s.hits, ModelRefine(later, whole.hits, width, 1, c.op1, c.op2, c.op, le)))
                    << "whole image, width " << width << " flags " << flags;
            }
        }
}

TEST(DataFinder, NarrowingFindsAValueThatGrewByOne) {
    std::vector<u8> mem(kImage, 0);
    std::vector<SDataFinderRange> ranges;
    DataFinder_AddRanges(&ranges);
    mem[0x1234] = 5;
    mem[0x2000] = 5;
    mem[0xF03010] = 5;
    CDataFinderSearch s;
    s.Create(kDataFinder_UInt8, 5, mem.data(), ranges, kDataFinderOperand_Literal, kDataFinderOperand_Memory,
             kDataFinderOp_Equal, 0);
    ASSERT_EQ(s.hits.size(), 3u);
    mem[0x1234] = 6;
    mem[0x2000] = 9;
    // Keeps a hit when its old value equals the new one minus 1. At 0x1234, 6 - 1 = 5 matches; at
    // 0x2000, 9 - 1 = 8 does not; the unchanged 0xF03010 gives 4 and drops out.
    s.Refine(mem.data(), 1, kDataFinderOperand_Memory, kDataFinderOperand_Sub, kDataFinderOp_Equal);
    ASSERT_EQ(s.hits.size(), 1u);
    EXPECT_EQ(s.hits[0].address, 0x1234u);
    // The line shows 06, not 05, because refining stored the new value in the hit.
    EXPECT_EQ(DataFinder_FormatHit(s.hits[0], kDataFinder_UInt8), "00001234: 06");
    // 16-bit candidates end where a value still fits: the last address is 0x1FFFFE, aligned or not.
    CDataFinderSearch all;
    // Comparing the literal with itself is true everywhere, so the hits list every candidate
    // address.
    all.Create(kDataFinder_UInt16, 0, mem.data(), ranges, kDataFinderOperand_Literal, kDataFinderOperand_Literal,
               kDataFinderOp_Equal, kDataFinderFlag_Align);
    // Half of each range's bytes: 2 MB, 4,096 and 8,192.
    EXPECT_EQ(all.hits.size(), 0x100000u + 2048u + 4096u);
    EXPECT_EQ(all.hits[0x100000 - 1].address, 0x1FFFFEu);
    all.Create(kDataFinder_UInt16, 0, mem.data(), ranges, kDataFinderOperand_Literal, kDataFinderOperand_Literal,
               kDataFinderOp_Equal, 0);
    // Unaligned, the index equals the address in the first range. 0x1FFFFF is no candidate, since
    // its second byte would lie outside, so the next index already belongs to the local memory.
    EXPECT_EQ(all.hits[0x1FFFFE].address, 0x1FFFFEu);
    EXPECT_EQ(all.hits[0x1FFFFF].address, 0xF03000u);
}

TEST(DataFinder, LiteralsAndLines) {
    EXPECT_EQ(DataFinder_ParseLiteral("$FF", kDataFinder_UInt32), 255u);
    EXPECT_EQ(DataFinder_ParseLiteral("0xff", kDataFinder_UInt32), 255u);
    EXPECT_EQ(DataFinder_ParseLiteral("0XfF", kDataFinder_UInt32), 255u);
    EXPECT_EQ(DataFinder_ParseLiteral("255", kDataFinder_UInt32), 255u);
    EXPECT_EQ(DataFinder_ParseLiteral("", kDataFinder_UInt32), 0u);
    // Text that is not a number gives 0 rather than an error.
    EXPECT_EQ(DataFinder_ParseLiteral("junk", kDataFinder_UInt32), 0u);
    // Literals too large for the type keep their low bits: 0x1234 becomes 0x34 as a byte, and
    // 70000 becomes 4464 in 16 bits.
    EXPECT_EQ(DataFinder_ParseLiteral("0x1234", kDataFinder_UInt8), 0x34u);
    EXPECT_EQ(DataFinder_ParseLiteral("70000", kDataFinder_UInt16), 70000u & 0xFFFF);
    // The data type decides how many bytes are printed, highest first, which is memory order for a
    // hit.
    EXPECT_EQ(DataFinder_FormatHit({0xF1B002, 0xA1B2}, kDataFinder_UInt16), "00F1B002: A1 B2");
    EXPECT_EQ(DataFinder_FormatHit({0x10, 0x01020304}, kDataFinder_UInt32), "00000010: 01 02 03 04");
}

}  // namespace
