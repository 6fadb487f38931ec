// The menu's frame: the visible nodes laid out as cascading columns whose items grow and shrink towards their
// sizes, the handlers' own items, the origin that keeps the selection in view, the marquee of an over-long
// selected row, the touch hit test, the draw list rendered through the video plug-in with the glyphs of
// consecutive texts in one call, the description box and the title-information panel. Also the drawing
// helpers the handlers share.
#include "ui/menu/menu_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <numeric>

#include "app/cmdline.h"
#include "app/input/touch_input.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/mathutil.h"
#include "app/config/settings.h"
#include "ui/font_cache.h"
#include "ui/menu/menu_tree.h"
#include "ui/strings.h"
#include "ui/text_layout.h"
#include "ui/ui_mesh.h"

namespace {

constexpr f32 kOffscreenMargin = 64.0f;       // items further off the screen are neither hit nor drawn
constexpr f32 kJumpDistanceSquared = 3686400.0f;  // 1920 units: the origin jumps instead of gliding
constexpr f32 kPi = 3.14159265358979f;

bool TouchUi() { return g_settings.Input.TouchUI == 1; }

// The menu's place when the command line gives none: portrait screens and touch mode move it.
f32 BaseX(const CKorvaneUIManager* ui, f32 portraitValue, f32 plusGiven)
{
    return !g_pluginCmdOptions.menuNodeGiven && ui->portrait ? portraitValue : g_cmdOptions.menuNodeX + plusGiven;
}
f32 BaseY() { return !g_pluginCmdOptions.menuNodeGiven && TouchUi() ? 60.0f : g_cmdOptions.menuNodeY; }

// A fade factor above 1 stays whole; below it comes in over its second half.
f32 FadeAlpha(f32 f)
{
    return f >= 1.0f ? 1.0f : std::clamp((f - 0.5f) * 2.0f, 0.0f, 1.0f);
}

// The item's rectangle on the screen lies within the margin.
bool NearScreen(const CKorvaneUIManager::SDrawItem& item, const f32 origin[2], f32 w, f32 h)
{
    const bool fixed = item.flags[kMenuDrawFlag_ScreenFixed] != 0;
    const f32 x = item.x + (fixed ? 0.0f : origin[0]);
    const f32 y = item.y + (fixed ? 0.0f : origin[1]);
    return x + item.width >= -kOffscreenMargin && x <= w + kOffscreenMargin && y + item.height >= -kOffscreenMargin &&
           y <= h + kOffscreenMargin;
}

bool TouchStillDown(u64 id)
{
    for (u32 i = 0; i < g_touch.count && i < kTouchMaxPoints; ++i)
        if (g_touch.points[i].id == id) return true;
    return false;
}

}  // namespace

// ---- The frame ----

void CKorvaneMenuTree::Draw(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui, u32 uiFlags,
                            f32 fallbackX, f32 fallbackY, f32 scale, f64 menuTime, f64 dt, f32 openFade)
{
    if (visibleNodes.empty() || !ui || !video) return;
    const bool touch = TouchUi();

    // 1. Order, the draw record, the screen.
    std::sort(visibleNodes.begin(), visibleNodes.end(), Menu_NodeLess);
    drawList.clear();
    SNode* selected = Node(selection);
    SDrawPass pass;
    pass.strings = strings;
    pass.ui = ui;
    pass.frameMs = ui->lastFrameMs;
    pass.pathScale = touch ? 1.1f : 1.75f;
    pass.selectedScale = touch ? 1.25f : 2.0f;
    pass.lineGap = 4.0f * scale;
    pass.xOffset = 16.0f * scale;
    pass.uiScale = scale;
    pass.selectedNode = selection;
    pass.scrollSteps = touchScrollSteps;
    pass.pageOwned = selected && selected->handler && selected->handler->IsActive();
    pass.compact = ui->portrait != 0;
    if (video->GetUISize) video->GetUISize(&pass.viewWidth, &pass.viewHeight);

    // 2. to 6. Sizes, columns, the nodes' items and the handlers' items.
    s32 spanFirst = -1, spanLast = -1;
    f32 spanRight = 0.0f;
    LayoutNodes(strings, ui, uiFlags, scale, menuTime, dt, openFade, &pass, &spanFirst, &spanLast, &spanRight);

    // 7. Draw order.
    SortDrawList(&spanFirst, &spanLast);

    // 8. The origin follows the handler's focus or the selection.
    if (pass.focusRequest) {
        const f32 bx = BaseX(ui, -180.0f, 0.0f);
        m_originTarget[0] = bx + 200.0f - pass.focusX;
        m_originTarget[1] = BaseY() + 150.0f - pass.focusY;
    } else if (selected && selected->lastDrawTime == menuTime) {
        const f32 x = BaseX(ui, 20.0f, 200.0f) * (selected->depth >= 2 ? 0.75f : 1.0f);
        m_originTarget[0] = x - selected->position[0];
        m_originTarget[1] = BaseY() + 150.0f - selected->position[1];
    } else {
        m_originTarget[0] = fallbackX;
        m_originTarget[1] = fallbackY;
    }
    KeepSelectionOnScreen(ui, pass.viewWidth, pass.focusRequest);
    MoveOrigin(ui, dt);

    // 9. The marquee of an over-long selected row.
    const f32 marquee = RunMarquee(ui, spanFirst, spanLast, spanRight);

    // 10. The UI size again, and the frame counter the touch stamps compare with: the UI manager counts each
    // frame once (a second count here would leave "the previous frame" never matched); 0 means "never".
    f32 w = pass.viewWidth, h = pass.viewHeight;
    if (video->GetUISize) video->GetUISize(&w, &h);
    if (ui->frameCounter == 0) ui->frameCounter = 1;

    // 11. The help bar's buttons, then the item a touch lies on.
    const bool helpBarTouched = touch && TouchHitTest(ui, strings, &pass, uiFlags, w, h);

    // 12. The items.
    RenderItems(video, strings, ui, marquee, w, h);

    // 13. The touch menu buttons over them.
    ui->DrawTouchMenuButtons(video, strings, &pass, origin, openFade);

    // 14. The description box of the touch-based UI.
    if (pass.bestDescScale > 0.0f && pass.descText && pass.descText[0])
        DrawDescription(video, strings, ui, pass, w);

    // 15. The title information of the file under a browser cursor.
    if (!pass.titleInfoPath.empty()) DrawTitlePanel(video, strings, ui, scale, pass.titleInfoPath, w);

    // 16. Touch scrolling, unless the touch is a help bar button's.
    if (touch && !helpBarTouched) ApplyTouchScroll(ui);
}

