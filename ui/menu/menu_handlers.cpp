// The item handlers of menu nodes and the description fade they share.
#include "ui/menu/menu_handlers.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <rapidjson/document.h>

#include "core/log.h"
#include "app/config/settings.h"
#include "ui/menu/browser_ops.h"
#include "ui/menu/menu_prefs.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

// Handles drawing and input for menu items: a selected item's description fades in and out,
// preferences and text entries show a value beside their label, and input runs an action, steps a
// setting or opens the text entry. A draw runs the base DrawItem first, which may push y down past
// the description, and the value then goes on the label's own line through Menu_AddValueText.
// HandleInput answers true when the item used the input, which keeps the tree from also navigating
// with it. Adding text can grow the shared draw list, so labels are passed around by index and not
// by pointer.
constexpr f64 kDescFadeMs = 300.0;

bool TouchUiOn()
{
    return g_settings.Input.TouchUI == 1;
}

}  // namespace

// selectStartMs doubles as the state of the fade: 0 means idle, anything above means the item is
// selected or still fading out. Fading in counts from selectStartMs, so 150 ms after selection the
// fade is 0.5; fading out counts from lastSelectedMs. An item selected again before its fade-out
// ends keeps its old start time, so the fade goes on from there and does not restart at 0.
void CKorvaneMenuHandlerBase::DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                                       SKorvMenuDrawPass* pass)
{
    SKorvMenuNode* node = pass->node;
    const f64 now = pass->frameMs;
    const bool selected = node && node->index == pass->selectedNode && !pass->pageOwned;
    f64 fade;
    if (selected) {
        lastSelectedMs = now;
        if (selectStartMs <= 0.0) selectStartMs = now;
        fade = std::min((lastSelectedMs - selectStartMs) / kDescFadeMs, 1.0);
    } else if (selectStartMs == 0.0) {
        fade = 0.0;
    } else {
        // The fade-out always runs from full strength, however far the fade-in had come.
        fade = 1.0 - std::min((now - lastSelectedMs) / kDescFadeMs, 1.0);
        // Back to idle, so that the next selection starts a new fade-in.
        if (fade <= 0.0) selectStartMs = 0.0;
    }
    descFade = static_cast<f32>(fade);
    // Leaves y untouched, so an item without a visible description takes no extra room.
    if (!node || !node->description || descFade <= 0.0f) return;

    // The fade is part of the scale, so the description grows as it appears and the rows below
    // move gradually. With a display level and text scale of 1, compact layout and a fade of 0.5
    // the scale is 0.25.
    const f32 s = std::min(1.75f, node->displayLevel) * pass->textScale * (pass->compact ? 0.5f : 0.25f) * descFade;
    if (TouchUiOn()) {
        // The menu draw shows the one largest description of the frame in a box of its own.
        if (s > pass->bestDescScale) {
            pass->descText = node->description;
            pass->descX = *x + (labelItem >= 0 ? (*items)[labelItem].width : 0.0f);
            pass->descY = *y;
            pass->bestDescScale = s;
        }
        return;
    }
    // Only a view at least as wide as it is high gives up the margin. The width is clamped before
    // it is divided by the UI scale: 800 wide in landscape gives 600, which at a UI scale of 1.25
    // wraps at 480.
    const f32 margin = pass->viewWidth >= pass->viewHeight ? 200.0f : 0.0f;
    const f32 wrap = std::clamp(pass->viewWidth - margin, 200.0f, 700.0f) / pass->uiScale;
    const s32 added = pass->ui->AddTextItem(items, pass->strings, *x, *y, node->description, s, node->displayLevel,
                                            node, 0, -1, false, true, wrap);
    if (added < 0) return;
    // This reference is taken after the text was added, since growing the list may move its items.
    CKorvaneUIManager::SDrawItem& desc = (*items)[added];
    desc.flags[kMenuDrawFlag_Dimmed] = 1;
    // Multiplying by the label's alpha lets the description vanish together with a label that is
    // itself fading.
    if (labelItem >= 0) desc.alpha = descFade * (*items)[labelItem].alpha;
    const f32 lineHeight = pass->strings ? pass->strings->LineHeight() : 0.0f;
    *y += (lineHeight * 0.5f + pass->lineGap) * s + desc.height;
}

