// The UI manager's lifecycle and frame: construction, opening the menu, the per-frame pass in its fixed order,
// completing a close, the menu's draw list and its touch regions.
#include "ui/ui_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/input/input_poll.h"
#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "app/plugin_host/plugin_shell.h"
#include "app/thread_clock.h"
#include "app/config/config.h"
#include "core/log.h"
#include "core/text.h"
#include "app/config/settings.h"
#include "ui/menu/menu_tree.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

// Drives one menu manager reached through g_ui, with g_uiLock guarding the pointer while it is
// swapped or used for a notification. DrawFrame measures the time step, empties what the last
// frame gathered (touch regions, button flags, slider target) and lets the drawing refill it. The
// Add methods below build the draw items and, in touch mode, register a touch region for them; a
// hit on a region reports back through tree->pointerNode. The bits of stateFlags choose between
// hidden menu, intro, menu and closing fade. menuTime is both the animation clock and the stamp
// that marks nodes already listed in a frame.
CKorvaneUIManager* g_ui = nullptr;
std::mutex g_uiLock;

// Takes ownership of next; null just removes the current manager. next must not be the manager
// already installed, because that one is deleted here.
void Ui_ReplaceManager(CKorvaneUIManager* next) {
    CKorvaneUIManager* old;
    {
        // The runner thread may be inside Ui_NotifyText: it finishes with the old manager first.
        std::lock_guard<std::mutex> lock(g_uiLock);
        old = g_ui;
        g_ui = next;
    }
    // Deleted after the lock is released: once g_ui has changed, Ui_NotifyText cannot reach the
    // old manager, and the destructor's work does not keep a notifying thread waiting.
    delete old;
}

void Ui_NotifyText(const wchar_t* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(g_uiLock);
    // The text goes in as an argument and not as the format, so "50% done" is shown as it stands.
    // The lock is held through the call, which keeps the manager from being deleted halfway.
    if (g_ui) g_ui->Notify(L"%ls", text);
}

// The same string table serves the manager and the menu tree. The destructor's body deletes the
// tree but not the table.
CKorvaneUIManager::CKorvaneUIManager(CKorvaneStrings* table) : clock(App_GetTimeMs), strings(table) {
    Plat_InitCriticalSection(&uiLock);
    Plat_InitCriticalSection(&touchLock);
    Plat_InitCriticalSection(&padWheelLock);
    LoadTextures();
    tree = new CKorvaneMenuTree(table);
    // The intro: its two pictures, both canvases black and clear, every spark in use (the first ones of a
    // run reuse slots 0, 1, 2, ...), and a fresh cube scene with the intro sounds decoded again.
    introLogo = Intro_LoadPicture(g_introBlobs.logo, "intro logo");
    introRevealPicture = Intro_LoadPicture(g_introBlobs.reveal, "reveal picture");
    introCanvas.assign(kIntroCanvasBytes, 0);
    introCanvasBase.assign(kIntroCanvasBytes, 0);
    for (SIntroSpark& s : sparks) s.inUse = 1;
    Intro_BuildScene();
}

CKorvaneUIManager::~CKorvaneUIManager() {
    StopHiddenTrack();
    Intro_FreeTheme(this);
    ReleaseTextures();
    delete tree;
    tree = nullptr;
    // The critical sections go last, in the reverse order of their creation, so they are still
    // valid during all the releasing above.
    Plat_DestroyCriticalSection(&padWheelLock);
    Plat_DestroyCriticalSection(&touchLock);
    Plat_DestroyCriticalSection(&uiLock);
}

