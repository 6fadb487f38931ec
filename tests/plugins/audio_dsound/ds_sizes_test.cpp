// The DirectSound plug-in's sizes, cursor distances and lag, for the host's format.
#include <gtest/gtest.h>

#include "plugins/audio_dsound/ds_sizes.h"

TEST(DsSizes, BufferAndPeriodBytesForTheHostsSettings) {
    struct Case {
        u32 bufferMs, bufferBytes, periodMs, periodBytes;
    } cases[] = {{50, 9600, 20, 3840}, {100, 19200, 30, 5820}, {200, 38400, 50, 9600},
                 {300, 64000, 100, 19200}, {400, 96000, 200, 38400}};
    for (const Case& c : cases) {
        const SDsSizes s = DSound_ComputeSizes(16, 48000, 2, c.bufferMs, c.periodMs);
        EXPECT_EQ(s.ringBytes, 192000u);
        EXPECT_EQ(s.bufferBytes, c.bufferBytes) << c.bufferMs;
        EXPECT_EQ(s.periodBytes, c.periodBytes) << c.periodMs;
        EXPECT_EQ(s.periodBytes % 4, 0u);
    }
    // Out-of-range lengths are held to 1..1000 ms instead of dividing by zero.
    const SDsSizes zero = DSound_ComputeSizes(16, 48000, 2, 0, 0);
    EXPECT_EQ(zero.bufferBytes, 192u);
    const SDsSizes big = DSound_ComputeSizes(16, 48000, 2, 5000, 5000);
    EXPECT_EQ(big.bufferBytes, 192000u);
    EXPECT_EQ(big.periodBytes, 192000u);
}

TEST(DsSizes, AheadWrapsAroundTheLoopingBuffer) {
    EXPECT_EQ(DSound_Ahead(1000, 400, 192000), 600);
    EXPECT_EQ(DSound_Ahead(400, 1000, 192000), -600);       // the hardware overtook us
    EXPECT_EQ(DSound_Ahead(100, 191900, 192000), 200);      // we wrapped first
    EXPECT_EQ(DSound_Ahead(0, 96000, 192000), 96000);       // exactly half a buffer counts as ahead
    EXPECT_EQ(DSound_Ahead(95999, 0, 192000), 95999);
}

TEST(DsSizes, LagFramesFromTheMainStreamsDistance) {
    EXPECT_EQ(DSound_LagFrames(5820, 5820 - 1), 1u);
    EXPECT_EQ(DSound_LagFrames(5820, 5820), 0u);
    EXPECT_EQ(DSound_LagFrames(5820, 9000), 0u);
    EXPECT_EQ(DSound_LagFrames(5820, 0), 1455u);
    EXPECT_EQ(DSound_LagFrames(5820, -4000), (5820u + 4000u + 3u) / 4u);
}
