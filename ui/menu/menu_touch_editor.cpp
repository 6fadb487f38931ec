// The touch layout editor: its eight rows, stepping the selected element, hot spot, scales and angle, the
// pick, place and free-transform touch actions, and the reset of the current orientation's layout.
#include "ui/menu/menu_touch_editor.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "app/cmdline.h"
#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_shell.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// Both limits are shared by StepValue, Gesture and the touch slider. A step past a limit wraps to
// the other one, while a gesture stops at the limit.
constexpr f32 kScaleMin = 0.1f, kScaleMax = 4.0f;
// The scales step in hundredths: a sum that lands on a limit must not count as past it by a rounding error.
constexpr f32 kScaleSlack = 1.0e-4f;
// Steps wrap to 0 past this value instead of carrying the remainder: 359 + 1 gives 0, and an
// accelerated step from 357 gives 362 and so also 0. Gesture may store a value between 359 and
// 360, which the next step up likewise turns into 0.
constexpr f32 kAngleMax = 359.0f;
constexpr f32 kDegreesPerRadian = 57.29578f, kRadiansPerDegree = 0.0174533f;

// Region flags of each row's touch region (what the touch menu buttons offer on it).
constexpr u32 kRowRegionFlags[kTouchEditorRows] = {10, 8, 2, 2, 8, 8, 8, 2};

// Indexed by element number, so the order must match the elements of the layout. Elements from 19
// on have no key here; Update takes their names from the module's button labels instead.
constexpr const wchar_t* kElementKeys[kTouchBuiltInElements] = {
    L"STR_EMUPAD",      L"STR_EMUBUTTON2",  L"STR_EMUBUTTON1",  L"STR_EMUBUTTON0",  L"STR_EMUBUTTON3",
    L"STR_EMUBUTTON4",  L"STR_EMUBUTTON10", L"STR_EMUBUTTON11", L"STR_EMUBUTTON12", L"STR_EMUBUTTON13",
    L"STR_EMUBUTTON14", L"STR_EMUBUTTON15", L"STR_EMUBUTTON16", L"STR_EMUBUTTON17", L"STR_EMUBUTTON18",
    L"STR_EMUBUTTON19", L"STR_EMUBUTTON9",  L"STR_EMUBUTTON20", L"STR_EMUBUTTON37",
};

bool TouchUi() { return g_settings.Input.TouchUI == 1; }

// Without a string table the key itself is shown, so callers need no null check on the table.
const wchar_t* Text(CKorvaneStrings* strings, const wchar_t* key) {
    return strings ? strings->GetString(key, true) : key;
}

// The remainder is taken twice because % keeps the sign of a negative value: Wrap(-1, 8) goes -1,
// then 7, then 7. A count of 0 or less gives 0 rather than a division by zero.
s32 Wrap(s32 value, s32 count) { return count > 0 ? ((value % count) + count) % count : 0; }

// editorTouchReleased is left alone: Update reads and clears it by itself, so a pick that has just
// ended is not lost when the tracking is cleared.
void ClearTracking(CKorvaneUIManager* ui) {
    ui->editorTouchMode = kTouchEditMode_None;
    ui->editorTouchId = 0;
    ui->editorTouchPosition[0] = ui->editorTouchPosition[1] = 0.0f;
    ui->editorTouchRadius = 0.0f;
}

// The item carries the handler's address as an integer, put there by Update. The state is read
// when the item is drawn, so the handler must outlive the draw list.
void DrawEditorItem(CKorvaneUIManager* ui, CKorvaneUIManager::SDrawItem* item, const f32*, SPluginInterface* video) {
    const auto* self = reinterpret_cast<const CKorvaneMenuTouchLayoutHandler*>(item->user);
    ui->DrawTouchLayoutEditor(video, &self->drawState);
}

}  // namespace

// Null for an index outside the built-in elements; Update takes that as the sign to ask for a
// module label.
const wchar_t* Menu_TouchElementKey(s32 element) {
    return element >= 0 && element < static_cast<s32>(kTouchBuiltInElements) ? kElementKeys[element] : nullptr;
}

