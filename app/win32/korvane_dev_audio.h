#pragma once
// Sound: the path's hooks and host entries, the runner's sink, the per-pass
// upkeep of the audio plug-in, the stop while the machine is held, and the release.
class CKorvaneEmuRunner;

void App_InstallAudioPath();
void App_CreateAudioSink(CKorvaneEmuRunner* runner);
void App_KeepAudioGoing();
void App_StopAudioOutput();
// Once the runner is gone.
void App_FreeAudioSink();
void App_ReleaseHostAudio();
