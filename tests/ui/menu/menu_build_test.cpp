// Building the menu tree from definition texts: the failure table with its messages, and how the node
// members of a definition become node fields.
#include <gtest/gtest.h>

#include "tests/ui/menu/menu_test_support.h"
#include "core/resources.h"
#include "ui/menu/menu_handlers.h"

using namespace menutest;

namespace {

struct SFailureCase {
    const char* name;
    const char* json;
    const char* message;  // the logged line (prefix included), or "" for none
    size_t nodes;         // nodes built
    s32 built;            // builtNodeCount: -1 when the builder never ran
};

// Definitions are written with single quotes for readability.
std::string Json(const char* text)
{
    std::string s(text);
    for (char& c : s)
        if (c == '\'') c = '"';
    return s;
}

std::string Wrap(const char* root)
{
    return Json("{'KorvaneMenu': {'MenuRoot': ") + Json(root) + "}}";
}

}  // namespace

TEST(MenuBuild, FailureTableMessagesAndResults)
{
    ResetSettings();
    const std::string child = "{'ItemType': 'Directory', 'Children': [{'ItemType': 'Bogus', 'Children': "
                              "[{'ItemType': 'Spacer'}]}, {'ItemType': 'Spacer'}]}";
    const SFailureCase cases[] = {
        {"not JSON", "{'KorvaneMenu': }", "Error: Error parsing menu: Error 3 at offset 16\n", 0, -1},
        {"no KorvaneMenu", "{'Menu': {}}", "Error: Invalid menu file.", 0, -1},
        {"no MenuRoot", "{'KorvaneMenu': {}}", "", 0, -1},
        {"root without ItemType", "{'KorvaneMenu': {'MenuRoot': {'Children': [{'ItemType': 'Spacer'}]}}}",
         "Error: Node has no ItemType.", 0, 0},
        {"unknown ItemType skips its subtree", nullptr, "Error: Invalid ItemType: Bogus", 2, 2},
    };
    for (const SFailureCase& c : cases) {
        CLogCapture log;
        const std::string json = c.json ? Json(c.json) : Wrap(child.c_str());
        auto tree = TreeFrom(json);
        EXPECT_EQ(tree->nodes.size(), c.nodes) << c.name;
        EXPECT_EQ(tree->builtNodeCount, c.built) << c.name;
        if (*c.message) {
            ASSERT_EQ(log.Lines().size(), 1u) << c.name;
            EXPECT_EQ(log.Lines()[0], c.message) << c.name;
        } else {
            EXPECT_TRUE(log.Lines().empty()) << c.name;
        }
        if (!c.nodes) {
            EXPECT_EQ(tree->rootNode, -1) << c.name;
        }
    }
}

TEST(MenuBuild, NamesTheRegistriesLackAreLoggedAndTheRestStillBuilds)
{
    ResetSettings();
    CLogCapture log;
    auto tree = TreeFrom(Wrap(
        "{'ItemType': 'Directory', 'Children': ["
        " {'ItemType': 'Trigger', 'TriggerName': 'Nope', 'EnabledFlags': ['GameLoaded', 'Nope', 'DevMode']},"
        " {'ItemType': 'Trigger', 'GlobalNodeRef': 'Elsewhere'},"
        " {'ItemType': 'TextEntry', 'TextType': 'Fax'},"
        " {'ItemType': 'UserPref', 'PrefName': 'Nope'},"
        " {'ItemType': 'UserPref'},"
        " {'ItemType': 'Trigger', 'TriggerName': 'CustomBgReset'}]}"));
    const std::vector<std::string> expected = {
        "Error: Invalid EnabledFlag: Nope", "Error: Unknown TriggerName: Nope\n", "Error: Invalid GlobalNodeRef: Elsewhere",
        "Error: Unknown TextType: Fax\n", "Error: Unknown PrefName: Nope\n"};
    EXPECT_EQ(log.Lines(), expected);
    ASSERT_EQ(tree->nodes.size(), 7u);
    EXPECT_EQ(tree->nodes[1].enabledFlags, kMenuEnable_GameLoaded | kMenuEnable_DevMode);
    EXPECT_EQ(tree->resumeNode, -1);
    EXPECT_EQ(tree->quickMenuNode, -1);

    auto* unknownTrigger = dynamic_cast<CKorvaneMenuTriggerHandler*>(tree->nodes[1].handler.get());
    ASSERT_NE(unknownTrigger, nullptr);
    EXPECT_EQ(unknownTrigger->trigger, nullptr);
    auto* entry = dynamic_cast<CKorvaneMenuTextEntryHandler*>(tree->nodes[3].handler.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->beginEntry, nullptr);
    EXPECT_EQ(entry->onDone, nullptr);
    for (s32 i : {4, 5}) {
        auto* pref = dynamic_cast<CKorvaneMenuUserPrefHandler*>(tree->nodes[i].handler.get());
        ASSERT_NE(pref, nullptr);
        EXPECT_EQ(pref->pref, nullptr);
        // Without a descriptor nothing is edited and the input goes on to the tree.
        EXPECT_FALSE(pref->HandleInput(nullptr, &tree->nodes[i], 0, kMenuInput_Right));
    }
    // One of the sixteen mobile-only triggers: registered, built, and accepting it does nothing.
    auto* empty = dynamic_cast<CKorvaneMenuTriggerHandler*>(tree->nodes[6].handler.get());
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->trigger, nullptr);
    EXPECT_FALSE(empty->HandleInput(nullptr, &tree->nodes[6], 0, kMenuInput_Accept));
}

