#pragma once
// What the disc image writer needs of the overlay UI: notifications, the string table and
// the one modal prompt. The UI manager implements this; the tests use a recording fake.
#include <string>

#include "core/types.h"

class IDiscUiManager;

// Fills the prompt's text (capacity wide characters, terminator included) whenever the
// prompt is drawn.
typedef void (*PromptTextFn)(wchar_t* text, u32 capacity, void* user);
// Receives the menu input word while the prompt is open; answers whether it handled it.
typedef bool (*PromptInputFn)(IDiscUiManager* ui, void* node, u32 inputFlags, void* user);

enum : u32 {
    kMenuInput_Back = 0x20,
    kMenuInput_Leave = 0x40,
};

// Input hints of a prompt.
enum : s32 {
    kPromptHint_Accept = 1,
    kPromptHint_AcceptCancel = 2,
    kPromptHint_CancelOnly = 3,  // hint text "STR_MENU_INPUT_CANCEL"
    kPromptHint_AcceptWeb = 4,
};

constexpr u32 kPromptTextChars = 4096;

class IDiscUiManager {
public:
    virtual ~IDiscUiManager() = default;
    // Logs the whole text as "Notify: [...]" and queues an on-screen notification.
    virtual void Notify(const wchar_t* text) = 0;
    // The localised text of a "STR_" key; the key itself when the table lacks it.
    virtual std::wstring GetString(const char* key) = 0;
    // Opens the modal prompt: stores the callbacks, the user pointer and the hint, stamps
    // the open time, marks the prompt open and not closing.
    virtual void OpenPrompt(PromptTextFn textFn, PromptInputFn inputFn, void* user, s32 hint) = 0;
    // Closes the prompt the way its input callback does: when open and not closing, marks
    // it closing, stops the hidden track and starts the fade-out.
    virtual void DismissPrompt() = 0;
};
