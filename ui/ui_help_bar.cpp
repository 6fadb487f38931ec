// How the open menu tells its user to drive it. Without the touch-based UI: a small panel in the bottom right
// corner naming the pad input to hold for help, or while it is held the menu's inputs with their bindings.
// With it: the help bar, twelve touch menu buttons that carry the same actions (a tap fires when a touch that
// began on a button ends on it, a long press on an arrow repeats it, a swipe fires Back or Accept), and the
// slider that sets the selected preference directly. The network status panel shows above either while a
// session is active.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/input/input_bindings.h"
#include "app/input/touch_input.h"
#include "app/neighbours.h"
#include "app/config/settings.h"
#include "ui/menu/menu_prefs.h"
#include "ui/menu/menu_tree.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_manager.h"

namespace {

using SButton = CKorvaneUIManager::STouchMenuButton;

constexpr f64 kLongPressMs = 500.0;     // a press held longer repeats an arrow's bits every frame
constexpr f64 kSliderDelayMs = 5000.0;  // a preference reached with keys or pad shows its slider this late
constexpr f32 kSwipeFireOffset = 500.0f;
constexpr f32 kSwipeRestOffset = 125.0f;
constexpr f64 kButtonFadeMs = 200.0;

// What each button shows (a string-table key or a literal), its width in button units and what a tap injects.
struct SButtonRow {
    const wchar_t* label;
    bool key;
    f32 width;
    u32 bits;
};
constexpr SButtonRow kButtonTable[kTouchMenuButtons] = {
    {nullptr, false, 64.0f, 0},
    {L"STR_MENU_INPUT_ACCEPT", true, 64.0f, kMenuInput_Accept},
    {L"STR_MENU_INPUT_BACK", true, 64.0f, kMenuInput_Leave},
    {L"STR_MODE", true, 64.0f, kMenuInput_Right | kMenuInput_Accelerate},
    {L"<<", false, 48.0f, kMenuInput_Left | kMenuInput_Accelerate},
    {L"<", false, 48.0f, kMenuInput_Left},
    {L">", false, 48.0f, kMenuInput_Right},
    {L">>", false, 48.0f, kMenuInput_Right | kMenuInput_Accelerate},
    {L"STR_MENU_INPUT_EXITMENU", true, 96.0f, kMenuInput_Leave},
    {nullptr, false, 0.0f, 0},
    {L"?", false, 96.0f, 0},
    {L"?", false, 96.0f, 0},
};

// The slot lines of the expanded input help after the first (player 1's pad slots: 0 C, 1 B, 2 A, 3 Pause,
// 5 Up, 6 Down, 7 Left, 8 Right).
struct SHelpLine {
    const wchar_t* key;
    u32 slot;
};
constexpr SHelpLine kHelpLines[7] = {
    {L"STR_MENU_INPUT_ACCEPTSEL", 1}, {L"STR_MENU_INPUT_CANBACK", 2},      {L"STR_MENU_INPUT_ACCEL", 0},
    {L"STR_MENU_INPUT_NEXTITEM", 6},  {L"STR_MENU_INPUT_PREVIOUSITEM", 5}, {L"STR_MENU_INPUT_NEXTVAL", 8},
    {L"STR_MENU_INPUT_PREVIOUSVAL", 7},
};
constexpr u32 kPauseSlot = 3;

bool TouchUi() { return g_settings.Input.TouchUI == 1; }

// The "UIScale" setting; one that is no scale at all (a hand-edited file) counts as 1.
f32 UiScale() {
    const f32 s = g_settings.Video.UIScale;
    return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}

bool IsArrow(u32 i) { return i >= kTouchButton_FastLeft && i <= kTouchButton_FastRight; }

// A button whose place or size is no number (a huge scale overflowed) is neither hit nor drawn.
bool Usable(const SButton& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
           std::isfinite(b.x + b.width) && std::isfinite(b.y + b.height);
}

const STouchPoint* FindTouch(u64 id) {
    for (u32 i = 0; i < g_touch.count && i < kTouchMaxPoints; ++i)
        if (g_touch.points[i].id == id) return &g_touch.points[i];
    return nullptr;
}

bool Ended(const CKorvaneUIManager* ui, u64 id) {
    return std::find(ui->endedTouchesSeen.begin(), ui->endedTouchesSeen.end(), id) != ui->endedTouchesSeen.end();
}

// A player-1 slot's bindings as shown text ("<invalid>" for none); a pad control's name from the input
// plug-in is its icon, and only the icon is kept as markup.
std::wstring SlotText(const SPluginInterface* input, u32 slot) {
    std::wstring text;
    if (!Input_DescribeSlotBindings(&text, input, slot, 2)) return L"<invalid>";
    Ui_DefuseMarkupKeepGlyphs(text);
    return text;
}

// The visible buttons' places, and the taps that ended on them since the last frame.
void PlaceAndTap(CKorvaneUIManager* ui, u32 visible, f32 c, f32 width, f32 height, bool compact) {
    SButton* b = ui->touchButtons;
    const f32 m = compact ? 8.0f : 32.0f;
    f32 bottom = height - 24.0f - 16.0f * c, top = 24.0f, arrow = m;
    for (u32 i = 0; i < kTouchMenuButtons; ++i) {
        SButton& t = b[i];
        if (!(visible >> i & 1)) {
            t.pressedTouch = t.currentTouch = 0;
            continue;
        }
        t.shownFrame = ui->frameCounter;
        const bool topRow = i == kTouchButton_Back || i == kTouchButton_ExitMenu;
        if (i < kTouchButton_Slider) {  // the slider and the prompt's buttons are placed by their owners
            t.x = IsArrow(i) ? arrow : m;
            t.y = topRow ? top : bottom;
            t.z = 0.0f;
        }
        // Four arrows that do not fit in one row stand two by two: "<<" and ">>" below, "<" and ">" above.
        if (i == kTouchButton_FastRight && t.x + t.width >= width) {
            const f32 p4[2] = {b[kTouchButton_FastLeft].x, b[kTouchButton_FastLeft].y};
            const f32 p5[2] = {b[kTouchButton_Left].x, b[kTouchButton_Left].y};
            const f32 d = t.height + 4.0f;
            t.x = p5[0], t.y = p5[1];
            b[kTouchButton_Left].x = p4[0], b[kTouchButton_Left].y = p4[1] - d;
            b[kTouchButton_Right].x = p5[0], b[kTouchButton_Right].y = p5[1] - d;
        }
        if (t.pressedTouch != 0 && Ended(ui, t.pressedTouch)) {
            if (IsArrow(i)) {
                // The release that ends a long press fires nothing more.
                if (!t.held) {
                    ui->sliderShownSince = 0.0;
                    ui->injectedInput |= kButtonTable[i].bits;
                }
            } else if (i == kTouchButton_Prompt1 || i == kTouchButton_Prompt2) {
                ui->injectedInput |= ui->promptButtonInput[i - kTouchButton_Prompt1];
            } else {
                ui->injectedInput |= kButtonTable[i].bits;  // none for button 0 and the slider
            }
        }
        t.pressedTouch = t.currentTouch = 0;
        if (IsArrow(i))
            arrow += t.width + 4.0f;
        else if (topRow)
            top += t.height + 4.0f;
        else
            bottom -= t.height + 4.0f;
    }
}

// A swipe far enough one way fires Back (or Exit), the other way Accept; the latch keeps one swipe from
// firing twice until the scroll has settled.
void Swipes(CKorvaneUIManager* ui, u32 visible, bool compact) {
    f32 e = ui->touchScrollEased * (compact ? 2.0f : 1.0f);
    if (!std::isfinite(e)) e = 0.0f;
    if (ui->swipeLatch) {
        if (std::fabs(e) <= kSwipeRestOffset) ui->swipeLatch = 0;
        return;
    }
    bool off = g_settings.Input.TouchSwipe != 1;
    if (!off) {
        const CKorvaneMenuTree::SNode* selected = ui->tree->Node(ui->tree->selection);
        u32 flags = 0;
        if (selected && selected->handler && selected->handler->GetTouchRegionFlags(&flags) && (flags & 0x80))
            off = true;
    }
    struct SRow {
        u32 button;
        f32 sign;
        u32 bits;
    };
    const SRow rows[2] = {
        {(visible & (1u << kTouchButton_Back)) ? kTouchButton_Back : kTouchButton_ExitMenu, 1.0f, kMenuInput_Leave},
        {kTouchButton_Accept, -1.0f, kMenuInput_Accept},
    };
    for (const SRow& r : rows) {
        SButton& t = ui->touchButtons[r.button];
        if (!(visible >> r.button & 1)) {
            t.swipeProgress = 0.0f;
            continue;
        }
        t.swipeProgress = off ? 0.0f : std::clamp(e * r.sign / kSwipeFireOffset, 0.0f, 1.0f);
        if (t.swipeProgress >= 1.0f) {
            ui->swipeLatch = 1;
            ui->injectedInput |= r.bits;
            g_touch.velocity = 0.0f;
            break;
        }
    }
}

}  // namespace