// While the editor is closed, *flags is not written. The value is the one the last Update built,
// so it follows the row selected at that time.
bool CKorvaneMenuTouchLayoutHandler::GetTouchRegionFlags(u32* flags) {
    if (!active) return false;
    *flags = regionFlags;
    return true;
}

// The element and hot spot are kept, so opening the editor again resumes on the same element,
// though on the first row.
void CKorvaneMenuTouchLayoutHandler::Leave(CKorvaneUIManager* ui) {
    rotate = 0;
    freeTransform = 0;
    active = 0;
    row = 0;
    if (ui->editorTouchMode != kTouchEditMode_None) ClearTracking(ui);
}

// The mode has to be set after the clearing, because ClearTracking resets it to none along with
// the touch's id, position and radius.
void CKorvaneMenuTouchLayoutHandler::StartTouchMode(CKorvaneUIManager* ui, s32 mode) {
    ClearTracking(ui);
    ui->editorTouchMode = mode;
}

// Applies one left or right step to the current row. The stored indices are first brought into
// range, since both index into the layout below; this relies on at least one element being active.
// Rows without a value ignore the step.
void CKorvaneMenuTouchLayoutHandler::StepValue(SKorvTouchLayout* layout, s32 d, bool accelerate) {
    const s32 elements = static_cast<s32>(Touch_ActiveElementCount());
    element = std::clamp(element, 0, elements - 1);
    SKorvTouchElement& e = layout->elements[element];
    const s32 spots = static_cast<s32>(Touch_HotSpotCount(e));
    if (hotSpot >= spots) hotSpot = -1;
    switch (row) {
    case kTouchEditorRow_Element:
        element = Wrap(element + d, elements);
        // The hot spot number belonged to the previous element, so the selection falls back to -1,
        // the element as a whole.
        hotSpot = -1;
        break;
    case kTouchEditorRow_HotSpot:
        // -1 takes part in the cycle as "no hot spot": with three spots the steps up run -1, 0, 1,
        // 2, -1. With no spots, both directions end at -1 again.
        hotSpot += d;
        if (hotSpot > spots - 1) hotSpot = -1;
        if (hotSpot < -1) hotSpot = spots - 1;
        break;
    case kTouchEditorRow_ScaleX:
    case kTouchEditorRow_ScaleY: {
        // Index 1 from scaleX is used to reach scaleY, so scaleY must directly follow scaleX in
        // both the element and the hot spot structures.
        f32* scale = hotSpot >= 0 ? &e.hotSpots[hotSpot].scaleX : &e.scaleX;
        f32& value = scale[row == kTouchEditorRow_ScaleX ? 0 : 1];
        value += static_cast<f32>(d) * (accelerate ? 0.05f : 0.01f);
        // From 4.0, a step up gives 4.01, past 4.0001, and wraps to 0.1; from 0.1, a step down
        // gives 0.09 and wraps to 4.0. A sum such as 4.00001 is kept as the limit.
        if (value > kScaleMax + kScaleSlack)
            value = kScaleMin;
        else if (value < kScaleMin - kScaleSlack)
            value = kScaleMax;
        break;
    }
    case kTouchEditorRow_Angle:
        e.angle += static_cast<f32>(d) * (accelerate ? 5.0f : 1.0f);
        if (e.angle > kAngleMax)
            e.angle = 0.0f;
        else if (e.angle < 0.0f)
            e.angle = kAngleMax;
        break;
    default:
        break;
    }
}