// Restarts the clocks, places the menu and makes sure that something is selected. The tree itself
// is kept, so a selection that still names a node survives from one opening to the next.
void CKorvaneUIManager::OpenMenu() {
    stateFlags |= kUiState_MenuOpen | kUiState_InputLatch;
    hoverElement = -1;
    menuTime = closeTime = reservedTime = 0.0;
    // The frame clock restarts here, so that the time before the opening is not charged to the
    // menu's first step.
    lastFrameMs = clock();
    lastFrameStamp = lastFrameMs;
    frameTimeMs = 0.0;
    for (CKorvaneMenuTree::SNode& n : tree->nodes) {
        // RefreshVisibleNodes skips a node whose stamp equals menuTime. menuTime restarts at 0, so
        // a stamp of 0 left by an earlier opening would hide the node in the first frame; -1 does
        // not match.
        n.listStamp = -1.0;
        n.displayLevel = 0.4f;
    }
    // The menu's place: portrait screens and touch mode move it unless the command line placed it.
    const bool placed = g_pluginCmdOptions.menuNodeGiven;
    // Without a given place, a portrait screen puts the origin at x = -180 + 200 = 20 and touch
    // mode puts it at y = 60 + 150 = 210. portrait is the value that the last DrawFrame stored.
    const f32 x = !placed && portrait ? -180.0f : g_cmdOptions.menuNodeX;
    const f32 y = !placed && g_settings.Input.TouchUI == 1 ? 60.0f : g_cmdOptions.menuNodeY;
    tree->origin[0] = x + 200.0f;
    tree->origin[1] = y + 150.0f;
    Input_ClearTouchPoints(&g_touch);
    std::fill(std::begin(repeatAccum), std::end(repeatAccum), 0.0);
    std::fill(std::begin(repeatHeld), std::end(repeatHeld), 0.0);
    std::fill(std::begin(repeatInterval), std::end(repeatInterval), 0.0);
    // The search for a default runs only when the selection names no node.
    if (!tree->Node(tree->selection)) {
        const s32 entry = tree->FindEntryChild(tree->rootNode);
        if (entry == -1) {
            tree->selection = tree->rootNode;
        } else {
            // One level further: the entry's own entry child, else its first enabled child, else its first.
            s32 pick = tree->FindEntryChild(entry);
            const CKorvaneMenuTree::SNode* e = tree->Node(entry);
            if (pick == -1 && e && !e->children.empty()) {
                // With children 5, 6 and 7 of which 6 and 7 are enabled, pick starts as 5 and ends
                // as 6. If none is enabled it stays 5, and an entry without children is selected
                // itself.
                pick = e->children.front();
                for (s32 c : e->children)
                    if (tree->IsNodeEnabled(tree->Node(c))) {
                        pick = c;
                        break;
                    }
            }
            tree->selection = pick == -1 ? entry : pick;
        }
        tree->touchScrollSteps = 0.0f;
    }
    revealX = revealY = 0;
    revealDone = 0;
    // While the intro flag is set, DrawFrame calls Intro_Draw in place of the menu tree.
    if (!(stateFlags & kUiState_NoIntro)) {
        introStage = 0;
        stateFlags |= kUiState_Intro;
    }
}

// The visible set of the menu tree: the children of every ancestor of the selection (and what still shrinks
// below them), then the selection's path by depth.
void CKorvaneUIManager::RefreshVisibleNodes() {
    tree->visibleNodes.clear();
    CKorvaneMenuTree::SNode* selected = tree->Node(tree->selection);
    // With the root selected there is no ancestor to walk and the list stays empty, but the second
    // walk below still records the root in the path.
    if (selected && tree->selection != tree->rootNode) {
        // The guard ends the walk after kMaxDepth steps, even if parent links should form a loop.
        u32 guard = 0;
        for (s32 a = selected->parent; a >= 0 && guard < CKorvaneMenuTree::kMaxDepth; ++guard) {
            CKorvaneMenuTree::SNode* anc = tree->Node(a);
            if (!anc) break;
            for (s32 c : anc->children) {
                CKorvaneMenuTree::SNode* child = tree->Node(c);
                // The stamp works as a visited mark, so a node is listed once a frame. Comparing
                // floating point values for equality works here because the stamp is a plain copy
                // of menuTime, not a computed value.
                if (!child || child->listStamp == menuTime || !tree->IsNodeEnabled(child)) continue;
                child->listStamp = menuTime;
                // Cleared for each listed child and set again by the walk below, so a node that
                // the selection has left loses its mark.
                child->onPath = false;
                tree->visibleNodes.push_back(child);
                tree->MarkSubtreeShown(c, menuTime);
            }
            a = anc->parent;
        }
    }
    // Emptied first, otherwise the depths below a selection that moved up would still point at the
    // old path.
    std::fill(std::begin(tree->pathByDepth), std::end(tree->pathByDepth), nullptr);
    u32 guard = 0;
    for (CKorvaneMenuTree::SNode* n = selected; n && guard < CKorvaneMenuTree::kMaxDepth; ++guard) {
        n->onPath = true;
        // The table has one entry a depth; a deeper node is not stored.
        if (n->depth < CKorvaneMenuTree::kMaxDepth) tree->pathByDepth[n->depth] = n;
        n = tree->Node(n->parent);
    }
}