bool Ui_DrawMenuHelpBar(CKorvaneUIManager* ui, CKorvaneStrings* strings, SKorvMenuDrawPass* pass) {
    if (!TouchUi() || !ui || !pass) return false;
    SButton* b = ui->touchButtons;
    if (!ui->touchButtonLabelsSet) {
        for (u32 i = 0; i < kTouchMenuButtons; ++i) {
            const SButtonRow& s = kButtonTable[i];
            const wchar_t* label = s.key && strings ? strings->GetString(s.label, true) : s.label;
            b[i].label = label ? label : L"";
        }
        ui->touchButtonLabelsSet = 1;
    }

    // Sizes: c grows with the UI scale, half as much in portrait.
    const bool compact = pass->compact;
    const f32 uiScale = UiScale();
    const f32 c = uiScale * (compact ? 1.5f : 3.0f);
    const f32 w = pass->viewWidth, h = pass->viewHeight;
    for (u32 i = 0; i < kTouchMenuButtons; ++i) {
        b[i].textScale = 0.75f * c;
        if (i == kTouchButton_Slider) continue;
        b[i].width = kButtonTable[i].width * c;
        b[i].height = 16.0f * c;
        b[i].depth = 0.0f;
    }

    // What shows: the prompt's buttons while it has any, else what the selected item's regions asked for.
    u32 visible = ui->promptTouchButtonFlags ? ui->promptTouchButtonFlags : static_cast<u32>(ui->touchButtonFlags);
    if (const SKorvMenuPref* pref = ui->sliderPref) {
        const bool due = ui->sliderShownSince == 0.0 || ui->lastFrameMs - ui->sliderShownSince >= kSliderDelayMs;
        if (ui->promptTouchButtonFlags == 0 && due) {
            visible |= 1u << kTouchButton_Slider;
            const f32 f = uiScale * (compact ? 1.0f : 2.0f);
            // On/off and three-way choices get a short track.
            const f32 length = pref->intMin == 0 && (pref->intMax == 1 || pref->intMax == 2) ? 140.0f : 320.0f;
            SButton& s = b[kTouchButton_Slider];
            s.width = std::max(96.0f * f, std::min(length * f, w - 32.0f));
            s.height = 16.0f * c;
            s.depth = 0.0f;
            s.x = std::min(ui->tree->origin[0] + ui->sliderX, w - 16.0f - s.width);
            s.y = ui->tree->origin[1] + ui->sliderY;
            s.z = 0.0f;
        }
        ui->sliderPrefPrevious = pref;
    } else {
        ui->sliderPrefPrevious = nullptr;
    }
    ui->promptTouchButtonFlags = 0;

    // A drag in the touch layout editor owns the touch: the menu must not take it as a tap or a scroll.
    if (ui->editorTouchMode != kTouchEditMode_None) return true;

    PlaceAndTap(ui, visible, c, w, h, compact);
    Swipes(ui, visible, compact);

    // The hit test: of the buttons a touch started on, the one its current position lies nearest.
    const u64 frame = ui->frameCounter;
    s32 winner = -1, winnerTouch = -1;
    f32 winnerDistance = 0.0f;
    bool winnerOn = false;
    for (u32 i = 0; i < kTouchMenuButtons; ++i) {
        SButton& t = b[i];
        if (!(visible >> i & 1) || !Usable(t)) continue;
        bool on = false;
        const s32 k = Input_FindTouchStartInRect(&g_touch, &on, t.x, t.y, t.width, t.height);
        if (k < 0 || k >= static_cast<s32>(kTouchMaxPoints)) continue;
        const STouchPoint& p = g_touch.points[k];
        const f32 d2 = Input_DistanceSquaredToRect(p.x, p.y, t.x, t.y, t.width, t.height);
        if (winner >= 0 && !(d2 < winnerDistance)) continue;
        // The slider takes a touch that lands on its knob and keeps it while it is dragged.
        if (i == kTouchButton_Slider && t.hitFrame != frame - 1 &&
            !(ui->sliderKnobWidthPrev != 0.0f && ui->sliderKnobHeightPrev != 0.0f && !p.moved &&
              Input_CircleTouchesRect(p.x, p.y, p.radius, ui->sliderKnobX, ui->sliderKnobY, ui->sliderKnobWidthPrev,
                                      ui->sliderKnobHeightPrev)))
            continue;
        if (t.hitFrame != frame - 1) {
            t.held = 0;
            t.pressTime = ui->lastFrameMs;
        }
        t.hitFrame = frame;
        winner = static_cast<s32>(i);
        winnerTouch = k;
        winnerDistance = d2;
        winnerOn = on;
    }
    if (winner < 0) return false;

    SButton& t = b[winner];
    t.currentTouch = g_touch.points[winnerTouch].id;
    if (winnerOn) {
        if (IsArrow(static_cast<u32>(winner)) && ui->lastFrameMs - t.pressTime > kLongPressMs) {
            t.held = 1;
            ui->sliderShownSince = 0.0;
            ui->injectedInput |= kButtonTable[winner].bits;
        }
        t.pressedTouch = t.currentTouch;
    } else {
        // Slid off: no tap, and the long-press clock starts again.
        t.pressTime = ui->lastFrameMs;
    }
    return true;
}