void CKorvaneMenuTree::LayoutNodes(CKorvaneStrings* strings, CKorvaneUIManager* ui, u32 uiFlags, f32 scale,
                                   f64 menuTime, f64 dt, f32 openFade, SDrawPass* pass, s32* spanFirst,
                                   s32* spanLast, f32* spanRight)
{
    const bool touch = TouchUi();
    const SNode* selected = Node(selection);
    const u32 selectedDepth = selected ? selected->depth : 0;
    const bool selectionInQuick = InQuickRange(selection);
    const f32 lineHeight = strings ? strings->LineHeight() : 0.0f;
    const f32 step = static_cast<f32>(std::min(1.0, dt / 100.0));
    std::fill(std::begin(m_widestAtDepth), std::end(m_widestAtDepth), 0.0f);

    f32 x = 0.0f, y = 0.0f;
    s32 previousParent = 0;
    bool first = true;
    for (SNode* n : visibleNodes) {
        // Each column starts beside its parent, past the widest item of the parent's column.
        if (first || n->parent != previousParent) {
            const SNode* p = first ? nullptr : Node(n->parent);
            if (p) {
                x = p->position[0] + m_widestAtDepth[std::min<u32>(p->depth, kMenuMaxDepth - 1)] + pass->xOffset;
                y = p->position[1];
            } else if (first) {
                x = y = 0.0f;
            }
            previousParent = n->parent;
            first = false;
        }

        // The size this item grows or shrinks towards, and how fast.
        f32 target, rate;
        const SNode* parent = Node(n->parent);
        if ((uiFlags & kUiState_Closing) || (selected && n->depth > selectedDepth)) {
            target = 0.4f;
            rate = 1.5f;
        } else if (!IsNodeEnabled(n)) {
            n->displayLevel = 0.4f;
            target = 0.4f;
            rate = 1.5f;
        } else if (quickMenuParent >= 0 && InQuickRange(n->index) != selectionInQuick) {
            target = 0.0f;
            rate = 0.75f;
        } else if (n->onPath) {
            const bool plain = ui->portrait || touch || n->itemType == kMenuItem_FileBrowser ||
                               n->itemType == kMenuItem_UserPref;
            target = n->index == selection && !plain ? pass->selectedScale : pass->pathScale;
            // A selected row too wide for the screen at its size grows only as far as it fits.
            if (n->index == selection) target = std::max(1.0f, target * m_selectionFit);
            rate = 0.75f;
        } else if ((parent && !parent->onPath) || pass->pageOwned) {
            target = 0.4f;
            rate = 1.5f;
        } else {
            target = 1.0f;
            rate = 0.75f;
        }
        f32 v = n->displayLevel;
        if (std::fabs(target - v) < 0.001f)
            v = target;
        else
            v += (target - v) * std::min(1.0f, rate * step);
        n->displayLevel = v;
        const f32 s = scale * v;

        // Offset x moves this item only; offset y moves the rest of its column too.
        n->position[0] = x + n->offset[0];
        n->position[1] = y + n->offset[1];
        y += n->offset[1];

        s32 label = -1;
        if (n->text) {
            if (s > 0.0f) {
                wchar_t numbered[kUiTextBufferChars];
                const wchar_t* text = n->text;
                if (n->contextualIndex >= 0) {
                    std::swprintf(numbered, kUiTextBufferChars, L"%ls %i", n->text, n->contextualIndex + 1);
                    text = numbered;
                }
                label = ui->AddTextItem(&drawList, strings, n->position[0], n->position[1], text, s, openFade, n,
                                        n->textFlags | 0x40, -1, true, true, 0.0f);
                if (label >= 0) n->lastDrawTime = menuTime;
            } else {
                n->textWidth = n->textHeight = 0.0f;
            }
        } else {
            n->textWidth = n->textHeight = 1.0f;
        }
        f32& widest = m_widestAtDepth[std::min<u32>(n->depth, kMenuMaxDepth - 1)];
        widest = std::max(widest, n->textWidth);

        y += pass->lineGap + (label >= 0 ? lineHeight * 0.75f * drawList[label].scale : n->textHeight);
        y += s * n->additionalHeight;

        if (!n->handler) continue;
        pass->node = n;
        pass->textScale = s;
        pass->animRate = rate;
        f32 handlerX = n->position[0];  // a change to x lasts for this node only
        n->handler->DrawItem(label, &handlerX, &y, &drawList, pass);
        n->handler->Update(&drawList, pass);
        if (n->index != selection || label < 0) continue;

        // The span the marquee slides: the highlighted items from the label on, else everything from it.
        s32 hiFirst = -1, hiLast = -1;
        for (s32 i = label; i < static_cast<s32>(drawList.size()); ++i) {
            if (!drawList[i].flags[kMenuDrawFlag_Highlighted]) continue;
            if (hiFirst < 0) hiFirst = i;
            hiLast = i;
        }
        *spanFirst = hiFirst >= 0 ? hiFirst : label;
        *spanLast = hiFirst >= 0 ? hiLast : static_cast<s32>(drawList.size()) - 1;
        *spanRight = 0.0f;
        // Items fixed to the screen (a page's picture) do not move with the menu and never overflow it.
        for (s32 i = *spanFirst; i <= *spanLast; ++i)
            if ((hiFirst < 0 || drawList[i].flags[kMenuDrawFlag_Highlighted]) &&
                !drawList[i].flags[kMenuDrawFlag_ScreenFixed])
                *spanRight = std::max(*spanRight, drawList[i].x + drawList[i].width);
    }
    pass->node = nullptr;
}

