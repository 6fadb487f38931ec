// Shared helpers: FNV-1a 64 against the published test vectors, and the trivial functions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/util.h"

namespace {

TEST(Util, Fnv1a64Vectors) {
    struct Case {
        const char* text;
        u64 hash;
    } cases[] = {
        {"", 0xCBF29CE484222325ull},
        {"a", 0xAF63DC4C8601EC8Cull},
        {"foobar", 0x85944171F73967E8ull},
    };
    for (const Case& c : cases) EXPECT_EQ(Util_Fnv1a64(c.text, std::strlen(c.text)), c.hash) << c.text;
    // Continuing a hash equals hashing the whole.
    EXPECT_EQ(Util_Fnv1a64("bar", 3, Util_Fnv1a64("foo", 3)), 0x85944171F73967E8ull);
}

TEST(Util, TrivialFunctions) {
    Util_DoNothing();
    EXPECT_EQ(Util_ReturnZero(), 0u);
    EXPECT_FALSE(Util_ReturnFalse());
    EXPECT_EQ(Util_ReturnOne(), 1u);
    EXPECT_TRUE(Util_ReturnTrue());
}

}  // namespace
