#pragma once
#include "core/host_only.h"
// The item handlers of the menu's nodes: directories (the tree itself opens and leaves them), triggers
// (an action on Accept), preferences (Left and Right step a setting, the value is drawn beside the label)
// and text entries (Accept opens the on-screen text entry). The browser items are in browser_handler.h,
// dynamic directories in menu_dyndir.h, the bindings page in menu_bindings.h and the touch layout editor in
// menu_touch_editor.h.
#include "ui/menu/browser_handler.h"
#include "ui/menu/menu_bindings.h"
#include "ui/menu/menu_dyndir.h"
#include "ui/menu/menu_touch_editor.h"
#include "ui/menu/menu_tree.h"

class CKorvaneMenuDirectoryHandler : public CKorvaneMenuHandlerBase {};

class CKorvaneMenuTriggerHandler : public CKorvaneMenuHandlerBase {
public:
    explicit CKorvaneMenuTriggerHandler(CKorvaneMenuTree::TriggerFn fn) : trigger(fn) {}
    // Runs the action on Accept; never consumes, so the tree still handles the same input.
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;

    CKorvaneMenuTree::TriggerFn trigger;
};

class CKorvaneMenuUserPrefHandler : public CKorvaneMenuHandlerBase {
public:
    // Looks the name up in the registry; an unknown name is logged and leaves the item without a setting.
    CKorvaneMenuUserPrefHandler(const std::map<std::string, SKorvMenuPref>& prefNames, const char* prefName);
    void DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                  SKorvMenuDrawPass* pass) override;
    // Left steps down, Right up (Left wins when both are pressed); five steps while Accelerate is held.
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;

    const SKorvMenuPref* pref = nullptr;
};

class CKorvaneMenuTextEntryHandler : public CKorvaneMenuHandlerBase {
public:
    // Opens the on-screen text entry with the item's prompt and current text.
    typedef void (*BeginEntryFn)(CKorvaneUIManager* ui, CKorvaneUIManager::TextEntryDoneFn done);
    // Writes the item's current value into 4096 wide characters.
    typedef void (*ValueTextFn)(wchar_t* out, CKorvaneStrings* strings);

    void DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                  SKorvMenuDrawPass* pass) override;
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;

    BeginEntryFn beginEntry = nullptr;
    CKorvaneUIManager::TextEntryDoneFn onDone = nullptr;
    ValueTextFn valueText;
    CKorvaneMenuTextEntryHandler();
};

// Adds an item's value text on its label's line, at least 20 units right of the label.
void Menu_AddValueText(int labelItem, std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass,
                       const wchar_t* text, f32 spacing);
// Gives a text entry the functions of its "TextType" ("NetName", "NetHost", "NetPass"); false for another.
bool Menu_SelectTextEntry(CKorvaneMenuTextEntryHandler* entry, const char* textType);
// The value of a text entry without a text type: empty.
void Menu_TextEntryNoValue(wchar_t* out, CKorvaneStrings* strings);