void CKorvaneMenuTree::SortDrawList(s32* spanFirst, s32* spanLast)
{
    // The indices are sorted and the items moved once into place (an item is far larger than its index).
    const u32 n = static_cast<u32>(drawList.size());
    m_drawOrder.resize(n);
    std::iota(m_drawOrder.begin(), m_drawOrder.end(), 0u);
    std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(),
                     [this](u32 a, u32 b) { return Ui_DrawItemLess(drawList[a], drawList[b]); });
    m_sorted.resize(n);
    m_spanItems.clear();
    for (u32 i = 0; i < n; ++i) {
        const s32 from = static_cast<s32>(m_drawOrder[i]);
        Ui_MoveDrawItem(&m_sorted[i], &drawList[from]);
        if (from >= *spanFirst && from <= *spanLast) m_spanItems.push_back(static_cast<s32>(i));
    }
    drawList.swap(m_sorted);
    m_sorted.clear();
    // The span's first item is where its first item landed.
    if (*spanFirst >= 0) {
        const auto it = std::find(m_drawOrder.begin(), m_drawOrder.end(), static_cast<u32>(*spanFirst));
        *spanFirst = static_cast<s32>(it - m_drawOrder.begin());
    }
}

void CKorvaneMenuTree::MoveOrigin(CKorvaneUIManager* ui, f64 dt)
{
    if (TouchUi()) {
        m_originTarget[1] += std::fabs(touchScrollSteps) >= std::fabs(touchScrollY) ? touchScrollSteps : touchScrollY;
        m_originTarget[0] += touchScrollX;
        lastTouchScrollX = touchScrollX;
        touchScrollY = touchScrollX = 0.0f;
    }
    m_originTarget[0] += ui->screenOffsetX;
    m_originTarget[1] += ui->screenOffsetY;
    m_originTarget[2] = 0.0f;
    const f32 dx = m_originTarget[0] - origin[0], dy = m_originTarget[1] - origin[1], dz = -origin[2];
    const f32 d2 = dx * dx + dy * dy + dz * dz;
    // A long way (a jump across the tree) is not animated; nor is a last hair's breadth.
    if (d2 >= kJumpDistanceSquared || std::sqrt(d2) < 0.001f) {
        std::copy(m_originTarget, m_originTarget + 3, origin);
        return;
    }
    const f32 k = std::min(1.0f, 0.5f * static_cast<f32>(std::min(1.0, dt / 100.0)));
    origin[0] += dx * k;
    origin[1] += dy * k;
    origin[2] += dz * k;
}