bool Ui_SliderValue(const SKorvMenuPref* pref, f32 p, f64* value) {
    if (!pref || !value || !std::isfinite(p)) return false;
    const bool integer = pref->floatStep == 0.0f && pref->floatMin == 0.0f && pref->floatMax == 0.0f;
    const f64 lo = integer ? pref->intMin : pref->floatMin;
    const f64 hi = integer ? pref->intMax : pref->floatMax;
    const f64 step = integer ? pref->intStep : pref->floatStep;
    if (!(lo < hi) || !std::isfinite(hi - lo)) return false;
    f64 v = (hi - lo) * std::clamp(static_cast<f64>(p), 0.0, 1.0) + lo;
    if (step > 0.0) {
        // Snapped to the nearest multiple of the step; below zero too (fmod keeps the sign of v).
        f64 q = std::fmod(v, step);
        if (q < 0.0) q += step;
        if (q > 0.0) v += q > step * 0.5 ? step - q : -q;
    }
    if (integer) v = std::trunc(v + (v < 0.0 ? -0.5 : 0.5));
    // A limit off the step's grid must not be passed by the snap.
    *value = std::clamp(v, lo, hi);
    return true;
}

namespace {

// The slider (button 9): the track, a ghost knob under the finger and the knob at the stored value. The
// value follows the finger while it drags.
void DrawSlider(CKorvaneUIManager* ui, SPluginInterface* video, SButton& t, f32 e, bool compact) {
    const SKorvMenuPref* pref = ui->sliderPref;
    if (!pref || !pref->setting || (pref->settingBytes != 4 && pref->settingBytes != 8)) return;
    u8* address = static_cast<u8*>(pref->setting);
    if (ui->sliderId >= 0 && pref->deviceStride != 0)
        address += static_cast<std::ptrdiff_t>(pref->deviceStride) * Menu_PrefDeviceIndex(ui->sliderId);
    const bool integer = pref->floatStep == 0.0f && pref->floatMin == 0.0f && pref->floatMax == 0.0f;
    const bool wide = pref->settingBytes == 8;

    const f32 uiScale = UiScale();
    const f32 inset = std::min(uiScale, 1.0f) * 32.0f;
    const f32 left = t.x + inset, right = t.x + t.width - inset;
    const bool tracked = t.pressedTouch != 0 || t.currentTouch != 0;
    const STouchPoint* finger = tracked && t.currentTouch ? FindTouch(t.currentTouch) : nullptr;
    f32 p = 0.0f;
    if (finger) {
        p = right > left ? std::clamp((finger->x - left) / (right - left), 0.0f, 1.0f) : 0.0f;
        if (!std::isfinite(p)) finger = nullptr;
    }
    f64 v;
    if (finger && Ui_SliderValue(pref, p, &v)) {
        if (integer && wide)
            *reinterpret_cast<s64*>(address) = static_cast<s64>(v);
        else if (integer)
            *reinterpret_cast<s32*>(address) = static_cast<s32>(v);
        else if (wide)
            *reinterpret_cast<f64*>(address) = v;
        else
            *reinterpret_cast<f32*>(address) = static_cast<f32>(v);
    }

    // Where the knob stands: the stored value within the limits.
    const f64 lo = integer ? pref->intMin : pref->floatMin, hi = integer ? pref->intMax : pref->floatMax;
    const f64 current = integer ? (wide ? static_cast<f64>(*reinterpret_cast<const s64*>(address))
                                        : *reinterpret_cast<const s32*>(address))
                                : (wide ? *reinterpret_cast<const f64*>(address)
                                        : *reinterpret_cast<const f32*>(address));
    f32 knob = lo < hi ? static_cast<f32>((current - lo) / (hi - lo)) : 0.0f;
    knob = std::isfinite(knob) ? std::clamp(knob, 0.0f, 1.0f) : 0.0f;

    const f32 shade = tracked ? 0.9f : 0.75f, edge = tracked ? 1.0f : 0.72f;
    const f32 a = tracked ? 0.9f * e : 0.375f * e;
    const f32 trackFill[4] = {0.0f, 0.0f, 0.0f, a}, trackLine[4] = {0.25f, 0.25f, 0.25f, a};
    Ui_DrawFramedBoxSolid(video, t.x, t.y, t.width, t.height, trackFill, trackLine, 1.0f);

    const f32 kw = std::min(t.width, (compact ? 1.0f : 2.0f) * uiScale * 12.0f);
    const f32 ky = t.y - 4.0f * uiScale, kh = t.height + 8.0f * uiScale;
    if (finger) {
        const f32 fill[4] = {0.5f, 0.5f, 0.5f, 0.25f * shade * e}, line[4] = {edge, edge, 0.0f, 0.25f * shade * e};
        Ui_DrawFramedBoxSolid(video, left + p * (right - left) - kw / 2.0f, ky, kw, kh, fill, line, 1.0f);
    }
    const f32 fill[4] = {0.5f, 0.5f, 0.5f, shade * e}, line[4] = {edge, edge, 0.0f, shade * e};
    ui->sliderKnobX = left + knob * (right - left) - kw / 2.0f;
    ui->sliderKnobY = ky;
    ui->sliderKnobWidth = kw;
    ui->sliderKnobHeight = kh;
    Ui_DrawFramedBoxSolid(video, ui->sliderKnobX, ky, kw, kh, fill, line, 1.0f);
}

}  // namespace

