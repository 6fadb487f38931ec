#pragma once
#include "core/host_only.h"
// The touch layout editor: places, scales and turns the elements of the on-screen controller (and their hot
// spots) of the current orientation, with keys, a pad, touch gestures or the touch slider, and resets the
// orientation's layout to its defaults. While it is active the menu moves one screen to the right and the
// editor draws the overlay itself.
#include <vector>

#include "app/config/settings.h"
#include "ui/menu/menu_tree.h"
#include "ui/ui_touch.h"

enum : s32 {
    kTouchEditorRow_Element = 0,
    kTouchEditorRow_HotSpot = 1,
    kTouchEditorRow_FreeTransform = 2,
    kTouchEditorRow_Place = 3,
    kTouchEditorRow_ScaleX = 4,
    kTouchEditorRow_ScaleY = 5,
    kTouchEditorRow_Angle = 6,
    kTouchEditorRow_Reset = 7,
    kTouchEditorRows = 8,
};

class CKorvaneMenuTouchLayoutHandler : public CKorvaneMenuHandlerBase {
public:
    bool IsActive() override { return active != 0; }
    void Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) override;
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;
    bool PointerSelect(u32* held, CKorvaneUIManager* ui, SKorvMenuNode* node, int row) override;
    // While active the editor draws the overlay itself.
    bool HidesTouchOverlay() override { return active != 0; }
    bool GetTouchRegionFlags(u32* flags) override;

    // The reset question's callbacks.
    static void ResetText(wchar_t* out, CKorvaneUIManager* ui, void* user);
    static bool ResetInput(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user);

    u8 active = 0;
    u8 freeTransform = 0;
    u8 rotate = 0;
    s32 row = 0;
    s32 element = 0;
    s32 hotSpot = -1;
    u32 regionFlags = 0;
    f32 rowPositions[kTouchEditorRows] = {};
    SKorvMenuPref slider;
    STouchEditorState drawState;  // what the overlay's editor draw highlights

private:
    void Leave(CKorvaneUIManager* ui);
    void StartTouchMode(CKorvaneUIManager* ui, s32 mode);
    void StepValue(SKorvTouchLayout* layout, s32 d, bool accelerate);
    // The place mode's frame: the element or hot spot follows the tracked touch.
    void Place(CKorvaneUIManager* ui, SKorvTouchLayout* layout, f32 orientation);
    // The free-transform mode's gestures: the second mouse button turns or scales, one finger moves.
    void Gesture(CKorvaneUIManager* ui, SKorvTouchLayout* layout);
};

// The name key of an editable element (null for the script buttons, which have labels of their own).
const wchar_t* Menu_TouchElementKey(s32 element);