void CKorvaneMenuTree::KeepSelectionOnScreen(CKorvaneUIManager* ui, f32 w, bool followsFocus)
{
    // The selected item's texts (its label, its value, its list) must end inside the screen: when they would
    // run past the right edge the menu moves left, as far as the label's start stays on the screen. The
    // touch-based UI slides an over-long row instead (the marquee).
    if (TouchUi() || selection < 0 || !(w > 0.0f)) return;
    f32 left = 0.0f, right = 0.0f;
    bool any = false;
    for (const CKorvaneUIManager::SDrawItem& item : drawList) {
        if (item.nodeIndex != selection || item.kind != kDrawItem_Text || item.text.empty() ||
            item.flags[kMenuDrawFlag_ScreenFixed])
            continue;
        left = any ? std::min(left, item.x) : item.x;
        right = any ? std::max(right, item.x + item.width) : item.x + item.width;
        any = true;
    }
    if (selection != m_fitSelection) {
        m_fitSelection = selection;
        m_selectionFit = 1.0f;
    }
    if (!any) return;
    constexpr f32 kMargin = 8.0f;
    const f32 limit = w - kMargin - ui->screenOffsetX;
    // A row whose label and value together are wider than the screen is made smaller from the next frame
    // on (it grows towards that size), until it fits between the margins.
    const f32 room = limit - kMargin;
    const SNode* sized = Node(selection);
    if (!followsFocus && sized && right - left > room && room > 0.0f && sized->displayLevel > 0.0f)
        m_selectionFit = std::max(0.25f, m_selectionFit * room / (right - left));
    // The column the selection came from stays readable beside it: the menu moves right until that column
    // starts on the screen, as far as the selected item still ends inside it. A list or page that asked
    // for the menu's place keeps it.
    const SNode* selected = Node(selection);
    const SNode* parent = selected ? Node(selected->parent) : nullptr;
    if (!followsFocus && parent && parent->text && parent->lastDrawTime == selected->lastDrawTime) {
        const f32 wanted = kMargin - parent->position[0];
        if (m_originTarget[0] < wanted) m_originTarget[0] = std::max(m_originTarget[0], std::min(wanted, limit - right));
    }
    // Only ever to the left: a list that opened beside the item has already moved the label off on purpose.
    if (m_originTarget[0] + right > limit)
        m_originTarget[0] = std::min(m_originTarget[0], std::max(limit - right, kMargin - left));
}

f32 CKorvaneMenuTree::RunMarquee(CKorvaneUIManager* ui, s32 spanFirst, s32 spanLast, f32 spanRight)
{
    if (!TouchUi()) return 0.0f;
    const f32 dx = m_originTarget[0] - origin[0], dy = m_originTarget[1] - origin[1];
    if (dx * dx + dy * dy > 64.0f && marqueeClock <= 0.0) return 0.0f;
    const s32 key = spanFirst >= 0 && spanFirst < static_cast<s32>(drawList.size())
                        ? static_cast<s32>(drawList[spanFirst].extra)
                        : -1;
    if (selection != marqueeSelection || spanFirst != marqueeFirstItem || key != marqueeItemKey) {
        marqueeSelection = selection;
        marqueeFirstItem = spanFirst;
        marqueeItemKey = key;
        marqueeClock = 0.0;
    }
    (void)spanLast;
    const f32 limit = ui->uiWidth - ui->screenOffsetX - 8.0f;
    if (spanFirst < 0 || spanRight == 0.0f || origin[0] + spanRight <= limit) return 0.0f;
    const f32 overflow = origin[0] + spanRight - limit;
    const f32 a = 0.5f + 0.5f * std::clamp(1.5f * std::sin(0.002f * static_cast<f32>(marqueeClock) - kPi / 2.0f),
                                           -1.0f, 1.0f);
    for (s32 i : m_spanItems) {
        drawList[i].x -= overflow * a;
        drawList[i].drawX -= overflow * a;
    }
    marqueeClock += ui->frameTimeMs;
    return a;
}

bool CKorvaneMenuTree::TouchHitTest(CKorvaneUIManager* ui, CKorvaneStrings* strings, SDrawPass* pass, u32 uiFlags,
                                    f32 w, f32 h)
{
    // The help bar's buttons lie over the items: a touch they hold hits no item.
    if (Ui_DrawMenuHelpBar(ui, strings, pass)) return true;
    if (uiFlags & kUiState_PromptOpen) return false;
    const u64 previousFrame = ui->frameCounter - 1;
    s32 best = -1, bestTouch = -1;
    f32 bestDistance = 0.0f;
    for (const CKorvaneUIManager::SDrawItem& item : drawList) {
        if (item.touchRegion < 0 || item.touchRegion >= static_cast<s32>(ui->touchRegions.size())) continue;
        if (!NearScreen(item, origin, w, h)) continue;
        const CKorvaneUIManager::STouchRegion& region = ui->touchRegions[item.touchRegion];
        SNode* node = Node(region.node);
        const SNode* parent = node ? Node(node->parent) : nullptr;
        if (!node || !(node->onPath || (parent && parent->onPath))) continue;
        if (node->touchFrame == previousFrame && node->touchRegionId == item.touchRegion &&
            TouchStillDown(node->touchId) && region.hit)
            region.hit(ui, &region);
        const bool fixed = (region.flags & 0x20) != 0;
        f32 distance = 0.0f;
        const s32 t = Input_FindTouchInRect(&g_touch, &distance, region.position[0] + (fixed ? 0.0f : origin[0]),
                                            region.position[1] + (fixed ? 0.0f : origin[1]), region.size[0],
                                            region.size[1]);
        if (t >= 0 && (best < 0 || distance < bestDistance)) {
            best = item.touchRegion;
            bestTouch = t;
            bestDistance = distance;
        }
    }
    if (best < 0) return false;
    if (SNode* node = Node(ui->touchRegions[best].node)) {
        node->touchFrame = ui->frameCounter;
        node->touchId = g_touch.points[bestTouch].id;
        node->touchRegionId = best;
    }
    return false;
}

