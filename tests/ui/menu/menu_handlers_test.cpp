// Item handlers: the description fade of the base, preference steps (acceleration, Left against Right),
// triggers and text entries without a text type.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui/menu/menu_test_support.h"
#include "tests/ui/synthetic_font.h"
#include "ui/menu/menu_handlers.h"
#include "ui/ui_manager.h"

using namespace menutest;

// The fade lives in the handler between draws, so the steps of a case run in order on one handler.
// Both directions take 300 ms. Fading in counts from the moment of selection, fading out from the
// last draw on which the node was selected, and the fade-out starts at 1 however far the fade-in
// had come. In the first case, 100 ms of selection give 1/3, yet the unselected draw at 1100 gives
// 1 and the one at 1250 gives 0.5.
TEST(MenuHandlers, DescriptionFadesInFromTheSelectionsStartAndOutFromFullStrength)
{
    struct SStep {
        f64 now;
        bool selected;
        bool pageOwned;
        f32 fade;
    };
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
    };
    // In the second case the node is reselected at 1250, 150 ms into its fade-out, so the start of
    // 1000 still counts and gives 250/300. In the fourth, 400 ms without selection end the
    // fade-out, so 1900 becomes a new start and 2050 gives 150/300.
    const SCase cases[] = {
        {"selected 100 ms, then left",
         {{1000, true, false, 0.0f}, {1100, true, false, 1.0f / 3}, {1100, false, false, 1.0f}, {1250, false, false, 0.5f},
          {1400, false, false, 0.0f}, {1500, false, false, 0.0f}}},
        {"back before the fade-out ended keeps the earlier start",
         {{1000, true, false, 0.0f}, {1100, true, false, 1.0f / 3}, {1200, false, false, 2.0f / 3},
          {1250, true, false, 250.0f / 300}, {1400, true, false, 1.0f}}},
        {"back after a long selection: full strength at once",
         {{1000, true, false, 0.0f}, {1400, true, false, 1.0f}, {1500, false, false, 2.0f / 3}, {1550, true, false, 1.0f}}},
        {"after a finished fade-out the next selection starts from 0",
         {{1000, true, false, 0.0f}, {1400, true, false, 1.0f}, {1800, false, false, 0.0f}, {1900, true, false, 0.0f},
          {2050, true, false, 0.5f}}},
        {"a handler owning the page fades the description out",
         {{1000, true, false, 0.0f}, {1300, true, false, 1.0f}, {1300, true, true, 1.0f}, {1450, true, true, 0.5f},
          {1600, true, true, 0.0f}}},
    };
    for (const SCase& c : cases) {
        CKorvaneMenuHandlerBase handler;
        CKorvaneMenuTree::SNode node;
        node.index = 7;  // no description: only the fade is computed
        std::vector<CKorvaneUIManager::SDrawItem> items;
        for (const SStep& s : c.steps) {
            CKorvaneMenuTree::SDrawPass pass;
            pass.node = &node;
            pass.frameMs = s.now;
            // The node counts as selected when the pass carries its index, 7; the 3 stands for
            // some other node.
            pass.selectedNode = s.selected ? 7 : 3;
            pass.pageOwned = s.pageOwned;
            f32 x = 0.0f, y = 0.0f;
            // The -1 says that there is no label item to attach to, and the list must still be
            // empty after the last step.
            handler.DrawItem(-1, &x, &y, &items, &pass);
            EXPECT_NEAR(handler.descFade, s.fade, 1e-5) << c.name << " at " << s.now;
        }
        EXPECT_TRUE(items.empty());
    }
}

