// MPEG audio streams: the whole input is the stream. Every frame is decoded with one decoder (the
// reservoir, free format and resynchronisation paths), the stream is walked without decoding the way a
// jump walks it, and the mixer source plays it looping with a jump, so the frame finder, all three
// layers and the source read only inside the buffer.
#include <memory>
#include <vector>

#include "audio/mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const s32 count = (s32)size;
    SMp3Decoder dec;
    Mp3_InitDecoder(&dec);
    static s16 pcm[kMp3MaxPcmValues];
    for (s32 pos = 0; pos < count;) {
        SMp3FrameInfo info;
        Mp3_DecodeFrame(&dec, data + pos, count - pos, pcm, &info);
        if (info.frameBytes <= 0) break;
        pos += info.frameBytes;
    }
    Mp3_InitDecoder(&dec);
    for (s32 pos = 0; pos < count;) {
        SMp3FrameInfo info;
        Mp3_DecodeFrame(&dec, data + pos, count - pos, nullptr, &info);
        if (info.frameBytes <= 0) break;
        pos += info.frameBytes;
    }
    auto stream = std::make_shared<const std::vector<u8>>(data, data + size);
    CKorvaneMP3Source src(stream, size, true, nullptr);
    static s16 buf[2 * 1200];
    for (int i = 0; i < 4 && !src.IsFinished(); ++i) {
        src.Render(buf, 1200);
        if (i == 1) src.Control(1, 30000);
    }
    return 0;
}
