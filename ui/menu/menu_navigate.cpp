// Which menu nodes are available, and how the selection moves among them.
#include <cmath>

#include "app/config/settings.h"
#include "ui/menu/menu_host.h"
#include "ui/menu/menu_tree.h"

namespace {

// Decides which menu nodes are available and moves the selection among them. HandleInput offers
// the input to the selected node's handler first, lets Navigate turn what the handler left into a
// move, and ends with Revalidate, which takes the selection off a disabled node or a spacer.
// Availability comes from IsNodeEnabled, which tests a node's rule bits against the settings and
// g_menuHost; sibling moves also stay on one side of the quick menu's border. Directories remember
// the child last selected in them, and touchScrollSteps carries the part of a swipe not yet turned
// into a move.
enum : s32 { kInputDeviceTypeRotary = 1, kInputDeviceTypeHeadTracker = 5, kNetDeviceStateSync = 2 };

bool TouchUiOn()
{
    return g_settings.Input.TouchUI == 1;
}

// The input device in effect of a node, or null when it names none (the rule then always holds).
const SKorvInputDevice* ContextDevice(const CKorvaneMenuTree::SNode* node)
{
    const s32 d = node->inheritedContext;
    return d >= 0 && d < static_cast<s32>(kCfgInputDevices) ? &g_settings.Input.devices[d] : nullptr;
}

}  // namespace

// The quick menu is one unbroken run of node indices, its parent included: with the parent at 40
// and 55 built nodes, 40 to 54 are inside. A negative bound means there is no quick menu.
bool CKorvaneMenuTree::InQuickRange(s32 index) const
{
    return quickMenuParent >= 0 && builtNodeCount >= 0 && index >= quickMenuParent && index < builtNodeCount;
}

// Every rule bit that is set must hold, and the first that fails disables the node. Although it
// reads like a plain query, the quick-menu rule can set the node's displayLevel to 0.
bool CKorvaneMenuTree::IsNodeEnabled(SNode* node)
{
    if (!node) return false;
    const u32 mask = node->enabledFlags;
    if ((mask & ~kMenuEnable_NotMobile) == 0) return true;
    if (mask & kMenuEnable_IsMobile) return false;
    IMenuHost* host = g_menuHost;
    // The test for 0 ends the loop when the mask has its top bit set: the shift then drops the bit
    // out of the word, and comparing with the mask alone would never stop.
    for (u32 bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
        if (!(mask & bit)) continue;
        bool ok = true;
        switch (bit) {
        case kMenuEnable_GameLoaded: ok = host->SoftwareLoaded(); break;
        case kMenuEnable_RecentFilesExist: ok = !g_settings.RecentFiles.empty(); break;
        // Indices count from 0, so a device count of 2 enables indices 0 and 1 and disables 2. The
        // sum is made in 64 bits so that it cannot overflow.
        case kMenuEnable_JoyEnabled:
            // The directory's own index: its items inherit it but carry no rule of their own on it.
            ok = static_cast<s64>(node->contextualIndex) + 1 <= g_settings.Input.DeviceCount;
            break;
        case kMenuEnable_Recording: ok = host->Recording(); break;
        case kMenuEnable_NotRecording: ok = !host->Recording(); break;
        case kMenuEnable_ScreenFXOpts: ok = host->ScreenEffectHasOptions(); break;
        case kMenuEnable_DevMode: ok = host->DevMode(); break;
        case kMenuEnable_ScriptSettings: ok = host->ScriptSettingsExist(); break;
        case kMenuEnable_InputTypeRotary:
            if (const SKorvInputDevice* d = ContextDevice(node)) ok = d->DeviceType == kInputDeviceTypeRotary;
            break;
        case kMenuEnable_InputTypeTracker:
            // A node carrying both type bits is thus shown for a rotary device only, not for
            // either type.
            if (mask & kMenuEnable_InputTypeRotary) break;  // the rotary test decides
            if (const SKorvInputDevice* d = ContextDevice(node)) ok = d->DeviceType == kInputDeviceTypeHeadTracker;
            break;
        case kMenuEnable_ValidNetDevice: ok = g_settings.Network.NetDevice != 0; break;
        case kMenuEnable_NoNetContext:
            if (mask & kMenuEnable_NetContext) break;  // NetContext decides
            ok = !host->NetSessionActive();
            break;
        case kMenuEnable_NetContext: ok = host->NetSessionActive(); break;
        case kMenuEnable_NetIsServer: ok = host->NetHosting(); break;
        case kMenuEnable_NetStateSync: ok = g_settings.Network.NetDevice == kNetDeviceStateSync; break;
        case kMenuEnable_TouchBasedUI: ok = TouchUiOn(); break;
        case kMenuEnable_InQuickMenu:
            // The rule holds while the selection is inside the quick menu. Once it has left, a
            // node still partly visible stays enabled so it can fade, and one whose display level
            // reached 0 is disabled.
            if (quickMenuParent < 0 || builtNodeCount < 0 || InQuickRange(selection)) break;
            if (node->displayLevel <= 0.0f) {
                ok = false;
            } else if (const SNode* sel = Node(selection); sel && sel->depth <= Node(quickMenuParent)->depth) {
                // The selection is outside the quick menu and not on its way out of it: hide at once.
                node->displayLevel = 0.0f;
                ok = false;
            }
            break;
        case kMenuEnable_OnlyInTouch: ok = TouchUiOn(); break;
        case kMenuEnable_NotInTouch:
            if (mask & kMenuEnable_OnlyInTouch) break;  // OnlyInTouch decides
            ok = !TouchUiOn();
            break;
        case kMenuEnable_CanUndo: ok = g_settings.System.StateUndoCount >= 1; break;
        default: break;  // FeelingButch, NotMobile, TouchOverlay, PerPlatform and unnamed bits always hold
        }
        if (!ok) return false;
    }
    return true;
}

