// Tracker modules: the whole input is the module, played with the loop flag for some seconds of song
// time in both stereo modes and with one jump, so row, sample and effect paths read the buffer.
#include <memory>
#include <vector>

#include "audio/mod.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    auto file = std::make_shared<const std::vector<u8>>(data, data + size);
    CKorvaneMODSource src(file, size, true, nullptr);
    static s16 buf[2 * 2400];
    for (int i = 0; i < 8 && !src.IsFinished(); ++i) {
        src.Render(buf, 2400);
        if (i == 2) src.Control(2, 1);
        if (i == 4) src.Control(1, 3000000);  // replays three seconds of rows and ticks without mixing
    }
    return 0;
}
