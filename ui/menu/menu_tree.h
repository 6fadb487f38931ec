#pragma once
#include "core/host_only.h"
// The overlay menu: a flat array of nodes (directories, triggers, preferences, browsers, text entries), each
// with an item handler that gives it behaviour. The UI manager owns one tree, rebuilds its visible set each
// frame, hands it the menu input and has it draw itself.
//
// Until the menu definition is built into the tree, the tree holds no nodes: opening the menu shows the
// backdrop, the prompts and the notices only; Back and Leave close it.
#include <map>
#include <memory>
#include <vector>

#include "core/types.h"
#include "ui/ui_manager.h"

class CKorvaneStrings;
struct SPluginInterface;
struct SKorvMenuNode;

// The descriptor of a setting that a UserPref item edits: its callbacks, limits and the edited field.
struct SKorvMenuPref {
    typedef void (*PrefStepFn)(const SKorvMenuPref* pref, const SKorvMenuNode* node);
    typedef void (*PrefDescribeFn)(wchar_t* out, const SKorvMenuPref* pref, const SKorvMenuNode* node,
                                   CKorvaneStrings* strings);
    PrefStepFn increment = nullptr;
    PrefStepFn decrement = nullptr;
    PrefDescribeFn describe = nullptr;
    const wchar_t* const* labels = nullptr;
    f32 floatStep = 0.0f, floatMin = 0.0f, floatMax = 0.0f;
    s32 intStep = 0, intMin = 0, intMax = 0;
    void* setting = nullptr;
    s32 settingBytes = 4;
    s32 deviceStride = 0;
    u64 userData = 0;
};

// The record the menu draw hands to the handlers.
struct SKorvMenuDrawPass {
    CKorvaneUIManager* ui = nullptr;
    f32 viewWidth = 0.0f, viewHeight = 0.0f;
    bool compact = false;
};

// What a menu item does: the base keeps every default.
class CKorvaneMenuHandlerBase {
public:
    virtual ~CKorvaneMenuHandlerBase() = default;
    virtual bool IsActive() { return false; }
    virtual void DrawItem(int /*labelItem*/, f32* /*x*/, f32* /*y*/,
                          std::vector<CKorvaneUIManager::SDrawItem>* /*items*/, SKorvMenuDrawPass* /*pass*/) {}
    virtual void Update(std::vector<CKorvaneUIManager::SDrawItem>* /*items*/, SKorvMenuDrawPass* /*pass*/) {}
    virtual bool HandleInput(CKorvaneUIManager* /*ui*/, SKorvMenuNode* /*node*/, u32 /*held*/, u32 /*pressed*/) {
        return false;
    }
    virtual bool PointerSelect(u32* /*held*/, CKorvaneUIManager* /*ui*/, SKorvMenuNode* /*node*/, int /*row*/) {
        return false;
    }
    virtual bool HidesTouchOverlay() { return false; }
    virtual bool GetTouchRegionFlags(u32* /*flags*/) { return false; }

    f64 lastSelectedMs = 0.0;
    f64 selectStartMs = 0.0;
    f32 descFade = 0.0f;
};

// Item types the UI manager tells apart.
enum : u32 { kMenuItem_Directory = 1, kMenuItem_UserPref = 4 };

struct SKorvMenuNode {
    s32 index = -1;
    const wchar_t* text = nullptr;
    const wchar_t* description = nullptr;
    u32 itemType = 0;
    u32 depth = 0;
    u32 enabledFlags = 0;
    f32 offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f32 additionalHeight = 0.0f;
    f32 valueSpacing = 300.0f;
    f32 position[2] = {0.0f, 0.0f};
    f32 textWidth = 0.0f, textHeight = 0.0f;
    u32 textMeasure = 0;
    f64 lastDrawTime = -1.0;
    f64 listStamp = -1.0;
    f32 displayLevel = 0.4f;
    bool onPath = false;
    std::vector<s32> children;
    std::map<s32, s32> childPosition;
    s32 defaultChild = -1;
    s32 rememberedChild = -1;
    s32 parent = -1;
    s32 contextualIndex = -1;
    s32 inheritedContext = -1;
    u32 textFlags = 0;
    s32 touchRegionId = -1;
    u64 touchFrame = 0;
    u64 touchId = 0;
    std::shared_ptr<CKorvaneMenuHandlerBase> handler;
};

class CKorvaneMenuTree {
public:
    typedef SKorvMenuNode SNode;
    typedef SKorvMenuPref SPref;
    typedef SKorvMenuDrawPass SDrawPass;
    enum : u32 { kMaxDepth = 16 };

    explicit CKorvaneMenuTree(CKorvaneStrings* strings);
    ~CKorvaneMenuTree();
    CKorvaneMenuTree(const CKorvaneMenuTree&) = delete;
    CKorvaneMenuTree& operator=(const CKorvaneMenuTree&) = delete;

    // The node of an index, or null when the index is not that of a node.
    SNode* Node(s32 index) { return index >= 0 && index < static_cast<s32>(nodes.size()) ? &nodes[index] : nullptr; }

    bool IsNodeEnabled(SNode* node);
    // The child to select when a node is entered, or -1.
    s32 FindEntryChild(s32 node);
    bool HandleInput(CKorvaneUIManager* ui, u32 held, u32 pressed);
    void MarkSubtreeShown(s32 node, f64 menuTime);
    void Draw(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui, u32 uiFlags, f32 originX,
              f32 originY, f32 scale, f64 menuTime, f64 frameTime, f32 openFade);

    std::vector<SNode> nodes;
    std::vector<CKorvaneUIManager::SDrawItem> drawList;
    s32 rootNode = -1;
    s32 touchHomeNode = -1;
    std::vector<SNode*> visibleNodes;
    SNode* pathByDepth[kMaxDepth] = {};
    s32 selection = -1;
    f32 touchScrollSteps = 0.0f, touchScrollY = 0.0f, touchScrollX = 0.0f, lastTouchScrollX = 0.0f;
    // A tap's node and row, set by the touch hit test and consumed by the UI manager's input update.
    s32 pointerNode = -1;
    s32 pointerHit = -1;
    // The menu's origin (x, y) as the UI manager places it when the menu opens.
    f32 origin[3] = {0.0f, 0.0f, 0.0f};

private:
    CKorvaneStrings* m_strings;
};
