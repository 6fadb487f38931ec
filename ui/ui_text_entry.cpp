// The on-screen text entry: a text field with a blinking caret, fed by the characters typed this turn, the
// clipboard (Ctrl+V) or a character selector a pad can drive. While open it takes all menu input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "core/platform.h"
#include "app/config/settings.h"
#include "ui/menu/menu_tree.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

// Edits a fixed, zero-terminated buffer, entryText, together with a caret index. BeginTextEntry
// resets the state, TextEntryInput then handles each turn either as keyboard input or as moves in
// the selector, and DrawTextEntry shows the result. Both ways of typing go through
// TextEntry_InsertChar and TextEntry_DeleteChar, which keep caret, length limit and markup in
// order. Accepting hands the text to the entryDone callback and then closes; cancelling closes
// without calling it.
constexpr u32 kSelectorLabels = 4;  // shift, delete, cancel, accept; then one entry a character
constexpr u32 kClipboardMaxChars = 4095;
constexpr f64 kSelectorMoveMs = 100.0;

// Typed text can never open a markup tag.
void DefuseEntry(CKorvaneUIManager* ui) {
    std::wstring text = ui->entryText;
    Ui_DefuseMarkup(text);
    // Defusing may change the length, so the result is cut to what the buffer takes, with one more
    // place for the terminator.
    const size_t n = std::min<size_t>(text.size(), kUiTextEntryMaxChars);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), ui->entryText);
    ui->entryText[n] = 0;
}

u32 EntryLength(const CKorvaneUIManager* ui) {
    return static_cast<u32>(std::wcslen(ui->entryText));
}

// Text input is started and stopped only for a video plugin that also offers PumpEvents; both
// callers rely on the null check here.
bool WindowSlots(const SPluginInterface* video) { return video && video->PumpEvents; }

}  // namespace

void TextEntry_InsertChar(CKorvaneUIManager* ui, wchar_t ch) {
    const u32 len = EntryLength(ui);
    if (len >= ui->entryMaxLength) return;
    // The defusing after an edit may shorten the text, so the stored caret is clamped before it is
    // used as an index.
    const u32 caret = std::min(ui->entryCaret, len);
    // The count includes the terminator. With "abd" and the caret at 2, "d" and the zero move up
    // one place, "c" fills the gap and the caret becomes 3. The ranges overlap, which wmemmove
    // allows.
    std::wmemmove(ui->entryText + caret + 1, ui->entryText + caret, len - caret + 1);
    ui->entryText[caret] = ch;
    ui->entryCaret = caret + 1;
    DefuseEntry(ui);
}

// Deletes the character before the caret, as backspace does: "abc" with the caret at 2 becomes
// "ac" with the caret at 1. At the start of the text nothing happens.
void TextEntry_DeleteChar(CKorvaneUIManager* ui) {
    const u32 len = EntryLength(ui);
    const u32 caret = std::min(ui->entryCaret, len);
    if (len == 0 || caret == 0) return;
    std::wmemmove(ui->entryText + caret - 1, ui->entryText + caret, len - caret + 1);
    ui->entryCaret = caret - 1;
    DefuseEntry(ui);
}

u32 CKorvaneUIManager::BeginTextEntry(const wchar_t* prompt, const wchar_t* initial, u32 maxLength,
                                      TextEntryDoneFn done) {
    if (WindowSlots(video) && video->StartTextInput) video->StartTextInput();
    // Holds the characters of both selector pages, whichever is showing. Typed and pasted
    // characters outside this set are dropped; without a string table it is empty and none get in.
    entryAllowed.clear();
    for (const wchar_t* key : {L"STR_CHARSEL_UP", L"STR_CHARSEL_LO"})
        if (const wchar_t* chars = strings ? strings->GetString(key, true) : nullptr)
            entryAllowed.insert(chars, chars + std::wcslen(chars));
    entryText[0] = 0;
    entryMaxLength = std::min<u32>(maxLength, kUiTextEntryMaxChars);
    if (initial) {
        const size_t n = std::min<size_t>(std::wcslen(initial), entryMaxLength);
        std::wmemcpy(entryText, initial, n);
        entryText[n] = 0;
        DefuseEntry(this);
    }
    entryPrompt = prompt ? prompt : L"";
    // Measured after the defusing, so the caret really stands at the end of the text.
    entryCaret = EntryLength(this);
    entryDone = done;
    // Cleared on each start, so a caller that needs a user value in its callback has to set it
    // after this call.
    entryUser = nullptr;
    entryShift = 0;
    selectorMode = 0;
    entryOpen = 1;
    chatMode = 0;
    // Needs entryShift to be reset already, and must run before the next line, which reads the
    // number of entries. The selection starts on the first character, index 4, if there is one.
    BuildCharSelector();
    selectorIndex = selectorEntries.size() > kSelectorLabels ? kSelectorLabels : 0;
    selectorMoveMs = 0.0;
    selectorMovedRight = 0;
    return selectorIndex;
}