// Returns true when the editor took the input. While closed it takes nothing but Accept, and that
// press only opens it: the early return keeps the same press from also acting on the first row.
bool CKorvaneMenuTouchLayoutHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) {
    if (!active) {
        if (!(pressed & kMenuInput_Accept)) return false;
        active = 1;
        return true;
    }
    CKorvaneMenuTree* tree = ui->tree;
    // The menu has moved to another item while the editor was open. It closes and reports the
    // input as not taken.
    if (tree && node && tree->selection != node->index) {
        Leave(ui);
        return false;
    }
    // Back goes up one level at a time: from free transform to the rows, and from the rows out of
    // the editor. Leaving also ends a running pick or place touch.
    if (pressed & (kMenuInput_Back | kMenuInput_Leave)) {
        rotate = 0;
        if (freeTransform)
            freeTransform = 0;
        else
            Leave(ui);
        return true;
    }
    SKorvTouchLayout* layout = Touch_CurrentLayout(ui, nullptr);
    const bool accelerate = (held & kMenuInput_Accelerate) != 0;
    // Left wins when both directions are pressed in the same call.
    const s32 d = (pressed & kMenuInput_Left) ? -1 : (pressed & kMenuInput_Right) ? 1 : 0;
    // In free transform the rows are out of reach. Pending scroll is discarded so that a drag
    // meant for the element does not move the row, left and right change the element, and with the
    // accelerate input held they switch between scaling and rotation.
    if (freeTransform) {
        if (TouchUi() && tree && tree->touchScrollSteps != 0.0f) tree->touchScrollSteps = 0.0f;
        if (d != 0) {
            if (accelerate)
                rotate = rotate ? 0 : 1;
            else
                element = Wrap(element + d, static_cast<s32>(Touch_ActiveElementCount()));
        }
        return true;
    }
    if (TouchUi() && tree && tree->touchScrollSteps != 0.0f) {
        // Positive scroll moves towards the row above. Unlike Up and Down, scrolling does not
        // wrap: at the first or last row the remainder and the momentum are dropped. At most one
        // row is passed per call, using the positions the last row layout in Update recorded.
        const s32 neighbour = tree->touchScrollSteps > 0.0f ? row - 1 : row + 1;
        if (neighbour < 0 || neighbour >= kTouchEditorRows) {
            tree->touchScrollSteps = 0.0f;
            g_menuHost->StopTouchMomentum();
        } else if (tree->ConsumeTouchScroll(rowPositions[row], rowPositions[neighbour])) {
            row = neighbour;
        }
    }
    if (pressed & kMenuInput_Up) row = Wrap(row - 1, kTouchEditorRows);
    if (pressed & kMenuInput_Down) row = Wrap(row + 1, kTouchEditorRows);
    if (d != 0) StepValue(layout, d, accelerate);
    // Runs after the row changes above, so Accept pressed together with Up or Down acts on the new
    // row.
    if (pressed & kMenuInput_Accept) {
        switch (row) {
        case kTouchEditorRow_Element:
            StartTouchMode(ui, kTouchEditMode_Pick);
            break;
        case kTouchEditorRow_FreeTransform:
            // Free transform works on the whole element, so a selected hot spot is dropped; it
            // starts in scaling.
            hotSpot = -1;
            freeTransform = 1;
            rotate = 0;
            break;
        case kTouchEditorRow_Place:
            StartTouchMode(ui, kTouchEditMode_Place);
            break;
        case kTouchEditorRow_Reset:
            // No user pointer is passed, because both callbacks are static and find the layout
            // through the UI manager.
            ui->OpenPrompt(ResetText, ResetInput, nullptr, kPromptKind_OkCancel);
            break;
        default:
            break;
        }
    }
    return true;
}

bool CKorvaneMenuTouchLayoutHandler::PointerSelect(u32* held, CKorvaneUIManager*, SKorvMenuNode*, int tapped) {
    if (!active || tapped < 0 || tapped >= kTouchEditorRows) return active != 0;
    // Compared before row is overwritten: a tap on an unselected row only selects it, and a second
    // tap accepts, unless the AcceptOnTap setting makes the first tap do both. The value rows
    // never add Accept.
    const bool accepts = g_settings.Input.AcceptOnTap == 1 || tapped == row;
    row = tapped;
    if (accepts && (row == kTouchEditorRow_Element || row == kTouchEditorRow_FreeTransform ||
                    row == kTouchEditorRow_Place || row == kTouchEditorRow_Reset))
        *held |= kMenuInput_Accept;
    return true;
}

void CKorvaneMenuTouchLayoutHandler::ResetText(wchar_t* out, CKorvaneUIManager* ui, void*) {
    std::swprintf(out, kUiTextBufferChars, L"%ls", Text(ui->strings, L"STR_TOUCHLAY_RESETPROMPT"));
}

