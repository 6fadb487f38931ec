#pragma once
#include "core/host_only.h"
// The runner's input poll: before every emulated step the runner thread gathers the state of every
// emulated player from the input plug-in through the binding tables (or, when no plug-in reads, from the
// built-in keyboard table), lets a movie playback, the script modules or the rewind ring replace it,
// records it into a running movie, and decides fast forward and rewind.
#include <atomic>

#include "core/platform.h"
#include "core/types.h"
#include "machine/pads.h"
#include "plugins/common/plugin_api.h"

class CJaguarSystem;
class CKorvaneEmuRunner;
struct SKorvMovie;

// Parts of the program the poll reaches that may be absent (null: absent).
struct SInputPollHooks {
    // UI manager: the pad wheel on one player's record.
    void (*applyPadWheel)(SJaguarPadInput* pad, u32 player) = nullptr;
    // UI manager: the on-screen overlay's pressed inputs OR their masks into pads[device] and touch
    // swipes act on every record (called under the UI's touch lock by the hook itself).
    void (*applyTouchOverlay)(SJaguarPadInput* pads, u32 count, u32 device) = nullptr;
    // Script modules that take the input event; answers the new pad count.
    u32 (*scriptInput)(SJaguarPadInput* pads, u32 count, CJaguarSystem* machine) = nullptr;
    // Rewind ring: while rewinding the pads come from the ring, else they are stored; answers the count.
    u32 (*rewindRing)(SJaguarPadInput* pads, u32 count, bool rewinding) = nullptr;
};

struct SInputPoll {
    SInputPoll();
    ~SInputPoll();
    SInputPoll(const SInputPoll&) = delete;
    SInputPoll& operator=(const SInputPoll&) = delete;

    // The input lock: keyboard, mouse and emulator-function state.
    SKorvCriticalSection lock;
    // The input plug-in while its InputOpen succeeded; null otherwise.
    const SPluginInterface* input = nullptr;
    // Kept up by the main-thread turn.
    bool inputActive = false;      // the window has the focus, or "-bginput"
    bool textEntryOpen = false;    // the on-screen text entry takes the keyboard
    bool menuOpen = false;
    bool netKeepsRunning = false;  // a netplay session runs on while the menu is open
    bool netRefusesRewind = false; // a netplay session shares the machine with peers: no rewind
    bool keysValid = false;
    u8 keys[256] = {};             // virtual-key states (bit 7: down)
    u32 keyTable[256] = {};        // the built-in keyboard-to-pad table
    f32 mouseDx = 0.0f, mouseDy = 0.0f;
    u32 mouseButtons = 0;
    bool fastForwardToggle = false;
    bool rewindToggle = false;
    bool suppressMenuButtons = false;  // set when the menu closes: B and C stay off until released
    // Results of the last poll that read input.
    u64 emulatorWord = 0;   // player 1's emulator-function bits
    u32 padWheelMask = 0;   // players holding the pad-wheel function
    bool pluginRead = false;
    std::atomic<bool> fastForward{false};
    std::atomic<bool> rewinding{false};
    // Rewind asked for while it cannot run: no rewind ring is kept, or a netplay session refuses it (set once
    // each time the refusal begins; the main thread tells the user and clears it).
    bool rewindHeldBack = false;
    std::atomic<bool> rewindRefused{false};

    SKorvMovie* movie = nullptr;
    CKorvaneEmuRunner* runner = nullptr;  // its framesPerStep follows fast forward
    SInputPollHooks hooks;
};

// The program's poll state.
extern SInputPoll g_inputPoll;

// One poll over 'poll'; answers the number of pad records.
u32 Input_Poll(SInputPoll* poll, SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* machine);
// The runner's input callback over g_inputPoll.
u32 Runner_PollInput(SJaguarPadInput pads[kPadMaxDevices], CJaguarSystem* machine, void* hookContext);
