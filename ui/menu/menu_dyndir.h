#pragma once
#include "core/host_only.h"
// Dynamic directories: menu items whose children are made when the user accepts the item, one preference
// child for each value of a content provider (the loaded screen effect's options, the script modules'
// settings), then a spacer and a "reset all" trigger. The children live in nodes the item reserves when the
// tree is built, and go again once the item has left the selection path or the provider's list changed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/menu/menu_host.h"
#include "ui/menu/menu_tree.h"

class CKorvaneMenuDynDirHandler : public CKorvaneMenuHandlerBase {
public:
    // Reads "ContentProvider" and "MaxChildren" (256 when missing, clamped to 2..4096) and reserves the
    // child nodes, which directly follow the item.
    CKorvaneMenuDynDirHandler(CKorvaneMenuTree* tree, s32 nodeIndex, const rapidjson::Value& object);
    // Removes the children once the item is off the selection path, or at once when the provider changed.
    void Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) override;
    // Accept builds the children afresh; never consumes, so the tree then enters the item.
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;

    void BuildChildren(CKorvaneUIManager* ui, SKorvMenuNode* node);
    void ClearChildren(CKorvaneUIManager* ui, SKorvMenuNode* node);

    // Which provider entry a child edits, and the provider generation the page was built from: an entry
    // is read afresh at each use and only while the generation still holds.
    struct SEntryRef {
        s32 provider;
        u32 index;
        u64 generation;
    };

    s32 provider = kMenuProvider_None;
    u32 maxChildren = kMenuDynDirChildren;
    s32 firstChildNode = -1;
    s32 nodeIndex = -1;
    u64 generation = 0;
    std::vector<std::shared_ptr<std::wstring>> childTexts;
    // The children's private descriptors, keyed by the entry's index (two entries of one name stay two).
    std::map<std::string, SKorvMenuPref> prefs;
    std::vector<SEntryRef> refs;
};

// The children's step and describe callbacks (the descriptor's userData is its SEntryRef).
void Menu_DynValueStepUp(const SKorvMenuPref* pref, const SKorvMenuNode* node);
void Menu_DynValueStepDown(const SKorvMenuPref* pref, const SKorvMenuNode* node);
void Menu_DynValueDescribe(wchar_t* out, const SKorvMenuPref* pref, const SKorvMenuNode* node,
                           CKorvaneStrings* strings);
// The "reset all" triggers: every entry, shown or not, back to its default. The effect's reset tells so.
void Menu_ResetFxOptions(CKorvaneUIManager* ui, CKorvaneStrings* strings);
void Menu_ResetScriptSettings(CKorvaneUIManager* ui, CKorvaneStrings* strings);