TEST(MenuBuild, NodeMembersBecomeFields)
{
    ResetSettings();
    CLogCapture log;
    auto tree = TreeFrom(Wrap(
        "{'ItemType': 'Directory', 'CommonChildRef': 'Shared', 'Children': ["
        // 1: own offset longer than four numbers, shifted by its parent's OffsetChildren
        " {'ItemType': 'Directory', 'Offset': [1, 2, 3, 4, 5, 6], 'OffsetChildren': [10, 20, 30, 40, 50],"
        "  'ValueSpacing': 220, 'ContextualIndex': 3, 'DefaultNode': false, 'Shared': [{'ItemType': 'Spacer'}],"
        "  'Children': ["
        //   2: a child with Children and CommonChildRef: Children win
        "   {'ItemType': 'Directory', 'CommonChildRef': 'Shared', 'Offset': [1], 'Children': ["
        //     3: grandchild: the index in effect reaches one level only
        "     {'ItemType': 'Spacer', 'GlobalNodeRef': 'QuickMenuNode'}]},"
        //   4: DefaultNode given as a string does not count
        "   {'ItemType': 'Spacer', 'DefaultNode': 'true', 'GlobalNodeRef': 'MenuResumeNode'},"
        //   5: CommonChildRef naming a member the parent lacks
        "   {'ItemType': 'Directory', 'CommonChildRef': 'Missing', 'DefaultNode': true},"
        //   6: the later reference wins
        "   {'ItemType': 'Spacer', 'GlobalNodeRef': 'MenuResumeNode', 'ContextualIndex': 0}]},"
        " {'ItemType': 'Trigger', 'Text': '', 'AdditionalHeight': 4.5}]}"));
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_EQ(tree->nodes.size(), 8u);
    for (s32 i = 0; i < 8; ++i) EXPECT_EQ(tree->nodes[i].index, i);  // pre-order
    const auto& root = tree->nodes[0];
    EXPECT_EQ(root.children, (std::vector<s32>{1, 7}));  // CommonChildRef on the root is ignored
    EXPECT_EQ(tree->rootNode, 0);
    EXPECT_EQ(tree->builtNodeCount, 8);

    const auto& n1 = tree->nodes[1];
    EXPECT_EQ(n1.offset[0], 1.0f);
    EXPECT_EQ(n1.offset[3], 4.0f);  // past four numbers the array is ignored
    EXPECT_EQ(n1.valueSpacing, 220.0f);
    EXPECT_EQ(n1.contextualIndex, 3);
    EXPECT_EQ(n1.inheritedContext, 3);
    EXPECT_EQ(n1.children, (std::vector<s32>{2, 4, 5, 6}));
    EXPECT_EQ(n1.defaultChild, 2);  // position of node 5

    const auto& n2 = tree->nodes[2];
    EXPECT_EQ(n2.offset[0], 11.0f);  // own 1 plus the parent's 10
    EXPECT_EQ(n2.offset[1], 20.0f);
    EXPECT_EQ(n2.offset[3], 41.0f);  // default w 1 plus 40
    EXPECT_EQ(n2.valueSpacing, 220.0f);
    EXPECT_EQ(n2.contextualIndex, -1);
    EXPECT_EQ(n2.inheritedContext, 3);
    EXPECT_EQ(n2.children, (std::vector<s32>{3}));
    EXPECT_EQ(tree->nodes[3].inheritedContext, -1);
    EXPECT_EQ(tree->nodes[3].offset[0], 0.0f);  // node 2 gives no OffsetChildren
    EXPECT_EQ(tree->nodes[3].depth, 3u);
    EXPECT_EQ(tree->quickMenuNode, 3);
    EXPECT_EQ(tree->quickMenuParent, 2);
    EXPECT_TRUE(tree->nodes[5].children.empty());
    EXPECT_EQ(tree->resumeNode, 6);
    EXPECT_EQ(tree->nodes[6].inheritedContext, 0);

    const auto& n7 = tree->nodes[7];
    EXPECT_EQ(n7.text, nullptr);
    EXPECT_EQ(n7.additionalHeight, 4.5f);
    EXPECT_EQ(n7.valueSpacing, 300.0f);
    EXPECT_EQ(n7.offset[0], 0.0f);
    for (const auto& n : tree->nodes) {
        if (n.itemType == kMenuItem_Spacer) {
            EXPECT_FALSE(n.handler) << n.index;
        } else {
            EXPECT_TRUE(n.handler) << n.index;
        }
    }
}