// nowMs must come from the clock that OpenMenu reads, as the two are subtracted. Functions of vid
// that are tested before use are optional for the host.
void CKorvaneUIManager::DrawFrame(SPluginInterface* vid, CKorvaneStrings* table, f64 nowMs) {
    // After a stall the animations advance by kUiMaxFrameMs at most, while lastFrameMs still takes
    // the true time. The cap is only an upper one: a clock running backwards would give a negative
    // step.
    frameTimeMs = std::min(nowMs - lastFrameMs, kUiMaxFrameMs);
    lastFrameMs = nowMs;
    lastFrameStamp = nowMs;
    // Counted before anything is drawn, so a touch button whose shownFrame equals the counter was
    // drawn in this frame.
    frameCounter++;

    // The zeros stand if the host offers no GetUISize; the aspect is then 0 instead of a division
    // by zero.
    f32 w = 0.0f, h = 0.0f;
    if (vid->GetUISize) vid->GetUISize(&w, &h);
    portrait = h > w ? 1 : 0;
    uiWidth = w;
    uiHeight = h;
    uiAspect = h > 0.0f ? w / h : 0.0f;

    if (padOverlayShown) {
        DrawPadOverlay(vid, g_settings.Input.OLAnchor, g_settings.Input.OLScale * 1.5f);
        Ui_SetFontStyle(vid, nullptr);
    }

    // AddTouchRegion only adds bits to these flags, so they have to start each frame at zero.
    touchButtonFlags = 0;
    sliderPref = nullptr;
    // The knob's last size is saved before it is zeroed; in the other order the previous size
    // would be lost.
    sliderKnobWidthPrev = sliderKnobWidth;
    sliderKnobHeightPrev = sliderKnobHeight;
    sliderKnobWidth = sliderKnobHeight = 0.0f;
    // The touchRegion of a draw item is an index into this list and therefore holds for the
    // current frame only.
    touchRegions.clear();
    // The help bar sees the touches that ended since the last frame; new ends gather in the emptied list.
    endedTouchesSeen.swap(endedTouches);
    endedTouches.clear();

    if (g_settings.Input.TouchUI == 1) {
        touchFrameValue = 0.0f;
        Input_UpdateTouchScroll(&g_touch, &swipeDx, &swipeDy, &swipeRawDx, &swipeRawDy, frameTimeMs);
        // The scroll decays by the frame's share of 100 ms: a 20 ms frame takes 10 down to 8. The
        // cap at 1 makes a long frame end at 0 instead of overshooting to the other side.
        const f32 k = static_cast<f32>(std::min(frameTimeMs / 100.0, 1.0));
        touchScrollEased -= touchScrollEased * k;
        // The decay alone only approaches zero, so a small remainder is cut off.
        if (std::fabs(touchScrollEased) < 0.001f) touchScrollEased = 0.0f;
        // Added after the decay, so new steps count in full in the frame they arrive.
        touchScrollEased += tree->touchScrollSteps;
        if (g_settings.Input.TouchOverlay == 1 && !(stateFlags & kUiState_Intro)) {
            Touch_UpdatePointers(this);
            // With the menu hidden no node is looked up and the overlay is drawn; with it shown,
            // the selected node's handler may hide it. The pointers are updated in both cases.
            const CKorvaneMenuTree::SNode* selected = MenuShown() ? tree->Node(tree->selection) : nullptr;
            if (!(selected && selected->handler && selected->handler->HidesTouchOverlay())) Touch_DrawOverlay(this, vid);
        }
    } else {
        swipeDx = swipeDy = swipeRawDx = swipeRawDy = 0.0f;
    }
    if (padWheelShown) Touch_DrawPadWheel(this, vid);
    TrackEditorTouch();

    // The return comes before menuTime and closeTime advance, so both stand still while the menu
    // is hidden.
    if (!MenuShown()) {
        DrawTextEntry(vid);
        DrawNotifications(vid);
        DrawStatusLabel(vid);
        WriteLayoutReport();
        return;
    }

    Ui_SetFontStyle(vid, nullptr);
    if (stateFlags & kUiState_Intro) {
        Intro_Draw(this, vid, table, frameTimeMs * ((stateFlags & kUiState_IntroFast) ? 3.0 : 1.0));
    } else {
        // The smaller of the opening and closing curves wins, so closing early causes no jump in
        // brightness. If closing starts 40% into the opening fade, alpha still climbs to 0.7,
        // where the curves meet, and then falls to 0.
        f32 alpha = static_cast<f32>(std::min(menuTime / kUiMenuFadeMs, 1.0));
        if (stateFlags & kUiState_Closing)
            alpha = std::min(alpha, 1.0f - static_cast<f32>(std::min(closeTime / kUiMenuFadeMs, 1.0)));

        if (!(vid->GetGraphicsApi && vid->GetGraphicsApi() == kGfxApi_Software) && vid->DrawQuad) {
            const f64 t = menuTime * 0.00125;
            // Both values swing between 0.90 and 1.00 with a period of about 5 seconds, b a
            // quarter turn ahead of a. Without shaders they drop to a tenth, 0.09 to 0.10.
            f32 a = static_cast<f32>(std::sin(t) * 0.05 + 0.95);
            f32 b = static_cast<f32>(std::cos(t) * 0.05 + 0.95);
            if (!vid->SupportsShaders || !vid->SupportsShaders()) {
                a *= 0.1f;
                b *= 0.1f;
            }
            const f32 top[4] = {a, 0.0f, 0.0f, 0.75f * alpha};
            const f32 bottom[4] = {0.75f * b, b, 0.25f * b, 0.75f * alpha};
            if (vid->SetShaderMode) vid->SetShaderMode(1);
            vid->DrawQuad(nullptr, 0.0f, 0.0f, uiWidth, uiHeight, top, bottom);
            if (vid->SetShaderMode) vid->SetShaderMode(0);
        }

        // The list is stamped with the same menuTime that Draw receives below; the time advances
        // only after both.
        RefreshVisibleNodes();
        tree->Draw(vid, table, this, stateFlags, 0.0f, 0.0f, App_GetUiScale(), menuTime, frameTimeMs, alpha);
        // Cleared first, so the layout report shows 0 here in a frame that draws no prompt.
        promptBox[2] = 0.0f;
        // In the first menu frame after an opening without the intro, menuTime is 0 and so is
        // alpha: the help and the prompt are left out.
        if (alpha > 0.0f) {
            DrawInputHelp(vid, uiWidth, uiHeight, alpha);
            promptTouchButtonFlags = 0;
            if (stateFlags & kUiState_PromptOpen) DrawPrompt(vid, alpha);
        }
    }

    menuTime += frameTimeMs;
    if (stateFlags & kUiState_Closing) {
        // Tested before it is increased: the frame after closeTime reaches the limit is still
        // drawn, with alpha 0, and only then does the close complete. This also runs during the
        // intro.
        if (closeTime >= kUiMenuFadeMs)
            CompleteClose();
        else
            closeTime += frameTimeMs;
    }

    DrawTextEntry(vid);
    DrawNotifications(vid);
    DrawStatusLabel(vid);
    DrawHiddenTrack(vid);
    WriteLayoutReport();
}