// The four commands come first, in the order the switch in TextEntryInput expects. A missing label
// is replaced by its key, so the indices do not shift.
void CKorvaneUIManager::BuildCharSelector() {
    selectorEntries.clear();
    for (const wchar_t* key : {L"STR_CHARSEL_SHIFTMOD", L"STR_CHARSEL_DELETE", L"STR_MENU_INPUT_CANCEL",
                               L"STR_MENU_INPUT_ACCEPT"}) {
        const wchar_t* label = strings ? strings->GetString(key, true) : nullptr;
        selectorEntries.emplace_back(label ? label : key);
    }
    const wchar_t* key = entryShift ? L"STR_CHARSEL_UP" : L"STR_CHARSEL_LO";
    if (const wchar_t* chars = strings ? strings->GetString(key, true) : nullptr)
        for (const wchar_t* c = chars; *c; ++c) selectorEntries.emplace_back(1, *c);
    // The two pages may differ in length, so a selection past the new end goes back to the start
    // and its animation is dropped.
    if (selectorIndex >= selectorEntries.size()) {
        selectorIndex = 0;
        selectorMoveMs = 0.0;
        selectorMovedRight = 0;
    }
}

void CKorvaneUIManager::CloseTextEntry() {
    entryOpen = 0;
    if (WindowSlots(video) && video->StopTextInput) video->StopTextInput();
}

void CKorvaneUIManager::TextEntryInput(u32 held, u32 pressed) {
    if (!selectorMode) {
        if (pressed & kMenuInput_Leave) {
            CloseTextEntry();
            return;
        }
        // Hands control to the selector and puts the caret at the end, as left and right now move
        // through the entries instead of the text.
        if (pressed & (kMenuInput_Up | kMenuInput_Down)) {
            selectorMode = 1;
            entryCaret = EntryLength(this);
            return;
        }
        if ((pressed & kMenuInput_Left) && entryCaret > 0) entryCaret--;
        if ((pressed & kMenuInput_Right) && entryCaret < EntryLength(this)) entryCaret++;
        if ((held & kMenuInput_Ctrl) && (pressed & kMenuInput_KeyV)) {
            std::wstring clip;
            if (Plat_GetClipboardText(clip)) {
                // Limits the work for a huge clipboard; the entry's own limit is still applied to
                // each character by TextEntry_InsertChar.
                if (clip.size() > kClipboardMaxChars) clip.resize(kClipboardMaxChars);
                for (wchar_t ch : clip)
                    if (entryAllowed.count(ch)) TextEntry_InsertChar(this, ch);
            }
        }
        // Enter (13) is only noted here, and the rest of the queue is still worked through. A
        // queue of "a", 13, "b" therefore accepts "ab". Code 8 is backspace.
        bool accept = false;
        for (wchar_t ch : textInputQueue) {
            if (ch == 8)
                TextEntry_DeleteChar(this);
            else if (ch == 13)
                accept = true;
            else if (entryAllowed.count(ch))
                TextEntry_InsertChar(this, ch);
        }
        textInputQueue.clear();
        if (accept) {
            // Called before closing, so entryOpen is still 1 during the callback and the pointer
            // leads to the live buffer.
            if (entryDone) entryDone(entryText, this, entryUser);
            CloseTextEntry();
        }
        return;
    }
    // Back closes the entry only in selector mode; the keyboard branch tests Leave alone.
    if (pressed & (kMenuInput_Back | kMenuInput_Leave)) {
        CloseTextEntry();
        return;
    }
    if (pressed & (kMenuInput_Up | kMenuInput_Down)) {
        selectorMode = 0;
        return;
    }
    const u32 count = static_cast<u32>(selectorEntries.size());
    if (count == 0) return;
    if (pressed & kMenuInput_Right) {
        // Time and direction of the move drive the slide in DrawTextEntry.
        selectorMoveMs = lastFrameMs;
        selectorMovedRight = 1;
        selectorIndex = (selectorIndex + 1) % count;
    }
    if (pressed & kMenuInput_Left) {
        selectorMoveMs = lastFrameMs;
        selectorMovedRight = 0;
        // The index is unsigned, so zero is handled apart rather than letting it wrap to a huge
        // number.
        selectorIndex = selectorIndex == 0 ? count - 1 : selectorIndex - 1;
    }
    if (pressed & kMenuInput_Accelerate) TextEntry_DeleteChar(this);
    if (pressed & kMenuInput_Accept) {
        switch (selectorIndex) {
        case 0:
            // The selection stays on shift, so pressing accept again switches back to the other
            // page.
            entryShift ^= 1;
            BuildCharSelector();
            break;
        case 1:
            TextEntry_DeleteChar(this);
            break;
        case 2:
            CloseTextEntry();
            break;
        case 3:
            if (entryDone) entryDone(entryText, this, entryUser);
            CloseTextEntry();
            break;
        default:
            if (selectorIndex < count && !selectorEntries[selectorIndex].empty())
                TextEntry_InsertChar(this, selectorEntries[selectorIndex][0]);
            break;
        }
    }
}

