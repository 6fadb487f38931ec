// The bindings page: its input (selection, Add, Remove, Reset, clearing a half, the captures and bind-all), the
// two capture prompts, and its drawing (the controller picture, the cable to the selected input, the slot list).
#include "ui/menu/menu_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>

#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/log.h"
#include "core/resources.h"
#include "app/config/settings.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

// Where the pad inputs of slots 0 to 20 sit on the controller picture, in fractions of its side: pixel
// positions on the 1024 x 1024 picture, divided by 1024 and cut to six decimals.
constexpr f32 kPadInputPositions[kBindsPadInputs][3] = {
    {0.654296f, 0.421875f, 0.0f}, {0.707031f, 0.343750f, 0.0f}, {0.763671f, 0.279296f, 0.0f},
    {0.445312f, 0.402343f, 0.0f}, {0.511718f, 0.402343f, 0.0f}, {0.275390f, 0.287109f, 0.0f},
    {0.267578f, 0.390625f, 0.0f}, {0.214843f, 0.355468f, 0.0f}, {0.330078f, 0.337890f, 0.0f},
    {0.501953f, 0.802734f, 0.0f}, {0.388671f, 0.585937f, 0.0f}, {0.501953f, 0.585937f, 0.0f},
    {0.613281f, 0.585937f, 0.0f}, {0.388671f, 0.658203f, 0.0f}, {0.501953f, 0.658203f, 0.0f},
    {0.613281f, 0.658203f, 0.0f}, {0.388671f, 0.730468f, 0.0f}, {0.501953f, 0.730468f, 0.0f},
    {0.613281f, 0.730468f, 0.0f}, {0.388671f, 0.802734f, 0.0f}, {0.613281f, 0.802734f, 0.0f},
};

// 37 rows for slots 0 to 36 plus one for slot 44 make 38. SlotOfRow and GetCaptureTarget carry the
// same split at 36 as literals, so a change to the set of slots has to go into all three places.
constexpr s32 kDeviceSlotRows = 38;     // devices 2 to 8: slots 0 to 36 and 44
constexpr s32 kDeviceLastSlot = 44;     // the pad-wheel function, the one emulator function they have
constexpr s32 kPlayerOneRows = 46;      // player 1 outside developer mode
// A binding pairs at most two controls, a primary and a hold control, so two places are enough for
// the controls read as held. The captures also use it as the upper bound when they ask the
// plug-in, which keeps its answer inside their local arrays.
constexpr u32 kActiveMax = 2;

bool TouchUi() { return g_settings.Input.TouchUI == 1; }

// A negative code stands for no control. The captures depend on Input_NoBinding() failing this
// test: that is how they tell an empty candidate or notice from a filled one.
bool Valid(const SInputBinding& b) { return b.code >= 0; }

// Null when there is no manager or no input plug-in, so callers test the result before they use
// it.
const SPluginInterface* InputOf(const CKorvaneUIManager* ui) { return ui ? ui->inputRecord : nullptr; }

// Without a string table the key itself is shown, so a caller still gets some text to draw or
// format.
const wchar_t* Text(CKorvaneStrings* strings, const wchar_t* key) {
    return strings ? strings->GetString(key, true) : key;
}

// Time of the last frame in milliseconds. Code that runs within one frame sees the same value, so
// the capture timers and the animations agree with each other.
f64 NowOf(const CKorvaneUIManager* ui) { return ui->lastFrameMs; }

// Width of a text at a scale, 10 when it cannot be measured.
f32 TextWidth(CKorvaneStrings* strings, const wchar_t* text, f32 scale) {
    f32 x0, y0, x1, y1;
    if (!strings || !strings->MeasureText(&x0, &y0, &x1, &y1, text, scale, 1.0f, 0.0f, 0.0f, false)) return 10.0f;
    return x1 - x0;
}

// The control's name from the plug-in (a pad control's icon kept, other markup defused), false when it has none.
bool ControlName(const SPluginInterface* input, const SInputBinding& b, std::wstring* out) {
    // Both callers, CaptureText and DrawPage, hold g_inputPoll.lock around this call. On false,
    // out is left as it was, so the caller has to supply its own text.
    if (!input || !input->InputGetBindingName || !Valid(b)) return false;
    wchar_t name[kBindsTextChars];
    name[0] = 0;
    if (!input->InputGetBindingName(name, &b)) return false;
    // The name was written by the plug-in into a fixed buffer. A terminator in the last place
    // keeps the copy below from reading past the end if the name filled it.
    name[kBindsTextChars - 1] = 0;
    *out = name;
    // The name is later placed between ***(...)* markup tags, where markup of its own would change
    // the scale or colour of the text after it.
    Ui_DefuseMarkupKeepGlyphs(*out);
    return true;
}

void ClosePromptOf(CKorvaneUIManager* ui) { ui->ClosePrompt(); }

// The node x the menu tree uses: portrait screens move it unless the command line placed the menu.
f32 MenuNodeX(const CKorvaneUIManager* ui) {
    return !g_pluginCmdOptions.menuNodeGiven && ui->portrait ? -180.0f : g_cmdOptions.menuNodeX;
}

void ResetQuestionText(wchar_t* out, CKorvaneUIManager* ui, void*) {
    std::swprintf(out, kUiTextBufferChars, L"%ls", Text(ui->strings, L"STR_RESETALL_CONFIRM"));
}

// The user pointer is not an address: it carries the device number that HandleInput cast into it.
// Accept, Back and Leave all close the question, but just Accept goes on to rebuild that device's
// bindings. Other input returns false and leaves the prompt open.
bool ResetQuestionInput(CKorvaneUIManager* ui, u32, u32 pressed, void* user) {
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    const SPluginInterface* input = InputOf(ui);
    if ((pressed & kMenuInput_Accept) && input) {
        // The defaults replace bindings that the input polling reads, so the rebuild happens under
        // the poll lock.
        SKorvLockGuard lock(&g_inputPoll.lock);
        Input_BuildDefaultBindings(input, static_cast<u32>(reinterpret_cast<uintptr_t>(user)));
    }
    return true;
}

// These two functions lead from the menu's plain draw callback back into the handler. Update
// stored the handler's address in item->user, so the handler has to outlive the draw items of the
// frame.
void DrawPageItem(CKorvaneUIManager* ui, CKorvaneUIManager::SDrawItem* item, const f32 origin[2],
                  SPluginInterface* video) {
    reinterpret_cast<CKorvaneMenuBindsMenuHandler*>(item->user)->DrawPage(ui, item, origin, video);
}

void DrawCableItem(CKorvaneUIManager* ui, CKorvaneUIManager::SDrawItem* item, const f32 origin[2],
                   SPluginInterface* video) {
    reinterpret_cast<CKorvaneMenuBindsMenuHandler*>(item->user)->DrawCable(ui, item, origin, video);
}

}  // namespace

// Moves a point part of the way to its target, by a share that depends on the frame time. At rate
// 0.75 and a 16 ms frame the share is 0.75 * 0.16 = 0.12, so 12% of the remaining distance is
// covered.
void Menu_EaseTowards(f32 point[3], const f32 target[3], f64 frameMs, f32 rate) {
    const f32 dx = target[0] - point[0], dy = target[1] - point[1], dz = target[2] - point[2];
    // A step that is a fraction of the rest would go on creeping towards the target. Within 0.001
    // the point is set onto it, which also ends the movement.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.001f) {
        std::copy(target, target + 3, point);
        return;
    }
    // Two caps: a frame longer than 100 ms counts as 100 ms, so a stall does not cause a jump
    // beyond the rate, and a share above 1 is cut so that the point cannot overshoot.
    const f32 k = std::min(1.0f, rate * static_cast<f32>(std::min(1.0, frameMs / 100.0)));
    point[0] += dx * k;
    point[1] += dy * k;
    point[2] += dz * k;
}

