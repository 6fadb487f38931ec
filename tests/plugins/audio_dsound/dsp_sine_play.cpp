// The emulated sound path end to end: a DSP program runs on the machine, each field's samples go through
// Audio_SubmitFrame (stretched from the DAC rate to 48000 Hz) into the DirectSound plug-in, paced at the
// machine's field rate as the host's runner paces it. The sound server's recording is checked outside.
//   dsp_sine_play ROM [--fields N] [--plugin NAME]   (default Korvane_Audio_DirectSound)
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "machine/pads.h"
#include "machine/system.h"
#include "plugin_host.h"

namespace {

STestPluginHost g_ds;
SAudioPluginOut g_out;

void OnAudio(CJaguarSystem* sys, const s16* samples, u32 count) {
    Audio_SubmitFrame(nullptr, samples, count, sys->jerry.GetI2SRate());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: dsp_sine_play ROM [--fields N]\n");
        return 2;
    }
    u32 fields = 150;
    std::wstring plugin = L"Korvane_Audio_DirectSound";
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--fields") fields = (u32)atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--plugin") plugin.assign(argv[i + 1], argv[i + 1] + strlen(argv[i + 1]));
    }
    // Third-party DLLs of a plug-in (SDL2.dll) where the program keeps them.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dllDir = exe;
    dllDir = dllDir.substr(0, dllDir.find_last_of(L"\\/") + 1) + L"Data\\ThirdParty\\bin";
    SetDllDirectoryW(dllDir.c_str());
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<u8> rom;
    u8 buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) rom.insert(rom.end(), buffer, buffer + n);
    fclose(f);

    if (!g_ds.Load(plugin.c_str()) || !g_ds.initOk) return 3;
    g_ds.record.SetWindow(STestPluginHost::TestWindow(), 0, nullptr);
    if (!g_ds.record.AudioOpen(16, 48000, 2, 100, 30, 0)) return 3;
    g_out.QueueSamples = g_ds.record.AudioQueueSamples;
    g_out.GetLagFrames = g_ds.record.AudioGetLagFrames;
    g_out.StopOutput = g_ds.record.AudioStopOutput;
    g_audioHooks.isOutputOpen = [] { return true; };
    g_audioHooks.getAudioPlugin = []() -> const SAudioPluginOut* { return &g_out; };

    CJaguarSystem* sys = new CJaguarSystem();
    sys->flags |= kJagSysFlag_EndSliceOnRiscStart | kJagSysFlag_GpuPollNudge | kJagSysFlag_DspPollNudge |
                  kJagSysFlag_OpenWindowEndsAtVs | kJagSysFlag_OpenWindowFromTop;
    sys->RecomputeClocks();
    sys->SetVisibleAreaDefaults();
    sys->host.AudioOut = OnAudio;
    if (!sys->LoadSoftware(rom.data(), (u32)rom.size())) return 4;
    if (sys->flags & kJagSysFlag_ProgramImage) sys->compat.syncSliceCycles = 128;
    sys->Reset();

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (u32 field = 0; field < fields; ++field) {
        for (;;) {
            QueryPerformanceCounter(&now);
            if ((now.QuadPart - start.QuadPart) * 60 >= (LONGLONG)field * frequency.QuadPart) break;
            Sleep(1);
        }
        SJaguarPadPorts& pads = sys->jerry.pads;
        pads.slots[0].input.type = kPadType_Standard;
        pads.deviceCount = 1;
        Pad_ReadMatrix(&pads);
        sys->RunFrame();
    }
    // Silence after the program, as the host keeps feeding: longer than the one-second device buffer, so
    // that the buffer no longer holds the tone when the plug-in is closed.
    for (int i = 0; i < 90; ++i) {
        Audio_SubmitFrame(nullptr, nullptr, 0, 48000);
        Sleep(16);
    }
    while (g_ds.record.AudioGetQueuedSamples() != 0) Sleep(1);
    Sleep(300);
    const double rate = sys->jerry.GetI2SRate();
    printf("dac_rate=%.0f expected_hz=%.2f\n", rate, acos(31281.0 / 32768.0) * rate / (2.0 * M_PI));
    g_ds.record.AudioClose();
    g_ds.Unload();
    delete sys;
    return 0;
}