bool CKorvaneMenuTouchLayoutHandler::ResetInput(CKorvaneUIManager* ui, u32, u32 pressed, void*) {
    // Other input leaves the prompt open and is reported as not taken. Back and Leave close it
    // without touching the layout.
    if (!(pressed & (kMenuInput_Accept | kMenuInput_Back | kMenuInput_Leave))) return false;
    ui->ClosePrompt();
    if (pressed & kMenuInput_Accept) {
        // Only the orientation on the screen goes back; the defaults get fresh positions on the next frame.
        SKorvTouchLayout defaults;
        Cfg_InitTouchLayout(&defaults);
        Cfg_CopyTouchLayout(Touch_CurrentLayout(ui, nullptr), &defaults);
        ui->Notify(L"%ls", Text(ui->strings, L"STR_TOUCHLAY_NOTIFYRESET"));
    }
    return true;
}

void CKorvaneMenuTouchLayoutHandler::Place(CKorvaneUIManager* ui, SKorvTouchLayout* layout, f32 orientation) {
    const STouchPoint* point = nullptr;
    // An id of 0 means that no finger is being tracked, so the search is skipped and nothing
    // moves. The same happens when the tracked finger is no longer among the points.
    for (u32 i = 0; i < g_touch.count && i < kTouchMaxPoints && ui->editorTouchId != 0; ++i)
        if (g_touch.points[i].id == ui->editorTouchId) point = &g_touch.points[i];
    if (!point) return;
    // The finger is held inside the screen margins. The max keeps the upper bound from falling
    // below the lower one on a very small screen, which std::clamp does not allow.
    const f32 px = std::clamp(point->x, ui->screenOffsetX, std::max(ui->screenOffsetX, ui->uiWidth - ui->screenOffsetX));
    const f32 py = std::clamp(point->y, ui->screenOffsetY, std::max(ui->screenOffsetY, ui->uiHeight - ui->screenOffsetY));
    SKorvTouchElement& e = layout->elements[element];
    if (hotSpot >= 0) {
        // The inverse of the hot spot's place on the turned, scaled element: its centre lands under the finger.
        const f32 dx = px - (e.posX + e.sizeX / 2.0f), dy = py - (e.posY + e.sizeY / 2.0f);
        const f32 a = e.angle * kRadiansPerDegree;
        const f32 s = g_settings.Input.TOLScale;
        // With angle 0, both scales 2 and the other factors 1, a finger 20 right of and 20 below
        // the centre gives x = 10 and y = -10: hot spot positions count upwards, screen positions
        // downwards.
        const f32 x = (dx * std::cos(a) + dy * std::sin(a)) / (orientation * e.scaleX * s);
        const f32 y = (dx * std::sin(a) - dy * std::cos(a)) / (orientation * e.scaleY * s);
        // A scale of 0 (a hand-edited file) has no inverse: nothing infinite is stored.
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        SKorvTouchHotSpot& h = e.hotSpots[hotSpot];
        h.posX = x;
        h.posY = y;
        h.posZ = 0.0f;
    } else {
        // The position is the element's corner, so half the size is taken off: a finger at 300 on
        // an element 80 wide stores 260.
        e.posX = px - e.sizeX / 2.0f;
        e.posY = py - e.sizeY / 2.0f;
    }
}