namespace {

void AppendJsonText(std::string* out, const std::wstring& text) {
    // One UTF-16 unit never needs more than four bytes of UTF-8; the extra byte is for the
    // terminator.
    std::vector<char> utf8(text.size() * 4 + 1);
    Str_Utf16ToUtf8Lossy(utf8.data(), utf8.size(), text.c_str());
    *out += '"';
    for (const char* p = utf8.data(); *p; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
        // characters below. The cast keeps UTF-8 sequences whole.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if (c < 0x20) {
            // An escape is six characters, such as u000a after a backslash for a newline, and with
            // the terminator it takes seven of the eight bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            *out += escaped;
        } else {
            *out += static_cast<char>(c);
        }
    }
    *out += '"';
}

}  // namespace

void CKorvaneUIManager::WriteLayoutReport() {
    // For layout checks: "KORV_MENU_LAYOUT" names a file that receives, ten times a second and in the turn the
    // menu inputs held change, the screen size, the panels, the menu inputs held in the last turn, the touch
    // slider's knob and every menu text drawn with its rectangle on the screen (JSON, UTF-8).
    static const char* const path = std::getenv("KORV_MENU_LAYOUT");
    // The variable is read once, at the first call, so a later change has no effect. With a report
    // at 1000 ms, a call at 1016 ms returns early unless heldInput differs from the one reported.
    if (!path || !*path || (heldInput == layoutReportHeld && lastFrameMs - layoutReportMs < 100.0)) return;
    layoutReportMs = lastFrameMs;
    layoutReportHeld = heldInput;
    const bool menuShown = MenuShown() && !(stateFlags & kUiState_Intro) && tree;
    std::string json;
    // Each formatted piece must fit in this buffer with its terminator: snprintf cuts longer
    // output, which would break the JSON. Texts of free length go through AppendJsonText instead.
    char number[160];
    std::snprintf(number, sizeof number, "{\"width\": %.1f, \"height\": %.1f, \"frame\": %llu, ", uiWidth, uiHeight,
                  static_cast<unsigned long long>(frameCounter));
    json += number;
    const CKorvaneMenuTree::SNode* selected = tree ? tree->Node(tree->selection) : nullptr;
    json += "\"selection\": ";
    AppendJsonText(&json, selected && selected->text ? std::wstring(selected->text) : std::wstring());
    std::snprintf(number, sizeof number,
                  ", \"depth\": %u, \"help\": [%.1f, %.1f, %.1f, %.1f], \"prompt\": [%.1f, %.1f, %.1f, %.1f], ",
                  selected ? selected->depth : 0u, helpPanel[0], helpPanel[1], helpPanel[2], helpPanel[3], promptBox[0],
                  promptBox[1], promptBox[2], promptBox[3]);
    json += number;
    std::snprintf(number, sizeof number,
                  "\"selection_node\": %d, \"pointer\": [%.1f, %.1f, %.1f, %.1f], \"menu\": %d, \"held\": %u, ",
                  tree ? tree->selection : -1, pointerBox[0], pointerBox[1], pointerBox[2], pointerBox[3],
                  menuShown ? 1 : 0, heldInput);
    json += number;
    // The touch slider's knob as last drawn (zeros while no slider shows).
    const STouchMenuButton& slider = touchButtons[kTouchButton_Slider];
    // The knob's fields keep their last position, so they count only if the slider was drawn in
    // this very frame.
    const bool knob = menuShown && slider.shownFrame == frameCounter && slider.alpha > 0.0f && sliderKnobWidth > 0.0f;
    std::snprintf(number, sizeof number, "\"knob\": [%.1f, %.1f, %.1f, %.1f], \"texts\": [",
                  knob ? sliderKnobX : 0.0f, knob ? sliderKnobY : 0.0f, knob ? sliderKnobWidth : 0.0f,
                  knob ? sliderKnobHeight : 0.0f);
    json += number;
    bool first = true;
    // Both branches give a temporary vector, a copy of drawnText or an empty one, and the loop
    // keeps it alive until it ends.
    for (const CKorvaneMenuTree::STextBox& box : menuShown ? tree->drawnText : std::vector<CKorvaneMenuTree::STextBox>()) {
        // The comma is written before each box except the first, since JSON allows none after the
        // last.
        std::snprintf(number, sizeof number, "%s\n  [%.1f, %.1f, %.1f, %.1f, %d, ", first ? "" : ",", box.x0, box.y0,
                      box.x1, box.y1, box.node);
        json += number;
        AppendJsonText(&json, box.text);
        json += ']';
        first = false;
    }
    json += "]}\n";
    const std::string temporary = std::string(path) + ".tmp";
    if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
        const bool written = std::fwrite(json.data(), 1, json.size(), f) == json.size();
        // Replaced in one step: a reader between a removal and a rename found no report at all.
        std::wstring from, to;
        Str_Utf8ToWString(from, temporary);
        Str_Utf8ToWString(to, path);
        // fclose flushes buffered data and can fail as well, so both results must be good before
        // the old report is replaced. It stands first in the test, so the file is closed even
        // after a short write.
        if (std::fclose(f) == 0 && written) Plat_RenameReplace(from.c_str(), to.c_str());
    }
}