CKorvaneMenuBindsMenuHandler::CKorvaneMenuBindsMenuHandler() = default;

// The count for device 0 follows developer mode, which can change while the page is open.
// HandleInput therefore checks the selected row against it again on each call that gets as far as
// the rows.
s32 CKorvaneMenuBindsMenuHandler::SlotRowCount(s32 device) {
    if (device == 0) return g_menuHost->DevMode() ? static_cast<s32>(kInputSlotCount) : kPlayerOneRows;
    return kDeviceSlotRows;
}

// Turns a page row into a slot number, or -1 for the two header rows and for rows past the end.
// For device 0 the slot is row - 2. For the others row 38 gives slot 36, and row 39, the last,
// gives 37 + (44 - 37) = 44.
s32 CKorvaneMenuBindsMenuHandler::SlotOfRow(s32 device, s32 row) {
    const s32 r = row - 2;
    if (r < 0 || r >= SlotRowCount(device)) return -1;
    if (device == 0 || r <= 36) return r;
    return r + (kDeviceLastSlot - 37);
}

// Finds the binding being captured from the stored player, slot and binding numbers, or null when
// one of them no longer fits. The capture keeps numbers because the binding list can grow, shrink
// or be reset between frames, which would leave a kept pointer dangling. Call it with
// g_inputPoll.lock held, and drop the result once the list changes.
SInputSlotBinding* CKorvaneMenuBindsMenuHandler::GetCaptureTarget() {
    const s32 p = capture.player, s = capture.slot;
    if (p < 0 || p >= static_cast<s32>(kCfgInputDevices)) return nullptr;
    if (s < 0) return nullptr;
    // The slots accepted here are those the page shows for the device. If developer mode goes off
    // during the capture of a slot past player 1's normal rows, the target becomes null and
    // CaptureInput closes the prompt.
    if (p == 0 && s >= SlotRowCount(0)) return nullptr;
    if (p != 0 && s > 36 && s != kDeviceLastSlot) return nullptr;
    SInputPlayerTable* table = Cfg_GetPortBindings(static_cast<u32>(p));
    if (!table || static_cast<size_t>(s) >= table->slots.size()) return nullptr;
    std::vector<SInputSlotBinding>& list = table->slots[s].bindings;
    if (capture.binding < 0 || static_cast<size_t>(capture.binding) >= list.size()) return nullptr;
    return &list[capture.binding];
}

// Builds the string key from the slot number, so slot 12 reads STR_EMUBUTTON12. The buffer needs
// room for kBindsTextChars characters; it is also the return value, which lets callers use the
// call as a format argument.
const wchar_t* CKorvaneMenuBindsMenuHandler::SlotLabel(CKorvaneStrings* strings, s32 slot, wchar_t* buffer) {
    wchar_t key[32];
    std::swprintf(key, 32, L"STR_EMUBUTTON%i", slot);
    std::swprintf(buffer, kBindsTextChars, L"%ls", Text(strings, key));
    return buffer;
}

// Puts the selection back on the first slot row as well as closing the page, so the next opening
// does not begin in the middle of the list. The fade out follows in Update, which sees active at
// 0.
void CKorvaneMenuBindsMenuHandler::Deactivate() {
    column = 0;
    row = firstSlotRow;
    active = 0;
}

// The prompt is given the pointer itself as its argument, so the text has to stay alive while the
// prompt is up. Callers pass a text from the string table or one of the handler's message members,
// not a local buffer.
void CKorvaneMenuBindsMenuHandler::ShowMessage(CKorvaneUIManager* ui, const wchar_t* text) {
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, const_cast<wchar_t*>(text), kPromptKind_Ok);
}

// Composes a message with the labels of the given slots in red, one to a line and in rising slot
// number because the set is ordered. The buffer is one of the handler's members with
// kBindsTextChars places, since ShowMessage hands its address on to the prompt.
void CKorvaneMenuBindsMenuHandler::ShowConflictReport(CKorvaneUIManager* ui, wchar_t* buffer,
                                                      const std::set<u32>& slots) {
    std::wstring text = L"***(scale=0.75)*";
    text += Text(ui->strings, L"STR_BINDALLSUCKY");
    text += L"\n\n***(scale=0.6)****(color=[1.0,0.0,0.0])*";
    wchar_t label[kBindsTextChars];
    for (u32 s : slots) {
        text += SlotLabel(ui->strings, static_cast<s32>(s), label);
        text += L"\n";
    }
    // Takes off the newline after the last label. With an empty set the last character would be
    // the end of the colour tag, and removing that would break the markup.
    if (!slots.empty()) text.pop_back();
    text += L"***(color=default)****(scale=1.0)*";
    std::swprintf(buffer, kBindsTextChars, L"%ls", text.c_str());
    buffer[kBindsTextChars - 1] = 0;
    ShowMessage(ui, buffer);
}

// Opens the prompt that waits for a control. Nothing is bound here: CaptureInput does that in
// later frames from the numbers stored in capture. With newBinding set it gathers a primary and
// perhaps a hold control until they are released, otherwise it replaces one half at the first
// press.
void CKorvaneMenuBindsMenuHandler::StartCapture(CKorvaneUIManager* ui, s32 slot, s32 binding, bool holdHalf,
                                                bool newBinding) {
    capture.player = device;
    capture.slot = slot;
    capture.binding = binding;
    capture.holdHalf = holdHalf ? 1 : 0;
    capture.pairs.clear();
    // Not armed until a frame reports no held control. Otherwise the button that opened this
    // prompt, still down, would be taken as the new control at once.
    capture.armed = 0;
    capture.primary = capture.hold = capture.notice = Input_NoBinding();
    // The idle time behind the notice counts from here, so a control that stays down from the
    // start is named after 2 seconds.
    capture.lastEventMs = NowOf(ui);
    capture.newBinding = newBinding ? 1 : 0;
    ui->OpenPrompt(CaptureText, CaptureInput, this, kPromptKind_None);
}

// Starts with slot 0 and walks through the pad slots. BindAllInput collects the answers in
// capture.pairs and writes them to the table after the last slot, so leaving the prompt earlier
// keeps the old bindings.
void CKorvaneMenuBindsMenuHandler::StartBindAll(CKorvaneUIManager* ui) {
    capture.player = device;
    capture.slot = 0;
    capture.binding = 0;
    capture.holdHalf = 0;
    capture.pairs.clear();
    capture.armed = 0;
    capture.primary = capture.hold = capture.notice = Input_NoBinding();
    capture.lastEventMs = NowOf(ui);
    capture.newBinding = 0;
    ui->OpenPrompt(BindAllText, BindAllInput, this, kPromptKind_None);
}

