// The whole input is a record block played to its end: the reader must stay inside the block and the
// eight playback pads whatever the records say.
#include "app/state/movie_records.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    SJaguarPadInput pads[kMovieMaxPads] = {};
    u64 pos = 0;
    while (pos < size) {
        const u64 before = pos;
        const u32 n = Movie_DecodeRecord(data, size, &pos, pads);
        if (n < 1 || n > kMovieMaxPads || pos <= before) __builtin_trap();
    }
    return 0;
}