void CKorvaneUIManager::DrawTextEntry(SPluginInterface* vid) {
    if (!entryOpen || !strings) return;
    if (g_settings.Input.TouchUI == 1) tree->touchScrollSteps = 0.0f;
    const f32 a = portrait ? 0.6f : 1.0f;
    const f32 W = uiWidth;
    const f32 e = 0.05f * W, b = 8.0f * a, c = 6.0f * a;
    const f32 d = W - 2.0f * (e + b);
    const f32 g = 1.25f * a;
    // Wrap width before scaling, as it is passed along with the scale g. For a UI width of 1000 in
    // landscape, d is 884 and wrap is 707.2.
    const f32 wrap = d / g;

    const u32 len = EntryLength(this);
    const u32 caret = std::min(entryCaret, len);
    // The caret is not part of entryText: a marker is spliced into a copy at the caret position.
    // Its opacity follows a sine, so it blinks about every 0.63 seconds.
    std::wstring shown(entryText, caret);
    wchar_t mark[96];
    std::swprintf(mark, 96, L"***(color=[1.0,1.0,1.0,%.02f])*|***(color=default)*",
                  std::sin(lastFrameMs * 0.01) * 0.5 + 0.5);
    shown += mark;
    shown += entryText + caret;
    f32 x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!strings->MeasureText(&x0, &y0, &x1, &y1, shown.c_str(), g, 1.0f, 0.0f, wrap, false)) x0 = y0 = x1 = y1 = 0.0f;
    // The field grows with the number of wrapped lines, and the panel and the selector below it
    // follow. If measuring fails, only the padding is left.
    const f32 l = (y1 - y0) + 2.0f * c;

    if (chatMode) DrawChatHistory(vid);
    Ui_SetFontStyle(vid, nullptr);

    const f32 panelX = e - 16.0f * a, panelY = 64.0f - 40.0f * a;
    const f32 panelW = 2.0f * b + d + 32.0f * a, panelH = 40.0f * a + l + 100.0f * a;
    const f32 panelTop[4] = {0.0f, 0.0f, 0.0f, 0.9f};
    const f32 panelBottom[4] = {0.18f, 0.18f, 0.18f, 0.8f};
    const f32 panelOutline[4] = {0.48f, 0.48f, 0.48f, 0.65f};
    Ui_DrawFramedBox(vid, panelX, panelY, panelW, panelH, panelTop, panelOutline, 1.0f, panelBottom);

    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 px0, py0, px1, py1;
    if (!entryPrompt.empty() &&
        strings->MeasureText(&px0, &py0, &px1, &py1, entryPrompt.c_str(), 1.5f * a, 1.0f, 0.0f, 0.0f, false)) {
        const f32 x = panelX + (panelW - (px1 - px0)) / 2.0f - px0;
        Ui_DrawText(strings, vid, x, panelY + 12.0f - py0, entryPrompt.c_str(), 1.5f * a, white, kTextAlign_Left,
                    0.0f);
    }

    const f32 fieldFill[4] = {0.0f, 0.0f, 0.0f, 0.85f};
    const f32 keyboardOutline[4] = {0.95f, 0.95f, 0.35f, 0.85f};
    const f32 selectorOutline[4] = {0.35f, 0.35f, 0.35f, 0.65f};
    // The yellow outline shows that the keyboard has control; in selector mode the field turns
    // grey and the chosen entry yellow.
    Ui_DrawFramedBox(vid, e, 64.0f, 2.0f * b + d, l, fieldFill, selectorMode ? selectorOutline : keyboardOutline, 1.0f,
                     nullptr);
    Ui_DrawText(strings, vid, e + b, 64.0f + c - y0, shown.c_str(), g, white, kTextAlign_Left, wrap);

    const u32 count = static_cast<u32>(selectorEntries.size());
    if (count == 0) return;
    // Seven slots around the selection: offsets, places, heights and sizes; a move animates from the
    // neighbouring slot the entry came from.
    static constexpr s32 kOffset[7] = {-3, 3, -2, 2, -1, 1, 0};
    static constexpr f32 kX[7] = {-7.0f, 7.0f, -6.0f, 6.0f, -4.0f, 4.0f, 0.0f};
    static constexpr f32 kY[7] = {56.0f, 56.0f, 40.0f, 40.0f, 20.0f, 20.0f, 0.0f};
    static constexpr f32 kScale[7] = {1.0f, 1.0f, 1.25f, 1.25f, 1.5f, 1.5f, 2.0f};
    // For each slot, the slot its entry held before the move, or -1 if it has just come into view
    // and is drawn in place. After a left move the centre entry comes from slot 4, one to the
    // left.
    static constexpr s32 kFromAfterLeft[7] = {-1, 3, 0, 5, 2, 6, 4};
    static constexpr s32 kFromAfterRight[7] = {2, -1, 4, 1, 6, 3, 5};
    const f32 S = e + b + d / 2.0f;
    const f32 baseY = 64.0f + l + 32.0f * a;
    const f32 U = 24.0f * a;
    // Runs from 0 to 1 within 100 ms and then stays at 1. A quarter of the way through a right
    // move, the centre entry is at x = 3 on its way from 4 to 0, at size 1.625.
    const f32 p = static_cast<f32>(std::min(lastFrameMs - selectorMoveMs, kSelectorMoveMs) / kSelectorMoveMs);
    const f32 yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    for (u32 k = 0; k < 7; ++k) {
        // The remainder of a negative number is negative in C++, hence the second round. Index 1
        // with offset -3 and 30 entries gives -2, then 28. With fewer than seven entries some
        // appear more than once.
        const s32 index = ((static_cast<s32>(selectorIndex) + kOffset[k]) % static_cast<s32>(count) +
                           static_cast<s32>(count)) % static_cast<s32>(count);
        f32 x = kX[k], y = kY[k], s = kScale[k];
        const s32 from = selectorMovedRight ? kFromAfterRight[k] : kFromAfterLeft[k];
        if (p < 1.0f && from >= 0) {
            x = kX[from] + (x - kX[from]) * p;
            y = kY[from] + (y - kY[from]) * p;
            s = kScale[from] + (s - kScale[from]) * p;
        }
        const std::wstring& label = selectorEntries[static_cast<u32>(index)];
        f32 lx0, ly0, lx1, ly1;
        if (!strings->MeasureText(&lx0, &ly0, &lx1, &ly1, label.c_str(), s * a, 1.0f, 0.0f, 0.0f, false)) continue;
        const f32 cx = S + x * U - (lx1 - lx0) / 2.0f - lx0;
        Ui_DrawText(strings, vid, cx, baseY + y * a, label.c_str(), s * a,
                    (k == 6 && selectorMode) ? yellow : white, kTextAlign_Left, 0.0f);
    }
}
