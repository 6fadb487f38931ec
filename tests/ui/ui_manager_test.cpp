// The UI manager's frame, opening and closing the menu, and its draw list.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/config/config.h"
#include "tests/common/test_paths.h"
#include "tests/ui/ui_fixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(UiTest, ClosedFrameReadsTheUiSizeAndDrawsNothingWithoutNotices) {
    Frame(16.0);
    EXPECT_EQ(video.Names(), Names({"GetUISize"}));
    EXPECT_EQ(ui->uiWidth, 640.0f);
    EXPECT_EQ(ui->portrait, 0);
    // The UI size is read again on each frame, so a resize takes effect on the next one. At 640 x
    // 480 the frame is landscape; at 640 x 800 the height exceeds the width and portrait becomes
    // 1.
    video.height = 800.0f;
    Frame(16.0);
    EXPECT_EQ(ui->portrait, 1);
}

TEST_F(UiTest, OpenFrameDrawsTheTintWithShadersAndNotOnTheSoftwareRenderer) {
    OpenMenuNow();
    Frame(16.0);
    // Size, the standard text style, the API question, then the tint between shader modes 1 and 0.
    const Names open = {"GetUISize", "SetFontStyle", "SetShaderMode", "DrawQuad", "SetShaderMode"};
    EXPECT_EQ(video.Names(), open);
    const SRecordedCall* tint = video.Last("DrawQuad");
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->values[2], 640.0f);
    EXPECT_EQ(tint->values[3], 480.0f);
    // Menu time 0 on the first frame: alpha 0.
    EXPECT_EQ(tint->values[7], 0.0f);

    video.Clear();
    video.shaders = false;
    Frame(150.0);  // clamped to 50: menu time 16 + 50 = 66 by the next frame
    Frame(16.0);
    const SRecordedCall* dim = video.Last("DrawQuad");
    ASSERT_NE(dim, nullptr);
    EXPECT_LT(dim->values[4], 0.1f);  // red of the top colour, dimmed without shaders
    // The tint's alpha follows menu time in proportion, 0.75 over 300 ms. At 66 ms that is 0.75 *
    // 66 / 300 = 0.165.
    EXPECT_NEAR(dim->values[7], 0.75f * 66.0f / 300.0f, 1e-4f);

    // The shaders are still off here, so it is the API alone that removes the tint: even the
    // dimmed quad of the previous step is gone, and only the size query and the text style remain.
    video.Clear();
    video.api = kGfxApi_Software;
    Frame(16.0);
    EXPECT_EQ(video.Names(), Names({"GetUISize", "SetFontStyle"}));
}

TEST_F(UiTest, FrameTimeIsClampedTo50Ms) {
    OpenMenuNow();
    Frame(10.0);
    EXPECT_EQ(ui->frameTimeMs, 10.0);
    Frame(200.0);
    EXPECT_EQ(ui->frameTimeMs, 50.0);
    // Menu time adds up the clamped frame times, 10 + 50 = 60, while lastFrameMs takes the real
    // clock. The 150 ms cut from the long frame are therefore dropped and not made up by later
    // frames.
    EXPECT_EQ(ui->menuTime, 60.0);
    EXPECT_EQ(ui->lastFrameMs, g_fakeNowMs);
    EXPECT_EQ(ui->frameCounter, 2u);
}

// A tree: root 0 with children 1 (directory with children 3, 4) and 2 (leaf).
void BuildTree(CKorvaneMenuTree* tree) {
    EmptyTree(tree);
    tree->nodes.resize(5);
    // Parents, children and the selection all refer to nodes by their position in this vector, so
    // each index must equal its position.
    for (s32 i = 0; i < 5; ++i) tree->nodes[i].index = i;
    tree->rootNode = 0;
    // The links are written by hand in both directions. Children, parent and depth have to agree,
    // because opening walks down through the children while the visible set and the path depend on
    // parents and depths.
    tree->nodes[0].children = {1, 2};
    tree->nodes[1].children = {3, 4};
    tree->nodes[1].parent = tree->nodes[2].parent = 0;
    tree->nodes[3].parent = tree->nodes[4].parent = 1;
    tree->nodes[1].depth = tree->nodes[2].depth = 1;
    tree->nodes[3].depth = tree->nodes[4].depth = 2;
}

