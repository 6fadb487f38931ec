// Cue sheets: the sheet is the input; "a.bin" beside it is a fixed small data file.
#include <cstdio>
#include <cstring>
#include <string>

#include "cd/disc_description.h"
#include "cd/image_generic.h"
#include "tests/cd/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // Runs for the first input only. Later inputs write just input.cue, so a.bin stays as it is.
    static bool once = [] {
        FILE* f = std::fopen((FuzzScratchDir() + "/a.bin").c_str(), "wb");
        // The 9792 bytes are four sectors of 2448, or four of 2352 with 384 bytes over, so sheets
        // of either sector size find data.
        static u8 sector[2448 * 4];
        for (size_t i = 0; i < sizeof sector; ++i) sector[i] = u8(i * 7);
        if (f) {
            std::fwrite(sector, 1, sizeof sector, f);
            std::fclose(f);
        }
        return true;
    }();
    (void)once;
    const std::wstring path = FuzzWriteInput(data, size, ".cue");
    SDiscDescription desc;
    if (desc.LoadFromFile(path.c_str())) {
        CKorvaneCDImageGeneric image(desc);
        for (u32 a = 0; a < 8; ++a) {
            image.SeekSector(a * 97);
            image.GetSectorData();
            image.GetSubchannelData();
        }
    }
    return 0;
}