// The first point with button bit 2 decides the gesture, and the remaining points are ignored.
// Only when there is none can a single finger drag the element.
void CKorvaneMenuTouchLayoutHandler::Gesture(CKorvaneUIManager* ui, SKorvTouchLayout* layout) {
    SKorvTouchElement& e = layout->elements[element];
    for (u32 i = 0; i < g_touch.count && i < kTouchMaxPoints; ++i) {
        const STouchPoint& p = g_touch.points[i];
        if (!(p.buttons & 2)) continue;
        const f32 vx = p.x - p.startX, vy = p.y - p.startY;
        if (rotate) {
            // A finger still at its start has no direction; atan2 with a negative zero would turn
            // the element to 180 degrees.
            if (vx == 0.0f && vy == 0.0f) return;
            // Measured clockwise from straight up: a move up gives 0, right 90, and left -90,
            // which becomes 270.
            f32 angle = std::atan2(vx, -vy) * kDegreesPerRadian;
            angle = std::fmod(angle, 360.0f);
            if (angle < 0.0f) angle += 360.0f;
            e.angle = angle;
        } else if (e.sizeX != 0.0f || e.sizeY != 0.0f) {
            // The scale is counted from 1.0, not from the former scale, and overwrites both axes.
            // Moving 80 down gives 1 + 2 = 3.0; moving 80 up is damped to a quarter and gives 1 -
            // 0.5 = 0.5.
            const f32 q = vy / 40.0f * (vy < 0.0f ? 0.25f : 1.0f);
            e.scaleX = e.scaleY = std::min(kScaleMax, std::max(kScaleMin, 1.0f + q));
        }
        return;
    }
    if (!TouchUi() || g_touch.count != 1) return;
    // One finger drags the element; its centre stays on the screen.
    const f32 cx = std::clamp(e.posX + e.sizeX / 2.0f + ui->swipeDx, ui->screenOffsetX + 0.1f,
                              std::max(ui->screenOffsetX + 0.1f, ui->uiWidth - ui->screenOffsetX - 0.1f));
    const f32 cy = std::clamp(e.posY + e.sizeY / 2.0f + ui->swipeDy, ui->screenOffsetY + 0.1f,
                              std::max(ui->screenOffsetY + 0.1f, ui->uiHeight - ui->screenOffsetY - 0.1f));
    e.posX = cx - e.sizeX / 2.0f;
    e.posY = cy - e.sizeY / 2.0f;
}