TEST_F(UiTest, OpeningDescendsFromTheRootsEntryChild) {
    struct SCase {
        s32 rootDefault, entryDefault, expected;
    };
    // No entry child: the root; an entry with children: its entry child, else its first; a leaf stays.
    const SCase cases[] = {{-1, -1, 0}, {0, -1, 3}, {0, 1, 4}, {1, -1, 2}};
    for (const SCase& c : cases) {
        // A new manager for each case keeps the selection and the open flags of the previous case
        // from deciding the result. The fake clock has to be installed again with it.
        ui = std::make_unique<CKorvaneUIManager>(nullptr);
        ui->clock = FakeClock;
        BuildTree(ui->tree);
        // The entry child is a position in the node's child list, not a node index: root default 0
        // means node 1, and entry default 1 then means node 4. With -1 the root stays selected,
        // but node 1 falls back to its first child, node 3.
        ui->tree->nodes[0].defaultChild = c.rootDefault;
        ui->tree->nodes[1].defaultChild = c.entryDefault;
        ui->tree->touchScrollSteps = 5.0f;
        OpenMenuNow();
        EXPECT_EQ(ui->tree->selection, c.expected) << c.rootDefault << " " << c.entryDefault;
        EXPECT_EQ(ui->tree->touchScrollSteps, 0.0f);
        for (const CKorvaneMenuTree::SNode& n : ui->tree->nodes) EXPECT_EQ(n.displayLevel, 0.4f);
    }
    // A selection that exists is kept.
    ui->stateFlags = 0;
    ui->tree->selection = 2;
    OpenMenuNow();
    EXPECT_EQ(ui->tree->selection, 2);
}

TEST_F(UiTest, OpeningSetsTheLatchAndTheIntroUnlessNoIntro) {
    ui->OpenMenu();
    EXPECT_EQ(ui->stateFlags & (kUiState_MenuOpen | kUiState_InputLatch | kUiState_Intro),
              kUiState_MenuOpen | kUiState_InputLatch | kUiState_Intro);
    // Opening stamps the frame clock, so the time the menu spent closed does not count towards its
    // first frame.
    EXPECT_EQ(ui->lastFrameMs, g_fakeNowMs);
    // The intro plays from its first stage.
    Frame(16.0);
    EXPECT_TRUE(ui->stateFlags & kUiState_Intro);
    EXPECT_EQ(ui->introStage, 0u);
    EXPECT_EQ(ui->tree->origin[0], 200.0f);
    EXPECT_EQ(ui->tree->origin[1], 150.0f);
}

TEST_F(UiTest, VisibleSetHoldsTheSiblingsOfThePathAndThePathByDepth) {
    BuildTree(ui->tree);
    ui->tree->selection = 3;
    OpenMenuNow();
    Frame(16.0);
    // Children of node 1 (3, 4) and of the root (1, 2).
    ASSERT_EQ(ui->tree->visibleNodes.size(), 4u);
    // The path table holds pointers into the node vector, indexed by depth. Growing that vector
    // would leave them dangling until the table is filled again. The root is on the path although
    // it is not among the four visible nodes.
    EXPECT_EQ(ui->tree->pathByDepth[0], &ui->tree->nodes[0]);
    EXPECT_EQ(ui->tree->pathByDepth[1], &ui->tree->nodes[1]);
    EXPECT_EQ(ui->tree->pathByDepth[2], &ui->tree->nodes[3]);
    EXPECT_TRUE(ui->tree->nodes[3].onPath);
    EXPECT_FALSE(ui->tree->nodes[4].onPath);
    // A node deeper than the table does not write past it.
    ui->tree->nodes[3].depth = 40;
    Frame(16.0);
    // The table is rebuilt on every frame, so the slot node 3 filled before is null again now that
    // its depth lies outside the table.
    EXPECT_EQ(ui->tree->pathByDepth[2], nullptr);
}

