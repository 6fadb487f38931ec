#pragma once
#include "core/host_only.h"
// The bindings page of one emulated input device: a picture of the controller with a cable to the input of the
// selected slot, and the list of the device's slots with the host controls bound to each. The user adds,
// removes and resets bindings and captures a control (with an optional hold control) for either half of one;
// "bind all" captures the 21 pad inputs one after another. Every read and change of a binding table happens
// under the binding lock (the input lock that the runner thread's poll reads the tables under).
#include <set>
#include <utility>
#include <vector>

#include "app/input/input_bindings.h"
#include "ui/menu/menu_draw.h"
#include "ui/menu/menu_tree.h"

enum : s32 {
    kBindsColumn_Add = 0,
    kBindsColumn_Remove = 1,
    kBindsColumn_Reset = 2,
    kBindsColumn_FirstBinding = 3,
};

enum : u32 {
    kBindsPadInputs = 21,           // slots 0 to 20: the pad's buttons, which the picture shows
    kBindsTextChars = kUiTextBufferChars,
};

// A capture in progress: of one half of a binding, of a binding Add appended, or the bind-all sequence.
struct SBindCapture {
    s32 player = 0;
    s32 slot = 0;
    s32 binding = 0;
    u8 holdHalf = 0;    // the hold half is being captured
    u8 armed = 0;       // every control was released after the capture began
    u8 newBinding = 0;  // the binding was just added by Add
    std::vector<std::pair<SInputBinding, SInputBinding>> pairs;  // primary, hold: the bind-all sequence's
    SInputBinding primary = Input_NoBinding();
    SInputBinding hold = Input_NoBinding();
    f64 lastEventMs = 0.0;                  // the last change of a candidate
    SInputBinding notice = Input_NoBinding();  // a control held too long, shown in the prompt
};

class CKorvaneMenuBindsMenuHandler : public CKorvaneMenuHandlerBase {
public:
    CKorvaneMenuBindsMenuHandler();
    bool IsActive() override { return active != 0; }
    void Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) override;
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;
    // Taps on menu items are swallowed while the page is active.
    bool PointerSelect(u32* held, CKorvaneUIManager* ui, SKorvMenuNode* node, int row) override { return active != 0; }

    // The binding the capture names, or null when it no longer exists.
    SInputSlotBinding* GetCaptureTarget();
    // Rows of device's slots (without the two header rows), and the slot of a row (-1 for a header row).
    static s32 SlotRowCount(s32 device);
    static s32 SlotOfRow(s32 device, s32 row);

    // The page's draw items (callbacks of the draw list; user is the handler).
    void DrawPage(CKorvaneUIManager* ui, const CKorvaneUIManager::SDrawItem* item, const f32 origin[2],
                  SPluginInterface* video);
    void DrawCable(CKorvaneUIManager* ui, const CKorvaneUIManager::SDrawItem* item, const f32 origin[2],
                   SPluginInterface* video);

    // The capture and bind-all prompts' callbacks (user: the handler).
    static void CaptureText(wchar_t* out, CKorvaneUIManager* ui, void* user);
    static bool CaptureInput(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user);
    static void BindAllText(wchar_t* out, CKorvaneUIManager* ui, void* user);
    static bool BindAllInput(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user);

    const s32 firstSlotRow = 2;
    s32 row = 2;
    s32 column = 0;
    u8 active = 0;
    f32 fade = 0.4f;
    f32 cable[4][3] = {{0.0f, 500.0f, 0.0f}, {100.0f, 500.0f, 0.0f}, {200.0f, 500.0f, 0.0f}, {300.0f, 500.0f, 0.0f}};
    u8 cableReset = 1;
    SBindCapture capture;
    f32 pictureRect[6] = {};  // x, y, z, width, height, depth
    std::vector<SDrawChar> glyphs;
    f32 pageTop = 0.0f;
    f32 pagePosition[2] = {0.0f, 0.0f};  // the page's first row in menu coordinates
    std::vector<f32> rowPositions;  // screen y of every row drawn last frame, header rows included
    std::vector<SRowTouch> rowTouches;
    s32 device = 0;             // the node's device, refreshed by every input and draw
    s32 nodeIndex = -1;

private:
    void Deactivate();
    void StartCapture(CKorvaneUIManager* ui, s32 slot, s32 binding, bool holdHalf, bool newBinding);
    void StartBindAll(CKorvaneUIManager* ui);
    void ShowMessage(CKorvaneUIManager* ui, const wchar_t* text);
    // Writes the conflict report for the slots the repair reset into the message buffer and shows it.
    void ShowConflictReport(CKorvaneUIManager* ui, wchar_t* buffer, const std::set<u32>& slots);
    // The capture's candidate rule of a new binding (first control primary, a second one pressed while the
    // first is held makes the first its hold control), then the held-control notice.
    void FollowCandidates(const SInputBinding* active, u32 count, f64 now);
    void FollowNotice(const SInputBinding* active, u32 count, f64 now);
    void MoveVertically(s32 direction, s32 rows);
    // The slot label of slot k.
    const wchar_t* SlotLabel(CKorvaneStrings* strings, s32 slot, wchar_t* buffer);
    // Tracks one touch row of the page (row, column; a slot label selects column 0 and never accepts); a tap
    // that ended on it selects it, and accepts on a second tap or with "AcceptOnTap".
    void TrackTouch(CKorvaneUIManager* ui, s32 touchRow, s32 row, s32 column, bool label, f32 x, f32 y, f32 w, f32 h);

    wchar_t m_captureMessage[kBindsTextChars] = {};
    wchar_t m_bindAllMessage[kBindsTextChars] = {};
};

// Moves a point towards a target by the frame's share of the rate; the last hair's breadth is jumped.
void Menu_EaseTowards(f32 point[3], const f32 target[3], f64 frameMs, f32 rate);