void CKorvaneMenuTree::FlushGlyphs(SPluginInterface* video)
{
    if (glyphBatch.empty()) return;
    if (video->DrawChars) video->DrawChars(glyphBatch.data(), static_cast<u32>(glyphBatch.size()));
    glyphBatch.clear();
}

void CKorvaneMenuTree::RenderItems(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui,
                                   f32 marquee, f32 w, f32 h)
{
    const bool touch = TouchUi();
    const SNode* selected = Node(selection);
    const u32 selectedDepth = selected ? selected->depth : 0;
    glyphBatch.clear();

    // Every text is laid out first: which of them can be read is known only once all their places are.
    const size_t count = drawList.size();
    m_itemGlyphs.clear();
    m_itemGlyphStart.assign(count + 1, 0);
    for (size_t k = 0; k < count; ++k) {
        CKorvaneUIManager::SDrawItem& item = drawList[k];
        m_itemGlyphStart[k] = static_cast<u32>(m_itemGlyphs.size());
        if (!NearScreen(item, origin, w, h)) continue;
        f32 colour[4] = {1.0f, 1.0f, 1.0f, item.alpha};
        if (item.flags[kMenuDrawFlag_Highlighted]) {
            colour[2] = 0.0f;
        } else if (item.flags[kMenuDrawFlag_Dimmed]) {
            colour[0] = colour[1] = colour[2] = 0.75f;
        }
        u32 textFlags = 0;
        if (touch && item.touchRegion >= 0 && item.touchRegion < static_cast<s32>(ui->touchRegions.size())) {
            const CKorvaneUIManager::STouchRegion& region = ui->touchRegions[item.touchRegion];
            const SNode* node = Node(region.node);
            if (node && node->touchFrame == ui->frameCounter && node->touchRegionId == item.touchRegion) {
                colour[0] *= 0.75f;
                colour[1] *= 0.75f;
                colour[2] *= 0.25f;
                textFlags = kTextFlag_TintMarkers;
            }
            if ((region.flags & 0x40) && node && node->index == selection) {
                colour[2] = 0.0f;
                textFlags = kTextFlag_TintMarkers;
            }
            if (marquee != 0.0f && node && node->depth < selectedDepth) {
                for (f32& c : colour) c *= 1.0f - marquee / 2.0f;
                textFlags = kTextFlag_TintMarkers;
            }
        }
        if (item.kind != kDrawItem_Text) continue;
        if (item.text.empty() || !(item.alpha > 0.0f) || !strings) continue;
        const bool fixed = item.flags[kMenuDrawFlag_ScreenFixed] != 0;
        const f32 ox = fixed ? 0.0f : origin[0], oy = fixed ? 0.0f : origin[1];
        u32 n = 0;
        const SDrawChar* quads = strings->LayoutText(&n, item.drawX + ox, item.drawY + oy, item.text.c_str(),
                                                     item.scale, 1.0f, 0.0f, colour, textFlags, kTextAlign_Left,
                                                     item.wrapWidth);
        if (quads && n) m_itemGlyphs.insert(m_itemGlyphs.end(), quads, quads + n);
    }
    m_itemGlyphStart[count] = static_cast<u32>(m_itemGlyphs.size());
    ChooseShownTexts(strings, ui, w, h);

    for (size_t k = 0; k < count; ++k) {
        CKorvaneUIManager::SDrawItem& item = drawList[k];
        if (!NearScreen(item, origin, w, h)) continue;
        const bool fixed = item.flags[kMenuDrawFlag_ScreenFixed] != 0;
        const f32 ox = fixed ? 0.0f : origin[0], oy = fixed ? 0.0f : origin[1];
        if (item.kind == kDrawItem_Text) {
            if (m_itemShown[k])
                glyphBatch.insert(glyphBatch.end(), m_itemGlyphs.begin() + m_itemGlyphStart[k],
                                  m_itemGlyphs.begin() + m_itemGlyphStart[k + 1]);
        } else {
            // Glyphs waiting are drawn first: the items keep their order on the screen.
            FlushGlyphs(video);
            if (item.kind == kDrawItem_Quad && (item.topColour[3] > 0.0f || item.bottomColour[3] > 0.0f) &&
                video->DrawQuad)
                video->DrawQuad(item.texture, item.x + ox, item.y + oy, item.width, item.height, item.topColour,
                                item.bottomColour);
        }
        if (item.draw) {
            FlushGlyphs(video);
            const f32 o[2] = {origin[0], origin[1]};
            item.draw(ui, &item, o, video);
        }
    }
    FlushGlyphs(video);
}

