// Plays a sound file through the host mixer into a 48000 Hz stereo 16-bit WAV (tests use it with
// outside reference decoders). Usage: audio_render midi|mod|mp3 <in> <out.wav> [max seconds]
// "audio_render mp3-frames <in> <out.wav>" runs the MPEG audio frame decoder alone and writes its output at
// the stream's own rate and channel count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/midi.h"
#include "audio/mixer.h"
#include "audio/mod.h"
#include "audio/mp3.h"

namespace {

// Appends the low bytes of v, lowest first, so the header comes out alike on any host: PutLe(b,
// 48000, 4) adds 80 BB 00 00 (hex). bytes must not exceed 4, since v has only 32 bits to shift.
void PutLe(std::vector<u8>& b, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back((u8)(v >> (8 * i)));
    }
}

bool WriteWav(const char* path, const std::vector<s16>& pcm, u32 rate = kMixerRate, u32 channels = 2) {
    std::vector<u8> h;
    // pcm counts values, not frames: one second of 48000 Hz stereo is 96000 values, so 192000
    // bytes.
    const u32 dataBytes = (u32)(pcm.size() * 2);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows it: 4 for WAVE, 24 for the fmt chunk, 8 for the data
    // chunk's head, then the samples.
    PutLe(h, 36 + dataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);
    PutLe(h, channels, 2);
    PutLe(h, rate, 4);
    // Bytes per second, then bytes per frame: 192000 and 4 for 48000 Hz stereo.
    PutLe(h, rate * 2 * channels, 4);
    PutLe(h, 2 * channels, 2);
    PutLe(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLe(h, dataBytes, 4);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return false;
    }
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (s16 s : pcm) {  // little-endian whatever the host
        const u8 le[2] = {(u8)s, (u8)((u16)s >> 8)};
        ok = ok && std::fwrite(le, 1, 2, f) == 2;
    }
    // fclose stands first so the file is closed even after a failed write, and an error while
    // flushing buffered bytes still counts as failure.
    return std::fclose(f) == 0 && ok;
}

// Every frame of the stream through the decoder; frames without samples (reservoir not yet filled,
// refused frames) add nothing. Prints the frame count and the samples per channel.
int DecodeFrames(const std::vector<u8>& data, const char* outPath) {
    SMp3Decoder dec;
    Mp3_InitDecoder(&dec);
    std::vector<s16> pcm;
    s16 frame[kMp3MaxPcmValues];
    u32 rate = 0, channels = 0, frames = 0, empty = 0;
    size_t pos = 0;
    while (pos < data.size()) {
        SMp3FrameInfo info;
        const s32 n = Mp3_DecodeFrame(&dec, data.data() + pos, (s32)(data.size() - pos), frame, &info);
        // Without a positive step pos would stay put and the loop would never end.
        if (info.frameBytes <= 0) break;
        pos += (size_t)info.frameBytes;
        // These bytes held no frame; pos has already passed them, and they stay out of both
        // counters.
        if (info.channels == 0) continue;
        // The first frame that reports channels sets the WAV format, even if it yields no samples
        // itself.
        if (rate == 0) {
            rate = (u32)info.sampleRate;
            channels = (u32)info.channels;
        }
        ++frames;
        if (n == 0) ++empty;
        // n is per channel, so 1152 stereo samples append 2304 values.
        pcm.insert(pcm.end(), frame, frame + n * info.channels);
    }
    // A stream without a single frame still gives a valid, empty WAV, which needs some nonzero
    // rate and channel count.
    if (!WriteWav(outPath, pcm, rate ? rate : kMixerRate, channels ? channels : 2)) {
        std::fprintf(stderr, "audio_render: cannot write %s\n", outPath);
        return 1;
    }
    std::printf("%u frames %u empty %zu samples %u Hz %u channels\n", frames, empty,
                channels ? pcm.size() / channels : 0, rate, channels);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool midi = argc >= 4 && std::strcmp(argv[1], "midi") == 0;
    const bool mod = argc >= 4 && std::strcmp(argv[1], "mod") == 0;
    const bool mp3 = argc >= 4 && std::strcmp(argv[1], "mp3") == 0;
    const bool mp3Frames = argc >= 4 && std::strcmp(argv[1], "mp3-frames") == 0;
    if (!midi && !mod && !mp3 && !mp3Frames) {
        std::fprintf(stderr, "usage: audio_render midi|mod|mp3|mp3-frames <in> <out.wav> [max seconds]\n");
        return 2;
    }
    const f64 maxSeconds = argc > 4 ? std::atof(argv[4]) : 600.0;
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) {
        std::fprintf(stderr, "audio_render: cannot open %s\n", argv[2]);
        return 1;
    }
    auto data = std::make_shared<std::vector<u8>>();
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data->insert(data->end(), buf, buf + n);
    }
    std::fclose(f);
    // Taken before the moves below, which leave data null.
    const u32 size = (u32)data->size();
    // This mode bypasses the mixer and ignores the seconds limit.
    if (mp3Frames) return DecodeFrames(*data, argv[3]);
    std::unique_ptr<CKorvaneAudioSource> source;
    if (midi) {
        source = std::make_unique<CKorvaneMidiSource>(std::move(data), size);
    } else if (mp3) {
        source = std::make_unique<CKorvaneMP3Source>(std::move(data), size, false, nullptr);
    } else {
        source = std::make_unique<CKorvaneMODSource>(std::move(data), size, false, nullptr);
    }
    const u64 id = Mixer_AddSource(std::move(source));
    std::vector<s16> pcm;
    // Output grows in whole blocks of 480 frames (10 ms), so the limit rounds up: 0.03125 s is
    // 1500 frames and renders 4 blocks, 1920 frames.
    const u32 block = 480;
    std::vector<s16> mix(block * 2);
    const u64 maxFrames = (u64)(maxSeconds * (f64)kMixerRate);
    while (!Mixer_IsSoundFinished(id) && pcm.size() / 2 < maxFrames) {
        Mixer_Mix(mix.data(), block, kMixerRate);
        pcm.insert(pcm.end(), mix.begin(), mix.end());
    }
    Mixer_ResetForTests();
    if (!WriteWav(argv[3], pcm)) {
        std::fprintf(stderr, "audio_render: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%zu frames\n", pcm.size() / 2);
    return 0;
}
