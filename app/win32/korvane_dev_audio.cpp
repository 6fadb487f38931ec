// KorvaneDev's sound: the emulated sound path's answers about the runner and the audio plug-in, the host
// services entries of host audio, the runner's audio sink, and their release at the end.
#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_loader.h"
#include "app/runner.h"
#include "app/win32/korvane_dev.h"
#include "app/win32/korvane_dev_audio.h"
#include "app/win32/korvane_dev_netplay.h"
#include "audio/audio_out.h"
#include "audio/fft.h"
#include "audio/host_entries.h"
#include "audio/mixer.h"
#include "audio/resamp.h"
#include "cd/capture_api.h"
#include "app/config/settings.h"
#include "net/netplay.h"

namespace {

CAsyncAudioContext* g_audioContext = nullptr;
SAudioPluginOut g_audioOut;

// The runner the path was called for: the sink passes its own, a main-thread submit the runner of the frame.
const CKorvaneEmuRunner* RunnerOf(CKorvaneEmuRunner* runner) { return runner; }

const SAudioPluginOut* AudioPluginOut() {
    SPluginInterface* audio = Plugin_GetAudio();
    if (!audio) return nullptr;
    // The slots are read each time: a restart may load another plug-in under the same loader slot.
    g_audioOut.QueueSamples = audio->AudioQueueSamples;
    g_audioOut.GetLagFrames = audio->AudioGetLagFrames;
    g_audioOut.StopOutput = audio->AudioStopOutput;
    return &g_audioOut;
}

}  // namespace

void App_InstallAudioPath() {
    g_audioHooks.framesPerStep = [](CKorvaneEmuRunner* runner) -> u32 {
        const CKorvaneEmuRunner* r = RunnerOf(runner);
        return r ? r->framesPerStep : 1u;
    };
    g_audioHooks.is50Hz = [](CKorvaneEmuRunner* runner) {
        const CKorvaneEmuRunner* r = RunnerOf(runner);
        return r && r->pal != 0;
    };
    g_audioHooks.isSpeculativeFrame = [](CKorvaneEmuRunner* runner) {
        const CKorvaneEmuRunner* r = RunnerOf(runner);
        return r && r->speculative != 0;
    };
    g_audioHooks.isFullSpeed = [] { return g_cmdOptions.fullSpeed; };
    g_audioHooks.isOutputOpen = [] { return g_pluginSetup.audioOpen; };
    g_audioHooks.getAudioPlugin = AudioPluginOut;
    // The input poll's speed decisions and the rewind ring.
    g_audioHooks.isFastForward = [] { return g_inputPoll.fastForward.load(); };
    g_audioHooks.isRewinding = [] { return g_inputPoll.rewinding.load(); };
    g_audioHooks.rewindFilledSlots = [] { return App_Netplay()->Ring().FilledSlots(); };
    g_audioHooks.netRewindTarget = [] { return static_cast<u32>(App_Netplay()->Ring().ReplayUntil() != 0); };
    // The audio-capture extension's table as last looked up (never a fresh lookup on the audio thread).
    g_audioHooks.isLoopbackCapture = [] {
        const SMMDevAPI* api = static_cast<const SMMDevAPI*>(Plugin_GetMMDevApi(true));
        return api && api->IsLoopback && api->IsLoopback();
    };
    // The five script-machine slots (the audio-frame event in guest memory) are the script host's to fill.

    // Host audio's entries of the host services table: the one resampler, the host-sound mixer for
    // plug-ins that pull host sound on their own threads, and spatial audio. Set before the loader
    // copies the template.
    HostAudio_FillServices(HostServices_Template());
    // "-hrir" is read while the command line is parsed, later in start-up.
    g_cmdLineHooks.loadHrir = [](const wchar_t* path) { HostAudio_LoadHrirFile(path); };
}

void App_CreateAudioSink(CKorvaneEmuRunner* runner) {
    CAsyncAudioContext* next = new CAsyncAudioContext(runner);
    {
        CRunnerMachineLock lock(runner);
        runner->audioSink = next;
    }
    delete g_audioContext;
    g_audioContext = next;
}

void App_StopAudioOutput() {
    if (g_audioContext) g_audioContext->StopOutput();
}

void App_KeepAudioGoing() {
    SPluginInterface* audio = Plugin_GetAudio();
    if (!audio) return;
    Mixer_KickAudioOutput(audio->AudioResume);
    if (audio->AudioSetVolume) audio->AudioSetVolume(g_settings.Audio.VolumeAtten);
}

void App_FreeAudioSink() {
    // The runner that called the sink is gone by now (shutdown frees it first).
    delete g_audioContext;
    g_audioContext = nullptr;
}

void App_ReleaseHostAudio() {
    Mixer_Release();
    Resamp_FreeAllSrcStates();
}