// The range is compared with that of the current selection, so Up, Down and swipes cannot cross
// between the quick menu and the rest of the tree. Callers must search before they change the
// selection.
bool CKorvaneMenuTree::SameRange(s32 candidate)
{
    SNode* n = Node(candidate);
    return n && IsNodeEnabled(n) && n->itemType != kMenuItem_Spacer && InQuickRange(candidate) == InQuickRange(selection);
}

// The remembered child is a node index, whereas defaultChild is a position in the children list.
// Spacers are not ruled out here; Revalidate moves the selection off one at the end of the same
// input.
s32 CKorvaneMenuTree::FindEntryChild(s32 index)
{
    SNode* n = Node(index);
    if (!n) return -1;
    if (SNode* remembered = Node(n->rememberedChild); remembered && IsNodeEnabled(remembered)) return n->rememberedChild;
    if (n->defaultChild >= 0 && n->defaultChild < static_cast<s32>(n->children.size())) {
        const s32 child = n->children[n->defaultChild];
        if (IsNodeEnabled(Node(child))) return child;
    }
    return -1;
}

// With wrapping, the last try comes back to the starting node, so an only enabled item finds
// itself. From position 0 of 4 going up, -1 wraps to 3; without wrapping the search ends there
// with -1.
s32 CKorvaneMenuTree::SiblingSearch(const SNode* node, s32 direction, bool wrap)
{
    const SNode* parent = node ? Node(node->parent) : nullptr;
    if (!parent) return -1;
    const auto it = parent->childPosition.find(node->index);
    if (it == parent->childPosition.end()) return -1;
    const s32 c = static_cast<s32>(parent->children.size());
    for (s32 k = 1; k <= c; ++k) {
        s32 pos = it->second + k * direction;
        if (pos < 0 || pos >= c) {
            if (!wrap) return -1;
            pos = ((pos % c) + c) % c;
        }
        const s32 candidate = parent->children[pos];
        if (SameRange(candidate)) return candidate;
    }
    return -1;
}

s32 CKorvaneMenuTree::NextEnabledSibling(const SNode* node, s32 direction)
{
    return SiblingSearch(node, direction, true);
}

s32 CKorvaneMenuTree::StepEnabledSibling(const SNode* node, s32 direction)
{
    return SiblingSearch(node, direction, false);
}

// Drops any swipe remainder, since it was measured from the old selection. A rememberIn of -1
// leaves the remembered children as they are.
void CKorvaneMenuTree::Select(s32 index, s32 rememberIn)
{
    selection = index;
    touchScrollSteps = 0.0f;
    if (SNode* p = Node(rememberIn)) p->rememberedChild = index;
}

// Answers false only when Navigate does, for Back or Leave at the top level. A selected spacer
// takes no input at all and is just moved off by Revalidate.
bool CKorvaneMenuTree::HandleInput(CKorvaneUIManager* ui, u32 held, u32 pressed)
{
    bool answer = true;
    SNode* sel = Node(selection);
    if (sel && selection != rootNode) {
        bool decided = false;
        if (sel->itemType == kMenuItem_Spacer) {
            decided = true;
        } else if (sel->itemType >= kMenuItem_Trigger && sel->itemType <= kMenuItem_DynamicDirectory && sel->handler) {
            // The handler may act on the tree (an action can move the selection): hold it meanwhile.
            const std::shared_ptr<CKorvaneMenuHandlerBase> handler = sel->handler;
            decided = handler->HandleInput(ui, sel, held, pressed);
        }
        // Looked up again because the handler may have moved the selection or changed the tree;
        // navigation then starts from the new node.
        sel = Node(selection);
        if (!decided && sel) answer = Navigate(sel, pressed);
    }
    Revalidate();
    return answer;
}