void CKorvaneUIManager::DrawTouchMenuButtons(SPluginInterface* vid, CKorvaneStrings* table, SKorvMenuDrawPass* pass,
                                             const f32 origin[3], f32 menuAlpha) {
    (void)origin;  // the buttons stand on the screen, not in the menu
    if (!TouchUi() || !vid) return;
    const f32 step = static_cast<f32>(frameTimeMs / kButtonFadeMs);
    const f32 uiScale = UiScale();
    const bool compact = pass ? pass->compact : portrait != 0;
    buttonGlyphs.clear();
    for (u32 i = 0; i < kTouchMenuButtons; ++i) {
        SButton& t = touchButtons[i];
        if (t.shownFrame != frameCounter)
            t.alpha = i == kTouchButton_Slider ? 0.0f : std::max(0.0f, t.alpha - step);
        else
            t.alpha = std::min(1.0f, t.alpha + step);
        if (!(t.alpha > 0.0f) || !Usable(t)) continue;
        const f32 e = t.alpha * menuAlpha;
        if (i == kTouchButton_Slider) {
            DrawSlider(this, vid, t, e, compact);
            continue;
        }
        if (i == 0 || !table || t.label.empty()) continue;
        f32 x0, y0, x1, y1;
        const f32 wrap = t.width / uiScale;
        if (!table->MeasureText(&x0, &y0, &x1, &y1, t.label.c_str(), t.textScale, 1.0f, 0.0f, wrap, true)) continue;
        const bool pressed = t.pressedTouch != 0;
        const f32 f = pressed ? 0.9f * e : 0.75f * e, g = pressed ? 1.0f : 0.72f;
        const f32 fill[4] = {0.0f, 0.0f, 0.0f, f}, line[4] = {g, g, 0.0f, f};
        Ui_DrawFramedBoxSolid(vid, t.x, t.y, t.width, t.height, fill, line, 1.0f);
        // A swipe towards the button turns its label yellow.
        const f32 colour[4] = {1.0f, 1.0f, 1.0f - t.swipeProgress, e};
        u32 count = 0;
        const SDrawChar* quads =
            table->LayoutText(&count, t.x + (t.width - (x1 - x0)) / 2.0f - x0, t.y + (t.height - (y1 - y0)) / 2.0f - y0,
                              t.label.c_str(), t.textScale, 1.0f, 0.0f, colour, 0, kTextAlign_Left, wrap);
        if (quads && count) buttonGlyphs.insert(buttonGlyphs.end(), quads, quads + count);
    }
    if (!buttonGlyphs.empty() && vid->DrawChars)
        vid->DrawChars(buttonGlyphs.data(), static_cast<u32>(buttonGlyphs.size()));
    buttonGlyphs.clear();
}

