// Item handlers: the description fade of the base, preference steps (acceleration, Left against Right),
// triggers and text entries without a text type.
#include <gtest/gtest.h>

#include "tests/ui/menu/menu_test_support.h"
#include "ui/menu/menu_handlers.h"

using namespace menutest;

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
            pass.selectedNode = s.selected ? 7 : 3;
            pass.pageOwned = s.pageOwned;
            f32 x = 0.0f, y = 0.0f;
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
    ASSERT_EQ(handler.pref, &prefs.at("StateSlot"));
    struct SCase {
        const char* name;
        s32 start;
        u32 held, pressed;
        bool consumed;
        s32 expected;
    };
    const SCase cases[] = {
        {"Right", 97, 0, kMenuInput_Right, true, 98},
        {"Right with Accelerate: 98, 99, 0, 1, 2", 97, kMenuInput_Accelerate, kMenuInput_Right, true, 2},
        {"Left and Right: Left wins", 10, 0, kMenuInput_Left | kMenuInput_Right, true, 9},
        {"Left and Right with Accelerate", 10, kMenuInput_Accelerate, kMenuInput_Left | kMenuInput_Right, true, 5},
        {"held Right alone does nothing", 10, kMenuInput_Right, 0, false, 10},
        {"Accept is not the handler's", 10, 0, kMenuInput_Accept, false, 10},
    };
    for (const SCase& c : cases) {
        ResetSettings();
        g_settings.System.StateSlot = c.start;
        CKorvaneMenuTree::SNode node;
        EXPECT_EQ(handler.HandleInput(nullptr, &node, c.held, c.pressed), c.consumed) << c.name;
        EXPECT_EQ(g_settings.System.StateSlot, c.expected) << c.name;
    }

    // A missing step function leaves the input to the tree.
    CKorvaneMenuTree::SPref noDecrement = prefs.at("StateSlot");
    noDecrement.decrement = nullptr;
    handler.pref = &noDecrement;
    CKorvaneMenuTree::SNode node;
    EXPECT_FALSE(handler.HandleInput(nullptr, &node, 0, kMenuInput_Left));
    EXPECT_TRUE(handler.HandleInput(nullptr, &node, 0, kMenuInput_Right));
}

TEST(MenuHandlers, TextEntryWithoutATypeShowsNothingAndLeavesAcceptToTheTree)
{
    CKorvaneMenuTextEntryHandler entry;
    wchar_t value[8] = L"x";
    entry.valueText(value, nullptr);
    EXPECT_STREQ(value, L"");
    EXPECT_FALSE(entry.HandleInput(nullptr, nullptr, 0, kMenuInput_Accept));
    EXPECT_TRUE(Menu_SelectTextEntry(&entry, "NetHost"));
    EXPECT_FALSE(Menu_SelectTextEntry(&entry, "nethost"));
}