// Moves the selection one step in a zigzag through the halves of a binding and then on to the next
// row. Call it with g_inputPoll.lock held, because it reads the lengths of the binding lists.
void CKorvaneMenuBindsMenuHandler::MoveVertically(s32 direction, s32 rows) {
    SInputPlayerTable* table = Cfg_GetPortBindings(static_cast<u32>(device));
    auto countOf = [&](s32 r) -> s32 {
        const s32 s = SlotOfRow(device, r);
        return table && s >= 0 && static_cast<size_t>(s) < table->slots.size()
                   ? static_cast<s32>(table->slots[s].bindings.size())
                   : 0;
    };
    const bool slotRow = row >= firstSlotRow;
    if (slotRow && column >= kBindsColumn_FirstBinding) {
        const bool hold = ((column - kBindsColumn_FirstBinding) & 1) != 0;
        // Within one binding: down from its primary half to its hold half, up the other way.
        if (direction > 0 && !hold) {
            ++column;
            return;
        }
        if (direction < 0 && hold) {
            --column;
            return;
        }
    }
    // Wraps at both ends. The added rows matters because % keeps the sign in C++: with 48 rows, up
    // from row 0 gives -1 % 48 = -1, then 47.
    row = ((row + direction) % rows + rows) % rows;
    if (row < firstSlotRow) {
        column = 0;
        return;
    }
    if (column < kBindsColumn_FirstBinding) return;
    // Off the bottom of a hold half onto the next row's primary half, off the top of a primary half onto the
    // previous row's hold half.
    column += direction > 0 ? -1 : 1;
    // The new row may have fewer bindings than the old one. Going down from the hold half of the
    // third binding to a row with one binding lands on that binding's primary half; a row with
    // none selects its Reset button.
    const s32 count = countOf(row);
    const s32 index = (column - kBindsColumn_FirstBinding) / 2;
    if (index >= count) {
        const bool hold = ((column - kBindsColumn_FirstBinding) & 1) != 0;
        column = count == 0 ? kBindsColumn_Reset : kBindsColumn_FirstBinding + 2 * (count - 1) + (hold ? 1 : 0);
    }
}

// Handles one frame of input for the page and returns true when it has taken it. A closed page
// takes nothing but Accept, which opens it. An open page handles Back and Leave, then the action
// or sideways move on the selected row, then the vertical move.
bool CKorvaneMenuBindsMenuHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32, u32 pressed) {
    const SPluginInterface* input = InputOf(ui);
    if (!input || !node) return false;
    device = std::clamp<s32>(node->inheritedContext, 0, kCfgInputDevices - 1);
    nodeIndex = node->index;
    // The Accept that opens the page ends here. Going on with it would also press the Add button
    // of the first slot row.
    if (!active) {
        if (!(pressed & kMenuInput_Accept)) return false;
        active = 1;
        row = firstSlotRow;
        Log_Print(kLog_Info, "Menu: the bindings page of input device %d is open.\n", device + 1);
        return true;
    }
    // The menu has moved to another node while the page was open, so the page closes and leaves
    // the input alone.
    if (ui->tree && ui->tree->selection != node->index) {
        Deactivate();
        return false;
    }
    // Backs out in stages: first to column 0, then to the first slot row, then out of the page.
    // From row 10, column 4 that takes three presses. On a header row one press is enough, as
    // column and row are both low already.
    if (pressed & (kMenuInput_Back | kMenuInput_Leave)) {
        if (column > 0)
            column = 0;
        else if (row > firstSlotRow)
            row = firstSlotRow;
        else
            active = 0;
        return true;
    }
    CKorvaneStrings* strings = ui->strings;
    const s32 rows = firstSlotRow + SlotRowCount(device);
    // The row can be out of range when the device, or developer mode with it, has changed since
    // the last call.
    if (row < 0 || row >= rows) row = firstSlotRow;

    if (row < firstSlotRow) {
        if (pressed & kMenuInput_Accept) {
            // Row 0 is the bind-all row and row 1 the reset row, in the order of kHeaders in
            // DrawPage.
            if (row == 0)
                StartBindAll(ui);
            else
                ui->OpenPrompt(ResetQuestionText, ResetQuestionInput, reinterpret_cast<void*>(static_cast<uintptr_t>(device)),
                               kPromptKind_OkCancel);
        }
    } else {
        // Held for the whole branch, since the actions below grow, shrink and rewrite lists that
        // the input polling reads. The branch ends before the vertical move, which takes the lock
        // anew.
        SKorvLockGuard lock(&g_inputPoll.lock);
        const s32 s = SlotOfRow(device, row);
        SInputPlayerTable* table = Cfg_GetPortBindings(static_cast<u32>(device));
        if (!table || s < 0 || static_cast<size_t>(s) >= table->slots.size()) return true;
        SInputSlot& slot = table->slots[s];
        // Counted afresh at each use because Add and Remove change the list: the buttons come
        // first, then two columns for each binding.
        auto columns = [&] { return 2 * static_cast<s32>(slot.bindings.size()) + kBindsColumn_FirstBinding; };
        // Brings the column into range before an action uses it, so the binding number worked out
        // from it below exists in the list.
        if (column >= columns()) column = 0;
        const u32 player = static_cast<u32>(device);
        if (pressed & kMenuInput_Accept) {
            if (column == kBindsColumn_Add) {
                if (slot.bindings.size() >= kInputMaxSlotBindings) {
                    ShowMessage(ui, Text(strings, L"STR_YOURBUTTISTOOBIG"));
                } else {
                    // The empty binding goes into the list before the capture starts, because
                    // GetCaptureTarget needs an existing place to write to. CaptureInput takes it
                    // out again if the prompt is left without a control.
                    SInputSlotBinding empty;
                    empty.primary = empty.modifier = Input_NoBinding();
                    slot.bindings.push_back(empty);
                    const s32 k = static_cast<s32>(slot.bindings.size()) - 1;
                    column = kBindsColumn_FirstBinding + 2 * k;
                    StartCapture(ui, s, k, false, true);
                }
            } else if (column == kBindsColumn_Remove) {
                if (!slot.bindings.empty()) {
                    // Remove takes the last binding of the slot, whichever one was edited most
                    // recently.
                    slot.bindings.pop_back();
                    const bool bound = std::any_of(slot.bindings.begin(), slot.bindings.end(),
                                                   [](const SInputSlotBinding& b) { return Valid(b.primary); });
                    // A required slot must keep a primary control. The test looks at what remains
                    // after the removal, so a slot whose remaining bindings are all empty or have
                    // just a hold control goes back to its default too.
                    if (Input_IsRequiredSlot(player, static_cast<u32>(s)) && !bound) {
                        Input_ResetSlotToDefault(&slot, input, player, static_cast<u32>(s));
                        Input_ResolveConflicts(input, nullptr, player);
                        Input_RebuildLookup(table);
                        ShowMessage(ui, Text(strings, L"STR_MUSTKEEPJUNKINTRUNK"));
                    } else {
                        // The runner's read must not meet a hold control whose binding went.
                        Input_RebuildLookup(table);
                    }
                }
            } else if (column == kBindsColumn_Reset) {
                Input_ResetSlotToDefault(&slot, input, player, static_cast<u32>(s));
                // The order is the same after each edit: change the slot, resolve conflicts with
                // the device's other slots, then rebuild the lookup, so that the lookup is built
                // from the final bindings.
                Input_ResolveConflicts(input, nullptr, player);
                Input_RebuildLookup(table);
            } else {
                // Even offsets are primary halves and odd ones hold halves: offset 3 is the hold
                // half of binding 1.
                const s32 c = column - kBindsColumn_FirstBinding;
                StartCapture(ui, s, c / 2, (c & 1) != 0, false);
            }
        } else if ((pressed & kMenuInput_Accelerate) && column >= kBindsColumn_FirstBinding) {
            // Clears one half and leaves the binding itself in the list. If the conflict pass then
            // reports a repair, a message tells the user.
            const s32 c = column - kBindsColumn_FirstBinding;
            if (static_cast<size_t>(c / 2) < slot.bindings.size()) {
                SInputSlotBinding& b = slot.bindings[c / 2];
                ((c & 1) ? b.modifier : b.primary) = Input_NoBinding();
                const bool repaired = Input_ResolveConflicts(input, nullptr, player);
                Input_RebuildLookup(table);
                if (repaired) ShowMessage(ui, Text(strings, L"STR_DONTCRIPPLEYOURSELF"));
            }
        }
        // Checked again because Remove may have taken away the columns the selection stood on.
        const s32 c = columns();
        if (column >= c) column = 0;
        // Sideways steps go one by one over the buttons and by two over the bindings, so the
        // selection stays on the same half. Left from either half of the first binding reaches
        // Reset. Left from column 0 wraps to the primary half of the last binding, or to Reset
        // when the slot has none.
        if (pressed & kMenuInput_Right) {
            column += column < kBindsColumn_FirstBinding ? 1 : 2;
            if (column >= c) column = 0;
        } else if (pressed & kMenuInput_Left) {
            column -= column < kBindsColumn_FirstBinding + 1 ? 1 : 2;
            if (column < 0) column = c > kBindsColumn_FirstBinding ? c - 2 : kBindsColumn_Reset;
        }
    }

    // A swipe moves the selection a row at a time once it has passed the next row.
    s32 direction = 0;
    // While swipe steps are pending they take the place of the Up and Down buttons. A positive
    // count leads to the row above, a negative one to the row below.
    CKorvaneMenuTree* tree = ui->tree;
    if (TouchUi() && tree && tree->touchScrollSteps != 0.0f) {
        const s32 neighbour = tree->touchScrollSteps > 0.0f ? row - 1 : row + 1;
        if (neighbour < 0 || neighbour >= static_cast<s32>(rowPositions.size()) ||
            row >= static_cast<s32>(rowPositions.size())) {
            // At the first or last row, or before DrawPage has filled in the row positions, there
            // is no neighbour to move to. The leftover swipe is dropped, so that it does not hold
            // back the buttons in later frames.
            tree->touchScrollSteps = 0.0f;
            g_menuHost->StopTouchMomentum();
        } else if (tree->ConsumeTouchScroll(rowPositions[row], rowPositions[neighbour])) {
            direction = neighbour > row ? 1 : -1;
        }
    } else if (pressed & kMenuInput_Down) {
        direction = 1;
    } else if (pressed & kMenuInput_Up) {
        direction = -1;
    }
    if (direction != 0) {
        SKorvLockGuard lock(&g_inputPoll.lock);
        MoveVertically(direction, rows);
    }
    return true;
}

