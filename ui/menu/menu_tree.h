#pragma once
#include "core/host_only.h"
// The overlay menu: a flat array of nodes built once from the menu definition that the program carries
// compressed (core/resources: Res_GetMenuDefinition). Each node holds its layout values, its enable
// conditions and, in shared ownership, the item handler that gives it behaviour (menu_handlers.h).
// Four name registries give the definition's vocabulary its meaning: item kinds, enable conditions,
// actions and preferences. The UI manager owns one tree, rebuilds its visible set each frame, hands it the
// menu input and has it draw itself; it makes a new tree with every new string table, because node texts
// point into the table the tree was built with.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "core/resources.h"
#include "core/platform.h"
#include "core/types.h"
#include "ui/menu/title_info.h"
#include "ui/ui_manager.h"

class CKorvaneStrings;
class IMenuHost;
struct SAppThread;
struct SPluginInterface;
struct SKorvMenuNode;
// Item kinds of the definition's "ItemType".
enum : u32 {
    kMenuItem_Directory = 1,
    kMenuItem_Spacer = 2,
    kMenuItem_Trigger = 3,
    kMenuItem_FileBrowser = 4,
    kMenuItem_TextEntry = 5,
    kMenuItem_UserPref = 6,
    kMenuItem_BindsMenu = 7,
    kMenuItem_TouchLayout = 8,
    kMenuItem_DynamicDirectory = 9,
};

// Bits of a node's "EnabledFlags" mask; the condition behind each is in menu_enable.cpp.
enum : u32 {
    kMenuEnable_GameLoaded = 0x1,
    kMenuEnable_RecentFilesExist = 0x2,
    kMenuEnable_JoyEnabled = 0x4,
    kMenuEnable_Recording = 0x8,
    kMenuEnable_NotRecording = 0x10,
    kMenuEnable_ScreenFXOpts = 0x20,
    kMenuEnable_DevMode = 0x40,
    kMenuEnable_FeelingButch = 0x80,
    kMenuEnable_ScriptSettings = 0x100,
    kMenuEnable_InputTypeRotary = 0x200,
    kMenuEnable_InputTypeTracker = 0x400,
    kMenuEnable_ValidNetDevice = 0x800,
    kMenuEnable_NoNetContext = 0x1000,
    kMenuEnable_NetContext = 0x2000,
    kMenuEnable_NetIsServer = 0x4000,
    kMenuEnable_NetStateSync = 0x8000,
    kMenuEnable_TouchBasedUI = 0x10000,
    kMenuEnable_IsMobile = 0x20000,
    kMenuEnable_NotMobile = 0x40000,
    kMenuEnable_InQuickMenu = 0x80000,
    kMenuEnable_OnlyInTouch = 0x100000,
    kMenuEnable_NotInTouch = 0x200000,
    kMenuEnable_CanUndo = 0x400000,
    kMenuEnable_TouchOverlay = 0x4000000,
    kMenuEnable_PerPlatform = 0x8000000,
};

// The three flag bytes of a menu draw item (CKorvaneUIManager::SDrawItem::flags).
enum : u32 {
    kMenuDrawFlag_Highlighted = 0,  // drawn yellow
    kMenuDrawFlag_Dimmed = 1,       // drawn grey
    kMenuDrawFlag_ScreenFixed = 2,  // not moved by the menu origin
};

enum : u32 {
    kMenuMaxDepth = 16,        // nodes this deep or deeper are refused (the path table holds 16)
    kMenuOffsetElements = 4,   // x, y, z, w
    kMenuDynDirChildren = 256, // nodes a dynamic directory reserves when its item gives no "MaxChildren"
    kMenuDynDirMaxChildren = 4096,
};

// The descriptor of a setting that a UserPref item edits: its callbacks, limits and the edited field.
struct SKorvMenuPref {
    // Moves the value one step, wrapping at both ends.
    typedef void (*PrefStepFn)(const SKorvMenuPref* pref, const SKorvMenuNode* node);
    // Writes the value as text into 4096 wide characters.
    typedef void (*PrefDescribeFn)(wchar_t* out, const SKorvMenuPref* pref, const SKorvMenuNode* node,
                                   CKorvaneStrings* strings);
    PrefStepFn increment = nullptr;
    PrefStepFn decrement = nullptr;
    PrefDescribeFn describe = nullptr;
    const wchar_t* const* labels = nullptr;  // label key of each value, or null for numbers
    f32 floatStep = 0.0f, floatMin = 0.0f, floatMax = 0.0f;  // all 0 for an integer preference
    s32 intStep = 0, intMin = 0, intMax = 0;                // all 0 for a float preference
    void* setting = nullptr;  // the field; for a per-device preference the field of device 0
    s32 settingBytes = 4;     // 4 for every registered preference
    s32 deviceStride = 0;     // bytes between per-device records; 0 for the others
    u64 userData = 0;
};