TEST(MenuHandlers, PreferenceStepsAccelerationAndLeftAgainstRight)
{
    std::map<std::string, CKorvaneMenuTree::SPref> prefs;
    Menu_RegisterPrefs(&prefs);
    CKorvaneMenuUserPrefHandler handler(prefs, "StateSlot");
    // The handler points at the map's own entry instead of a copy, so the map has to outlive it.
    ASSERT_EQ(handler.pref, &prefs.at("StateSlot"));
    struct SCase {
        const char* name;
        s32 start;
        u32 held, pressed;
        bool consumed;
        s32 expected;
    };
    // Accelerate turns one press into five steps, each wrapping by itself between 99 and 0, so 97
    // ends at 2 and 10 goes down to 5. Only newly pressed directions step; Accelerate is read from
    // the held bits.
    const SCase cases[] = {
        {"Right", 97, 0, kMenuInput_Right, true, 98},
        {"Right with Accelerate: 98, 99, 0, 1, 2", 97, kMenuInput_Accelerate, kMenuInput_Right, true, 2},
        {"Left and Right: Left wins", 10, 0, kMenuInput_Left | kMenuInput_Right, true, 9},
        {"Left and Right with Accelerate", 10, kMenuInput_Accelerate, kMenuInput_Left | kMenuInput_Right, true, 5},
        {"held Right alone does nothing", 10, kMenuInput_Right, 0, false, 10},
        {"Accept is not the handler's", 10, 0, kMenuInput_Accept, false, 10},
    };
    for (const SCase& c : cases) {
        // The stepped value is kept in the global settings, so one handler can serve all cases
        // once these are reset.
        ResetSettings();
        g_settings.System.StateSlot = c.start;
        CKorvaneMenuTree::SNode node;
        EXPECT_EQ(handler.HandleInput(nullptr, &node, c.held, c.pressed), c.consumed) << c.name;
        EXPECT_EQ(g_settings.System.StateSlot, c.expected) << c.name;
    }

    // A missing step function leaves the input to the tree.
    CKorvaneMenuTree::SPref noDecrement = prefs.at("StateSlot");
    // Only the local copy loses its function, so the registered preference stays whole. Right
    // still finds its increment and is consumed.
    noDecrement.decrement = nullptr;
    handler.pref = &noDecrement;
    CKorvaneMenuTree::SNode node;
    EXPECT_FALSE(handler.HandleInput(nullptr, &node, 0, kMenuInput_Left));
    EXPECT_TRUE(handler.HandleInput(nullptr, &node, 0, kMenuInput_Right));
}

TEST(MenuHandlers, TextEntryWithoutATypeShowsNothingAndLeavesAcceptToTheTree)
{
    CKorvaneMenuTextEntryHandler entry;
    // The buffer starts non-empty so that the check can tell a written empty string from an
    // untouched buffer.
    wchar_t value[8] = L"x";
    entry.valueText(value, nullptr);
    EXPECT_STREQ(value, L"");
    EXPECT_FALSE(entry.HandleInput(nullptr, nullptr, 0, kMenuInput_Accept));
    // The name is matched with its case: the same letters in lower case are refused.
    EXPECT_TRUE(Menu_SelectTextEntry(&entry, "NetHost"));
    EXPECT_FALSE(Menu_SelectTextEntry(&entry, "nethost"));
}