// Follows one finger for the editor. Id 0 means none yet: in touch mode the first point is
// adopted, and after that it is found by id, because its place in the array may change. With
// fingers 7 and 9 down and 7 adopted, lifting 7 ends the tracking even though 9 stays.
void CKorvaneUIManager::TrackEditorTouch() {
    if (editorTouchMode == kTouchEditMode_None) return;
    if (editorTouchId == 0 && g_settings.Input.TouchUI == 1 && g_touch.count > 0) editorTouchId = g_touch.points[0].id;
    if (editorTouchId == 0) return;
    for (u32 i = 0; i < g_touch.count && i < kTouchMaxPoints; ++i) {
        const STouchPoint& p = g_touch.points[i];
        if (p.id != editorTouchId) continue;
        editorTouchPosition[0] = p.x;
        editorTouchPosition[1] = p.y;
        editorTouchRadius = p.radius;
        return;
    }
    // Reached only when the followed id is no longer among the points. The mode moves to
    // editorTouchReleased, and the last position and radius stay readable.
    editorTouchReleased = editorTouchMode;
    editorTouchMode = kTouchEditMode_None;
    editorTouchId = 0;
}

// Called by DrawFrame once the closing fade has run out. A failed save is only logged and does not
// keep the menu open.
void CKorvaneUIManager::CompleteClose() {
    stateFlags &= ~(kUiState_MenuOpen | kUiState_Closing);
    // A press that closed the menu must not reach the game's A and B buttons.
    if (heldInput & (kMenuInput_Accept | kMenuInput_Back)) {
        // The flag belongs to the input poll's state and is set under that state's own lock.
        SKorvLockGuard g(&g_inputPoll.lock);
        g_inputPoll.suppressMenuButtons = true;
    }
    if (runner) runner->RestoreVisibleArea();
    if (g_currentConfig && !g_currentConfig->Save()) Log_Print(kLog_Error, "The configuration could not be saved.\n");
    // Only the lowest bit is set; other bits already in the signal are kept.
    closedSignal |= 1;
    promptTime = 0.0;
    stateFlags &= ~(kUiState_PromptOpen | kUiState_PromptClosing);
    tree->touchScrollSteps = 0.0f;
    tree->touchScrollY = 0.0f;
    sliderPref = nullptr;
    if (g_settings.Input.TouchUI == 1)
        for (STouchMenuButton& b : touchButtons) {
            b.shownFrame = 0;
            b.alpha = 0.0f;
        }
}

