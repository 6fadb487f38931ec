#include "app/input/input_poll.h"

#include <algorithm>
#include <cstring>

#include "app/input/input_bindings.h"
#include "app/runner.h"
#include "app/state/input_poll_rules.h"
#include "app/state/movie_session.h"
#include "app/config/settings.h"

SInputPoll g_inputPoll;

SInputPoll::SInputPoll() { Plat_InitCriticalSection(&lock); }
SInputPoll::~SInputPoll() { Plat_DestroyCriticalSection(&lock); }

namespace {

// Reads the players through the plug-in (the caller holds the input lock). Answers whether the plug-in
// counts as having read the input: it reported a device.
bool ReadThroughPlugin(SInputPoll* p, SJaguarPadInput* pads, u32 n, bool keyboardForGame) {
    const SPluginInterface* in = p->input;
    if (!in || !in->InputGetDeviceCount || in->InputGetDeviceCount() == 0) return false;
    if (in->InputUpdateKeyboard) in->InputUpdateKeyboard();
    if (!keyboardForGame) return true;
    for (u32 player = 0; player < n; ++player) {
        u64 e = 0;
        Input_ReadPlayer(&pads[player], in, player, &e);
        if (p->hooks.applyPadWheel) p->hooks.applyPadWheel(&pads[player], player);
        if (e & kEmuFn_PadWheel) p->padWheelMask |= 1u << player;
        if (player == 0) p->emulatorWord |= e;
    }
    const SKorvInputSettings& s = g_settings.Input;
    if (s.TouchUI == 1 && s.TouchOverlay == 1 && !p->menuOpen && p->hooks.applyTouchOverlay) {
        const s32 device = std::clamp(s.TouchOLDeviceIndex - 1, 0, static_cast<s32>(n) - 1);
        p->hooks.applyTouchOverlay(pads, n, static_cast<u32>(device));
    }
    return true;
}

// Fast forward and rewind from the emulator functions and the toggles (input lock held).
void DecideSpeed(SInputPoll* p, bool keyboardForGame) {
    const bool movieActive = p->movie && (p->movie->playing.load() || p->movie->recording);
    if (movieActive || !keyboardForGame) {
        p->fastForward = false;
        p->rewinding = false;
        return;
    }
    const bool ff = (p->emulatorWord & kEmuFn_FastForward) != 0 || p->fastForwardToggle;
    const u32 factor = ff ? Input_FastForwardFactor(g_settings.System.FFSpeed) : 1;
    const bool wantRewind = (p->emulatorWord & kEmuFn_Rewind) != 0 || (p->rewindToggle && !p->fastForwardToggle);
    // Without a rewind ring ("RewindCount" 0) there is nothing to go back through. The stored states are this
    // machine's alone (and, with rollback, the session's): stepping back through them would leave every peer
    // behind. Either way the user is told once a request.
    const bool held = wantRewind && (g_settings.System.RewindCount <= 0 || p->netRefusesRewind);
    const bool rw = wantRewind && !held;
    if (held && !p->rewindHeldBack) p->rewindRefused = true;
    p->rewindHeldBack = held;
    if (p->runner && p->runner->framesPerStep != factor) {
        // Re-entered: the runner thread holds the machine lock for the whole step.
        SKorvLockGuard g(&p->runner->machineLock);
        p->runner->framesPerStep = factor;
    }
    p->fastForward = ff;
    p->rewinding = rw;
}

}  // namespace

u32 Input_Poll(SInputPoll* p, SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* machine) {
    u32 n = static_cast<u32>(std::clamp(g_settings.Input.DeviceCount, 1, static_cast<s32>(kPadMaxDevices)));
    for (u32 i = 0; i < kPadMaxDevices; ++i) {
        std::memset(&pads[i], 0, sizeof(pads[i]));
        pads[i].speed = 1.0f;
    }
    bool rewinding = false;
    {
        SKorvLockGuard g(&p->lock);
        if (p->input && p->input->InputSetMouseState) {
            p->input->InputSetMouseState(p->mouseDx, p->mouseDy, p->mouseButtons, g_settings.Input.MouseThresh);
            p->mouseDx = p->mouseDy = 0.0f;
            p->mouseButtons = 0;
        }
        if (p->inputActive) {
            const bool keyboardForGame = !p->textEntryOpen && !(p->menuOpen && p->netKeepsRunning);
            if (keyboardForGame) {
                p->emulatorWord = 0;
                p->padWheelMask = 0;
            }
            p->pluginRead = ReadThroughPlugin(p, pads, n, keyboardForGame);
            if (!p->pluginRead && p->keysValid) {
                u32 word = 0;
                Input_ApplyKeyboardTable(p->keyTable, p->keys, pads, &word);
                p->emulatorWord |= word;
            }
            Input_ApplyMenuSuppression(&p->suppressMenuButtons, &pads[0].buttons);
            DecideSpeed(p, keyboardForGame);
        }
        rewinding = p->rewinding;
    }

    SKorvMovie* movie = p->movie;
    if (movie && movie->playing.load()) {
        u32 count = n;
        if (Movie_PlaybackStep(movie, pads[0].buttons, pads, &count)) n = count;
    } else if (p->hooks.scriptInput) {
        n = std::min<u32>(p->hooks.scriptInput(pads, n, machine), kPadMaxDevices);
    }
    if (p->hooks.rewindRing) n = std::min<u32>(p->hooks.rewindRing(pads, n, rewinding), kPadMaxDevices);
    if (movie && movie->recording) Movie_AppendRecord(movie, pads, n);
    return n;
}

u32 Runner_PollInput(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* machine, void*) {
    return Input_Poll(&g_inputPoll, pads, machine);
}