// The record the menu draw fills before it calls a handler's DrawItem and Update.
struct SKorvMenuDrawPass {
    CKorvaneStrings* strings = nullptr;
    CKorvaneUIManager* ui = nullptr;
    SKorvMenuNode* node = nullptr;
    f64 frameMs = 0.0;       // the UI manager's frame time stamp
    f32 lineGap = 0.0f;
    f32 xOffset = 0.0f;
    f32 viewWidth = 0.0f, viewHeight = 0.0f;  // the view counts as wide when width >= height
    f32 textScale = 1.0f;    // UI scale times the node's display level
    f32 uiScale = 1.25f;     // the UI scale of the frame (App_GetUiScale)
    f32 animRate = 0.0f;
    f32 pathScale = 1.75f;      // size of the items on the selection's path (1.1 in the touch-based UI)
    f32 selectedScale = 2.0f;   // size of the selected item (1.25 in the touch-based UI)
    f32 scrollSteps = 0.0f;     // the tree's touch scroll steps at the start of the frame
    s32 selectedNode = -1;
    bool pageOwned = false;  // the selected node's handler has taken over the page
    bool compact = false;    // the portrait layout
    // Written by the handlers: the point the menu origin follows, the touch description, the title path.
    bool focusRequest = false;
    f32 focusX = 0.0f, focusY = 0.0f;
    f32 bestDescScale = 0.0f;
    f32 descX = 0.0f, descY = 0.0f;
    const wchar_t* descText = nullptr;
    std::wstring titleInfoPath;
};

// What a menu item does beside its label. The base keeps every default: no page of its own, the
// description fade, no input consumed. Handlers of kinds that come later are the base with no behaviour.
class CKorvaneMenuHandlerBase {
public:
    virtual ~CKorvaneMenuHandlerBase() = default;
    // The handler has taken over the menu page (an open list).
    virtual bool IsActive() { return false; }
    // labelItem: index in items of the node's label text, -1 when the label was not drawn.
    virtual void DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                          SKorvMenuDrawPass* pass);
    virtual void Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) {}
    virtual bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) { return false; }
    virtual bool PointerSelect(u32* held, CKorvaneUIManager* ui, SKorvMenuNode* node, int row) { return false; }
    virtual bool HidesTouchOverlay() { return false; }
    virtual bool GetTouchRegionFlags(u32* flags) { return false; }

    f64 lastSelectedMs = 0.0;
    f64 selectStartMs = 0.0;  // 0: the description is fully hidden
    f32 descFade = 0.0f;
};

struct SKorvMenuNode {
    s32 index = -1;
    const wchar_t* text = nullptr;         // owned by the string table
    const wchar_t* description = nullptr;  // owned by the string table
    u32 itemType = 0;
    u32 depth = 0;
    u32 enabledFlags = 0;
    f32 offset[kMenuOffsetElements] = {0.0f, 0.0f, 0.0f, 1.0f};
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
    std::map<s32, s32> childPosition;  // child node index -> position in children
    s32 defaultChild = -1;             // position in children
    s32 rememberedChild = -1;          // node index
    s32 parent = -1;
    s32 contextualIndex = -1;          // the node's own index
    s32 inheritedContext = -1;         // the index in effect: the own one, else the parent's own one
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
    typedef SKorvMenuPref::PrefStepFn PrefStepFn;
    typedef SKorvMenuPref::PrefDescribeFn PrefDescribeFn;
    // An action of a Trigger item.
    typedef void (*TriggerFn)(CKorvaneUIManager* ui, CKorvaneStrings* strings);
    enum : u32 { kMaxDepth = kMenuMaxDepth };

    // Fills the registries, builds the nodes from the embedded definition. strings: the table node texts
    // are looked up in (and point into).
    explicit CKorvaneMenuTree(CKorvaneStrings* strings);
    ~CKorvaneMenuTree();
    CKorvaneMenuTree(const CKorvaneMenuTree&) = delete;
    CKorvaneMenuTree& operator=(const CKorvaneMenuTree&) = delete;

