#include "ui/menu/menu_tree.h"

CKorvaneMenuTree::CKorvaneMenuTree(CKorvaneStrings* strings) : m_strings(strings) {}

CKorvaneMenuTree::~CKorvaneMenuTree() = default;

// Without the menu definition no node carries enable conditions.
bool CKorvaneMenuTree::IsNodeEnabled(SNode* node) { return node != nullptr; }

s32 CKorvaneMenuTree::FindEntryChild(s32 index) {
    SNode* n = Node(index);
    if (!n) return -1;
    if (SNode* remembered = Node(n->rememberedChild); remembered && IsNodeEnabled(remembered))
        return n->rememberedChild;
    if (n->defaultChild >= 0 && n->defaultChild < static_cast<s32>(n->children.size())) {
        const s32 child = n->children[n->defaultChild];
        if (SNode* c = Node(child); c && IsNodeEnabled(c)) return child;
    }
    return -1;
}

// Without nodes the menu is its top level: Back or Leave leave it (the UI manager then closes the menu while
// software runs); every other input is taken.
bool CKorvaneMenuTree::HandleInput(CKorvaneUIManager*, u32, u32 pressed) {
    return !(pressed & (kMenuInput_Back | kMenuInput_Leave));
}

void CKorvaneMenuTree::MarkSubtreeShown(s32 index, f64 menuTime) {
    SNode* n = Node(index);
    if (!n) return;
    for (s32 child : n->children) {
        SNode* c = Node(child);
        if (!c || c->displayLevel <= 0.4f || c->listStamp == menuTime) continue;
        c->listStamp = menuTime;
        c->onPath = false;
        visibleNodes.push_back(c);
        MarkSubtreeShown(child, menuTime);
    }
}

// Laying out and drawing the nodes comes with the menu definition; an empty tree draws nothing.
void CKorvaneMenuTree::Draw(SPluginInterface*, CKorvaneStrings*, CKorvaneUIManager*, u32, f32, f32, f32, f64, f64,
                            f32) {}
