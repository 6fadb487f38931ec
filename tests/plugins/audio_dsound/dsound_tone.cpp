// Plays a tone through Korvane_Audio_DirectSound the way the host feeds it (one 60 Hz frame of 48000 Hz
// stereo at a time), for the sound-server recording of the hearing check.
//   dsound_tone [--freq HZ] [--loud-ms MS] [--quiet-ms MS] [--quiet-db DB] [--mix-wave-hz HZ] [--flags F]
// The tone plays loud-ms at 0 dB, then quiet-ms after AudioSetVolume(quiet-db); then silence follows
// until the plug-in is closed. --mix-wave-hz instead plays a one-second wave through the host mixer
// (the plug-in's host-mix stream) while the main stream carries silence. --flags is AudioOpen's last
// argument: with bit 0 an underrun stops the buffer and restarts it from its beginning.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "audio/mixer.h"
#include "plugin_host.h"

int main(int argc, char** argv) {
    double freq = 1000.0, loudMs = 1500.0, quietMs = 1000.0, quietDb = -20.0, mixHz = 0.0, flags = 0.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const double v = atof(argv[i + 1]);
        if (a == "--freq") freq = v;
        else if (a == "--loud-ms") loudMs = v;
        else if (a == "--quiet-ms") quietMs = v;
        else if (a == "--quiet-db") quietDb = v;
        else if (a == "--mix-wave-hz") mixHz = v;
        else if (a == "--flags") flags = v;
    }
    STestPluginHost host;
    // The host's default buffer setting ("BufferSize" 2): 200 ms buffer, 50 ms period.
    if (!host.Load(L"Korvane_Audio_DirectSound") || !host.initOk) {
        fprintf(stderr, "cannot load the DirectSound plug-in\n");
        return 2;
    }
    host.record.SetWindow(STestPluginHost::TestWindow(), 0, nullptr);
    if (!host.record.AudioOpen(16, 48000, 2, 200, 50, (s32)flags)) {
        fprintf(stderr, "AudioOpen failed\n");
        return 3;
    }
    const u32 frameValues = 1600;
    std::vector<s16> block(frameValues);
    if (mixHz > 0.0) {
        std::vector<s16> wave(48000);
        for (size_t i = 0; i < wave.size(); ++i) wave[i] = (s16)lround(8000.0 * sin(2.0 * M_PI * mixHz * i / 48000.0));
        Mixer_PlayWaveCopy(wave.data(), wave.size() * 2);
    }
    const u32 loudBlocks = mixHz > 0.0 ? 0 : (u32)lround(loudMs / 1000.0 * 60.0);
    const u32 quietBlocks = mixHz > 0.0 ? 0 : (u32)lround(quietMs / 1000.0 * 60.0);
    const u32 silentBlocks = 90;
    u64 frame = 0;
    u32 lagMax = 0;
    // Paced like the host's runner, one emulated frame's block every 1/60 s, but with a lead of 300 ms in
    // the plug-in's queue, so that a test host starved of the processor for a moment does not underrun
    // the device (the recording's length is checked to 50 ms).
    const u32 leadBlocks = 18;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (u32 b = 0; b < loudBlocks + quietBlocks + silentBlocks; ++b) {
        for (;;) {
            QueryPerformanceCounter(&now);
            if (b < leadBlocks || (now.QuadPart - start.QuadPart) * 60 >= (LONGLONG)(b - leadBlocks) * frequency.QuadPart)
                break;
            Sleep(1);
        }
        if (b == loudBlocks && quietBlocks) host.record.AudioSetVolume((s32)quietDb);
        const bool tone = b < loudBlocks + quietBlocks;
        for (u32 f = 0; f < frameValues / 2; ++f, ++frame) {
            const s16 v = tone ? (s16)lround(16000.0 * sin(2.0 * M_PI * freq * (double)frame / 48000.0)) : 0;
            block[2 * f] = block[2 * f + 1] = v;
        }
        host.record.AudioQueueSamples(block.data(), frameValues);
        const u32 lag = host.record.AudioGetLagFrames();
        if (getenv("KORV_TONE_TRACE") && b % 10 == 0)
            fprintf(stderr, "block %u at %lu ms lag %u queued %u\n", b, GetTickCount(), lag, host.record.AudioGetQueuedSamples());
        if (lag > lagMax) lagMax = lag;
    }
    // Let the last blocks reach the device before closing.
    while (host.record.AudioGetQueuedSamples() != 0) Sleep(1);
    Sleep(300);
    host.record.AudioClose();
    Mixer_StopThread();
    printf("tone_frames=%llu lag_max=%u\n", (unsigned long long)(loudBlocks + quietBlocks) * 800ull, lagMax);
    // What the plug-in logged (stalls, failed buffer calls) goes with the recording's verdict.
    for (const SLoggedLine& line : TestHost_TakeLog()) printf("plug-in log %d: %s", line.level, line.text.c_str());
    host.Unload();
    return 0;
}