void Menu_AddValueText(int labelItem, std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass,
                       const wchar_t* text, f32 spacing)
{
    if (labelItem < 0 || labelItem >= static_cast<int>(items->size())) return;
    const f32 labelX = (*items)[labelItem].x;
    const f32 labelY = (*items)[labelItem].y;
    const f32 labelWidth = (*items)[labelItem].width;
    const f32 labelScale = (*items)[labelItem].scale;
    // Spacing is expressed for a UI scale of 1.25 and shrinks to three quarters in compact layout.
    // A spacing of 300 there becomes 225; beside a label 250 wide the value starts at 270 instead,
    // because the gap after the label wins.
    const f32 k = pass->uiScale / 1.25f * (pass->compact ? 0.75f : 1.0f);
    const f32 x = std::max(labelX + k * spacing, labelX + labelWidth + 20.0f);
    const s32 added = pass->ui->AddTextItem(items, pass->strings, x, labelY, text, labelScale,
                                            pass->node ? pass->node->displayLevel : 1.0f, pass->node, 0, -1, false,
                                            true, 0.0f);
    // Adding may have grown the list: the label is read again by index.
    if (added >= 0) (*items)[added].alpha = (*items)[labelItem].alpha;
}

void Menu_TextEntryNoValue(wchar_t* out, CKorvaneStrings*)
{
    out[0] = 0;
}

// The type must match exactly, case included, and must not be null. Whenever the answer is false
// the entry keeps the functions it had; a null entry gives false even for a known type.
bool Menu_SelectTextEntry(CKorvaneMenuTextEntryHandler* entry, const char* textType)
{
    static const struct {
        const char* type;
        CKorvaneMenuTextEntryHandler::BeginEntryFn begin;
        CKorvaneUIManager::TextEntryDoneFn done;
        CKorvaneMenuTextEntryHandler::ValueTextFn value;
    } kTypes[] = {
        {"NetName", Menu_BeginNetNameEntry, Menu_SetNetName, Menu_GetNetName},
        {"NetHost", Menu_BeginNetHostEntry, Menu_SetNetHost, Menu_GetNetHost},
        {"NetPass", Menu_BeginNetPassEntry, Menu_SetNetPassword, Menu_GetNetPassword},
    };
    for (const auto& t : kTypes) {
        if (std::strcmp(t.type, textType)) continue;
        if (!entry) return false;
        entry->beginEntry = t.begin;
        entry->onDone = t.done;
        entry->valueText = t.value;
        return true;
    }
    return false;
}

bool CKorvaneMenuTriggerHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode*, u32, u32 pressed)
{
    // Without a UI the action still runs, with null for both arguments.
    if (trigger && (pressed & kMenuInput_Accept)) trigger(ui, ui ? ui->strings : nullptr);
    return false;
}

CKorvaneMenuUserPrefHandler::CKorvaneMenuUserPrefHandler(const std::map<std::string, SKorvMenuPref>& prefNames,
                                                         const char* prefName)
{
    if (!prefName) return;
    const auto it = prefNames.find(prefName);
    if (it == prefNames.end()) {
        Log_Print(kLog_Error, "Unknown PrefName: %s\n", prefName);
        return;
    }
    // Points into the registry's own map, which must therefore outlive this handler. Adding other
    // names to a std::map does not move the element.
    pref = &it->second;
}

