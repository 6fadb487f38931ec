// The handler of the menu's list items: opening a list, walking rows and directories, handing an accepted
// row to the list kind's operation, and drawing the rows beside the item.
#include "ui/menu/browser_handler.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include <rapidjson/document.h>

#include "app/cmdline.h"
#include "app/paths.h"
#include "app/plugin_host/plugin_shell.h"
#include "core/file.h"
#include "core/log.h"
#include "app/config/settings.h"
#include "ui/menu/browser_lists.h"
#include "ui/menu/menu_handlers.h"
#include "ui/menu/menu_host.h"
#include "ui/strings.h"
#include "ui/text_layout.h"

namespace {

// The drawn window is the cursor row with 64 rows on either side, hence 129. Near the top the
// window does not shrink: with the cursor on row 10, Update draws rows 0 to 128.
constexpr s32 kMaxDrawnRows = 129;  // the rows drawn around the cursor
constexpr s32 kRowsEachSide = 64;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

void StripTrailingSeparators(std::wstring* path)
{
    while (!path->empty() && IsSeparator(path->back())) path->pop_back();
}

// Takes one or two leading dots and then demands the end of the name or a separator. So ".", ".."
// and "..\x" pass, while ".hidden" and "..." fail because the character after the counted dots is
// neither.
bool IsDotRow(const std::wstring& name)
{
    size_t i = 0;
    if (name.empty() || name[0] != L'.') return false;
    ++i;
    if (i < name.size() && name[i] == L'.') ++i;
    return i == name.size() || IsSeparator(name[i]);
}

bool TouchUi() { return g_settings.Input.TouchUI == 1; }

}  // namespace

CKorvaneMenuBrowserHandler::CKorvaneMenuBrowserHandler(CKorvaneStrings* strings, s32 node, const rapidjson::Value& item)
    : nodeIndex(node), strings(strings)
{
    const auto it = item.IsObject() ? item.FindMember("BrowserType") : item.MemberEnd();
    if (!item.IsObject() || it == item.MemberEnd() || !it->value.IsString()) return;
    const SBrowserType* type = Browse_FindType(it->value.GetString());
    if (!type) {
        Log_Print(kLog_Error, "Unknown BrowserType: %s\n", it->value.GetString());
        return;
    }
    // A std::wstring must not be assigned a null pointer, so a type without extensions gets an
    // empty filter string.
    extensions = type->extensions ? type->extensions : L"";
    currentValue = type->currentValue;
    startDir = type->startDir;
    valueText = type->valueText;
    accept = type->accept;
    ownsPage = type->ownsPage ? 1 : 0;
    titleInfo = type->titleInfo ? 1 : 0;
    browserKind = type->kind;
    kindMask = type->kindMask;
    fill = type->fill;
    // The label is looked up once, here, and the row is handed to each browser made later. Its
    // Command kind keeps it out of the directory branches of HandleInput, so Accept on it goes to
    // the accept operation. fixedCount then doubles as the index of the first row after it, where
    // the cursor starts by default.
    if (type->fixedRowKey) {
        SBrowserEntry row;
        row.name = Browse_Text(strings, type->fixedRowKey);
        row.kind = kBrowserEntry_Command;
        fixedEntries.push_back(std::move(row));
        fixedCount = 1;
    }
}

CKorvaneMenuBrowserHandler::~CKorvaneMenuBrowserHandler() = default;

