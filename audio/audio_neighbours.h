#pragma once
// What the emulated sound path needs of the parts around it: the runner's pacing state, the rewind and
// netplay marks, the audio plug-in's output slots, the audio-capture extension's loopback state and the
// script VM's guest memory. The shell, netplay and the script host install their answers in
// g_audioHooks at start-up; every slot has a default (a 60 Hz machine stepping one frame at a time, no
// plug-in, no capture, no script VM), so the path also works alone.
#include "core/types.h"

class CKorvaneEmuRunner;  // the shell's runner; opaque here

// The audio plug-in's output slots that the path calls. Any slot may be null (not served).
struct SAudioPluginOut {
    void (*QueueSamples)(const s16* samples, u32 sampleCount);
    u32 (*GetLagFrames)();
    void (*StopOutput)();
};

struct SAudioPathHooks {
    // Runner: frames per step (1; 2, 3, 4 or 8 while fast-forward runs), 50 Hz machine, speculative
    // (run-forward) frame whose output is dropped.
    u32 (*framesPerStep)(CKorvaneEmuRunner* runner);
    bool (*is50Hz)(CKorvaneEmuRunner* runner);
    bool (*isSpeculativeFrame)(CKorvaneEmuRunner* runner);
    // Process-wide run state.
    bool (*isFastForward)();
    bool (*isRewinding)();
    u32 (*rewindFilledSlots)();
    bool (*isFullSpeed)();            // "-fullspeed"
    u32 (*netRewindTarget)();         // non-zero while netplay replays frames after a rollback
    // The audio plug-in: open flag (its AudioOpen succeeded) and its slots (null when none is loaded).
    bool (*isOutputOpen)();
    const SAudioPluginOut* (*getAudioPlugin)();
    // The cached audio-capture table is present and its IsLoopback answers true.
    bool (*isLoopbackCapture)();
    // Script VM: present with usage flag 0x800 (a module wants emulated audio frames).
    bool (*scriptWantsAudio)();
    // Guest memory: allocation and release under the VM's lock (0xFFFFFFFF when allocation fails), the
    // host view of guest memory, and the audio-frame event (kind 11) with the block's guest address.
    u32 (*guestAlloc)(u32 bytes);
    void (*guestFree)(u32 address, u32 bytes);
    u8* (*guestMemory)(u32* sizeOut);
    void (*broadcastAudioFrame)(u32 guestAddress);
};

// The installed answers. Assign slots directly; Audio_ResetHooks restores every default.
extern SAudioPathHooks g_audioHooks;
void Audio_ResetHooks();
