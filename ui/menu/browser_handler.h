#pragma once
#include "core/host_only.h"
// The handler of every "FileBrowser" item: closed, it shows the item's current value; Accept opens a list
// beside the item, filled by the browser of the item's "BrowserType" (browser_ops.h), with a cursor that
// walks rows and directories; an accepted row goes to the type's accept operation.
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "ui/menu/browser_ops.h"
#include "ui/menu/menu_tree.h"

class CKorvaneMenuBrowserHandler : public CKorvaneMenuHandlerBase {
public:
    // The item's "BrowserType" chooses the browser, its operations and the fixed row; without one (or with
    // an unknown one, which is logged) the item never opens.
    CKorvaneMenuBrowserHandler(CKorvaneStrings* strings, s32 node, const rapidjson::Value& item);
    ~CKorvaneMenuBrowserHandler() override;

    bool IsActive() override { return open && ownsPage; }
    void DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                  SKorvMenuDrawPass* pass) override;
    void Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass) override;
    bool HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed) override;
    bool PointerSelect(u32* held, CKorvaneUIManager* ui, SKorvMenuNode* node, int row) override;

    // Makes the browser an opening uses (tests give their own through makeBrowser).
    std::unique_ptr<CKorvaneBrowserInterface> CreateBrowser(CKorvaneUIManager* ui);

    u8 open = 0;
    u8 ownsPage = 0;
    f32 openLevel = 0.4f;
    std::wstring curDir;
    std::wstring selectName;
    u8 selectDirsOnly = 0;
    std::wstring extensions;
    BrowseTextFn currentValue = nullptr;
    BrowseTextFn startDir = nullptr;
    BrowseTextFn valueText = nullptr;
    BrowseAcceptFn accept = nullptr;
    std::vector<SBrowserEntry> fixedEntries;
    std::unique_ptr<CKorvaneBrowserInterface> browser;
    s32 cursor = -1;
    s32 fixedCount = 0;
    u8 titleInfo = 0;
    EBrowserKind browserKind = EBrowserKind::None;
    u32 kindMask = 0;
    BrowseFillFn fill = nullptr;
    s32 nodeIndex = -1;
    CKorvaneStrings* strings = nullptr;
    // Replaces the browser class of the type (tests).
    std::unique_ptr<CKorvaneBrowserInterface> (*makeBrowser)(CKorvaneMenuBrowserHandler* handler) = nullptr;

private:
    void Close(CKorvaneUIManager* ui, bool waitForWorker);
    void EnterDirectory(const std::wstring& path);
    void PlaceCursor();
};