TEST_F(UiTest, CloseCompletesAfter300MsWithOneSaveAndTheMask) {
    const std::string dir = korvtest::ScratchDir("ui_close");
    const std::wstring path = std::filesystem::path(dir + "/close.korvcfg").wstring();
    std::filesystem::remove(dir + "/close.korvcfg");
    CKorvaneConfig config;
    config.Load(path.c_str(), false);
    g_currentConfig = &config;
    StartSoftware();
    BuildTree(ui->tree);
    ui->tree->selection = 2;
    OpenMenuNow();
    Frame(16.0);
    // Escape pressed on a first-level item: the tree does not take it, so the menu closes.
    EXPECT_EQ(Turn({}, 16.0), 0u);
    EXPECT_FALSE(ui->stateFlags & kUiState_Closing) << "nothing pressed: the menu stays";
    // The key press is given a frame of 0 ms, so it adds nothing to the close time and the frame
    // count below starts from zero.
    EXPECT_EQ(Turn({0x1B}, 0.0), 0u);
    EXPECT_TRUE(ui->stateFlags & kUiState_Closing);
    // A prompt is opened during the close to show that completing the close also clears the
    // prompt's flags.
    ui->OpenPrompt(Ui_PromptTextFromArg, Ui_PromptDismissInput, nullptr, kPromptKind_Ok);
    u32 frames = 0;
    // The limit of 100 frames turns a close that never completes into a failed count instead of an
    // endless loop.
    while (ui->MenuShown() && frames < 100) {
        EXPECT_EQ(Turn({0x08}, 16.0), 1u) << "the closed signal is set while closing";
        ++frames;
    }
    // 19 frames bring the close time to 304; the 20th completes it.
    EXPECT_EQ(frames, 20u);
    EXPECT_FALSE(ui->stateFlags & (kUiState_Closing | kUiState_PromptOpen | kUiState_PromptClosing));
    EXPECT_TRUE(g_inputPoll.suppressMenuButtons) << "Back held at the close keeps A and B off the pad";
    EXPECT_EQ(runner.areaRestores, 1) << "the close puts the runner's visible area back";
    EXPECT_TRUE(std::filesystem::exists(dir + "/close.korvcfg"));
    // The turn after the close still reports it; then it is clear.
    EXPECT_EQ(Turn({0x08}, 16.0), 1u);
    EXPECT_EQ(Turn({}, 16.0), 0u);
    // Deleting the saved file and running another turn exposes a repeated save, since the file
    // would then come back.
    std::filesystem::remove(dir + "/close.korvcfg");
    Turn({}, 16.0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/close.korvcfg")) << "saved once";
    // The config is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    g_currentConfig = nullptr;
}

TEST_F(UiTest, CloseWithNothingHeldLeavesThePadAlone) {
    StartSoftware();
    OpenMenuNow();
    // The flag is set directly instead of through Escape, so no key is down when the close
    // completes. The 25 frames make 400 ms, past the 300 ms the close needs.
    ui->stateFlags |= kUiState_Closing;
    for (int i = 0; i < 25; ++i) Frame(16.0);
    EXPECT_FALSE(ui->MenuShown());
    EXPECT_FALSE(g_inputPoll.suppressMenuButtons);
}

TEST_F(UiTest, DrawItemsSortByKindThenUnsignedDepthThenIndex) {
    std::vector<CKorvaneUIManager::SDrawItem> items(5);
    const s32 spec[5][3] = {{3, 0, 0}, {2, 1, 5}, {2, 1, 2}, {2, -1, 0}, {1, 9, 9}};
    for (int i = 0; i < 5; ++i) {
        items[i].kind = spec[i][0];
        items[i].depth = spec[i][1];
        items[i].nodeIndex = spec[i][2];
        // Each text records the item's position before sorting, which makes the resulting order
        // readable. Depth -1 compares as 4294967295 when unsigned, so item 3 lands behind the
        // texts of depth 1.
        items[i].text = std::to_wstring(i);
    }
    std::stable_sort(items.begin(), items.end(), Ui_DrawItemLess);
    // Callbacks first, then texts (depth -1 is the deepest), then quads.
    const std::wstring order[5] = {L"4", L"2", L"1", L"3", L"0"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i].text, order[i]);
    CKorvaneUIManager::SDrawItem moved;
    Ui_MoveDrawItem(&moved, &items[0]);
    EXPECT_EQ(moved.text, L"4");
    EXPECT_EQ(moved.kind, 1);
}