void CKorvaneUIManager::NoteTouchEnded(u64 id) {
    // At most ten touches are down at once: a longer list holds ends that no frame has read (none was drawn
    // meanwhile), and it stops growing.
    if (endedTouches.size() < 4 * kTouchMaxPoints) endedTouches.push_back(id);
}

// ---- Draw list ----

bool Ui_DrawItemLess(const CKorvaneUIManager::SDrawItem& a, const CKorvaneUIManager::SDrawItem& b) {
    // Kind decides first, then depth, then node index. Depth is compared as unsigned, so -1
    // becomes 4294967295 and sorts behind all real depths. Two items equal in all three rank the
    // same.
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.depth != b.depth) return static_cast<u32>(a.depth) < static_cast<u32>(b.depth);
    return a.nodeIndex < b.nodeIndex;
}

void Ui_MoveDrawItem(CKorvaneUIManager::SDrawItem* dst, CKorvaneUIManager::SDrawItem* src) { *dst = std::move(*src); }

// A new item of a node at (x, y): the node's depth and index order it; a fading item comes in over the second
// half of its fade.
static CKorvaneUIManager::SDrawItem NewItem(s32 kind, const SKorvMenuNode* node, f32 x, f32 y, f32 scale, f32 fade) {
    CKorvaneUIManager::SDrawItem item;
    item.kind = kind;
    // Without a node, depth and nodeIndex keep the defaults of SDrawItem.
    if (node) {
        item.depth = static_cast<s32>(node->depth);
        item.nodeIndex = node->index;
    }
    item.x = item.drawX = x;
    item.y = item.drawY = y;
    item.scale = scale;
    // A fade of 0.5 or less gives alpha 0, 0.75 gives 0.5 and 1 gives 1.
    item.alpha = fade >= 1.0f ? 1.0f : std::clamp((fade - 0.5f) * 2.0f, 0.0f, 1.0f);
    return item;
}