void CKorvaneMenuTree::ChooseShownTexts(CKorvaneStrings* strings, CKorvaneUIManager* ui, f32 w, f32 h)
{
    // A text is drawn whole or not at all: one that runs past an edge of the screen, lies under the input
    // help panel, or lies over a text of the selected item (its value, its list's rows, the page it owns)
    // would be read as parts of words run together. The selected item's own texts stand in front.
    const size_t count = drawList.size();
    m_itemShown.assign(count, 0);
    drawnText.clear();
    struct SBox {
        f32 x0, y0, x1, y1;
    };
    std::vector<SBox> boxes(count);
    std::vector<u8> hasBox(count, 0);
    // A font glyph's quad carries the margin of its distance field around the ink: the ink is what is read.
    const SFontCacheHeader* font = strings ? strings->FontHeader() : nullptr;
    for (size_t k = 0; k < count; ++k) {
        const u32 a = m_itemGlyphStart[k], b = m_itemGlyphStart[k + 1];
        if (a == b) continue;
        const f32 insetX = font ? static_cast<f32>(font->padX) * font->invGenScale * drawList[k].scale : 0.0f;
        const f32 insetY = font ? static_cast<f32>(font->padY) * font->invGenScale * drawList[k].scale : 0.0f;
        SBox box = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (u32 i = a; i < b; ++i) {
            const SDrawChar& q = m_itemGlyphs[i];
            if (!(q.width > 0.0f) || !(q.height > 0.0f)) continue;  // a space or a line break
            const f32 ix = q.isFontGlyph ? insetX : 0.0f, iy = q.isFontGlyph ? insetY : 0.0f;
            box.x0 = std::min(box.x0, q.x + ix);
            box.y0 = std::min(box.y0, q.y + iy);
            box.x1 = std::max(box.x1, q.x + q.width - ix);
            box.y1 = std::max(box.y1, q.y + q.height - iy);
        }
        if (box.x0 > box.x1 || box.y0 > box.y1) continue;
        boxes[k] = box;
        hasBox[k] = 1;
    }
    // Half a unit of ink over an edge or another ink is not yet unreadable.
    constexpr f32 kSlack = 0.5f;
    auto inside = [&](const SBox& r) {
        return r.x0 >= -kSlack && r.y0 >= -kSlack && r.x1 <= w + kSlack && r.y1 <= h + kSlack;
    };
    auto overlaps = [&](const SBox& a, f32 x0, f32 y0, f32 x1, f32 y1) {
        return a.x0 < x1 - kSlack && x0 < a.x1 - kSlack && a.y0 < y1 - kSlack && y0 < a.y1 - kSlack;
    };
    const f32* panel = ui->helpPanel;
    auto underPanel = [&](const SBox& r) {
        return panel[2] > 0.0f && overlaps(r, panel[0], panel[1], panel[0] + panel[2], panel[1] + panel[3]);
    };
    auto front = [&](size_t k) { return drawList[k].nodeIndex == selection && selection >= 0; };
    // A row of the selected item's own list longer than the screen is wide is cut at the right edge rather
    // than left out: it is the row being chosen.
    auto cutAtRight = [&](const SBox& r) {
        return r.x0 >= -kSlack && r.x0 < w && r.y0 >= -kSlack && r.y1 <= h + kSlack;
    };
    for (size_t k = 0; k < count; ++k)
        if (hasBox[k] && front(k))
            m_itemShown[k] = (inside(boxes[k]) || (drawList[k].sizeNotStored && cutAtRight(boxes[k]))) &&
                             !underPanel(boxes[k]);
    for (size_t k = 0; k < count; ++k) {
        if (!hasBox[k] || front(k)) continue;
        bool shown = inside(boxes[k]) && !underPanel(boxes[k]);
        for (size_t j = 0; shown && j < count; ++j)
            if (m_itemShown[j] && front(j) &&
                overlaps(boxes[k], boxes[j].x0, boxes[j].y0, boxes[j].x1, boxes[j].y1))
                shown = false;
        // Two texts of the other columns that meet: the one drawn later would cover the first.
        for (size_t j = 0; shown && j < k; ++j)
            if (m_itemShown[j] && !front(j) &&
                overlaps(boxes[k], boxes[j].x0, boxes[j].y0, boxes[j].x1, boxes[j].y1))
                shown = false;
        m_itemShown[k] = shown;
    }
    for (size_t k = 0; k < count; ++k)
        if (m_itemShown[k])
            drawnText.push_back({boxes[k].x0, boxes[k].y0, boxes[k].x1, boxes[k].y1, drawList[k].nodeIndex,
                                 drawList[k].text});
}