TEST_F(UiTest, TextItemsAreMeasuredAndStoreTheirSize) {
    UseStrings(L"STR_X \"x\"\n");
    std::vector<CKorvaneUIManager::SDrawItem> items;
    CKorvaneMenuTree::SNode node;
    node.index = 3;
    node.depth = 1;
    // Empty and blank texts answer -1 and add no item; otherwise the answer is the new item's
    // index in the list.
    EXPECT_EQ(ui->AddTextItem(&items, table.get(), 10.0f, 20.0f, L"", 1.0f, 1.0f, &node, 0, -1, true, false, 0.0f), -1);
    EXPECT_EQ(ui->AddTextItem(&items, table.get(), 10.0f, 20.0f, L"   ", 1.0f, 1.0f, &node, 0, -1, true, false, 0.0f),
              -1);
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(ui->AddTextItem(&items, table.get(), 10.0f, 20.0f, L"Video", 2.0f, 1.0f, &node, 0, -1, true, true, 0.0f),
              0);
    const CKorvaneUIManager::SDrawItem& item = items[0];
    EXPECT_EQ(item.kind, kDrawItem_Text);
    EXPECT_EQ(item.depth, 1);
    EXPECT_EQ(item.nodeIndex, 3);
    // Four characters advance 8 each and the last counts 7, so the five letters measure 39,
    // doubled by the scale to 78. The same width is written to the node.
    EXPECT_FLOAT_EQ(item.width, 2.0f * (4 * 8.0f + 7.0f));
    EXPECT_FLOAT_EQ(item.height, 2.0f * 11.0f);
    EXPECT_EQ(node.textWidth, item.width);
    EXPECT_EQ(item.sizeNotStored, 0);
    EXPECT_EQ(item.alpha, 1.0f);
    EXPECT_NE(item.drawY, item.y) << "ink alignment moves the drawing by the ink box's corner";
    ASSERT_EQ(ui->AddTextItem(&items, table.get(), 0.0f, 0.0f, L"A", 1.0f, 0.6f, &node, 0, -1, false, false, 0.0f), 1);
    EXPECT_EQ(items[1].sizeNotStored, 1);
    // The fade value 0.6 becomes alpha 0.2, and 1 stays 1, which fits twice the value minus one:
    // an item starts to appear only in the second half of the fade.
    EXPECT_FLOAT_EQ(items[1].alpha, 0.2f);
    EXPECT_EQ(items[1].drawX, 0.0f);
}

TEST_F(UiTest, QuadItemsFadeInAndRegistersRegionsOnlyInTouchMode) {
    std::vector<CKorvaneUIManager::SDrawItem> items;
    CKorvaneMenuTree::SNode node;
    node.index = 7;
    node.depth = 2;
    node.parent = 0;
    ui->tree->rootNode = 0;
    EXPECT_EQ(ui->AddQuadItem(&items, nullptr, 10.0f, 20.0f, 30.0f, 40.0f, 2.0f, 0.75f, &node), 0);
    EXPECT_EQ(items[0].width, 60.0f);
    EXPECT_EQ(items[0].height, 80.0f);
    EXPECT_EQ(items[0].alpha, 0.5f);
    EXPECT_EQ(items[0].topColour[3], 0.5f);
    EXPECT_EQ(items[0].touchRegion, -1);
    EXPECT_EQ(items[0].sizeNotStored, 1);
    g_settings.Input.TouchUI = 1;
    // A fade value of 0.2 would give a negative alpha and is held at 0. The region is registered
    // all the same, so an item can take touches before it is visible.
    EXPECT_EQ(ui->AddQuadItem(&items, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.2f, &node), 1);
    EXPECT_EQ(items[1].alpha, 0.0f);
    ASSERT_EQ(items[1].touchRegion, 0);
    EXPECT_EQ(ui->touchRegions[0].flags, 16 | 2);  // under the root, not a preference
    // A tap on the region points the tree at the node; the next input turn consumes it.
    ui->tree->selection = 7;
    Ui_OnTouchRegionHit(ui.get(), &ui->touchRegions[0]);
    EXPECT_EQ(ui->tree->pointerNode, 7);
    // The settings are global and outlive this test, so touch mode is switched off again for the
    // tests that follow.
    g_settings.Input.TouchUI = 0;
}

TEST_F(UiTest, PointerNodeOutOfRangeIsDroppedWithoutSelecting) {
    BuildTree(ui->tree);
    ui->tree->selection = 3;
    OpenMenuNow();
    Frame(16.0);
    // The tree has five nodes, so 99 is out of range. The pointer is reset to -1 by the turn even
    // though nothing was selected.
    ui->tree->pointerNode = 99;
    ui->tree->pointerHit = 0;
    Turn({}, 16.0);
    EXPECT_EQ(ui->tree->selection, 3);
    EXPECT_EQ(ui->tree->pointerNode, -1);
    // A visible node: selected, and with AcceptOnTap accepted.
    ui->tree->pointerNode = 4;
    Turn({}, 16.0);
    EXPECT_EQ(ui->tree->selection, 4);
    EXPECT_TRUE(ui->heldInput & kMenuInput_Accept);
    // The parent remembers the chosen child by node index, 4, unlike the default child, which is a
    // position in the list and would be 1 here.
    EXPECT_EQ(ui->tree->nodes[1].rememberedChild, 4);
}

}  // namespace