// Region flags of a menu item in touch mode from where its node sits: 16 under the root or the touch home
// node, 4 deeper, 0 for a node without a parent.
static u32 ItemRegionFlags(const CKorvaneMenuTree* tree, const CKorvaneMenuTree::SNode* node) {
    if (!node || node->parent < 0) return 0;
    return node->parent == tree->rootNode || node->parent == tree->touchHomeNode ? 16 : 4;
}

// Returns the new item's index in items, or -1 with nothing added when the text cannot be
// measured.
s32 CKorvaneUIManager::AddTextItem(std::vector<SDrawItem>* items, CKorvaneStrings* table, f32 x, f32 y,
                                   const wchar_t* text, f32 scale, f32 fade, SKorvMenuNode* node, u32 regionFlags,
                                   s32 hitIndex, bool storeSize, bool inkAlign, f32 wrapWidth) {
    f32 x0, y0, x1, y1;
    if (!table || !text || !table->MeasureText(&x0, &y0, &x1, &y1, text, scale, 1.0f, 0.0f, wrapWidth, false))
        return -1;
    SDrawItem item = NewItem(kDrawItem_Text, node, x, y, scale, fade);
    // The measured box may start beside the pen position. With x = 100 and x0 = 3 the text is
    // drawn from 97, which puts its left edge at 100.
    if (inkAlign) {
        item.drawX = x - x0;
        item.drawY = y - y0;
    }
    item.width = x1 - x0;
    item.height = y1 - y0;
    item.wrapWidth = wrapWidth;
    item.text = text;
    if (storeSize && node) {
        node->textWidth = item.width;
        node->textHeight = item.height;
        node->textMeasure = item.extra;
    } else {
        item.sizeNotStored = 1;
    }
    if (g_settings.Input.TouchUI == 1) {
        u32 flags = regionFlags | ItemRegionFlags(tree, node);
        if (node && node->itemType == kMenuItem_UserPref)
            flags |= 8;
        else if (hitIndex < 0)
            flags |= 2;
        // An item without flags gets no region: for example a text with a hit index and no node,
        // when the caller passes no flags either.
        if (flags) {
            // The region starts at the measured corner and not at the pen position; with inkAlign
            // that is exactly x and y.
            const f32 pos[3] = {item.drawX + x0, item.drawY + y0, 0.0f};
            const f32 size[3] = {item.width, item.height, static_cast<f32>(item.extra)};
            item.touchRegion = AddTouchRegion(node, pos, size, flags, hitIndex);
        }
    }
    items->push_back(std::move(item));
    return static_cast<s32>(items->size()) - 1;
}