void CKorvaneMenuTree::DrawDescription(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui,
                                       const SDrawPass& pass, f32 w)
{
    if (!strings) return;
    const bool portrait = ui->portrait != 0;
    const f32 size = portrait ? std::min(pass.bestDescScale, 0.75f)
                              : std::min(pass.bestDescScale * 2.0f, TouchUi() ? 1.5f : 0.9f);
    const f32 wrap = (portrait ? 0.75f : 0.6f) * w;
    f32 x0, y0, x1, y1;
    if (!strings->MeasureText(&x0, &y0, &x1, &y1, pass.descText, size, 1.0f, 0.0f, wrap, false)) return;
    const f32 boxW = x1 - x0 + 16.0f, boxH = y1 - y0 + 16.0f;
    const f32 x = std::min(pass.descX + origin[0], w - 8.0f - boxW - ui->screenOffsetX);
    f32 y = pass.descY + origin[1];
    const f32 uiScale = g_settings.Video.UIScale > 0.0f ? g_settings.Video.UIScale : 1.0f;
    // While the preference slider shows, the box makes way below it as the slider fades in.
    const CKorvaneUIManager::STouchMenuButton& slider = ui->touchButtons[kTouchButton_Slider];
    if (TouchUi() && ui->sliderPref && slider.alpha > 0.0f)
        y += (origin[1] + ui->sliderY + slider.height + 6.0f * uiScale - y) * slider.alpha;
    const f32 f = FadeAlpha((portrait ? 4.0f : 2.0f) * pass.bestDescScale / uiScale);
    const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.8f * f};
    const f32 outline[4] = {0.35f, 0.35f, 0.35f, 0.75f * f};
    Ui_DrawFramedBoxSolid(video, x, y, boxW, boxH, fill, outline, 1.0f);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, f};
    Ui_DrawText(strings, video, x + 8.0f - x0, y + 8.0f - y0, pass.descText, size, white, kTextAlign_Left, wrap);
}

void CKorvaneMenuTree::DrawTitlePanel(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui,
                                      f32 scale, const std::wstring& path, f32 w)
{
    // Another file: the record is asked for it as soon as the worker is idle (one load in flight at most).
    if (path != titleInfo.path) {
        if (ui->titleTexture && video->ReleaseTexture) video->ReleaseTexture(ui->titleTexture);
        ui->titleTexture = nullptr;
        ui->titleTextureWidth = ui->titleTextureHeight = 0;
        titleInfo.ready.store(false, std::memory_order_release);
        RequestTitleInfo(path);
        return;
    }
    if (!titleInfo.ready.load(std::memory_order_acquire)) return;
    if (titleInfo.picture && !ui->titleTexture && video->CreateTexture &&
        video->CreateTexture(&ui->titleTexture, titleInfo.picture.get(), kGfxTexFmt_RGBA8, titleInfo.width,
                             titleInfo.height, 1, 0)) {
        ui->titleTextureWidth = titleInfo.width;
        ui->titleTextureHeight = titleInfo.height;
    }

    static const wchar_t* const kLabelKeys[6] = {L"STR_TITLE", L"STR_DEVELOPER", L"STR_PUBLISHER",
                                                 L"STR_RELYEAR", L"STR_HASH",      L"STR_SIZE"};
    const wchar_t* labels[6];
    for (int i = 0; i < 6; ++i) labels[i] = strings ? strings->GetString(kLabelKeys[i], true) : kLabelKeys[i];
    const std::wstring text = Menu_TitleInfoText(titleInfo, labels);

    // Ctrl+C copies the text without its colours; C held before Ctrl does not.
    const u32 held = ui->heldInput;
    if ((held & kMenuInput_Ctrl) && (held & kMenuInput_KeyC) && !(ui->previousInput & kMenuInput_KeyC)) {
        if (Util_CopyToClipboard(Menu_StripMarkup(text).c_str()))
            ui->Notify(L"%ls", strings ? strings->GetString(L"STR_COPYINFONOTICE", true) : L"STR_COPYINFONOTICE");
    }

    if (!strings) return;
    const bool portrait = ui->portrait != 0;
    const f32 uiScale = g_settings.Video.UIScale > 0.0f ? g_settings.Video.UIScale : 1.0f;
    const f32 size = portrait ? uiScale * 0.5f : uiScale;
    f32 x0, y0, x1, y1;
    if (!strings->MeasureText(&x0, &y0, &x1, &y1, text.c_str(), size, 1.0f, 0.0f, 0.0f, false)) return;
    const f32 boxW = x1 - x0 + 16.0f, boxH = y1 - y0 + 16.0f;
    const f32 x = w - (ui->screenOffsetX + 8.0f) - boxW;
    const f32 y = ui->screenOffsetY + 8.0f;
    const f32 f = FadeAlpha((portrait ? 2.0f : 1.0f) * scale / uiScale);
    const f32 fill[4] = {0.0f, 0.0f, 0.0f, 0.75f * f};
    const f32 outline[4] = {0.35f, 0.35f, 0.35f, 0.5f * f};
    const f32 white[4] = {1.0f, 1.0f, 1.0f, f};
    Ui_DrawFramedBoxSolid(video, x, y, boxW, boxH, fill, outline, 1.0f);
    Ui_DrawText(strings, video, x + 8.0f - x0, y + 8.0f - y0, text.c_str(), size, white, kTextAlign_Left, 0.0f);

    if (!ui->titleTexture || !ui->titleTextureWidth || !ui->titleTextureHeight || !video->DrawQuad) return;
    const f32 longest = portrait ? 128.0f : 256.0f;
    const f32 k = longest / static_cast<f32>(std::max(ui->titleTextureWidth, ui->titleTextureHeight));
    const f32 pw = ui->titleTextureWidth * k, ph = ui->titleTextureHeight * k;
    const f32 px = w - (ui->screenOffsetX + 8.0f) - (pw + 16.0f);
    const f32 py = y + boxH + 4.0f;
    Ui_DrawFramedBoxSolid(video, px, py, pw + 16.0f, ph + 16.0f, fill, outline, 1.0f);
    video->DrawQuad(ui->titleTexture, px + 8.0f, py + 8.0f, pw, ph, white, white);
}