// A null result, as for the kind None, makes HandleInput leave the item closed and the input
// unconsumed. Each opening gets a new browser, since Close destroys the old one.
std::unique_ptr<CKorvaneBrowserInterface> CKorvaneMenuBrowserHandler::CreateBrowser(CKorvaneUIManager* ui)
{
    if (makeBrowser) return makeBrowser(this);
    switch (browserKind) {
    case EBrowserKind::File:
        return std::make_unique<CKorvaneFileBrowser>(fixedEntries.empty() ? nullptr : &fixedEntries);
    case EBrowserKind::History: return std::make_unique<CKorvaneHistoryBrowser>(fixedEntries);
    case EBrowserKind::Scripts: return std::make_unique<CKorvaneScriptsBrowser>(ui);
    case EBrowserKind::Plugin: return std::make_unique<CKorvanePluginBrowser>(kindMask);
    case EBrowserKind::Strings: return std::make_unique<CKorvaneStringsBrowser>();
    case EBrowserKind::ScreenFX: return std::make_unique<CKorvaneScreenFXBrowser>(fixedEntries);
    case EBrowserKind::VRLens: return std::make_unique<CKorvaneVRLensBrowser>(fixedEntries);
    case EBrowserKind::Passthrough: return std::make_unique<CKorvanePassthroughBrowser>(fill, ui);
    case EBrowserKind::NetClient: return std::make_unique<CKorvaneNetClientBrowser>(ui);
    case EBrowserKind::None: break;
    }
    return nullptr;
}

// Ends the list but leaves openLevel alone, so Update can still fade the item out from its present
// level. Only leaving with Back or Leave waits for the worker; a change of selection or an
// accepted row closes at once.
void CKorvaneMenuBrowserHandler::Close(CKorvaneUIManager* ui, bool waitForWorker)
{
    CKorvaneMenuTree* tree = ui ? ui->tree : nullptr;
    if (waitForWorker && tree) {
        // The title information of the row under the cursor may still be loading into the record whose
        // picture is released next.
        for (;;) {
            bool idle;
            {
                // The queue and the busy flag are read under one lock, so a task just taken from
                // the queue cannot be missed between the two tests. The lock is dropped before the
                // wait, or the worker could not finish. Without a worker thread nobody would empty
                // the queue, so the loop ends at once.
                SKorvLockGuard guard(&tree->workerLock);
                idle = tree->tasks.empty() && !tree->workerBusy;
            }
            if (idle || !tree->workerThread) break;
            Plat_WaitEvent(tree->workerDone, 50);
        }
        ui->ReleaseTitleTexture();
    }
    browser.reset();
    open = 0;
    cursor = -1;
}

// Lists another directory in the same browser. The cursor goes to -1 because the old index means
// nothing in the new rows; PlaceCursor picks a row once the listing is done. A caller that wants a
// particular row must set selectName first.
void CKorvaneMenuBrowserHandler::EnterDirectory(const std::wstring& path)
{
    curDir = path;
    StripTrailingSeparators(&curDir);
    browser->Populate(curDir.c_str(), extensions.c_str());
    cursor = -1;
}

