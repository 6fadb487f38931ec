// Input movies over a real machine: a recording replays the same frames field for field.
#include <cstdlib>
#include <cstring>

#include "app/state/movie_session.h"
#include "app/state/safe_write.h"
#include "tests/app/state/state_machine_fixture.h"

namespace {

using MovieMachine = BlitcookMachine;

// Presses fall in fields 5-9, 20-24 and 35-39 of the 48 recorded, one button at a time: field 5
// gives 0x2, field 6 gives 0x4.
u32 Buttons(u32 field) { return (field / 5) % 3 == 1 ? 0x1u << (field % 4) : 0u; }

std::vector<u8> ReadMovieBytes(const std::wstring& path) {
    std::vector<u8> b;
    File_ReadWhole(path.c_str(), &b, 1ull << 30);
    return b;
}

TEST_F(MovieMachine, RecordingReplaysFieldForField) {
    // The movie starts from a machine already 10 fields in, so playback can match only if the
    // state saved with the movie is restored first.
    Run(10);
    SKorvMovie movie;
    host.stateSlot = 4;
    ASSERT_TRUE(Movie_StartRecording(&movie, &host));
    EXPECT_FALSE(Movie_StartRecording(&movie, &host));
    hashes.clear();
    const u32 kFields = 48;
    for (u32 f = 0; f < kFields; f++) {
        SJaguarPadInput pad{};
        pad.buttons = Buttons(f);
        pad.type = kPadType_Standard;
        pad.speed = 1.0f;
        // Appended before the field runs, because playback takes a record and then runs a field
        // with it; the other order would shift the input by one field.
        Movie_AppendRecord(&movie, &pad, 1);
        Run(1, pad.buttons);
        if (f % 16 == 15) Movie_FlushRecording(&movie);
    }
    const std::vector<u64> recorded = hashes;
    // A copy of the movie before it was finished: raw records, extra sizes 0.
    Movie_FlushRecording(&movie);
    // Must be read before Movie_FinishRecording, which replaces the raw records in the same file
    // with a compressed block.
    const std::vector<u8> unfinished = ReadMovieBytes(Movie_GetSlotPath(&host));
    ASSERT_TRUE(Movie_FinishRecording(&movie));
    EXPECT_FALSE(movie.recording);

    const std::vector<u8> file = ReadMovieBytes(Movie_GetSlotPath(&host));
    u32 sizes[4];
    // sizes[0] is the stored size of the state; sizes[2] and sizes[3] are the stored and raw sizes
    // of the records. A one-pad record takes 23 bytes, so sizes[3] is 48 * 23 = 1104.
    std::memcpy(sizes, file.data() + 24, 16);
    EXPECT_EQ(sizes[3], kFields * 23);
    EXPECT_LT(sizes[2], sizes[3]);
    EXPECT_EQ(file.size(), 80u + sizes[0] + sizes[2]);
    EXPECT_EQ(unfinished.size(), 80u + sizes[0] + kFields * 23);
#ifndef _WIN32
    // Python's zlib inflates the record block independently of the movie code, then checks its
    // length and that bytes 0 and 23, the starts of the first two records, are 0xFE.
    const std::string cmd = "python3 -c \"import sys,zlib,struct;d=open(sys.argv[1],'rb').read();"
                            "s,r,es,er=struct.unpack_from('<IIII',d,24);b=zlib.decompress(d[80+s:80+s+es]);"
                            "sys.exit(0 if len(b)==er and b[0]==0xFE and b[23]==0xFE else 1)\" " + dir +
                            "/recording004.korvmovie";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
#endif

    // The hashes come back through out because ASSERT_ macros need a function returning void; a
    // failed one leaves only this lambda, and the test body goes on.
    auto play = [&](std::vector<u64>* out) {
        char version[16];
        ASSERT_TRUE(Movie_StartPlayback(&movie, &host, version));
        EXPECT_STREQ(version, "1.19-DEV");
        hashes.clear();
        SJaguarPadInput pads[8];
        u32 count = 0, steps = 0;
        while (Movie_PlaybackStep(&movie, 0, pads, &count)) {
            ASSERT_EQ(count, 1u);
            Run(1, pads[0].buttons);
            steps++;
        }
        EXPECT_EQ(steps, kFields);
        EXPECT_EQ(movie.status.load(), kPlayback_Finished);
        *out = hashes;
    };
    std::vector<u64> played;
    play(&played);
    EXPECT_EQ(played, recorded);

    // The unfinished form plays the same.
    host.stateSlot = 5;
    ASSERT_TRUE(File_WriteWholeSafely(Movie_GetSlotPath(&host).c_str(), unfinished));
    play(&played);
    EXPECT_EQ(played, recorded);
}

TEST_F(MovieMachine, PlaybackAbortProgressAndRefusals) {
    SKorvMovie movie;
    host.stateSlot = 2;
    char version[16];
    EXPECT_FALSE(Movie_StartPlayback(&movie, &host, version));  // no movie file
    ASSERT_TRUE(Movie_StartRecording(&movie, &host));
    // Far more records than the pending buffer holds, with no flush in between.
    SJaguarPadInput pads[2] = {};
    // Each record carries its own number in pad 0's buttons and pad 1's x, so playback can tell
    // which one it got.
    for (u32 i = 0; i < 4000; i++) {
        pads[0].buttons = i;
        pads[1].x = s32(i);
        Movie_AppendRecord(&movie, pads, 2);
    }
    ASSERT_TRUE(Movie_FinishRecording(&movie));
    u32 sizes[4];
    const std::vector<u8> file = ReadMovieBytes(Movie_GetSlotPath(&host));
    std::memcpy(sizes, file.data() + 24, 16);
    EXPECT_EQ(sizes[3], 4000u * 48);

    ASSERT_TRUE(Movie_StartPlayback(&movie, &host, version));
    SJaguarPadInput out[8];
    u32 count = 0;
    ASSERT_TRUE(Movie_PlaybackStep(&movie, 0x1, out, &count));  // A: progress notice, no abort
    EXPECT_EQ(movie.status.load(), kPlayback_ShowProgress);
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(Movie_PlaybackStep(&movie, 0, out, &count));
    // Button value 1 means record 1: the step that raised the progress notice had already used up
    // record 0 instead of holding it back.
    EXPECT_EQ(out[0].buttons, 1u);
    EXPECT_EQ(out[1].x, 1);
    EXPECT_GT(Movie_PlaybackProgress(&movie), 0.0);
    EXPECT_FALSE(Movie_PlaybackStep(&movie, 0x2, out, &count));  // C aborts
    EXPECT_EQ(movie.status.load(), kPlayback_Aborted);
    EXPECT_FALSE(movie.playing.load());

    // Another title's movie: its state is refused and playback answers false.
    SKorvStateHost other = host;
    // Changed in a copy, so host keeps the matching id for the recording below.
    other.gameId ^= 0xFF;
    EXPECT_FALSE(Movie_StartPlayback(&movie, &other, version));
    EXPECT_FALSE(movie.playing.load());

    // Stopped right after the start: an empty record block, the state loads, nothing plays.
    ASSERT_TRUE(Movie_StartRecording(&movie, &host));
    ASSERT_TRUE(Movie_FinishRecording(&movie));
    // True here says only that the state was loaded. With no records to play, playing stays false,
    // so a caller has to look at both.
    EXPECT_TRUE(Movie_StartPlayback(&movie, &host, version));
    EXPECT_FALSE(movie.playing.load());
}

}  // namespace