void CKorvaneUIManager::DrawInputHelp(SPluginInterface* vid, f32 width, f32 height, f32 a) {
    if (!vid) return;
    bool helpDrawn = false;
    f32 helpTop = 0.0f;
    helpPanel[0] = helpPanel[1] = helpPanel[2] = helpPanel[3] = 0.0f;
    auto keepPanel = [this](f32 x, f32 y, f32 w, f32 h) {
        if (helpPanel[2] <= 0.0f) {
            helpPanel[0] = x, helpPanel[1] = y, helpPanel[2] = w, helpPanel[3] = h;
            return;
        }
        const f32 x1 = std::max(helpPanel[0] + helpPanel[2], x + w), y1 = std::max(helpPanel[1] + helpPanel[3], y + h);
        helpPanel[0] = std::min(helpPanel[0], x), helpPanel[1] = std::min(helpPanel[1], y);
        helpPanel[2] = x1 - helpPanel[0], helpPanel[3] = y1 - helpPanel[1];
    };

    // The input help (keys and pad): the compact line, or the full list while Pause is held.
    std::wstring pause;
    if (!TouchUi() && strings && Input_DescribeSlotBindings(&pause, inputRecord, kPauseSlot, 2)) {
        Ui_DefuseMarkupKeepGlyphs(pause);
        const bool expanded = (heldInput & kMenuInput_PadAux) && !(entryOpen && !selectorMode);
        const f32 s = (expanded ? 1.2f : 1.0f) * UiScale() * (portrait ? 0.5f : 1.0f);
        auto text = [this](const wchar_t* key) { return std::wstring(strings->GetString(key, true)); };
        const std::wstring yellow = L"***(color=[1.0,1.0,0.0])*", plain = L"***(color=default)* ";
        const std::wstring column = expanded ? L"***(setx=144.0)*" : L"***(setx=108.0)*";
        std::wstring help =
            yellow + text(L"STR_MENU_INPUTHELP") + plain + column + text(L"STR_HOLD") + L" " + pause;
        if (expanded) {
            help += L"\n";
            for (const SHelpLine& l : kHelpLines)
                help += yellow + text(l.key) + plain + column + SlotText(inputRecord, l.slot) + L"\n";
        }
        if (help.size() >= kUiTextBufferChars) help.resize(kUiTextBufferChars - 1);
        f32 x0, y0, x1, y1;
        if (strings->MeasureText(&x0, &y0, &x1, &y1, help.c_str(), s, 1.0f, 0.0f, 0.0f, true)) {
            const f32 tw = x1 - x0, th = y1 - y0;
            const f32 xt = width - 12.0f - tw, yt = height - 12.0f - th;
            const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.75f * a}, line[4] = {0.35f, 0.35f, 0.35f, 0.5f * a};
            Ui_DrawFramedBoxSolid(vid, xt - 5.0f, yt - 5.0f, tw + 10.0f, th + 10.0f, fill, line, 1.0f);
            keepPanel(xt - 5.0f, yt - 5.0f, tw + 10.0f, th + 10.0f);
            const f32 colour[4] = {1.0f, 1.0f, 1.0f, expanded ? a : 0.75f * a};
            Ui_DrawText(strings, vid, xt - x0, yt - y0, help.c_str(), s, colour, kTextAlign_Left, 0.0f);
            helpDrawn = true;
            helpTop = yt - 5.0f;
        }
    }

    // The network status, 7 units above the help (or above where it would begin).
    std::wstring status;
    if (!strings || !g_appNeighbours.netplay->StatusText(&status) || status.empty()) return;
    if (status.size() >= kUiTextBufferChars) status.resize(kUiTextBufferChars - 1);
    f32 x0, y0, x1, y1;
    if (!strings->MeasureText(&x0, &y0, &x1, &y1, status.c_str(), 1.0f, 1.0f, 0.0f, 0.0f, true)) return;
    const f32 bw = x1 - x0 + 16.0f, bh = y1 - y0 + 16.0f;
    const f32 bx = width - bw - 7.0f, by = (helpDrawn ? helpTop : height - 17.0f) - bh - 7.0f;
    const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.5f * a}, line[4] = {0.35f, 0.35f, 0.35f, 0.5f * a};
    Ui_DrawFramedBoxSolid(vid, bx, by, bw, bh, fill, line, 1.0f);
    keepPanel(bx, by, bw, bh);
    const f32 colour[4] = {1.0f, 1.0f, 1.0f, 0.75f * a};
    Ui_DrawText(strings, vid, bx + 8.0f - x0, by + 8.0f - y0, status.c_str(), 1.0f, colour, kTextAlign_Left, 0.0f);
}