void CKorvaneMenuTouchLayoutHandler::Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) {
    SKorvMenuNode* node = pass->node;
    CKorvaneUIManager* ui = pass->ui;
    CKorvaneStrings* strings = pass->strings;
    if (!node || !ui) return;
    // Closes the editor here too when the selection changed without passing through HandleInput.
    if (active && node->index != pass->selectedNode) Leave(ui);
    regionFlags = 5;
    if (!active) return;

    f32 orientation;
    SKorvTouchLayout* layout = Touch_CurrentLayout(ui, &orientation);
    const s32 elements = static_cast<s32>(Touch_ActiveElementCount());
    // Repeated from StepValue because the indices are used on the layout below even when no step
    // was made.
    element = std::clamp(element, 0, elements - 1);
    if (hotSpot >= static_cast<s32>(Touch_HotSpotCount(layout->elements[element]))) hotSpot = -1;

    // 3. A pick touch that ended selects the element and hot spot under it.
    if (ui->editorTouchReleased == kTouchEditMode_Pick) {
        s32 masks[kTouchLayoutElements] = {};
        if (ui->HitTestTouchOverlay(masks, ui->editorTouchPosition, ui->editorTouchRadius) > 0) {
            for (s32 i = 0; i < elements; ++i) {
                // The lowest set bit of a mask is the hot spot, so 6 selects hot spot 1. Zero must
                // be skipped, as the bit count is undefined for it. Where elements overlap, the
                // lowest index wins.
                if (masks[i] == 0) continue;
                element = i;
                hotSpot = __builtin_ctz(static_cast<u32>(masks[i]));
                break;
            }
        }
    }
    // Cleared after a miss or a finished place touch as well, so each release is handled once.
    ui->editorTouchReleased = kTouchEditMode_None;

    // 4. The rows stand one screen right of the label, the overlay fills the screen.
    const f32 nodeX = !g_pluginCmdOptions.menuNodeGiven && ui->portrait ? -180.0f : g_cmdOptions.menuNodeX;
    const f32 E = node->position[0] + node->textWidth + pass->xOffset + pass->viewWidth;
    pass->focusRequest = true;
    // A node position of -180 puts the focus 10 right of the rows' left edge; at -200 or below it
    // stays on the edge.
    pass->focusX = E + 0.5f * std::max(0.0f, nodeX + 200.0f);
    pass->focusY = node->position[1];

    // 5. The editor's overlay, drawn before the menu's texts.
    drawState.element = element;
    drawState.hotSpot = hotSpot;
    {
        CKorvaneUIManager::SDrawItem item;
        item.kind = kDrawItem_CallbackFirst;
        item.depth = static_cast<s32>(node->depth);
        item.nodeIndex = node->index;
        item.alpha = 1.0f;
        item.flags[kMenuDrawFlag_ScreenFixed] = 1;
        item.width = pass->viewWidth;
        item.height = pass->viewHeight;
        item.sizeNotStored = 1;
        item.user = reinterpret_cast<u64>(this);
        item.draw = DrawEditorItem;
        items->push_back(std::move(item));
    }
    const f32 uiScale = App_GetUiScale();
    const f32 line = (strings ? strings->LineHeight() : 0.0f) * uiScale;

    // 6. A touch action running: its prompt, and in place mode the element or hot spot follows the touch.
    if (ui->editorTouchMode == kTouchEditMode_Pick || ui->editorTouchMode == kTouchEditMode_Place) {
        const wchar_t* key = ui->editorTouchMode == kTouchEditMode_Pick ? L"STR_TOUCHLAY_PROMPT0"
                             : hotSpot < 0                             ? L"STR_TOUCHLAY_PROMPT1"
                                                                       : L"STR_TOUCHLAY_PROMPT2";
        ui->AddTextItem(items, strings, E, node->position[1], Text(strings, key), uiScale, 1.0f, node, 0, -1, false,
                        true, 0.75f * pass->viewWidth);
        if (ui->editorTouchMode == kTouchEditMode_Place) Place(ui, layout, orientation);
        return;
    }

    // 7. Free transform: the mode's name at the top right, and the gestures.
    if (freeTransform) {
        wchar_t text[kUiTextBufferChars];
        std::swprintf(text, kUiTextBufferChars, L"%ls: %ls", Text(strings, L"STR_MODE"),
                      Text(strings, rotate ? L"STR_ROTATION" : L"STR_SCALING"));
        f32 x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        const f32 size = 0.75f * uiScale;
        // Measured first because the text is aligned to the right: its width is subtracted from
        // the screen's right margin.
        if (strings && strings->MeasureText(&x0, &y0, &x1, &y1, text, size, 1.0f, 0.0f, 0.0f, false)) {
            const s32 added = ui->AddTextItem(items, strings, ui->uiWidth - ui->screenOffsetX - 8.0f - (x1 - x0),
                                              ui->screenOffsetY + 2.0f, text, size, 1.0f, node, 0, -1, false, true,
                                              0.0f);
            if (added >= 0) (*items)[added].flags[kMenuDrawFlag_ScreenFixed] = 1;
        }
        Gesture(ui, layout);
        regionFlags |= 0x180;
        return;
    }

    // 8. The rows.
    SKorvTouchElement& e = layout->elements[element];
    f32 y = node->position[1];
    wchar_t value[kUiTextBufferChars], shown[kUiTextBufferChars], text[kUiTextBufferChars];
    for (s32 r = 0; r < kTouchEditorRows; ++r) {
        const wchar_t* label = nullptr;
        value[0] = 0;
        bool hasValue = true;
        f32* edited = nullptr;
        switch (r) {
        case kTouchEditorRow_Element: {
            label = L"STR_TOUCHLAY_SELECTED";
            const wchar_t* key = Menu_TouchElementKey(element);
            // Element 19 is the module's label 0. A missing label leaves the name empty. The name
            // is defused because it ends up in a string that carries markup commands.
            const wchar_t* script = key ? nullptr : App_GetModuleButtonLabel(static_cast<u32>(element - 19));
            std::wstring name = key ? Text(strings, key) : script ? script : L"";
            Ui_DefuseMarkup(name);
            std::swprintf(value, kUiTextBufferChars, L"%ls", name.c_str());
            break;
        }
        case kTouchEditorRow_HotSpot:
            label = L"STR_TOUCHLAY_SELECTEDHOT";
            if (hotSpot < 0)
                std::swprintf(value, kUiTextBufferChars, L"%ls", Text(strings, L"STR_NONE"));
            else
                std::swprintf(value, kUiTextBufferChars, L"%i", hotSpot);
            break;
        case kTouchEditorRow_FreeTransform:
            label = L"STR_TOUCHLAY_ELEMFREET";
            hasValue = false;
            break;
        case kTouchEditorRow_Place:
            label = hotSpot >= 0 ? L"STR_TOUCHLAY_SETPOS_HOT" : L"STR_TOUCHLAY_SETPOS_ELEM";
            hasValue = false;
            break;
        case kTouchEditorRow_ScaleX:
        case kTouchEditorRow_ScaleY: {
            const bool x = r == kTouchEditorRow_ScaleX;
            label = hotSpot >= 0 ? (x ? L"STR_TOUCHLAY_SETSCALEHHS" : L"STR_TOUCHLAY_SETSCALEVHS")
                                 : (x ? L"STR_TOUCHLAY_SETSCALEH" : L"STR_TOUCHLAY_SETSCALEV");
            f32* scale = hotSpot >= 0 ? &e.hotSpots[hotSpot].scaleX : &e.scaleX;
            edited = &scale[x ? 0 : 1];
            std::swprintf(value, kUiTextBufferChars, L"%.02f", static_cast<double>(*edited));
            break;
        }
        case kTouchEditorRow_Angle:
            label = L"STR_TOUCHLAY_SETANG";
            edited = &e.angle;
            std::swprintf(value, kUiTextBufferChars, L"%.01f", static_cast<double>(e.angle));
            break;
        default:
            label = L"STR_RESETALL";
            hasValue = false;
            break;
        }
        const bool selected = r == row;
        if (!hasValue) {
            std::swprintf(text, kUiTextBufferChars, L"%ls", Text(strings, label));
        } else {
            const wchar_t* shownValue = value;
            // The selected row shows its value in yellow between angle brackets, and the bracket
            // on the side of a held direction turns green.
            if (selected) {
                const u32 held = ui->heldInput;
                const wchar_t* green = L"***(color=[0.0,1.0,0.0])*";
                std::swprintf(shown, kUiTextBufferChars,
                              L"%ls<***(color=default)* ***(color=[1.0,1.0,0.0])*%ls***(color=default)* "
                              L"%ls>***(color=default)*",
                              (held & kMenuInput_Left) ? green : L"", value, (held & kMenuInput_Right) ? green : L"");
                shownValue = shown;
            }
            // The value column starts at 140, the same offset that places the slider below; the
            // two have to change together.
            std::swprintf(text, kUiTextBufferChars, L"%ls %ls%ls", Text(strings, label), L"***(setx=140.0)*",
                          shownValue);
        }
        const u32 flags = kRowRegionFlags[r] ? kRowRegionFlags[r] : 1;
        const s32 added = ui->AddTextItem(items, strings, E, y, text, uiScale, 1.0f, node, flags, r, false, true, 0.0f);
        if (selected) {
            regionFlags |= flags;
            pass->focusY = y;
            if (added >= 0) (*items)[added].flags[kMenuDrawFlag_Highlighted] = 1;
        }
        // Recorded for HandleInput, which passes the positions of two neighbouring rows to
        // ConsumeTouchScroll.
        rowPositions[r] = y;
        // Only the selected scale or angle row gets a slider. The descriptor is a member because
        // its address is handed over, and its setting points straight into the layout, so it is
        // rebuilt whenever the rows are.
        if (selected && edited && TouchUi() && added >= 0) {
            const CKorvaneUIManager::SDrawItem& item = (*items)[added];
            const bool angle = r == kTouchEditorRow_Angle;
            slider = SKorvMenuPref();
            slider.floatStep = angle ? 1.0f : 0.01f;
            slider.floatMin = angle ? 0.0f : kScaleMin;
            slider.floatMax = angle ? kAngleMax : kScaleMax;
            slider.setting = edited;
            slider.settingBytes = 4;
            ui->SetTouchSliderTarget(&slider, item.x + item.scale * 140.0f, item.y + item.scale * line / uiScale, -1,
                                     static_cast<u64>(r));
        }
        y += line;
        // A wider gap, 1.75 lines in all, sets off the selection rows and the reset row from the
        // rest.
        if (r == kTouchEditorRow_HotSpot || r == kTouchEditorRow_Angle) y += 0.75f * line;
    }
}