void CKorvaneMenuUserPrefHandler::DrawItem(int labelItem, f32* x, f32* y,
                                           std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass)
{
    CKorvaneMenuHandlerBase::DrawItem(labelItem, x, y, items, pass);
    if (labelItem < 0 || !pref) return;
    SKorvMenuNode* node = pass->node;
    wchar_t value[kMenuValueTextUnits];
    value[0] = 0;
    if (pref->describe) pref->describe(value, pref, node, pass->strings);
    // Terminates the buffer whatever the describe callback wrote, before it is read as a string.
    value[kMenuValueTextUnits - 1] = 0;
    // Values of descriptors made from outside data (effect options, script settings) must not open markup.
    std::wstring safe(value);
    Ui_DefuseMarkup(safe);

    const bool selected = node && node->index == pass->selectedNode;
    wchar_t shown[kMenuValueTextUnits];
    const wchar_t* text = safe.c_str();
    // The selected value is framed by arrows, each green while its direction is held, with the
    // value in yellow. This markup is added after the value was defused, so it is the only markup
    // that takes effect.
    if (selected) {
        const u32 held = pass->ui ? pass->ui->heldInput : 0;
        const wchar_t* green = L"***(color=[0.0,1.0,0.0])*";
        std::swprintf(shown, kMenuValueTextUnits,
                      L"%ls<***(color=default)* ***(color=[1.0,1.0,0.0])*%ls***(color=default)* %ls>***(color=default)*",
                      (held & kMenuInput_Left) ? green : L"", safe.c_str(), (held & kMenuInput_Right) ? green : L"");
        text = shown;
    }
    f32 spacing = node ? node->valueSpacing : 300.0f;
    if (pass->compact) spacing = std::max(spacing, 300.0f);
    // Comparing sizes tells whether a value item was really added; if not, the touch slider is
    // placed at the label instead.
    const size_t before = items->size();
    Menu_AddValueText(labelItem, items, pass, text, spacing);

    if (selected && TouchUiOn() && pass->ui) {
        const CKorvaneUIManager::SDrawItem& v = items->size() > before ? items->back() : (*items)[labelItem];
        const f32 lineHeight = pass->strings ? pass->strings->LineHeight() : 0.0f;
        pass->ui->SetTouchSliderTarget(pref, v.x, v.y + lineHeight * v.scale, node->inheritedContext,
                                       static_cast<u64>(node->index));
    }
}

bool CKorvaneMenuUserPrefHandler::HandleInput(CKorvaneUIManager*, SKorvMenuNode* node, u32 held, u32 pressed)
{
    if (!pref) return false;
    SKorvMenuPref::PrefStepFn step;
    if (pressed & kMenuInput_Left) step = pref->decrement;
    else if (pressed & kMenuInput_Right) step = pref->increment;
    else return false;
    // A preference without a step function for this direction leaves the input to the tree.
    if (!step) return false;
    // Accelerate repeats the step function five times rather than passing it a larger amount, so
    // any limit the function applies holds at each step.
    const int steps = (held & kMenuInput_Accelerate) ? 5 : 1;
    for (int i = 0; i < steps; ++i) step(pref, node);
    return true;
}

// Starting with the empty-value function lets DrawItem call valueText without a null test, even
// when no text type was chosen.
CKorvaneMenuTextEntryHandler::CKorvaneMenuTextEntryHandler() : valueText(Menu_TextEntryNoValue) {}

void CKorvaneMenuTextEntryHandler::DrawItem(int labelItem, f32* x, f32* y,
                                            std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass)
{
    CKorvaneMenuHandlerBase::DrawItem(labelItem, x, y, items, pass);
    // No value is drawn while the page is owned, though the base call above still runs so that the
    // description can fade out.
    if (labelItem < 0 || pass->pageOwned) return;
    wchar_t value[kMenuValueTextUnits];
    value[0] = 0;
    valueText(value, pass->strings);
    value[kMenuValueTextUnits - 1] = 0;
    // The value is what a user typed (a name, a host): it must not open markup.
    std::wstring safe(value);
    Ui_DefuseMarkup(safe);
    f32 spacing = pass->node ? pass->node->valueSpacing : 300.0f;
    if (pass->compact) spacing = std::max(spacing, 300.0f);
    Menu_AddValueText(labelItem, items, pass, safe.c_str(), spacing);
}

bool CKorvaneMenuTextEntryHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode*, u32, u32 pressed)
{
    // beginEntry stays null until a text type is selected. In that case, or while a text entry is
    // already open, the Accept goes on to the tree.
    if (!(pressed & kMenuInput_Accept) || !ui || ui->TextEntryOpen() || !beginEntry) return false;
    beginEntry(ui, onDone);
    return true;
}
