// Damaged states from a real saved one: 4-byte patches over every value of the small blocks and a sample
// of the large ones. The values that fuzzing once found harmful are named.
#include <random>

#include <gtest/gtest.h>

#include "tests/machine/state_patch.h"

namespace {

class StatePatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        subject = statepatch::MakeSubject(30);
        if (!subject.sys) GTEST_SKIP() << "console-sdk/blitcook.cof not found";
    }
    void TearDown() override { delete subject.sys; }
    void Patch(u32 offset, u32 value, const char* what = "", u32 fields = 2) {
        u8 bytes[4];
        std::memcpy(bytes, &value, 4);
        const std::string fault = statepatch::Try(subject, offset, bytes, 4, fields);
        EXPECT_TRUE(fault.empty()) << fault << " (offset " << offset << ", value 0x" << std::hex << value << ") "
                                   << what;
    }
    statepatch::SSubject subject;
};

constexpr u32 kHeaderAt = 8 + 0x200000 + 0x1000000 - 0xDFFF00;

TEST_F(StatePatchTest, KnownHarmfulValuesAreRefusedOrMasked) {
    // Field time and the 68000's cycle count (system header offsets 8 and 24).
    for (u32 v : {0x7FF00000u, 0xFFF00000u, 0x41E00000u, 0xC1E00000u}) Patch(kHeaderAt + 12, v, "field time");
    for (u32 v : {0x80000000u, 0x7FFFFFFFu, 0xFFFF0000u}) Patch(kHeaderAt + 24, v, "68000 cycles");
    // Clock values that are not finite numbers.
    for (u32 at : {44u, 52u, 60u, 68u}) Patch(kHeaderAt + at, 0x7FF80000u, "clock");
    // The 68000's pending interrupt level and hook flags: find the block by its size word (128) after Jerry.
    std::vector<u8>& g = subject.good;
    SJaguarStateStream s;
    s.data = g.data();
    s.capacity = static_cast<u32>(g.size());
    u32 m68k = 0;
    for (u32 at = kHeaderAt + 656; at + 4 <= g.size() && !m68k; at += 4)
        if (subject.sys->DescribeStateOffset(&s, at).rfind("68000", 0) == 0) m68k = at;
    ASSERT_NE(m68k, 0u);
    for (u32 v : {0x800u, 0xFFFFFF00u, 0x00000F00u}) Patch(m68k + 4 + 116, v, "68000 pending level");
    Patch(m68k + 4 + 128, 0xFFFFFFFFu, "68000 hook flags");
    Patch(m68k + 4 + 128 + 16, 0x7FFFFFFFu, "68000 reset cycles");
}

// Every word of the header, the event queue, Tom, the GPU, the object processor and the blitter, with
// values at the edges; then a seeded sample of the rest of the stream.
TEST_F(StatePatchTest, PatchedWordsNeverHurt) {
    const u32 smallEnd = kHeaderAt + 656 + 8 + 4 + 16 * 16 + 88 + 624 + 40 + 160;
    // Alternating all-ones and the high word of an infinite double, so each f64 gets both forms.
    // One field after each accepted patch keeps the run short; the fuzz target runs two.
    for (u32 at = kHeaderAt; at < smallEnd; at += 4) Patch(at, (at / 4) & 1 ? 0x7FF00000u : 0xFFFFFFFFu, "", 1);
    std::mt19937 rng(12);
    const u32 size = static_cast<u32>(subject.good.size());
    for (int i = 0; i < 120; i++) {
        const u32 at = kHeaderAt + rng() % (size - kHeaderAt);
        Patch(at, static_cast<u32>(rng()), "", 1);
    }
}

}  // namespace