void CKorvaneMenuTree::ApplyTouchScroll(CKorvaneUIManager* ui)
{
    if (!Node(selection)) {
        touchScrollSteps = 0.0f;
        return;
    }
    // The touch overlay's own touches come with it; until then every swipe off the help bar scrolls.
    const f32 dx = ui->swipeDx, dy = ui->swipeDy;
    const f32 g = std::fabs(dx) > std::fabs(2.0f * dy) ? 0.25f : 1.0f;
    touchScrollSteps += g * dy;
    touchScrollY += 6.0f * g * dy;
    touchScrollX += (std::fabs(dx) > std::fabs(dy) ? 6.0f : 2.0f) * dx;
}

// ---- Helpers the handlers share ----

void Ui_AppendTextGlyphs(std::vector<SDrawChar>* glyphs, CKorvaneStrings* strings, f32 x, f32 y, const wchar_t* text,
                         f32 size, const f32 colour[4], f32 wrapWidth)
{
    if (!glyphs || !strings || !text) return;
    u32 count = 0;
    const SDrawChar* quads =
        strings->LayoutText(&count, x, y, text, size, 1.0f, 0.0f, colour, 0, kTextAlign_Left, wrapWidth);
    if (quads && count) glyphs->insert(glyphs->end(), quads, quads + count);
}

s32 Ui_TrackRowTouch(CKorvaneUIManager* ui, std::vector<SRowTouch>* rows, s32 row, f32 x, f32 y, f32 w, f32 h)
{
    // Gestures of the touch overlay come with the overlay; until then every touch may land on a row.
    if (!ui || !rows || row < 0 || !TouchUi()) return -1;
    if (rows->size() <= static_cast<size_t>(row)) rows->resize(static_cast<size_t>(row) + 1);
    SRowTouch& r = (*rows)[row];
    r.heldSinceLastFrame = r.frameStamp == ui->frameCounter - 1 && TouchStillDown(r.touchId);
    if (r.frameStamp == ui->frameCounter) return row;
    r.touchedThisFrame = false;
    const s32 t = Input_FindTouchInRect(&g_touch, nullptr, x, y, w, h);
    if (t >= 0) {
        r.frameStamp = ui->frameCounter;
        r.touchId = g_touch.points[t].id;
        r.touchedThisFrame = true;
    }
    return row;
}

bool Ui_DrawSplineLine(SPluginInterface* video, const f32 (*points)[2], u32 count, f32 width, const f32 colour[4],
                       f32 endWidth, f32 c, const f32* colourB, f32 d)
{
    if (!points || count < 2) return false;
    // The UI's scratch mesh holds the samples (its storage stays from frame to frame).
    std::vector<f32>& samples = g_uiScratchMesh.positions;
    samples.clear();
    auto at = [&](s64 i) -> SKorvVec3 {
        // A missing neighbour is the reflection of the end point through its neighbour.
        if (i < 0) return {2.0f * points[0][0] - points[1][0], 2.0f * points[0][1] - points[1][1], 0.0f};
        if (i >= static_cast<s64>(count))
            return {2.0f * points[count - 1][0] - points[count - 2][0],
                    2.0f * points[count - 1][1] - points[count - 2][1], 0.0f};
        return {points[i][0], points[i][1], 0.0f};
    };
    u32 produced = 0;
    for (u32 i = 1; i < count && produced < kSplineMaxSamples; ++i) {
        const SKorvVec3 p0 = at(static_cast<s64>(i) - 2), p1 = at(i - 1), p2 = at(i), p3 = at(i + 1);
        // A segment of no length adds nothing; one whose curve has a point at no finite place cannot be
        // sampled (its samples would be no places either).
        const f32 length = std::hypot(p2.x - p1.x, p2.y - p1.y);
        const f32 reach = std::fabs(p0.x) + std::fabs(p0.y) + std::fabs(p3.x) + std::fabs(p3.y);
        if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(reach)) continue;
        const f32 du = 6.0f / length;
        for (u32 k = 0;; ++k) {
            const f32 t = std::min(static_cast<f32>(k) * du, 1.0f);
            SKorvVec3 p;
            Math_CatmullRom(&p, &p0, &p1, &p2, &p3, t);
            samples.insert(samples.end(), {p.x, p.y, 0.0f});
            if (++produced >= kSplineMaxSamples || t >= 1.0f) break;
        }
    }
    if (!produced || !video || !video->DrawPolyline) return true;
    video->DrawPolyline(reinterpret_cast<const f32(*)[3]>(samples.data()), produced, width,
                        endWidth <= 1.0f ? width : endWidth, c, colour, colourB, d);
    return true;
}