// ---- Captures ----

void CKorvaneMenuBindsMenuHandler::FollowCandidates(const SInputBinding* list, u32 n, f64 now) {
    // Gathers the controls for one binding while they are held; callers pass at least one. The
    // first becomes the primary, and a second, different one pushes it into the hold place.
    // Holding L and then pressing A gives primary A with hold L. Once both are known, further
    // controls are ignored.
    if (!Valid(capture.primary)) {
        capture.primary = list[0];
        capture.lastEventMs = now;
        return;
    }
    if (n < 2 || Valid(capture.hold)) return;
    for (u32 i = 0; i < n; ++i) {
        if (Input_BindingEqual(list[i], capture.primary)) continue;
        // The control held first becomes the hold control of the one pressed with it.
        capture.hold = capture.primary;
        capture.primary = list[i];
        capture.lastEventMs = now;
        return;
    }
}

void CKorvaneMenuBindsMenuHandler::FollowNotice(const SInputBinding* list, u32 n, f64 now) {
    // Picks the held control that the prompt should name as stuck. Nothing is named for 2 seconds
    // after the last change. From then until 6 seconds just controls outside the candidate pair
    // count, and after that the pair counts as well. This also covers a control that stays down
    // from the start and so keeps the capture from arming.
    capture.notice = Input_NoBinding();
    const f64 idle = now - capture.lastEventMs;
    if (idle <= 2000.0) return;
    for (u32 i = 0; i < n; ++i) {
        // The controls being bound are named only when they stay held much longer.
        const bool own = Input_BindingEqual(list[i], capture.primary) || Input_BindingEqual(list[i], capture.hold);
        if (capture.newBinding && own && idle <= 6000.0) continue;
        capture.notice = list[i];
        return;
    }
}

void CKorvaneMenuBindsMenuHandler::CaptureText(wchar_t* out, CKorvaneUIManager* ui, void* user) {
    CKorvaneMenuBindsMenuHandler* self = static_cast<CKorvaneMenuBindsMenuHandler*>(user);
    const SPluginInterface* input = InputOf(ui);
    CKorvaneStrings* strings = ui->strings;
    // A stuck control takes over the prompt's text until CaptureInput or BindAllInput clears the
    // notice, which happens as soon as no control is held.
    if (Valid(self->capture.notice) && input) {
        std::wstring name;
        {
            // Held just while the name is fetched; the formatting below works on the local copy.
            SKorvLockGuard lock(&g_inputPoll.lock);
            if (!ControlName(input, self->capture.notice, &name)) name = L"<invalid>";
        }
        std::swprintf(out, kUiTextBufferChars,
                      L"***(scale=0.8)*%ls***(scale=1.0)*\n***(color=[0.0,1.0,0.0])*%ls***(color=default)*",
                      Text(strings, L"STR_CUTITOUT"), name.c_str());
        return;
    }
    // A new binding asks with the bind-all wording, since both of them accept a control together
    // with a hold control.
    const wchar_t* ask = self->capture.newBinding ? L"STR_BINDALLPROMPT"
                         : self->capture.holdHalf ? L"STR_BINDPROMPTHOLD"
                                                  : L"STR_BINDPROMPT";
    wchar_t label[kBindsTextChars];
    std::swprintf(out, kUiTextBufferChars,
                  L"***(color=[0.0,1.0,0.0])*%ls***(color=default)*\n***(scale=0.8)*%ls***(scale=1.0)*",
                  self->SlotLabel(strings, self->capture.slot, label), Text(strings, ask));
}

void CKorvaneMenuBindsMenuHandler::BindAllText(wchar_t* out, CKorvaneUIManager* ui, void* user) {
    CKorvaneMenuBindsMenuHandler* self = static_cast<CKorvaneMenuBindsMenuHandler*>(user);
    // The notice looks the same in both prompts, so CaptureText draws it. The input test belongs
    // here: without a plug-in CaptureText would fall through to its own question in place of the
    // bind-all one.
    if (Valid(self->capture.notice) && InputOf(ui)) {
        CaptureText(out, ui, user);
        return;
    }
    wchar_t label[kBindsTextChars];
    std::swprintf(out, kUiTextBufferChars,
                  L"***(color=[0.0,1.0,0.0])*%ls***(color=default)*\n***(scale=0.8)*%ls***(scale=1.0)*",
                  self->SlotLabel(ui->strings, self->capture.slot, label), Text(ui->strings, L"STR_BINDALLPROMPT"));
}

