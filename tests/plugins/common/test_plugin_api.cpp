// The shared plug-in header on its own: record sizes, range offsets and the result holder.
#include "plugins/common/plugin_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

int g_allocs = 0;
int g_frees = 0;
void* CountingAlloc(u32 bytes) {
    ++g_allocs;
    return std::malloc(bytes);
}
void CountingFree(void* p) {
    ++g_frees;
    std::free(p);
}

TEST(PluginApi, RangeOffsetsMatchTheSlotGroups) {
    EXPECT_EQ(kPluginSlotOffset_Video, 32u);
    EXPECT_EQ(kPluginSlotOffset_Audio, 328u);
    EXPECT_EQ(kPluginSlotOffset_Input, 392u);
    EXPECT_EQ(kPluginSlotOffset_Network, 568u);
    EXPECT_EQ(kPluginSlotOffset_Extension, 744u);
    EXPECT_EQ(kPluginSlotOffset_VideoMore, 768u);
    EXPECT_EQ(kPluginSlotOffset_Window, 784u);
    EXPECT_EQ(sizeof(kFxTypeBytes) / sizeof(kFxTypeBytes[0]), 9u);
}

TEST(PluginApi, ZeroSlotsClearsBothEndsInclusive) {
    SPluginInterface record;
    std::memset(&record, 0xAB, sizeof(record));
    Plugin_ZeroSlots(&record, 328, 760);  // what an audio-less, extension-less plug-in zeroes
    const u8* bytes = reinterpret_cast<const u8*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i) {
        const bool zeroed = i >= 328 && i < 768;
        ASSERT_EQ(bytes[i], zeroed ? 0 : 0xAB) << "byte " << i;
    }
    std::memset(&record, 0xAB, sizeof(record));
    Plugin_ZeroSlots(&record, 32, 856);  // up to the very last slot
    EXPECT_EQ(bytes[863], 0);
    EXPECT_EQ(bytes[31], 0xAB);
}

TEST(PluginApi, HostBufferAssignAndReleaseGoThroughTheHoldersFunctions) {
    g_allocs = g_frees = 0;
    SHostBuffer buffer{nullptr, 0, CountingAlloc, CountingFree};
    const char text[] = "abc";
    buffer.Assign(text, 4);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 4u);
    EXPECT_STREQ(static_cast<const char*>(buffer.data), "abc");
    buffer.Assign(text, 2);  // the old data goes first
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(buffer.size, 2u);
    buffer.Assign(nullptr, 10);  // nothing to copy: empty
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    buffer.Assign(text, 0);
    EXPECT_EQ(buffer.data, nullptr);
    buffer.Release();  // nothing held: no call
    EXPECT_EQ(g_allocs, 2);
    EXPECT_EQ(g_frees, 2);
}

}  // namespace