s32 CKorvaneUIManager::AddQuadItem(std::vector<SDrawItem>* items, SGfxTexture* texture, f32 x, f32 y, f32 width,
                                   f32 height, f32 scale, f32 fade, SKorvMenuNode* node) {
    SDrawItem item = NewItem(kDrawItem_Quad, node, x, y, scale, fade);
    // The size is given unscaled: 64 by 32 at scale 1.5 becomes 96 by 48, and the touch region
    // uses the scaled size too.
    item.width = width * scale;
    item.height = height * scale;
    item.sizeNotStored = 1;
    item.texture = texture;
    item.topColour[3] = item.bottomColour[3] = item.alpha;
    if (g_settings.Input.TouchUI == 1) {
        u32 flags = ItemRegionFlags(tree, node);
        // Either 8 or 2 is added here, so in touch mode a quad gets a region in every case.
        flags |= node && node->itemType == kMenuItem_UserPref ? 8 : 2;
        const f32 pos[3] = {x, y, 0.0f};
        const f32 size[3] = {item.width, item.height, 0.0f};
        item.touchRegion = AddTouchRegion(node, pos, size, flags, -1);
    }
    items->push_back(std::move(item));
    return static_cast<s32>(items->size()) - 1;
}

s32 CKorvaneUIManager::AddTouchRegion(SKorvMenuNode* node, const f32 position[3], const f32 size[3], u32 flags,
                                      s32 hitIndex) {
    if (g_settings.Input.TouchUI != 1) return -1;
    STouchRegion r;
    r.node = node ? node->index : -1;
    r.hit = Ui_OnTouchRegionHit;
    std::copy(position, position + 3, r.position);
    std::copy(size, size + 3, r.size);
    u32 own = 0;
    // If the handler answers, its flags replace the computed ones entirely, also for the button
    // bits below.
    if (node && node->handler && node->handler->GetTouchRegionFlags(&own)) flags = own;
    r.flags = static_cast<s32>(flags);
    r.hitIndex = hitIndex;
    touchRegions.push_back(r);
    // Only regions of the selected node switch touch buttons on. Flags of 0x0C, for instance, add
    // 4 and 0xF0, together 0xF4.
    if (node && node->index == tree->selection) {
        if (flags & 2) touchButtonFlags |= 2;
        if (flags & 4) touchButtonFlags |= 4;
        if (flags & 8) touchButtonFlags |= 0xF0;
        if ((flags & 0x10) && runner && runner->View().softwareLoaded) touchButtonFlags |= 0x100;
        if (flags & 0x100) touchButtonFlags |= 0x68;
    }
    return static_cast<s32>(touchRegions.size()) - 1;
}

void Ui_OnTouchRegionHit(CKorvaneUIManager* ui, const CKorvaneUIManager::STouchRegion* region) {
    ui->tree->pointerNode = region->node;
    ui->tree->pointerHit = region->hitIndex;
    const CKorvaneMenuTree::SNode* n = ui->tree->Node(region->node);
    // The time is noted only for nodes that are not directories; SetTouchSliderTarget compares it
    // with the current frame to recognise a fresh touch.
    if (n && n->itemType != kMenuItem_Directory) ui->lastTouchSelectMs = ui->lastFrameMs;
}

// Sets this frame's slider target and when it began to show. A touch noted in the previous frame,
// say at 1000 ms with this frame at 1016 and a step of 16, gives 0; the 0.001 absorbs rounding.
// Otherwise a changed target starts at lastFrameMs and an unchanged one keeps its time.
void CKorvaneUIManager::SetTouchSliderTarget(const SKorvMenuPref* pref, f32 x, f32 y, s32 id, u64 key) {
    // A preference without a setting or with both steps zero gets no slider, and neither do the
    // two scale settings. The call still goes on, with a null target.
    if (pref && (!pref->setting || (pref->floatStep == 0.0f && pref->intStep == 0) ||
                 pref->setting == &g_settings.Video.UIScale || pref->setting == &g_settings.Video.ContentScale))
        pref = nullptr;
    // The target is compared with the previous frame's: each frame starts without one.
    if (frameTimeMs + 0.001 >= lastFrameMs - lastTouchSelectMs)
        sliderShownSince = 0.0;  // the item was just touched
    else if (pref != sliderPrefPrevious || id != sliderId || key != sliderKey)
        sliderShownSince = lastFrameMs;
    // Stored only after the comparison above, which needs sliderId and sliderKey to hold the
    // earlier target.
    sliderX = x;
    sliderY = y;
    sliderPref = pref;
    sliderId = id;
    sliderKey = key;
}