// Runs once a frame while the capture prompt is up. It waits for all controls to be released,
// which arms it, and then takes what is pressed. A single half is stored at the press; a new
// binding is stored when its controls are released, so that a hold control can still join.
bool CKorvaneMenuBindsMenuHandler::CaptureInput(CKorvaneUIManager* ui, u32, u32 pressed, void* user) {
    CKorvaneMenuBindsMenuHandler* self = static_cast<CKorvaneMenuBindsMenuHandler*>(user);
    SBindCapture& cap = self->capture;
    const SPluginInterface* input = InputOf(ui);
    SKorvLockGuard lock(&g_inputPoll.lock);
    SInputSlotBinding* target = self->GetCaptureTarget();
    // Ends the capture when the binding is gone, the user leaves or there is no plug-in. An
    // existing binding keeps both of its halves.
    if (!target || (pressed & kMenuInput_Leave) || !input) {
        // A new binding left without a control is taken out again: an empty binding would hold one of the
        // slot's four places and be stored as it is.
        if (target && cap.newBinding && !Valid(target->primary) && !Valid(target->modifier)) {
            SInputPlayerTable* table = Cfg_GetPortBindings(static_cast<u32>(cap.player));
            std::vector<SInputSlotBinding>& list = table->slots[cap.slot].bindings;
            list.erase(list.begin() + cap.binding);
            Input_RebuildLookup(table);
            // The selection stood on the binding just removed, so it moves to the Add button of
            // the same slot.
            if (SlotOfRow(cap.player, self->row) == cap.slot) self->column = kBindsColumn_Add;
        }
        ClosePromptOf(ui);
        return true;
    }
    SInputBinding list[kActiveMax];
    for (SInputBinding& b : list) b = Input_NoBinding();
    // A new binding asks for a control and its hold control together, while a single half needs
    // one.
    const u32 want = cap.newBinding ? 2 : 1;
    // The answer is cut to the number asked for, so the loops over list stay inside it whatever
    // count the plug-in returns. A plug-in without the function counts as no control held.
    const u32 n = input->InputGetActiveBindings ? std::min(input->InputGetActiveBindings(list, want, true), want) : 0;
    // DrawCable follows the selected row, so this points the cable at the control being asked for.
    // The pad slots are the first rows on each device, which is why adding the slot number to
    // firstSlotRow is enough.
    if (cap.newBinding && cap.slot < static_cast<s32>(kBindsPadInputs)) {
        self->row = self->firstSlotRow + cap.slot;
        self->column = 0;
    }
    const f64 now = NowOf(ui);
    const u32 player = static_cast<u32>(cap.player);
    SInputPlayerTable* table = Cfg_GetPortBindings(player);
    // Everything is released. For a new binding with a candidate this is the moment of storing. In
    // the other cases it arms the capture, and the next press counts.
    if (n == 0) {
        if (cap.newBinding && Valid(cap.primary)) {
            cap.pairs.emplace_back(cap.primary, cap.hold);
            target->primary = cap.primary;
            target->modifier = cap.hold;
            cap.primary = cap.hold = Input_NoBinding();
            // Closed before the report opens a prompt of its own. ClosePrompt does not say which
            // prompt it means, so in the other order it could take the report away.
            ClosePromptOf(ui);
            std::set<u32> reset;
            const bool repaired = Input_ResolveConflicts(input, &reset, player);
            Input_RebuildLookup(table);
            if (repaired) self->ShowConflictReport(ui, self->m_captureMessage, reset);
        }
        cap.armed = 1;
        cap.notice = Input_NoBinding();
        return true;
    }
    if (cap.armed && cap.newBinding) {
        self->FollowCandidates(list, n, now);
    } else if (cap.armed) {
        cap.lastEventMs = now;
        const SInputBinding control = list[0];
        SInputBinding& half = cap.holdHalf ? target->modifier : target->primary;
        // The control is already in this half, so there is nothing to change or to check.
        if (Input_BindingEqual(control, half)) {
            ClosePromptOf(ui);
        } else {
            const wchar_t* reason = nullptr;
            s32 other = -1;
            // For a required slot of player 1 the whole pair is compared as it would be after the
            // change: the new control in its half together with the other half as it stands. If a
            // slot is found with that pair, the change is refused.
            if (player == 0 && Input_IsRequiredSlot(0, static_cast<u32>(cap.slot))) {
                const SInputBinding& primary = cap.holdHalf ? target->primary : control;
                const SInputBinding& hold = cap.holdHalf ? control : target->modifier;
                other = Input_FindSlotForBindingPair(primary, hold, player);
                if (other >= 0) reason = L"STR_ALREADYINUSE";
            }
            if (!reason) {
                // A primary control must not be some slot's hold control, and the other way round.
                other = Input_FindSlotForBinding(control, player, !cap.holdHalf);
                if (other >= 0) reason = cap.holdHalf ? L"STR_ALREADYINUSENONHOLD" : L"STR_ALREADYINUSEHOLD";
            }
            if (!reason) {
                // half refers into the slot's list, so the store comes before the conflict pass
                // and the lookup rebuild. Neither half nor target is used after them.
                half = control;
                Input_ResolveConflicts(input, nullptr, player);
                Input_RebuildLookup(table);
            }
            ClosePromptOf(ui);
            if (reason) {
                // label may be local because its text is copied into m_captureMessage, and that
                // member is what the prompt points to.
                wchar_t label[kBindsTextChars];
                std::swprintf(self->m_captureMessage, kBindsTextChars,
                              L"%ls\n***(color=[1.0,0.0,0.0])*%ls***(color=default)*", Text(ui->strings, reason),
                              self->SlotLabel(ui->strings, other, label));
                self->ShowMessage(ui, self->m_captureMessage);
            }
        }
    }
    if (cap.newBinding) {
        self->FollowNotice(list, n, now);
    } else {
        cap.notice = Input_NoBinding();
        // In practice this names a control that was down before arming, because the armed branch
        // above has just set lastEventMs to now.
        if (now - cap.lastEventMs > 2000.0) cap.notice = list[0];
    }
    return true;
}

// Runs once a frame while the bind-all prompt is up. Each press and release settles one slot and
// moves on to the next, and the release after the last slot writes the whole list. Leave throws
// away the pairs gathered so far without touching the table.
bool CKorvaneMenuBindsMenuHandler::BindAllInput(CKorvaneUIManager* ui, u32, u32 pressed, void* user) {
    CKorvaneMenuBindsMenuHandler* self = static_cast<CKorvaneMenuBindsMenuHandler*>(user);
    SBindCapture& cap = self->capture;
    const SPluginInterface* input = InputOf(ui);
    if ((pressed & kMenuInput_Leave) || !input) {
        ClosePromptOf(ui);
        return true;
    }
    SKorvLockGuard lock(&g_inputPoll.lock);
    SInputBinding list[kActiveMax];
    for (SInputBinding& b : list) b = Input_NoBinding();
    const u32 n =
        input->InputGetActiveBindings ? std::min(input->InputGetActiveBindings(list, kActiveMax, true), kActiveMax) : 0;
    // Selects the row of the slot being asked for, so the cable and the highlight follow the walk
    // through the pad.
    if (cap.slot < static_cast<s32>(kBindsPadInputs)) {
        self->row = self->firstSlotRow + cap.slot;
        self->column = 0;
    }
    const f64 now = NowOf(ui);
    if (n > 0) {
        // Before the first release the held control may be the one that started bind-all, so it is
        // not taken as a candidate, though it can still be named by the notice.
        if (cap.armed) self->FollowCandidates(list, n, now);
        // The notice follows the rule of a new binding: the candidates are named only after 6 s.
        const u8 keep = cap.newBinding;
        // FollowNotice reads this flag from the capture, so it is set for the call and then put
        // back. Left at 1, it would change how the shared capture state is read elsewhere.
        cap.newBinding = 1;
        self->FollowNotice(list, n, now);
        cap.newBinding = keep;
        return true;
    }
    if (Valid(cap.primary)) {
        // One pair is added for each slot in turn from slot 0, so the index in pairs is the slot
        // number. The final loop relies on that.
        cap.pairs.emplace_back(cap.primary, cap.hold);
        cap.primary = cap.hold = Input_NoBinding();
        // The pad slots are 0 to 20. Releases for slots 0 to 19 move on by one, and the release
        // for slot 20 ends the walk and stores the result.
        if (cap.slot < static_cast<s32>(kBindsPadInputs) - 1) {
            ++cap.slot;
        } else {
            ClosePromptOf(ui);
            const u32 player = static_cast<u32>(cap.player);
            SInputPlayerTable* table = Cfg_GetPortBindings(player);
            if (table) {
                for (size_t i = 0; i < cap.pairs.size() && i < table->slots.size(); ++i)
                    Input_SetSlotBinding(&table->slots[i], cap.pairs[i].first, cap.pairs[i].second);
                std::set<u32> reset;
                const bool repaired = Input_ResolveConflicts(input, &reset, player);
                Input_RebuildLookup(table);
                // Either the report names the slots from the conflict pass or a short message
                // confirms success. The prompt closed above, so the new one is not closed with it.
                if (repaired)
                    self->ShowConflictReport(ui, self->m_bindAllMessage, reset);
                else
                    self->ShowMessage(ui, Text(ui->strings, L"STR_BINDALLGOOD"));
            }
        }
    }
    cap.armed = 1;
    cap.notice = Input_NoBinding();
    return true;
}

