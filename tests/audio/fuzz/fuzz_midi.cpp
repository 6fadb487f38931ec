// MIDI files: the whole input is the file; a valid one is played for a few seconds of song time,
// jumping once, so every decoded event's data is read.
#include <memory>
#include <vector>

#include "audio/midi.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    auto file = std::make_shared<const std::vector<u8>>(data, data + size);
    CKorvaneMidiSource src(file, (u32)size);
    static s16 buf[2 * 4800];
    for (int i = 0; i < 20 && !src.IsFinished(); ++i) {
        src.Render(buf, 4800);
        if (i == 10) src.Control(1, 50000);
    }
    return 0;
}
