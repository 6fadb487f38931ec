// Menu input: the keyboard, player 1's pad and pointer taps become one menu input word a turn; the word of
// inputs pressed this turn adds key repeat for the four directions; both go to whoever owns input now (the
// text entry, else the prompt, else the intro, else the menu tree).
#include <algorithm>

#include "app/input/input_bindings.h"
#include "app/input/touch_input.h"
#include "app/config/settings.h"
#include "ui/menu/menu_tree.h"
#include "ui/ui_manager.h"

namespace {

// Windows virtual-key codes of the keyboard's menu keys.
struct SKeyBit {
    u8 key;
    u32 bit;
};
constexpr SKeyBit kMenuKeys[] = {
    {0x26, kMenuInput_Up},     {0x28, kMenuInput_Down}, {0x25, kMenuInput_Left}, {0x27, kMenuInput_Right},
    {0x0D, kMenuInput_Accept}, {0x08, kMenuInput_Back}, {0x1B, kMenuInput_Leave}, {0x43, kMenuInput_KeyC},
    {0x11, kMenuInput_Ctrl},   {0x56, kMenuInput_KeyV},
};

// Player 1's pad word bits (Up, Down, Left, Right, B, A, C, Pause).
struct SPadBit {
    u32 pad;
    u32 bit;
};
constexpr SPadBit kMenuPadBits[] = {
    {0x4, kMenuInput_Up},      {0x8, kMenuInput_Down}, {0x10, kMenuInput_Left},        {0x20, kMenuInput_Right},
    {0x40, kMenuInput_Accept}, {0x2, kMenuInput_Back}, {0x800, kMenuInput_Accelerate}, {0x1, kMenuInput_PadAux},
};

// Repeat intervals by how long a direction has been held: searched from the last row up.
constexpr f64 kRepeatTable[5][2] = {{0.0, 500.0}, {500.0, 100.0}, {1000.0, 75.0}, {2000.0, 50.0}, {3000.0, 15.0}};

f64 RepeatInterval(f64 heldMs) {
    for (s32 i = 4; i >= 0; --i)
        if (heldMs >= kRepeatTable[i][0]) return kRepeatTable[i][1];
    return kRepeatTable[0][1];
}

}  // namespace

void CKorvaneUIManager::ReadKeyboardAndPad(const u8* keyState, u64* emulatorFunctions, const SPluginInterface* input) {
    if (keyState)
        for (const SKeyBit& k : kMenuKeys)
            if (keyState[k.key] & 0x80) heldInput |= k.bit;
    if (g_settings.Input.TouchUI == 1 && g_touch.count > 0 && (stateFlags & kUiState_Intro))
        heldInput |= kMenuInput_Accept;
    if (input) {
        SJaguarPadInput pad = {};
        Input_ReadPlayer(&pad, input, 0, emulatorFunctions);
        for (const SPadBit& p : kMenuPadBits)
            if (pad.buttons & p.pad) heldInput |= p.bit;
    }
}

void CKorvaneUIManager::ApplyPointerSelection() {
    CKorvaneMenuTree::SNode* node = tree->Node(tree->pointerNode);
    CKorvaneMenuTree::SNode* parent = node ? tree->Node(node->parent) : nullptr;
    // Only a node the last draw showed (it or its parent on the selection's path) can be tapped.
    if (node && (node->onPath || (parent && parent->onPath))) {
        const s32 old = tree->selection;
        tree->selection = node->index;
        tree->touchScrollSteps = 0.0f;
        if (parent) parent->rememberedChild = node->index;
        bool handled = false;
        if (node->handler) handled = node->handler->PointerSelect(&heldInput, this, node, tree->pointerHit);
        if (!handled && (old == node->index || g_settings.Input.AcceptOnTap == 1)) heldInput |= kMenuInput_Accept;
    }
    tree->pointerNode = -1;
    tree->pointerHit = -1;
}

void CKorvaneUIManager::UpdateKeyRepeat(u32* repeatBits) {
    static constexpr u32 kDirections[4] = {kMenuInput_Up, kMenuInput_Down, kMenuInput_Left, kMenuInput_Right};
    for (u32 d = 0; d < 4; ++d) {
        if (!(heldInput & kDirections[d])) {
            repeatAccum[d] = repeatHeld[d] = repeatInterval[d] = 0.0;
            continue;
        }
        repeatAccum[d] += frameTimeMs;
        repeatHeld[d] += frameTimeMs;
        if (repeatInterval[d] <= 0.0) repeatInterval[d] = kRepeatTable[0][1];
        if (repeatAccum[d] >= repeatInterval[d]) {
            // At most one repeat a turn; a long frame carries at most two intervals over.
            repeatAccum[d] = std::min(repeatAccum[d] - repeatInterval[d], 2.0 * repeatInterval[d]);
            *repeatBits |= kDirections[d];
            repeatInterval[d] = RepeatInterval(repeatHeld[d]);
        }
    }
}

void CKorvaneUIManager::DispatchInput(u32 pressed) {
    if (entryOpen) {
        TextEntryInput(heldInput, pressed);
    } else if (stateFlags & kUiState_PromptOpen) {
        if (g_settings.Input.TouchUI == 1) tree->touchScrollSteps = 0.0f;
        if (promptInput && !(stateFlags & kUiState_PromptClosing))
            promptInput(this, heldInput, pressed, promptUser);
    } else if (!tree->HandleInput(this, heldInput, pressed)) {
        // Input the menu does not take leaves it, while software runs to go back to.
        const bool running = runner && runner->View().softwareLoaded;
        if (running && MenuShown() && !(stateFlags & kUiState_Closing)) {
            closeTime = 0.0;
            stateFlags |= kUiState_Closing;
        }
    }
}

void CKorvaneUIManager::UpdateInput(u32* closedOut, u64* emulatorFunctions, const u8* keyState,
                                    const SPluginInterface* input) {
    // A close completed since the last turn keeps the signal set for this turn too.
    if (stateFlags & kUiState_Closing) closedSignal |= 1;
    previousInput = heldInput;
    heldInput = injectedInput;
    injectedInput = 0;
    if (input) inputRecord = input;
    ReadKeyboardAndPad(keyState, emulatorFunctions, input);
    ApplyPointerSelection();
    if (stateFlags & kUiState_InputLatch) {
        stateFlags &= ~kUiState_InputLatch;
        previousInput = heldInput;
    }
    if (MenuShown() || entryOpen) {
        stateFlags &= ~kUiState_IntroFast;
        if (stateFlags & kUiState_Intro) {
            if ((heldInput & kMenuInput_Accept) && introStage < 9) stateFlags |= kUiState_IntroFast;
        } else {
            u32 repeats = 0;
            UpdateKeyRepeat(&repeats);
            const u32 pressed = (stateFlags & kUiState_Closing) ? 0 : ((heldInput & ~previousInput) | repeats);
            DispatchInput(pressed);
        }
    }
    if (closedOut) *closedOut = closedSignal;
    closedSignal = 0;
}