// ---- Drawing ----

void CKorvaneMenuBindsMenuHandler::Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) {
    // Prepares the page for one frame: moves the fade, asks the menu to bring the selected row
    // into view, adds the controller picture and queues the callbacks for the cable and the page.
    // Those draw later from the members set here.
    SKorvMenuNode* node = pass->node;
    CKorvaneUIManager* ui = pass->ui;
    if (!node || !ui) return;
    device = std::clamp<s32>(node->inheritedContext, 0, kCfgInputDevices - 1);
    nodeIndex = node->index;
    const bool selected = node->index == pass->selectedNode;
    if (active && !selected) Deactivate();

    const f32 nodeX = MenuNodeX(ui);
    const f32 pageLeft = node->position[0] + node->textWidth + pass->xOffset + 200.0f;
    // A closed page rests at 0.4, where its text is fully transparent and the picture is small and
    // mostly pushed to the right. Opening the page moves the fade to 1.
    f32 target = 0.4f;
    if (active) {
        target = 1.0f;
        pass->focusRequest = true;
        // The horizontal focus moves right with the menu's node position. In portrait, with the
        // default of -180, this adds 0.75 * 20 = 15 to the page's left edge.
        pass->focusX = pageLeft + 0.75f * std::max(0.0f, nodeX + 200.0f);
        pass->focusY = node->position[1];
        // The row positions come from the last DrawPage and include its drawing origin. Taking off
        // pageTop and adding the node's own height turns them back into menu coordinates.
        if (row >= 0 && row < static_cast<s32>(rowPositions.size()))
            pass->focusY = rowPositions[row] - pageTop + node->position[1];
    }
    // The same easing as Menu_EaseTowards, for a single number: the step is capped for long
    // frames, and the value is set to the target once it is within 0.001.
    if (std::fabs(target - fade) < 0.001f)
        fade = target;
    else
        fade += (target - fade) * std::min(1.0f, pass->animRate * static_cast<f32>(std::min(1.0, ui->frameTimeMs / 100.0)));

    // The controller picture at the right edge, sliding in while the page fades in.
    const f32 k = fade * pass->textScale * 0.5f;
    const f32 size = 256.0f * k;
    const f32 px = pass->viewWidth - size - 20.0f, py = 2.0f;
    const s32 picture = ui->AddQuadItem(items, Res_GetPadTextureLarge(), px, py, 256.0f, 256.0f, k, fade, node);
    // A negative index means that no item was added, so there is nothing to adjust.
    if (picture >= 0) {
        CKorvaneUIManager::SDrawItem& quad = (*items)[picture];
        quad.flags[kMenuDrawFlag_ScreenFixed] = 1;
        if (quad.alpha > 0.0f) {
            // The picture is kept opaque, because it comes and goes by sliding. At fade 1 it
            // stands at its place; towards 0 it moves to 20 units past the right edge.
            quad.alpha = quad.topColour[3] = quad.bottomColour[3] = 1.0f;
            quad.x += (pass->viewWidth + 20.0f - quad.x) * (1.0f - fade);
            if (ui->gamePadOverlay) {
                // Worked out before the loop: adding the overlay items can make the vector
                // reallocate, after which quad must not be used.
                const f32 cx = quad.x + 64.0f * k, cy = quad.y + 113.0f * k;
                for (SGfxTexture* texture : {ui->gamePadOverlay, Res_GetPadTextureSmall()}) {
                    const s32 card = ui->AddQuadItem(items, texture, cx, cy, 128.0f, 128.0f, k, 1.0f, node);
                    if (card >= 0) (*items)[card].flags[kMenuDrawFlag_ScreenFixed] = 1;
                }
            }
        }
    }
    // The place at rest, without the slide. DrawCable reads entries 0 and 1 as the corner and 3
    // and 4 as width and height.
    pictureRect[0] = px;
    pictureRect[1] = py;
    pictureRect[3] = pictureRect[4] = size;

    // The cable and the page, drawn over the menu's own items.
    const f32 a = std::clamp((fade - 0.5f) * 2.0f, 0.0f, 1.0f);
    pagePosition[0] = pageLeft;
    pagePosition[1] = node->position[1];
    // The cable is queued before the page, so both share one setup and differ just in the
    // callback.
    for (CKorvaneUIManager::DrawItemFn draw : {DrawCableItem, DrawPageItem}) {
        CKorvaneUIManager::SDrawItem item;
        item.kind = kDrawItem_CallbackLast;
        item.depth = static_cast<s32>(node->depth);
        item.nodeIndex = node->index;
        item.alpha = a;
        item.user = reinterpret_cast<u64>(this);
        item.draw = draw;
        item.sizeNotStored = 1;
        // Never culled by the menu: the page reaches far below its first row and culls its rows itself.
        item.flags[kMenuDrawFlag_ScreenFixed] = 1;
        item.x = item.drawX = -1.0e6f;
        item.y = item.drawY = -0.5e6f;
        item.width = item.height = 1.0e6f;
        // DrawPage takes the device from here, so it draws the one this item was made for.
        item.extra = static_cast<u32>(device);
        items->push_back(std::move(item));
    }
}

void CKorvaneMenuBindsMenuHandler::TrackTouch(CKorvaneUIManager* ui, s32 touchRow, s32 r, s32 c, bool label, f32 x,
                                              f32 y, f32 w, f32 h) {
    // Follows touches on one piece of text and turns a tap into a selection of row r, column c.
    // touchRow is the piece's index in rowTouches and has to mean the same piece from one frame to
    // the next, as a tap is recognised by comparing with the frame before.
    if (!TouchUi()) return;
    if (Ui_TrackRowTouch(ui, &rowTouches, touchRow, x, y, w, h) < 0) return;
    const SRowTouch& t = rowTouches[touchRow];
    // A tap: the row held a touch in the last frame, and that touch has ended.
    const bool ended = t.frameStamp + 1 == ui->frameCounter && !t.heldSinceLastFrame && !t.touchedThisFrame;
    if (!ended) return;
    // Compared before the selection is changed. The first tap on a button or binding selects it
    // and a second one activates it, unless AcceptOnTap makes the first do both. A tap on a slot's
    // label just selects the row.
    const bool again = row == r && column == c;
    row = r;
    column = label ? 0 : c;
    if (!label && (again || g_settings.Input.AcceptOnTap == 1)) ui->injectedInput |= kMenuInput_Accept;
}