    // Builds the node of one definition object and, recursively, its children; answers its index or -1.
    s32 BuildNode(const rapidjson::Value& object, CKorvaneStrings* strings, s32 parent,
                  const rapidjson::Value* parentObject);
    // Inflates a definition blob and builds from it; a blob that does not inflate to exactly its stated size
    // is logged and builds nothing.
    bool LoadEmbedded(FnResBlob blob, CKorvaneStrings* strings);
    // Replaces the nodes with those built from a definition text (what the constructor does with the
    // embedded one). Answers false when nothing was built.
    bool LoadDefinition(const char* text, size_t bytes, CKorvaneStrings* strings);
    // Appends count reserved child nodes for a dynamic directory item; answers the first one's index.
    s32 ReserveChildNodes(s32 item, u32 count);

    // Enable rules and navigation.
    bool IsNodeEnabled(SNode* node);
    s32 FindEntryChild(s32 node);
    s32 NextEnabledSibling(const SNode* node, s32 direction);
    s32 StepEnabledSibling(const SNode* node, s32 direction);
    // One frame of menu input (kMenuInput_* words); answers true when consumed.
    bool HandleInput(CKorvaneUIManager* ui, u32 held, u32 pressed);
    // The touch-scroll step test of handlers with rows of their own: true (and the scroll amount reduced)
    // when the swipe has passed the next row.
    bool ConsumeTouchScroll(f32 rowY, f32 nextRowY);

    SNode* Node(s32 index) { return index >= 0 && index < (s32)nodes.size() ? &nodes[index] : nullptr; }
    const SPref* FindPref(const char* name) const;

    void MarkSubtreeShown(s32 node, f64 menuTime);
    void Draw(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui, u32 uiFlags, f32 originX,
              f32 originY, f32 scale, f64 menuTime, f64 frameTime, f32 openFade);

    std::vector<SNode> nodes;
    std::vector<CKorvaneUIManager::SDrawItem> drawList;
    std::map<std::string, u32> itemTypeNames;
    std::map<std::string, u32> enabledFlagNames;
    std::map<std::string, TriggerFn> triggerNames;
    std::map<std::string, SPref> prefNames;
    s32 rootNode = -1;
    s32 resumeNode = -1;
    s32 quickMenuParent = -1;
    s32 quickMenuNode = -1;
    s32 builtNodeCount = -1;
    s32 touchHomeNode = -1;
    std::vector<SNode*> visibleNodes;
    SNode* pathByDepth[kMenuMaxDepth] = {};
    s32 selection = -1;
    f32 touchScrollSteps = 0.0f;
    f32 touchScrollY = 0.0f;
    f32 touchScrollX = 0.0f;
    f32 lastTouchScrollX = 0.0f;
    // A tap's node and row, set by the touch hit test and consumed by the UI manager's input update.
    s32 pointerNode = -1;
    s32 pointerHit = -1;
    f32 origin[3] = {0.0f, 0.0f, 0.0f};

    // ---- Frame layout and drawing (menu_draw.cpp) ----
    // Glyph quads of consecutive text items, sent in one DrawChars call.
    std::vector<SDrawChar> glyphBatch;
    // The screen rectangles of the texts drawn in the last frame: what a layout check compares.
    struct STextBox {
        f32 x0, y0, x1, y1;
        s32 node;
        std::wstring text;
    };
    std::vector<STextBox> drawnText;
    // The marquee of an over-long selected text: what it slides (selection, first item, its key) and its clock.
    s32 marqueeSelection = -1;
    s32 marqueeFirstItem = -1;
    s32 marqueeItemKey = -1;
    f64 marqueeClock = 0.0;