// Returns true when the input is used up. A closed item takes only Accept; an open list takes
// everything while its item stays selected, so the menu behind it does not move. The tests run in
// order of priority: leaving, then waiting for the listing, then accepting, stepping and touch
// scrolling.
bool CKorvaneMenuBrowserHandler::HandleInput(CKorvaneUIManager* ui, SKorvMenuNode* node, u32 held, u32 pressed)
{
    if (!startDir) return false;
    CKorvaneMenuTree* tree = ui ? ui->tree : nullptr;
    if (!open) {
        if (!(pressed & kMenuInput_Accept)) return false;
        browser = CreateBrowser(ui);
        if (!browser) return false;
        std::wstring start = startDir(strings);
        StripTrailingSeparators(&start);
        std::vector<wchar_t> canonical(start.size() + 1);
        Plugin_CanonicalizePath(canonical.data(), start.c_str());
        curDir = canonical.data();
        // The current value becomes the row to look for, so the list opens with the cursor on what
        // is already chosen. All row kinds are searched here, unlike after going up a directory.
        if (currentValue) {
            selectName = currentValue(strings);
            selectDirsOnly = 0;
        }
        browser->Populate(curDir.c_str(), extensions.c_str());
        open = 1;
        return true;
    }

    // The selection moved to another item, so this list closes and returns false, leaving the
    // input unconsumed.
    if (tree && tree->selection != nodeIndex) {
        Close(ui, false);
        return false;
    }
    const bool done = browser && browser->Poll() == kBrowseState_Done;
    const s32 rows = done ? static_cast<s32>(browser->Entries().size()) : 0;

    // Leaving takes two presses from deep in a list. With one fixed row and the cursor on row 7,
    // the first press jumps to row 1 and the second closes. During a listing the first press
    // closes.
    if (pressed & (kMenuInput_Back | kMenuInput_Leave)) {
        if (done && cursor > fixedCount) {
            cursor = std::min(fixedCount, rows - 1);
            return true;
        }
        Close(ui, true);
        return true;
    }
    // Scrolling gathered while the rows are still being listed is thrown away, so it cannot move
    // the cursor once they appear.
    if (!done) {
        if (TouchUi() && tree) tree->touchScrollSteps = 0.0f;
        return true;
    }
    if (pressed & kMenuInput_Accept) {
        if (cursor < 0 || cursor >= rows) return true;
        // The row is copied because EnterDirectory fills the browser that owns it again, and the
        // name is still needed then.
        const SBrowserEntry row = browser->Entries()[static_cast<size_t>(cursor)];
        if (row.kind == kBrowserEntry_Directory && IsDotRow(row.name)) {
            // Going up looks for the directory just left. From C:\Games\Old to C:\Games, the
            // cursor returns to the row named C:\Games\Old, as directory rows carry their full
            // path. When no parent exists, an empty path is listed.
            selectName = curDir;
            selectDirsOnly = 1;
            std::wstring parent;
            if (!App_PathHasExistingParent(&parent, curDir)) parent.clear();
            EnterDirectory(parent);
        } else if (row.kind == kBrowserEntry_Directory) {
            // A directory that has gone since the listing is ignored and the list stays as it is.
            if (File_IsDirectory(row.name.c_str())) EnterDirectory(row.name);
        } else if (accept && accept(ui, &curDir, &row)) {
            // The list closes only if the operation returns true; otherwise it stays open on the
            // same row.
            Close(ui, false);
        }
        return true;
    }
    if ((pressed & (kMenuInput_Up | kMenuInput_Down)) && cursor >= 0 && rows > 0) {
        s32 step = (held & kMenuInput_Accelerate) ? 10 : 1;
        if (pressed & kMenuInput_Up) step = -step;
        // The second addition and remainder are needed because % keeps the sign of a negative
        // number. With 8 rows, cursor 3 and step -10: -7 % 8 is -7, plus 8 gives 1.
        cursor = ((cursor + step) % rows + rows) % rows;
        return true;
    }
    if (TouchUi() && tree && tree->touchScrollSteps != 0.0f) {
        // Positive scroll steps move towards row 0. At most one row is taken per call, and the
        // distance is judged by the rowY values that Update stored when it last drew both rows.
        const s32 next = tree->touchScrollSteps > 0.0f ? cursor - 1 : cursor + 1;
        std::vector<SBrowserEntry>& entries = browser->Entries();
        if (cursor >= 0 && cursor < rows && next >= 0 && next < rows) {
            if (tree->ConsumeTouchScroll(entries[static_cast<size_t>(cursor)].rowY, entries[static_cast<size_t>(next)].rowY))
                cursor = next;
        } else {
            // Touch scrolling stops at either end of the list instead of wrapping as the keys do.
            // The remaining steps and the momentum are dropped together, or the momentum would
            // keep pushing against the end.
            tree->touchScrollSteps = 0.0f;
            g_menuHost->StopTouchMomentum();
        }
    }
    (void)node;
    return true;
}

// A tap on another row only moves the cursor; a second tap on it, or the first with AcceptOnTap,
// also adds Accept to the held input. The comparison must come before the cursor changes, or every
// tap would accept. While rows are being listed no row matches, but the tap is still consumed.
bool CKorvaneMenuBrowserHandler::PointerSelect(u32* held, CKorvaneUIManager*, SKorvMenuNode*, int row)
{
    if (!open) return false;
    const s32 rows = browser && browser->Poll() == kBrowseState_Done ? static_cast<s32>(browser->Entries().size()) : 0;
    if (row >= 0 && row < rows) {
        if (row == cursor || g_settings.Input.AcceptOnTap == 1) *held |= kMenuInput_Accept;
        cursor = row;
    }
    return true;
}