bool CKorvaneMenuTree::Navigate(SNode* sel, u32 pressed)
{
    const s32 index = sel->index;
    const s32 parent = sel->parent;
    if (pressed & (kMenuInput_Back | kMenuInput_Leave)) {
        // Children of the root and of the quick menu's parent both count as top level, as neither
        // parent is a place to go back to.
        if (parent >= 0 && parent != rootNode && parent != quickMenuParent) {
            Select(parent, -1);
            return true;
        }
        return false;  // the caller may close the menu
    }
    if (pressed & kMenuInput_Accept) {
        if (!sel->children.empty()) {
            s32 entry = FindEntryChild(index);
            // The first child is taken even if it is disabled: Revalidate then looks onward from
            // it, and returns to this directory when no child can be selected.
            if (entry < 0) entry = sel->children[0];
            Select(entry, index);
        }
        return true;
    }
    // Up wins when both are pressed. The move wraps round at the ends of the list, unlike a swipe.
    if ((pressed & (kMenuInput_Up | kMenuInput_Down)) && parent >= 0) {
        const s32 next = NextEnabledSibling(sel, (pressed & kMenuInput_Up) ? -1 : 1);
        if (next >= 0) Select(next, parent);
        return true;
    }
    if (touchScrollSteps != 0.0f) {
        const f32 e = touchScrollSteps;
        const s32 candidate = StepEnabledSibling(sel, e > 0.0f ? -1 : 1);
        if (candidate < 0) {
            // The selection cannot move further in the swipe's direction.
            if (TouchUiOn()) {
                g_menuHost->StopTouchMomentum();
                touchScrollSteps = 0.0f;
            }
        } else if (TouchUiOn()) {
            const f32 c = sel->position[1] - e;
            const f32 y = Node(candidate)->position[1];
            // The selection moves once the swipe reaches the neighbour's row. At position 300 with
            // 50 steps, c is 250: a row above at 260 is selected and 10 steps remain, while one at
            // 240 is not reached and the 50 steps are kept.
            if ((e > 0.0f && y >= c) || (e < 0.0f && c >= y)) {
                // Set directly and not through Select, which would clear the steps that the next
                // line carries over.
                selection = candidate;
                touchScrollSteps = std::copysign(std::fabs(c - y), e);
                if (SNode* p = Node(parent)) p->rememberedChild = candidate;
            }
        }
        return true;
    }
    // Anything else stays in the menu: only Back at the top leaves it to the caller.
    return true;
}

// Looks for the nearest usable sibling, upwards first unless the node is the first child. With
// five children and position 2 the order is 1, 0, 4, 3; from position 0 it is 1, 2, 3, 4.
void CKorvaneMenuTree::Revalidate()
{
    SNode* sel = Node(selection);
    if (!sel) return;
    if (IsNodeEnabled(sel) && sel->itemType != kMenuItem_Spacer) return;
    SNode* parent = Node(sel->parent);
    if (!parent) {
        selection = -1;
        return;
    }
    const auto it = parent->childPosition.find(sel->index);
    if (it != parent->childPosition.end()) {
        const s32 c = static_cast<s32>(parent->children.size());
        const s32 p = it->second;
        const s32 direction = p == 0 ? 1 : -1;
        for (s32 k = 1; k <= c; ++k) {
            const s32 candidate = parent->children[(((p + k * direction) % c) + c) % c];
            if (SameRange(candidate)) {
                Select(candidate, parent->index);
                return;
            }
        }
    }
    // With no usable sibling the parent is selected. It is not tested here; the next call does
    // that.
    Select(parent->index, parent->parent);
}

// Applies the row test of Navigate to positions given by the caller, without touching the
// selection. From row 300 with -50 steps, c is 350: a next row at 340 answers true and leaves -10,
// so the caller can ask again for the row after it.
bool CKorvaneMenuTree::ConsumeTouchScroll(f32 rowY, f32 nextRowY)
{
    const f32 e = touchScrollSteps;
    if (!TouchUiOn() || e == 0.0f) return false;
    const f32 c = rowY - e;
    if (!((e > 0.0f && nextRowY >= c) || (e <= 0.0f && c >= nextRowY))) return false;
    touchScrollSteps = std::fabs(c - nextRowY) * (e >= 0.0f ? 1.0f : -1.0f);
    return true;
}