// Lays out and draws the whole list from top to bottom. On the way it refills rowPositions, used
// by swipes and by the focus in Update, and tracks the touch areas. Text is gathered in glyphs and
// sent in one call at the end, while the separators are drawn as their rows are reached.
void CKorvaneMenuBindsMenuHandler::DrawPage(CKorvaneUIManager* ui, const CKorvaneUIManager::SDrawItem* item,
                                            const f32 origin[2], SPluginInterface* video) {
    const SPluginInterface* input = InputOf(ui);
    CKorvaneStrings* strings = ui->strings;
    if (item->alpha <= 0.0f || !input || !strings) return;
    const s32 dev = static_cast<s32>(item->extra);
    const f32 alpha = item->alpha;
    SInputPlayerTable* table = Cfg_GetPortBindings(static_cast<u32>(dev));
    const s32 slotRows = SlotRowCount(dev);

    // 1. Scales.
    f32 s = g_settings.Video.UIScale * (ui->portrait ? 0.5f : 1.0f);
    // Touch screens get larger text when there is room for it. At a UI scale of 1 in landscape,
    // one binding per slot at most gives 1.75, two give 1.25, and three or more stay at 1.
    if (TouchUi() && table) {
        size_t most = 0;
        for (const SInputSlot& slot : table->slots) most = std::max(most, slot.bindings.size());
        if (most <= 1)
            s *= 1.75f;
        else if (most == 2)
            s *= 1.25f;
    }
    // Text scales for the labels, the binding names and the buttons; at s = 1 they are 1.5, 1.25
    // and 0.9375. R below is the height of a slot row, three and a half lines.
    const f32 L = 1.5f * s, T = 1.25f * s, B = 0.75f * T;
    const f32 h = strings->LineHeight();
    const f32 R = 3.5f * s * h;

    // 2. The frame's fixed words.
    glyphs.clear();
    rowPositions.clear();
    const f32 x = pagePosition[0] + origin[0];
    f32 y = pagePosition[1] + origin[1];
    pageTop = y;
    const wchar_t* add = Text(strings, L"STR_ADD");
    const wchar_t* remove = Text(strings, L"STR_REMOVE");
    const wchar_t* reset = Text(strings, L"STR_MENU_RESET");
    const wchar_t* kindButton = Text(strings, L"STR_BUTTON");
    const wchar_t* kindKey = Text(strings, L"STR_KEYBOARD");
    const wchar_t* kindAnalog = Text(strings, L"STR_ANALOG");
    const wchar_t* kindHold = Text(strings, L"STR_HOLD");
    const wchar_t* none = Text(strings, L"STR_NONE");
    // Measured at the scale the buttons are drawn with, since these widths serve for both their
    // spacing and their touch areas.
    const f32 addW = TextWidth(strings, add, B), removeW = TextWidth(strings, remove, B);
    const f32 resetW = TextWidth(strings, reset, B);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, alpha}, yellow[4] = {1.0f, 1.0f, 0.0f, alpha};
    const f32 green[4] = {0.0f, 1.0f, 0.0f, alpha};
    const f32 uiHeight = ui->uiHeight;
    s32 touchRow = 0;
    // True when the piece was touched in the current frame, so a finger lights up the text before
    // the tap is complete.
    auto touched = [&](s32 t) {
        return TouchUi() && static_cast<size_t>(t) < rowTouches.size() && rowTouches[t].frameStamp == ui->frameCounter;
    };

    // 3. Header rows.
    static const wchar_t* const kHeaders[2] = {L"STR_SETALL", L"STR_RESETALL"};
    for (s32 r = 0; r < firstSlotRow; ++r) {
        const wchar_t* text = Text(strings, kHeaders[r]);
        rowPositions.push_back(y);
        // The touch area begins one line height above y and reaches a quarter of a line below it.
        TrackTouch(ui, touchRow, r, 0, false, x, y - L * h, TextWidth(strings, text, L), L * h * 1.25f);
        const bool lit = row == r || touched(touchRow);
        ++touchRow;
        Ui_AppendTextGlyphs(&glyphs, strings, x, y, text, L, lit ? yellow : white, 0.0f);
        y += L * h;
    }
    y += s * h;

    // 4. Slot rows.
    wchar_t label[kBindsTextChars];
    std::wstring line, name;
    for (s32 r = firstSlotRow; r < firstSlotRow + slotRows; ++r) {
        const s32 slot = SlotOfRow(dev, r);
        // Stored for rows outside the view too, because the index has to equal the row number and
        // a swipe or the focus may need a row that is not drawn.
        rowPositions.push_back(y);
        const bool selectedRow = row == r;
        // Half a row of extra margin on top of the row's own height, above and below, so a row
        // that is partly visible is not dropped.
        const bool culled = y + 1.5f * R < 0.0f || y - 1.5f * R > uiHeight;
        SlotLabel(strings, slot, label);
        // The number is used up even if the row is culled, so the touch areas after it keep their
        // indices while the list scrolls.
        const s32 labelTouch = touchRow++;
        if (TouchUi()) TrackTouch(ui, labelTouch, r, 0, true, x, y - L * h, TextWidth(strings, label, L), L * h * 1.25f);
        if (!culled) {
            const f32* colour = touched(labelTouch) ? yellow : selectedRow ? green : white;
            Ui_AppendTextGlyphs(&glyphs, strings, x, y, label, L, colour, 0.0f);
        }
        // Buttons.
        const f32 by = y + L * h;
        // Three buttons side by side with gaps of 10 * s, placed by the measured words so that
        // longer translations do not overlap.
        const f32 bx[3] = {x + 4.0f * s, x + 4.0f * s + addW + 10.0f * s, x + 4.0f * s + addW + 10.0f * s + removeW + 10.0f * s};
        const wchar_t* buttons[3] = {add, remove, reset};
        const f32 widths[3] = {addW, removeW, resetW};
        // b is also the column that HandleInput acts on: 0 adds, 1 removes and 2 resets.
        for (s32 b = 0; b < 3; ++b) {
            const s32 t = touchRow++;
            TrackTouch(ui, t, r, b, false, bx[b], by - B * h, widths[b], B * h * 1.25f);
            if (culled) continue;
            const bool lit = (selectedRow && column == b) || touched(t);
            Ui_AppendTextGlyphs(&glyphs, strings, bx[b], by, buttons[b], B, lit ? yellow : white, 0.0f);
        }
        // Bindings, read under the binding lock (a culled row lays them out only for its touch rows).
        if (!culled || TouchUi()) {
            // Held for the bindings of one row at a time. The list pointer is good just inside
            // this block, as an edit may move the list once the lock is free.
            SKorvLockGuard lock(&g_inputPoll.lock);
            const std::vector<SInputSlotBinding>* list =
                table && slot >= 0 && static_cast<size_t>(slot) < table->slots.size() ? &table->slots[slot].bindings
                                                                                       : nullptr;
            // The bindings begin at least 160 * s from the left edge, which lines them up from row
            // to row, and further right when the button words need the space.
            f32 cx = std::max(bx[2] + resetW + 15.0f * s, x + 160.0f * s);
            for (size_t k = 0; list && k < list->size(); ++k) {
                const SInputSlotBinding& binding = (*list)[k];
                f32 widest = 0.0f;
                for (s32 half = 0; half < 2; ++half) {
                    const SInputBinding& b = half ? binding.modifier : binding.primary;
                    const wchar_t* kind = half ? kindHold
                                          : b.keyboard ? kindKey
                                          : (b.code >= 128 && b.code <= 133) ? kindAnalog
                                                                             : kindButton;
                    wchar_t text[kBindsTextChars];
                    if (ControlName(input, b, &name))
                        std::swprintf(text, kBindsTextChars, L"***(scale=0.75)*%ls***(scale=1.25)* %ls", kind, name.c_str());
                    else
                        std::swprintf(text, kBindsTextChars, L"***(scale=0.65)*(%ls)***(scale=1.0)*", none);
                    // The hold half sits exactly one line of binding text below the primary half.
                    const f32 ly = y + 0.5f * T * h + 4.0f * T + (half ? T * h : 0.0f);
                    const f32 w = TextWidth(strings, text, T);
                    widest = std::max(widest, w);
                    // The same numbering as in HandleInput, two columns for each binding, so a tap
                    // and the highlight refer to the same half.
                    const s32 col = kBindsColumn_FirstBinding + 2 * static_cast<s32>(k) + half;
                    const s32 t = touchRow++;
                    TrackTouch(ui, t, r, col, false, cx, ly - T * h, w, T * h);
                    if (culled) continue;
                    const bool lit = (selectedRow && column == col) || touched(t);
                    Ui_AppendTextGlyphs(&glyphs, strings, cx, ly, text, T, lit ? yellow : white, 0.0f);
                }
                // Short names still take up 130 * s, so the second and later bindings line up
                // between rows unless a name is longer.
                cx += 15.0f * s + std::max(widest, 130.0f * s);
            }
        }
        // The separator under the row.
        if (!culled && video->DrawPolyline) {
            const f32 sy = y + R - 12.0f * s;
            const f32 points[2][3] = {{x, sy, 0.0f}, {x + 500.0f, sy, 0.0f}};
            if (selectedRow) {
                const f32 a[4] = {1.0f, 1.0f, 1.0f, 0.95f * alpha}, b[4] = {0.0f, 1.0f, 0.0f, 0.5f * alpha};
                // Swings between 0.70 and 1.00, once in about 1.26 seconds (2 * pi / 0.005 ms).
                const f32 pulse = 0.85f + 0.15f * static_cast<f32>(std::sin(0.005 * NowOf(ui)));
                video->DrawPolyline(points, 2, 3.0f * s, 1.0f, pulse, a, b, 320.0f);
            } else {
                const f32 a[4] = {0.72f, 0.72f, 0.72f, 0.95f * alpha}, b[4] = {0.0f, 0.0f, 0.0f, 0.25f * alpha};
                video->DrawPolyline(points, 2, 2.0f * s, 1.0f, 1.0f, a, b, 300.0f);
            }
        }
        y += R;
    }
    if (video->DrawChars && !glyphs.empty()) video->DrawChars(glyphs.data(), static_cast<u32>(glyphs.size()));
}

