// The shipped menu definition: what it holds, that every name in it resolves, that every text key it
// names has an English text, and the invariants of the tree built from it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <cwchar>
#include <set>

#include <rapidjson/document.h>

#include "core/resources.h"
#include "core/text.h"
#include "tests/common/test_paths.h"
#include "tests/ui/menu/menu_test_support.h"
#include "tests/ui/synthetic_font.h"
#include "ui/strings.h"
#include "ui/menu/menu_handlers.h"

using namespace menutest;

namespace {

struct SDefinition {
    std::string text;
    rapidjson::Document doc;
};

std::unique_ptr<SDefinition> LoadShipped()
{
    auto def = std::make_unique<SDefinition>();
    u8* bytes = nullptr;
    u32 unpacked = 0;
    Res_GetMenuDefinition(&unpacked, nullptr);
    if (!Res_Inflate(&bytes, Res_GetMenuDefinition)) return def;
    def->text.assign(reinterpret_cast<char*>(bytes), unpacked);
    delete[] bytes;
    def->doc.Parse(def->text.c_str(), def->text.size());
    return def;
}

// Every node object of the definition once, shared lists included once.
void Walk(const rapidjson::Value& node, std::vector<const rapidjson::Value*>* out)
{
    out->push_back(&node);
    for (const char* list : {"Children", "DeviceNodes"}) {
        const auto it = node.FindMember(list);
        if (it == node.MemberEnd()) continue;
        for (const rapidjson::Value& child : it->value.GetArray()) Walk(child, out);
    }
}

std::string Member(const rapidjson::Value& node, const char* name)
{
    const auto it = node.FindMember(name);
    return it != node.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

}  // namespace

TEST(MenuDefinition, HoldsTheOutlinedNodesAndEveryNameResolves)
{
    ResetSettings();
    const auto def = LoadShipped();
    ASSERT_FALSE(def->doc.HasParseError());
    // The text is UTF-8 JSON with CRLF line ends and no byte-order mark.
    EXPECT_NE(static_cast<u8>(def->text[0]), 0xEFu);
    EXPECT_NE(def->text.find("\r\n"), std::string::npos);
    EXPECT_EQ(def->text.find("\n"), def->text.find("\r\n") + 1);

    std::vector<const rapidjson::Value*> nodes;
    Walk(def->doc["KorvaneMenu"]["MenuRoot"], &nodes);
    std::map<std::string, int> kinds;
    std::map<std::string, int> prefUses;
    std::map<std::string, std::string> labelOfPref;
    CKorvaneMenuTree registries(nullptr);
    for (const rapidjson::Value* n : nodes) {
        const std::string kind = Member(*n, "ItemType");
        ++kinds[kind];
        EXPECT_TRUE(registries.itemTypeNames.count(kind)) << kind;
        if (n->HasMember("EnabledFlags")) {
            for (const rapidjson::Value& f : (*n)["EnabledFlags"].GetArray())
                EXPECT_TRUE(registries.enabledFlagNames.count(f.GetString())) << f.GetString();
        }
        if (kind == "Trigger") {
            EXPECT_TRUE(registries.triggerNames.count(Member(*n, "TriggerName"))) << Member(*n, "TriggerName");
        }
        if (kind == "UserPref") {
            const std::string pref = Member(*n, "PrefName");
            EXPECT_TRUE(registries.prefNames.count(pref)) << pref;
            ++prefUses[pref];
        }
        if (kind == "TextEntry") {
            CKorvaneMenuTextEntryHandler entry;
            EXPECT_TRUE(Menu_SelectTextEntry(&entry, Member(*n, "TextType").c_str())) << Member(*n, "TextType");
        }
        const std::string ref = Member(*n, "GlobalNodeRef");
        EXPECT_TRUE(ref.empty() || ref == "MenuResumeNode" || ref == "QuickMenuNode") << ref;
    }
    EXPECT_EQ(nodes.size(), 342u);
    EXPECT_EQ(kinds["UserPref"], 180);
    EXPECT_EQ(kinds["Spacer"], 50);
    EXPECT_EQ(kinds["Trigger"], 49);
    EXPECT_EQ(kinds["Directory"], 32);
    EXPECT_EQ(kinds["FileBrowser"], 24);
    EXPECT_EQ(kinds["TextEntry"], 3);
    EXPECT_EQ(kinds["DynamicDirectory"], 2);
    EXPECT_EQ(kinds["TouchLayout"], 1);
    EXPECT_EQ(kinds["BindsMenu"], 1);
    EXPECT_EQ(prefUses.size(), 180u);
    for (const auto& [pref, uses] : prefUses) EXPECT_EQ(uses, 1) << pref;
    // The two registered preferences no item shows.
    EXPECT_FALSE(prefUses.count("SockMode"));
    EXPECT_FALSE(prefUses.count("AppIntro"));
}

TEST(MenuDefinition, BuildsWithoutComplaintAndKeepsTheTreeInvariants)
{
    ResetSettings();
    CLogCapture log;
    CKorvaneMenuTree tree(nullptr);
    for (const std::string& line : log.Lines()) ADD_FAILURE() << line;

    // 384 built nodes (six shared ones built under eight directories) and 2 x 256 reserved ones.
    EXPECT_EQ(tree.builtNodeCount, 384 + 512);
    ASSERT_EQ(tree.nodes.size(), 896u);
    EXPECT_EQ(tree.rootNode, 0);
    for (const auto& n : tree.nodes) {
        ASSERT_EQ(&tree.nodes[n.index], &n);
        if (n.index == tree.rootNode) continue;
        const auto* p = tree.Node(n.parent);
        ASSERT_NE(p, nullptr) << n.index;
        EXPECT_EQ(n.depth, p->depth + 1) << n.index;
        EXPECT_LT(n.depth, kMenuMaxDepth);
        const auto it = p->childPosition.find(n.index);
        if (it == p->childPosition.end()) {
            // Only the reserved nodes of a dynamic directory wait outside their item's children.
            EXPECT_EQ(p->itemType, kMenuItem_DynamicDirectory) << n.index;
            continue;
        }
        EXPECT_EQ(p->children[it->second], n.index);
    }
    for (const auto& n : tree.nodes) {
        EXPECT_EQ(n.childPosition.size(), n.children.size());
        if (n.defaultChild >= 0) {
            EXPECT_LT(n.defaultChild, static_cast<s32>(n.children.size()));
        }
    }
    EXPECT_EQ(tree.nodes[0].defaultChild, 0);  // the System directory

    // The resume node is the software browser; the quick menu is the root's last child.
    ASSERT_NE(tree.Node(tree.resumeNode), nullptr);
    EXPECT_EQ(tree.Node(tree.resumeNode)->itemType, kMenuItem_FileBrowser);
    EXPECT_EQ(tree.quickMenuParent, tree.nodes[0].children.back());
    EXPECT_EQ(tree.Node(tree.quickMenuNode)->parent, tree.quickMenuParent);

    // Eight device directories share six children: 48 distinct nodes, each with its directory's index.
    std::set<s32> shared;
    int directories = 0;
    for (const auto& n : tree.nodes) {
        if (n.contextualIndex < 0 || n.itemType != kMenuItem_Directory) continue;
        ++directories;
        EXPECT_EQ(n.enabledFlags, kMenuEnable_JoyEnabled);
        ASSERT_EQ(n.children.size(), 6u);
        for (s32 c : n.children) {
            shared.insert(c);
            EXPECT_EQ(tree.nodes[c].inheritedContext, n.contextualIndex);
            EXPECT_EQ(tree.nodes[c].offset[0], 140.0f);
            EXPECT_EQ(tree.nodes[c].valueSpacing, 220.0f);
        }
        EXPECT_EQ(tree.nodes[n.children[5]].itemType, kMenuItem_BindsMenu);
    }
    EXPECT_EQ(directories, 8);
    EXPECT_EQ(shared.size(), 48u);

    // Every preference item found its descriptor.
    for (const auto& n : tree.nodes) {
        if (n.itemType != kMenuItem_UserPref) continue;
        auto* h = dynamic_cast<CKorvaneMenuUserPrefHandler*>(n.handler.get());
        ASSERT_NE(h, nullptr);
        EXPECT_NE(h->pref, nullptr) << n.index;
    }
}

TEST(MenuDefinition, DeviceDirectoriesFollowTheDeviceCount)
{
    ResetSettings();
    CFakeHost host;
    CHostScope scope(&host);
    CKorvaneMenuTree tree(nullptr);
    std::vector<s32> directories;
    for (const auto& n : tree.nodes)
        if (n.contextualIndex >= 0 && n.itemType == kMenuItem_Directory) directories.push_back(n.index);
    ASSERT_EQ(directories.size(), 8u);
    for (s32 count = 1; count <= 8; ++count) {
        g_settings.Input.DeviceCount = count;
        int shown = 0;
        for (s32 d : directories) shown += tree.IsNodeEnabled(&tree.nodes[d]);
        EXPECT_EQ(shown, count);
    }
    // The rotary item of device 3 shows only while device 3 is a rotary controller.
    const auto& dir3 = tree.nodes[directories[3]];
    auto& rotary = tree.nodes[dir3.children[2]];
    EXPECT_EQ(rotary.enabledFlags, kMenuEnable_InputTypeRotary);
    g_settings.Input.devices[3].DeviceType = 0;
    EXPECT_FALSE(tree.IsNodeEnabled(&rotary));
    g_settings.Input.devices[3].DeviceType = 1;
    EXPECT_TRUE(tree.IsNodeEnabled(&rotary));
    g_settings.Input.devices[2].DeviceType = 1;
    g_settings.Input.devices[3].DeviceType = 0;
    EXPECT_FALSE(tree.IsNodeEnabled(&rotary));
}

// A preference changed through the tree's input lands in the settings record: the NetPort item steps the
// Network group's Port, wrapping past 65535.
TEST(MenuDefinition, PreferencesChangedThroughTheTreeReachTheSettings)
{
    ResetSettings();
    CFakeHost host;
    CHostScope scope(&host);
    CKorvaneMenuTree tree(nullptr);
    s32 portItem = -1, typeItem = -1;
    for (const auto& n : tree.nodes) {
        auto* h = dynamic_cast<CKorvaneMenuUserPrefHandler*>(n.handler.get());
        if (h && h->pref == tree.FindPref("NetPort")) portItem = n.index;
        if (h && h->pref == tree.FindPref("DeviceType") && n.inheritedContext == 4) typeItem = n.index;
    }
    ASSERT_GE(portItem, 0);
    ASSERT_GE(typeItem, 0);
    g_settings.Network.Port = 65534;
    tree.selection = portItem;
    EXPECT_TRUE(tree.HandleInput(nullptr, 0, kMenuInput_Right));
    EXPECT_EQ(g_settings.Network.Port, 65535);
    EXPECT_TRUE(tree.HandleInput(nullptr, 0, kMenuInput_Right));
    EXPECT_EQ(g_settings.Network.Port, 1);
    EXPECT_EQ(tree.selection, portItem);

    g_settings.Input.DeviceCount = 8;
    tree.selection = typeItem;
    EXPECT_TRUE(tree.HandleInput(nullptr, 0, kMenuInput_Right));
    EXPECT_EQ(g_settings.Input.devices[4].DeviceType, 1);
    EXPECT_EQ(g_settings.Input.devices[0].DeviceType, 0);
}


// Every Text and Description key of the definition, and every value label of a preference that is not a
// plain number, has an English text; the tree built on that table has every label and description.
TEST(MenuDefinition, EveryTextKeyHasAnEnglishText)
{
    ResetSettings();
    synthetic_font::CBoxGlyphs glyphs;
    const auto strings = ShippedStrings(&glyphs);
    ASSERT_NE(strings->FontHeader(), nullptr);
    const auto def = LoadShipped();
    std::vector<const rapidjson::Value*> nodes;
    Walk(def->doc["KorvaneMenu"]["MenuRoot"], &nodes);
    std::set<std::string> keys;
    for (const rapidjson::Value* n : nodes)
        for (const char* member : {"Text", "Description"})
            if (!Member(*n, member).empty()) keys.insert(Member(*n, member));
    EXPECT_GT(keys.size(), 400u);
    for (const std::string& key : keys) EXPECT_NE(strings->FindUtf8(key.c_str()), nullptr) << key;

    CKorvaneMenuTree tree(strings.get());
    for (const auto& [name, pref] : tree.prefNames) {
        if (!pref.labels) continue;
        for (s32 v = 0; v <= pref.intMax; ++v) {
            const wchar_t* key = pref.labels[v];
            if (std::wcsncmp(key, L"STR_", 4)) continue;  // addresses, sample counts, ratios show themselves
            EXPECT_NE(strings->GetString(key, false), nullptr) << name << " " << v;
        }
    }
    int labelled = 0;
    for (const auto& n : tree.nodes) {
        if (n.index >= tree.builtNodeCount || n.itemType == 0 || n.itemType == kMenuItem_Spacer) continue;
        if (n.index == tree.rootNode || n.index == tree.quickMenuParent) {
            EXPECT_EQ(n.text, nullptr);
            continue;
        }
        EXPECT_NE(n.text, nullptr) << n.index;
        EXPECT_NE(n.description, nullptr) << n.index;
        ++labelled;
    }
    EXPECT_EQ(labelled, 384 - 50 - 2);
}