namespace {

// A UI manager over the shipped strings with a font of boxes, and the draw record of one node.
class MenuItemDraw : public ::testing::Test {
protected:
    // The strings must exist before the UI manager, which is built on a raw pointer to them. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ResetSettings();
        strings = ShippedStrings(&glyphs);
        ASSERT_NE(strings->FontHeader(), nullptr);
        ui = std::make_unique<CKorvaneUIManager>(strings.get());
        tree = ui->tree;
        ASSERT_NE(tree, nullptr);
    }
    // Finds the node by its handler: the handler's preference pointer must equal the one the tree
    // returns for the name. On no match the failure is recorded and the root is returned, because
    // the function has to return a valid reference.
    CKorvaneMenuTree::SNode& PrefNode(const char* name)
    {
        for (auto& n : tree->nodes) {
            auto* h = dynamic_cast<CKorvaneMenuUserPrefHandler*>(n.handler.get());
            if (h && h->pref == tree->FindPref(name)) return n;
        }
        ADD_FAILURE() << name;
        return tree->nodes[0];
    }
    CKorvaneMenuTree::SDrawPass Pass(CKorvaneMenuTree::SNode& node, f64 now, bool selected)
    {
        CKorvaneMenuTree::SDrawPass pass;
        pass.strings = strings.get();
        pass.ui = ui.get();
        pass.node = &node;
        pass.frameMs = now;
        pass.viewWidth = 1280.0f;
        pass.viewHeight = 720.0f;
        pass.uiScale = 1.25f;
        // The text scale follows the node's display level, while the UI scale stays at 1.25 for
        // every node.
        pass.textScale = 1.25f * node.displayLevel;
        pass.selectedNode = selected ? node.index : -1;
        return pass;
    }
    // Returns the label's index in the list, which DrawItem needs to place the value relative to
    // the label.
    s32 Label(CKorvaneMenuTree::SNode& node)
    {
        return ui->AddTextItem(&items, strings.get(), 100.0f, 50.0f, node.text, 1.0f, 1.0f, &node, 0, -1, true, true,
                               0.0f);
    }

    // Members are destroyed in reverse order, so the UI manager goes before the strings it points
    // to, and the strings before the glyphs.
    synthetic_font::CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> strings;
    std::unique_ptr<CKorvaneUIManager> ui;
    CKorvaneMenuTree* tree = nullptr;
    std::vector<CKorvaneUIManager::SDrawItem> items;
};

}  // namespace

TEST_F(MenuItemDraw, PreferenceValueSitsAtItsSpacingOrPastTheLabel)
{
    auto& slot = PrefNode("StateSlot");
    ASSERT_EQ(slot.valueSpacing, 300.0f);  // the System pages give none
    g_settings.System.StateSlot = 7;
    const s32 label = Label(slot);
    ASSERT_EQ(label, 0);
    f32 x = 100.0f, y = 80.0f;
    auto pass = Pass(slot, 1000.0, false);
    slot.handler->DrawItem(label, &x, &y, &items, &pass);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, L"7");
    EXPECT_FLOAT_EQ(items[1].x, 100.0f + 300.0f);
    // The value shares the label's row, although the running y handed in is 80.
    EXPECT_EQ(items[1].y, items[0].y);
    EXPECT_EQ(items[1].alpha, items[0].alpha);

    // Portrait: the spacing is raised to 300 and scaled by 0.75.
    auto& volume = PrefNode("VolumeAtten");
    ASSERT_EQ(volume.valueSpacing, 220.0f);
    items.clear();
    const s32 volumeLabel = Label(volume);
    pass = Pass(volume, 1000.0, false);
    pass.compact = true;
    volume.handler->DrawItem(volumeLabel, &x, &y, &items, &pass);
    ASSERT_EQ(items.size(), 2u);
    // The node's 220 is raised to 300, and 300 * 0.75 = 225 puts the value at 325, unless the
    // label is wider than 205 and pushes it further.
    EXPECT_FLOAT_EQ(items[1].x, std::max(100.0f + 225.0f, 100.0f + items[0].width + 20.0f));

    // A label wider than the spacing pushes the value 20 units past its end.
    items.clear();
    const s32 wide = ui->AddTextItem(&items, strings.get(), 100.0f, 50.0f, L"A label much wider than its spacing",
                                     2.0f, 1.0f, &slot, 0, -1, false, true, 0.0f);
    pass = Pass(slot, 1000.0, false);
    slot.handler->DrawItem(wide, &x, &y, &items, &pass);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FLOAT_EQ(items[1].x, 100.0f + items[0].width + 20.0f);
}