void CKorvaneMenuBrowserHandler::DrawItem(int labelItem, f32* x, f32* y, std::vector<CKorvaneUIManager::SDrawItem>* items,
                                          SKorvMenuDrawPass* pass)
{
    CKorvaneMenuHandlerBase::DrawItem(labelItem, x, y, items, pass);
    if (labelItem < 0 || pass->pageOwned || !valueText) return;
    // A value can be a file or display name from outside: it must not open markup.
    std::wstring value = valueText(pass->strings);
    Ui_DefuseMarkup(value);
    f32 spacing = pass->node ? pass->node->valueSpacing : 300.0f;
    // The compact layout only widens the gap: a node spacing of 180 becomes 300, while 420 stays.
    if (pass->compact) spacing = std::max(spacing, 300.0f);
    Menu_AddValueText(labelItem, items, pass, value.c_str(), spacing);
}

// Runs at every Update with a finished listing and does nothing once a cursor is set. An empty
// list leaves both the cursor at -1 and selectName untouched.
void CKorvaneMenuBrowserHandler::PlaceCursor()
{
    std::vector<SBrowserEntry>& entries = browser->Entries();
    const s32 rows = static_cast<s32>(entries.size());
    if (rows == 0 || cursor >= 0) return;
    if (!selectName.empty()) {
        for (s32 i = 0; i < rows; ++i) {
            if (selectDirsOnly && entries[static_cast<size_t>(i)].kind != kBrowserEntry_Directory) break;
            if (entries[static_cast<size_t>(i)].name == selectName) {
                cursor = i;
                break;
            }
        }
    }
    // The default is the first row after the fixed ones, or the last row if there are no others:
    // with one fixed row, 6 rows give row 1 and a single row gives row 0.
    if (cursor < 0) cursor = std::min(fixedCount, rows - 1);
    selectName.clear();
}