void CKorvaneMenuBindsMenuHandler::DrawCable(CKorvaneUIManager* ui, const CKorvaneUIManager::SDrawItem* item,
                                             const f32 origin[2], SPluginInterface* video) {
    // Draws the cable from four points that ease towards targets and are kept between frames.
    // While it is hidden, or shaders are missing, it asks for a reset, so it starts from its
    // resting place when it is next shown and not from where it was last seen.
    if (item->alpha <= 0.0f || !video->SupportsShaders || !video->SupportsShaders()) {
        cableReset = 1;
        return;
    }
    const f32 H = ui->uiHeight, x0 = origin[0];
    const f64 t = NowOf(ui);
    const f32 k = ui->portrait ? 0.5f : 1.0f;
    if (cableReset) {
        for (s32 i = 0; i < 4; ++i) {
            cable[i][0] = x0 + 100.0f;
            cable[i][1] = H / 2.0f - 20.0f * static_cast<f32>(i);
            cable[i][2] = 0.0f;
        }
        cableReset = 0;
    }
    // Header rows have no slot. They and slots beyond the pad inputs send the cable to its resting
    // place, an upright line near the left edge.
    const s32 slot = row >= firstSlotRow ? SlotOfRow(device, row) : -1;
    f32 targets[4][3] = {};
    f32 rates[4] = {0.75f, 0.75f, 0.75f, 0.75f};
    if (slot < 0 || slot >= static_cast<s32>(kBindsPadInputs)) {
        for (s32 i = 0; i < 4; ++i) {
            targets[i][0] = x0 + 100.0f;
            targets[i][1] = H / 2.0f - 40.0f * static_cast<f32>(i);
        }
    } else {
        // Fractions of the picture, so they hold at any size: slot 0 on a picture 128 wide lies
        // about 83.7 units from its left edge.
        const f32 u = kPadInputPositions[slot][0], v = kPadInputPositions[slot][1];
        const f32 px = pictureRect[0], py = pictureRect[1], pw = pictureRect[3], ph = pictureRect[4];
        const f32 B = 10.0f * k;
        // Two slow swings: c repeats about every 2.5 seconds and moves the plug, w about every 10
        // seconds and moves the middle of the cable.
        const f32 c = static_cast<f32>(std::cos(0.0025 * t)), w = static_cast<f32>(std::sin(0.000625 * t));
        // The direction of the last piece of cable as it stands, before this frame's easing. The
        // sway is applied at a right angle to it, by up to 5 units in landscape.
        f32 dx = cable[3][0] - cable[2][0], dy = cable[3][1] - cable[2][1];
        const f32 length = std::hypot(dx, dy);
        if (length > 0.0f) {
            dx /= length;
            dy /= length;
        } else {
            // Two points in the same place give no direction, and dividing by the zero length
            // would spoil the targets, so straight down is used.
            dx = 0.0f;
            dy = 1.0f;
        }
        // The plug end sways a little across the cable's direction.
        targets[3][0] = px + pw * u - dy * c * B / 2.0f;
        targets[3][1] = py + ph * v + dx * c * B / 2.0f;
        // The far end lies at least 200 units to the right of the plug, and the middle point
        // halfway between. With xa = 900 and x0 = 0, xb is 1100 and xm is 1000.
        const f32 xa = px + pw * u + 10.0f, xb = std::max(xa + 200.0f, x0 + 100.0f), xm = xa + (xb - xa) / 2.0f;
        targets[2][0] = (xm + targets[3][0]) / 2.0f;
        targets[2][1] = py + ph * v + ph / 4.0f;
        const f32 hb = py + ph / 2.0f + 2.5f * B * w;
        targets[1][0] = xm;
        targets[1][1] = hb + (targets[2][1] - hb) / 4.0f;
        targets[0][0] = xb;
        targets[0][1] = py + ph / 2.0f;
        // The further a point is from the plug, the lower its rate, so the plug at 0.75 leads and
        // the rest of the cable trails behind it.
        rates[2] = 0.65f;
        rates[1] = 0.5f;
        rates[0] = 0.25f;
    }
    for (s32 i = 0; i < 4; ++i) Menu_EaseTowards(cable[i], targets[i], ui->frameTimeMs, rates[i]);
    const f32 points[4][2] = {{cable[0][0], cable[0][1]}, {cable[1][0], cable[1][1]}, {cable[2][0], cable[2][1]},
                              {cable[3][0], cable[3][1]}};
    const f32 black[4] = {0.0f, 0.0f, 0.0f, item->alpha};
    const f32 copper[4] = {0.9215686f, 0.6745098f, 0.3529411f, item->alpha};
    // The value between the two colours moves slowly from about 0.32 to 0.45, the square roots of
    // 0.10 and 0.20, in step with the 10 second swing.
    Ui_DrawSplineLine(video, points, 4, 12.0f * k, black, 10.0f * k,
                      static_cast<f32>(std::sqrt(0.15 + 0.05 * std::cos(0.000625 * t))), copper, 0.0f);
}
