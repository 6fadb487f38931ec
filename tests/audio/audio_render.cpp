// Plays a sound file through the host mixer into a 48000 Hz stereo 16-bit WAV (tests use it with
// outside reference decoders). Usage: audio_render midi|mod <in> <out.wav> [max seconds]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/midi.h"
#include "audio/mixer.h"
#include "audio/mod.h"

namespace {

void PutLe(std::vector<u8>& b, u32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back((u8)(v >> (8 * i)));
    }
}

bool WriteWav(const char* path, const std::vector<s16>& pcm) {
    std::vector<u8> h;
    const u32 dataBytes = (u32)(pcm.size() * 2);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    PutLe(h, 36 + dataBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);
    PutLe(h, 2, 2);
    PutLe(h, kMixerRate, 4);
    PutLe(h, kMixerRate * 4, 4);
    PutLe(h, 4, 2);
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
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool midi = argc >= 4 && std::strcmp(argv[1], "midi") == 0;
    const bool mod = argc >= 4 && std::strcmp(argv[1], "mod") == 0;
    if (!midi && !mod) {
        std::fprintf(stderr, "usage: audio_render midi|mod <in> <out.wav> [max seconds]\n");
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
    const u32 size = (u32)data->size();
    std::unique_ptr<CKorvaneAudioSource> source;
    if (midi) {
        source = std::make_unique<CKorvaneMidiSource>(std::move(data), size);
    } else {
        source = std::make_unique<CKorvaneMODSource>(std::move(data), size, false, nullptr);
    }
    const u64 id = Mixer_AddSource(std::move(source));
    std::vector<s16> pcm;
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