// Besides drawing, this moves the opening animation and finishes what HandleInput began, as rows
// get their cursor and position here. A closed item is still drawn until openLevel is back at 0.4.
void CKorvaneMenuBrowserHandler::Update(std::vector<CKorvaneUIManager::SDrawItem>* items, SKorvMenuDrawPass* pass)
{
    CKorvaneUIManager* ui = pass->ui;
    CKorvaneMenuTree* tree = ui ? ui->tree : nullptr;
    if (open && tree && tree->selection != nodeIndex) Close(ui, false);
    if (!open && openLevel <= 0.4f) return;
    SKorvMenuNode* node = pass->node;
    if (!node) return;

    const f32 x = node->position[0] + node->textWidth + pass->xOffset;
    const f32 y0 = node->position[1];
    f32 target = 0.4f;
    if (open) {
        const f32 anchor = !g_pluginCmdOptions.menuNodeGiven && pass->compact ? -180.0f : g_cmdOptions.menuNodeX;
        pass->focusRequest = true;
        // In the compact layout without a given node position the anchor is -180, so the focus
        // lies (-180 + 200) * 0.5 = 10 right of x.
        pass->focusX = std::max(anchor + 200.0f, 0.0f) * 0.5f + x;
        pass->focusY = y0;
        target = 1.0f;
    }
    const f32 frameMs = ui ? static_cast<f32>(ui->frameTimeMs) : 0.0f;
    const f32 d = target - openLevel;
    if (std::fabs(d) >= 0.001f)
        openLevel += d * std::min(std::min(frameMs / 100.0f, 1.0f) * pass->animRate, 1.0f);
    else
        openLevel = target;

    const f32 g = (pass->compact || TouchUi()) ? 0.75f : 0.5f;
    const f32 h = openLevel * pass->textScale * g;

    if (ui && ui->scriptsChanged && browser) {
        ui->scriptsChanged = 0;
        // The name must be in its marked form, since the enabled mark is part of the row's name
        // and PlaceCursor compares whole names. The cursor thus returns to the last script after
        // the list is rebuilt.
        selectName = Browse_MarkEnabledScript(Browse_EnabledScriptSet(), Browse_LastScriptName);
        g_menuHost->ReloadScripts();
        cursor = -1;
        browser->Populate(curDir.c_str(), extensions.c_str());
    }

    if (browser && browser->Poll() == kBrowseState_Done) {
        PlaceCursor();
        std::vector<SBrowserEntry>& entries = browser->Entries();
        const s32 rows = static_cast<s32>(entries.size());
        // The folder is a path from outside: it must not open markup.
        const std::wstring header = Browse_ShownPath(curDir);
        ui->AddTextItem(items, pass->strings, x, y0 - 40.0f, header.c_str(), h * 0.75f, openLevel, node, 0, -1, false,
                        false, 0.0f);
        const f32 lineHeight = pass->strings ? pass->strings->LineHeight() : 0.0f;
        const f32 step = g * pass->lineGap + lineHeight * h;
        const s32 first = cursor >= 0 ? std::max(cursor - kRowsEachSide, 0) : 0;
        const s32 last = std::min(first + kMaxDrawnRows - 1, rows - 1);
        // Rows above the window still take up their space, so row i lies at y0 + i * step. With
        // the cursor on row 100 drawing starts at row 36, 36 steps down.
        f32 rowY = y0 + static_cast<f32>(first) * step;
        const std::wstring dirLabel = Browse_Text(pass->strings, L"STR_DIRECTORY");
        for (s32 i = first; i <= last; ++i) {
            SBrowserEntry& e = entries[static_cast<size_t>(i)];
            // nameOffset hides the directory part: "C:\Games\a.bin" with offset 9 shows "a.bin".
            // The clamps keep substr from throwing on an offset past the end.
            std::wstring shown = e.name.substr(std::min(static_cast<size_t>(std::max(e.nameOffset, 0)), e.name.size()));
            // This must come before the colour tags are added below, which have to stay active.
            Ui_DefuseMarkup(shown);
            std::wstring text;
            if (e.kind == kBrowserEntry_Directory)
                text = L"***(color=[0.5,0.5,0.5])*(" + dirLabel + L") ***(color=default)*" + shown;
            else if (e.kind == kBrowserEntry_Command && i != cursor)
                text = L"***(color=[1.0,1.0,0.75])*" + shown + L"***(color=default)*";
            else
                text = shown;
            const s32 added = ui->AddTextItem(items, pass->strings, x, rowY, text.c_str(), h, openLevel, node, 3, i,
                                              false, false, 0.0f);
            if (added >= 0) {
                // The position is kept for the touch scrolling in HandleInput.
                e.rowY = rowY;
                CKorvaneUIManager::SDrawItem& item = (*items)[static_cast<size_t>(added)];
                item.extra = static_cast<u32>(i);
                if (i == cursor) {
                    item.flags[kMenuDrawFlag_Highlighted] = 1;
                    // The focus follows the cursor row, so the view scrolls with it.
                    pass->focusY += rowY - y0;
                } else if (e.kind == kBrowserEntry_Directory) {
                    item.flags[kMenuDrawFlag_Dimmed] = 1;
                }
                rowY += step;
            }
        }
        if (titleInfo && g_settings.System.ShowTitleInfo == 1 && cursor >= 0 && cursor < rows &&
            entries[static_cast<size_t>(cursor)].kind == kBrowserEntry_File)
            pass->titleInfoPath = entries[static_cast<size_t>(cursor)].name;
        return;
    }
    // Reached without a finished listing: either the browser is still working, or Close has
    // destroyed it and the item is fading out.
    const std::wstring text = Browse_Text(pass->strings, browser ? L"STR_POPULATING" : L"STR_CLOSING_BROWSER");
    ui->AddTextItem(items, pass->strings, x, y0, text.c_str(), h, openLevel, node, 0, -1, false, false, 0.0f);
}