    // ---- Title information and the worker that gathers it (menu_worker.cpp) ----
    struct STask {
        void (*function)(void* argument);
        void* argument;
    };
    typedef SKorvTitleInfo STitleInfo;
    STitleInfo titleInfo;
    SAppThread* workerThread = nullptr;
    HKorvEvent workerDone = nullptr;  // auto-reset, set after every task
    SKorvCriticalSection workerLock;
    std::vector<STask> tasks;         // the last pushed runs first
    bool workerBusy = false;
    // The worker's procedure: one task off the stack at most every 50 ms until the record's stop flag is set.
    static void WorkerProc(SAppThread* record, void* tree);
    // Asks the worker for the title information of path: only while it is idle with an empty stack (the
    // record is then the worker's until it is ready); false, with nothing queued, otherwise.
    bool RequestTitleInfo(const std::wstring& path);

private:
    void StartWorker();
    void StopWorker();
    // Draw's steps that stand on their own.
    void LayoutNodes(CKorvaneStrings* strings, CKorvaneUIManager* ui, u32 uiFlags, f32 scale, f64 menuTime, f64 dt,
                     f32 openFade, SDrawPass* pass, s32* spanFirst, s32* spanLast, f32* spanRight);
    void SortDrawList(s32* spanFirst, s32* spanLast);
    void MoveOrigin(CKorvaneUIManager* ui, f64 dt);
    f32 RunMarquee(CKorvaneUIManager* ui, s32 spanFirst, s32 spanLast, f32 spanRight);
    // The help bar first, then the menu items; true when a help bar button holds the touch.
    bool TouchHitTest(CKorvaneUIManager* ui, CKorvaneStrings* strings, SDrawPass* pass, u32 uiFlags, f32 w, f32 h);
    void RenderItems(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui, f32 marquee, f32 w,
                     f32 h);
    void FlushGlyphs(SPluginInterface* video);
    void DrawDescription(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui,
                         const SDrawPass& pass, f32 w);
    void DrawTitlePanel(SPluginInterface* video, CKorvaneStrings* strings, CKorvaneUIManager* ui, f32 scale,
                        const std::wstring& path, f32 w);
    void ApplyTouchScroll(CKorvaneUIManager* ui);

    std::vector<u32> m_drawOrder;                        // scratch of the draw list's sort
    std::vector<CKorvaneUIManager::SDrawItem> m_sorted;  // the sorted list before it is swapped in
    std::vector<s32> m_spanItems;                        // the marquee span's items after the sort
    std::vector<SDrawChar> m_itemGlyphs;                 // every text item's glyphs of the frame
    std::vector<u32> m_itemGlyphStart;                   // per item: its first glyph there, and past its last
    std::vector<u8> m_itemShown;                         // per item: drawn (on the screen, over no other text)
    void KeepSelectionOnScreen(CKorvaneUIManager* ui, f32 w, bool followsFocus);
    f32 m_selectionFit = 1.0f;  // the share of the selected size that lets the selected row fit the screen
    s32 m_fitSelection = -1;
    void ChooseShownTexts(CKorvaneStrings* strings, CKorvaneUIManager* ui, f32 w, f32 h);
    f32 m_widestAtDepth[kMenuMaxDepth] = {};
    f32 m_originTarget[3] = {0.0f, 0.0f, 0.0f};

private:
    void RegisterNames();
    bool InQuickRange(s32 index) const;
    bool SameRange(s32 candidate);
    s32 SiblingSearch(const SNode* node, s32 direction, bool wrap);
    bool Navigate(SNode* selected, u32 pressed);
    void Revalidate();
    void Select(s32 index, s32 rememberIn);

    CKorvaneStrings* m_strings;
};

// The draw order of visible nodes: shallower first, then by index. (A node's initial values are its member
// initialisers; the node array moves nodes when it grows.)
bool Menu_NodeLess(const CKorvaneMenuTree::SNode* a, const CKorvaneMenuTree::SNode* b);

// Fills a preference descriptor field by field (userData null) and answers it.
CKorvaneMenuTree::SPref Menu_FillPref(CKorvaneMenuTree::PrefStepFn increment, CKorvaneMenuTree::PrefStepFn decrement,
                                      CKorvaneMenuTree::PrefDescribeFn describe, const wchar_t* const* labels,
                                      f32 floatStep, f32 floatMin, f32 floatMax, s32 intStep, s32 intMin, s32 intMax,
                                      void* setting, s32 settingBytes, s32 deviceStride);
// Registers the 182 preferences of the settings record (menu_prefs.cpp).
void Menu_RegisterPrefs(std::map<std::string, CKorvaneMenuTree::SPref>* prefNames);
// Registers the 45 trigger names (menu_triggers.cpp).
void Menu_RegisterTriggers(std::map<std::string, CKorvaneMenuTree::TriggerFn>* triggerNames);