TEST_F(MenuItemDraw, SelectedPreferenceShowsArrowsLitWhileHeld)
{
    auto& sync = PrefNode("VSync");
    g_settings.Video.VSync = 1;
    const s32 label = Label(sync);
    f32 x = 100.0f, y = 80.0f;
    auto pass = Pass(sync, 1000.0, true);
    // Only the held direction is lit: the left arrow gets its own green markup, the right one
    // stays in the default colour.
    ui->heldInput = kMenuInput_Left;
    sync.handler->DrawItem(label, &x, &y, &items, &pass);
    // This is the handler's first selected draw, so the description's fade is still 0 and the
    // value directly follows the label.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[1].text, std::wstring(L"***(color=[0.0,1.0,0.0])*<***(color=default)* ***(color=[1.0,1.0,0.0])*") +
                                 strings->GetString(L"STR_ENABLED", true) + L"***(color=default)* >***(color=default)*");
}

TEST_F(MenuItemDraw, DescriptionWrapsToTheViewAndDrawsGreyUnderTheLabel)
{
    auto& slot = PrefNode("StateSlot");
    ASSERT_NE(slot.description, nullptr);
    struct SCase {
        f32 viewWidth, viewHeight, wrap;
    };
    // The wrap width is divided by the UI scale of 1.25, giving 160, 560 and 520.
    const SCase cases[] = {
        {350.0f, 200.0f, 200.0f / 1.25f},    // wide: 350 - 200 raised to 200
        {1000.0f, 500.0f, 700.0f / 1.25f},   // wide: 1000 - 200 capped at 700
        {650.0f, 800.0f, 650.0f / 1.25f},    // tall: the whole width
    };
    for (const SCase& c : cases) {
        // A new handler for each case starts with no fade left over from the case before.
        CKorvaneMenuUserPrefHandler handler(tree->prefNames, "StateSlot");
        items.clear();
        const s32 label = Label(slot);
        f32 x = 100.0f, y = 80.0f;
        // The first draw starts the fade at 1000 and the second, 300 ms later, shows the
        // description at full strength.
        for (f64 now : {1000.0, 1300.0}) {
            // Drops what the previous draw appended but keeps the label at index 0, where the
            // handler looks for it. The y is reset as well, since drawing the description advances
            // it.
            items.resize(1);
            y = 80.0f;
            auto pass = Pass(slot, now, true);
            pass.viewWidth = c.viewWidth;
            pass.viewHeight = c.viewHeight;
            handler.DrawItem(label, &x, &y, &items, &pass);
        }
        // label, description (fully faded in), value
        ASSERT_EQ(items.size(), 3u);
        const auto& desc = items[1];
        EXPECT_EQ(desc.text, slot.description);
        EXPECT_FLOAT_EQ(desc.wrapWidth, c.wrap);
        EXPECT_EQ(desc.flags[kMenuDrawFlag_Dimmed], 1);
        // The middle product is the pass's text scale, so the display level enters twice, capped
        // at 1.75 the first time. At level 1 the result is 0.3125.
        EXPECT_FLOAT_EQ(desc.scale, std::min(1.75f, slot.displayLevel) * 1.25f * slot.displayLevel * 0.25f);
        EXPECT_GT(y, 80.0f + desc.height);  // later text of the node goes below it
    }

    // With the touch UI the description is offered to the frame's description box instead.
    g_settings.Input.TouchUI = 1;
    CKorvaneMenuUserPrefHandler handler(tree->prefNames, "StateSlot");
    items.clear();
    const s32 label = Label(slot);
    f32 x = 100.0f, y = 80.0f;
    auto pass = Pass(slot, 1000.0, true);
    handler.DrawItem(label, &x, &y, &items, &pass);
    // The same pass is used again with a later time, because the description is handed over in its
    // fields and not in the item list.
    pass.frameMs = 1300.0;
    items.resize(1);
    handler.DrawItem(label, &x, &y, &items, &pass);
    EXPECT_EQ(pass.descText, slot.description);
    // The box is anchored at the label's right end.
    EXPECT_FLOAT_EQ(pass.descX, 100.0f + items[0].width);
    EXPECT_GT(pass.bestDescScale, 0.0f);
    for (const auto& item : items) EXPECT_NE(item.text, slot.description);
}