TEST(MenuBuild, NodesSixteenLevelsDeepAreRefused)
{
    ResetSettings();
    std::string json = "{}";
    for (int i = 0; i < 18; ++i) json = "{'ItemType': 'Directory', 'Children': [" + json + "]}";
    // The innermost "{}" has no ItemType: 18 directories, depths 0 to 17.
    CLogCapture log;
    auto tree = TreeFrom(Wrap(json.c_str()));
    EXPECT_EQ(tree->nodes.size(), 16u);
    EXPECT_EQ(tree->nodes.back().depth, 15u);
    EXPECT_TRUE(tree->nodes.back().children.empty());
    EXPECT_EQ(log.Count("too deep"), 1u);
}

TEST(MenuBuild, DynamicDirectoriesReserveTheirNodesRightAfterTheItem)
{
    ResetSettings();
    auto tree = TreeFrom(Wrap(
        "{'ItemType': 'Directory', 'Children': [{'ItemType': 'DynamicDirectory', 'MaxChildren': 5},"
        " {'ItemType': 'DynamicDirectory', 'MaxChildren': 0}, {'ItemType': 'Spacer'}]}"));
    // 1 item, 5 reserved, 1 item, 2 reserved (at least two), then the spacer.
    ASSERT_EQ(tree->nodes.size(), 11u);
    EXPECT_EQ(tree->builtNodeCount, 11);
    EXPECT_EQ(tree->nodes[0].children, (std::vector<s32>{1, 7, 10}));
    auto* dyn = dynamic_cast<CKorvaneMenuDynDirHandler*>(tree->nodes[1].handler.get());
    ASSERT_NE(dyn, nullptr);
    EXPECT_EQ(dyn->firstChildNode, 2);
    EXPECT_EQ(dyn->maxChildren, 5u);
    for (s32 i = 2; i < 7; ++i) {
        EXPECT_EQ(tree->nodes[i].index, i);
        EXPECT_EQ(tree->nodes[i].parent, 1);
        EXPECT_EQ(tree->nodes[i].depth, 2u);
        EXPECT_EQ(tree->nodes[i].itemType, 0u);
    }
    EXPECT_TRUE(tree->nodes[1].children.empty());  // reserved nodes join the item when a page is built
    EXPECT_EQ(dynamic_cast<CKorvaneMenuDynDirHandler*>(tree->nodes[7].handler.get())->maxChildren, 2u);
}

namespace {
// The shipped definition's bytes with a stated size that is off by the given amount.
template <int kOff>
const void* MisstatedDefinition(u32* unpacked, u32* packed)
{
    const void* bytes = Res_GetMenuDefinition(unpacked, packed);
    *unpacked = static_cast<u32>(static_cast<s64>(*unpacked) + kOff);
    return bytes;
}
const void* Truncated(u32* unpacked, u32* packed)
{
    const void* bytes = Res_GetMenuDefinition(unpacked, packed);
    *packed /= 2;
    return bytes;
}
}  // namespace

TEST(MenuBuild, ADefinitionThatDoesNotInflateToItsStatedSizeBuildsNothing)
{
    ResetSettings();
    struct SCase {
        const char* name;
        FnResBlob blob;
        bool builds;
    };
    const SCase cases[] = {
        {"as shipped", Res_GetMenuDefinition, true},
        {"stated one byte longer", MisstatedDefinition<1>, false},
        {"stated one byte shorter", MisstatedDefinition<-1>, false},
        {"stream cut in half", Truncated, false},
    };
    for (const SCase& c : cases) {
        auto tree = TreeFrom("{}");
        CLogCapture log;
        EXPECT_EQ(tree->LoadEmbedded(c.blob, nullptr), c.builds) << c.name;
        EXPECT_EQ(log.Count("Menu definition damaged"), c.builds ? 0u : 1u) << c.name;
        EXPECT_EQ(log.Count("Error parsing menu"), 0u) << c.name;
        if (!c.builds) {
            EXPECT_TRUE(tree->nodes.empty()) << c.name;
        }
    }
}
