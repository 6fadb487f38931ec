// Dynamic directories over a fake provider: the reserved nodes, the built page, stepping and describing the
// values in place, the resets, and a provider list that changes under a built page.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/menu/menu_test_support.h"
#include "tests/ui/synthetic_font.h"
#include "ui/menu/menu_dyndir.h"
#include "ui/menu/menu_handlers.h"
#include "ui/ui_manager.h"

using namespace menutest;

namespace {

// One value with its own storage: value, default, min, max, step.
struct SValue {
    // Five slots in a fixed order (value, default, min, max, step) that Make fills and Entry hands
    // out by index, so the three must change together. Each slot holds four bytes, which is the
    // widest type Make can take.
    u8 bytes[5][4] = {};
    // Copies each argument's raw bytes to the start of its slot. A narrower type such as u8 fills
    // one byte and leaves the other three zero.
    template <typename T>
    static SValue Make(T value, T def, T lo, T hi, T step)
    {
        SValue v;
        const T all[5] = {value, def, lo, hi, step};
        for (int i = 0; i < 5; ++i) std::memcpy(v.bytes[i], &all[i], sizeof(T));
        return v;
    }
    // T has to be the type given to Make, since the slot keeps bytes without a record of their
    // type.
    template <typename T>
    T Get() const
    {
        T t;
        std::memcpy(&t, bytes[0], sizeof(T));
        return t;
    }
    // The entry points into this object's own storage, so the SValue must outlive it and stay at
    // the same address. A copy made afterwards has separate bytes that the entry does not reach.
    SMenuDynEntry Entry(const char* label, s32 kind, u32 size = 4)
    {
        SMenuDynEntry e;
        e.label = label;
        e.kind = kind;
        e.value = bytes[0];
        e.defaultValue = bytes[1];
        e.minValue = bytes[2];
        e.maxValue = bytes[3];
        e.step = bytes[4];
        e.bytes = size;
        return e;
    }
};

class MenuDynDir : public ::testing::Test {
protected:
    // Also called by hand from a test that wants a fresh manager and tree for each case, so it has
    // to work repeatedly on one fixture.
    void SetUp() override
    {
        ResetSettings();
        strings = ShippedStrings(&glyphs);
        ui = std::make_unique<CKorvaneUIManager>(strings.get());
        tree = ui->tree;
        // Assigned in place, because scope was given the address of this very object.
        host = CFakeHost();
    }
    // The shipped item of a provider and its handler.
    CKorvaneMenuTree::SNode& Item(s32 provider)
    {
        // Searches by handler and provider instead of a fixed index, so the tests do not depend on
        // where the shipped definition puts the item. A missing provider records a failure and
        // still returns a valid reference, the root node.
        for (auto& n : tree->nodes) {
            auto* h = dynamic_cast<CKorvaneMenuDynDirHandler*>(n.handler.get());
            if (h && h->provider == provider) return n;
        }
        ADD_FAILURE() << provider;
        return tree->nodes[0];
    }
    // The cast is unchecked: pass only a node whose handler is a dynamic directory's, such as one
    // returned by Item.
    CKorvaneMenuDynDirHandler& Handler(CKorvaneMenuTree::SNode& item)
    {
        return *static_cast<CKorvaneMenuDynDirHandler*>(item.handler.get());
    }
    void Accept(CKorvaneMenuTree::SNode& item) { item.handler->HandleInput(ui.get(), &item, 0, kMenuInput_Accept); }
    // The child argument is a position in the item's children, not a node index. The result is
    // null for a child without a preference handler, such as the spacer.
    const SKorvMenuPref* Pref(CKorvaneMenuTree::SNode& item, size_t child)
    {
        auto* h = dynamic_cast<CKorvaneMenuUserPrefHandler*>(tree->Node(item.children[child])->handler.get());
        return h ? h->pref : nullptr;
    }
    // The buffer starts as "x" so that an empty result proves the descriptor wrote an empty
    // string, and did not just leave the buffer alone.
    std::wstring Describe(const SKorvMenuPref* pref)
    {
        wchar_t out[4096] = L"x";
        pref->describe(out, pref, nullptr, strings.get());
        return out;
    }

    // Declaration order matters from here down: strings is built with the address of glyphs, ui
    // with strings, and scope with the address of host. Members are destroyed in reverse, so each
    // user goes before what it uses.
    synthetic_font::CBoxGlyphs glyphs;
    std::unique_ptr<CKorvaneStrings> strings;
    std::unique_ptr<CKorvaneUIManager> ui;
    CKorvaneMenuTree* tree = nullptr;
    CFakeHost host;
    CHostScope scope{&host};
};

}  // namespace

TEST_F(MenuDynDir, ThreeHundredSettingsShowTheFirst254ASpacerAndTheReset)
{
    // Both vectors get their full size before any entry is made. Growing them later could move the
    // storage that the entries point to.
    std::vector<SValue> values(300);
    std::vector<std::string> labels(300);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = SValue::Make<s32>(static_cast<s32>(i), 0, 0, 1000, 1);
        labels[i] = "Module - setting " + std::to_string(i);
        host.scripts.entries.push_back(values[i].Entry(labels[i].c_str(), kMenuDynValue_Int32));
    }
    // Taken before the page is built, to show that building fills reserved nodes and adds none to
    // the tree.
    const size_t nodes = tree->nodes.size();
    auto& item = Item(kMenuProvider_ScriptSettings);
    CKorvaneMenuDynDirHandler& h = Handler(item);
    EXPECT_EQ(h.maxChildren, 256u);
    EXPECT_EQ(h.firstChildNode, item.index + 1);  // the reserved nodes follow the item
    Accept(item);
    EXPECT_EQ(tree->nodes.size(), nodes);
    ASSERT_EQ(item.children.size(), 256u);
    // Of the 256 reserved nodes two go to the spacer and the reset, leaving 256 - 2 = 254 for
    // settings, at positions 0 to 253.
    for (size_t i = 0; i < 254; ++i) {
        const auto* c = tree->Node(item.children[i]);
        ASSERT_EQ(c->itemType, kMenuItem_UserPref) << i;
        EXPECT_EQ(c->index, h.firstChildNode + static_cast<s32>(i));
        EXPECT_EQ(c->offset[0], 200.0f);
        EXPECT_EQ(item.childPosition.at(c->index), static_cast<s32>(i));
    }
    EXPECT_EQ(std::wstring(tree->Node(item.children[253])->text), L"Module - setting 253");
    EXPECT_EQ(Describe(Pref(item, 10)), L"10");
    EXPECT_EQ(tree->Node(item.children[254])->itemType, kMenuItem_Spacer);
    const auto* reset = tree->Node(item.children[255]);
    EXPECT_EQ(reset->itemType, kMenuItem_Trigger);
    EXPECT_EQ(std::wstring(reset->text), strings->GetString(L"STR_RESETALL", true));

    // The reset reaches the settings that are not shown, and says nothing.
    values[299] = SValue::Make<s32>(9, 4, 0, 10, 1);
    // values[299] was overwritten in place, so the host's entry still reaches it: 9 returns to its
    // new default 4. Setting 10 goes from 10 to its default 0.
    reset->handler->HandleInput(ui.get(), tree->Node(reset->index), 0, kMenuInput_Accept);
    EXPECT_EQ(values[299].Get<s32>(), 4);
    EXPECT_EQ(values[10].Get<s32>(), 0);
    EXPECT_TRUE(ui->notifications.empty());
}

TEST_F(MenuDynDir, StepsWrapAtBothEndsWithoutUnsignedWrap)
{
    struct SCase {
        const char* name;
        SValue value;
        s32 kind;
        int direction;
        u32 wantBits;  // the value's four bytes after the step (one byte for bool8)
        const wchar_t* shown;
    };
    // Turns any value of up to four bytes into a zero-extended u32, so integers and floats share
    // one expected column and floats are compared bit for bit.
    auto bits = [](auto v) {
        u32 b = 0;
        std::memcpy(&b, &v, sizeof(v));
        return b;
    };
    // The unsigned rows cover sums that would wrap. Stepping 3 down by 5 would give a huge number,
    // yet the result must be the max, 100; 0xFFFFFFF0 plus 0x20 would come out as 0x10, yet the
    // result must be the min, 0. Passing a limit jumps to the opposite one and does not clamp:
    // 0.95 + 0.1 exceeds 1 and gives 0. With min, max and step all zero, 5 becomes 0 in both
    // directions. Booleans toggle whatever the direction, and any nonzero byte counts as true, so
    // 2 becomes 0.
    const SCase cases[] = {
        {"uint32 down at min", SValue::Make<u32>(0, 0, 0, 10, 1), kMenuDynValue_UInt32, -1, 10, L"10"},
        {"uint32 up at max", SValue::Make<u32>(10, 0, 0, 10, 1), kMenuDynValue_UInt32, 1, 0, L"0"},
        {"uint32 below the step", SValue::Make<u32>(3, 0, 2, 100, 5), kMenuDynValue_UInt32, -1, 100, L"100"},
        {"uint32 near the top", SValue::Make<u32>(0xFFFFFFF0u, 0, 0, 0xFFFFFFFFu, 0x20), kMenuDynValue_UInt32, 1, 0,
         L"0"},
        {"int32 down", SValue::Make<s32>(-2, 0, -3, 3, 1), kMenuDynValue_Int32, -1, bits(s32(-3)), L"-3"},
        {"int32 without limits", SValue::Make<s32>(5, 0, 0, 0, 0), kMenuDynValue_Int32, 1, 0, L"0"},
        {"int32 without limits, down", SValue::Make<s32>(5, 0, 0, 0, 0), kMenuDynValue_Int32, -1, 0, L"0"},
        {"float past max gives min", SValue::Make<f32>(0.95f, 0, 0, 1, 0.1f), kMenuDynValue_Float, 1, bits(0.0f),
         L"0.00"},
        {"float", SValue::Make<f32>(0.25f, 0, 0, 1, 0.25f), kMenuDynValue_Float, 1, bits(0.5f), L"0.50"},
        {"max tested first", SValue::Make<s32>(5, 0, 10, 2, 1), kMenuDynValue_Int32, 1, 10, L"10"},
        {"bool32", SValue::Make<s32>(0, 0, 0, 0, 0), kMenuDynValue_Bool32, -1, 1, L"true"},
        {"bool8 of 2", SValue::Make<u8>(2, 0, 0, 0, 0), kMenuDynValue_Bool8, 1, 0, L"false"},
        {"no value kind", SValue::Make<s32>(7, 1, 0, 9, 1), kMenuDynValue_None, 1, 7, L""},
    };
    for (const SCase& c : cases) {
        SetUp();
        host.fx.entries.clear();
        // The table is const, so the step works on a copy, and the copy has to exist before Entry
        // takes its addresses.
        SValue v = c.value;
        host.fx.entries.push_back(v.Entry(c.name, c.kind, c.kind == kMenuDynValue_Bool8 ? 1 : 4));
        auto& item = Item(kMenuProvider_ScreenFXOpts);
        Accept(item);
        ASSERT_EQ(item.children.size(), 3u) << c.name;
        const SKorvMenuPref* pref = Pref(item, 0);
        ASSERT_NE(pref, nullptr);
        (c.direction > 0 ? pref->increment : pref->decrement)(pref, nullptr);
        // Starts at zero because a bool8 fills only one of the four bytes compared below.
        u32 got = 0;
        std::memcpy(&got, v.bytes[0], c.kind == kMenuDynValue_Bool8 ? 1 : 4);
        EXPECT_EQ(got, c.wantBits) << c.name;
        EXPECT_EQ(Describe(pref), c.shown) << c.name;
        // Descriptors carry no setting: the touch slider never targets them.
        EXPECT_EQ(pref->setting, nullptr);
    }
}

TEST_F(MenuDynDir, EntriesOfOneNameStayApartAndTheEffectResetNotifies)
{
    // Same label, different values and defaults: a mix-up between the two would show both after a
    // step and after the reset.
    SValue a = SValue::Make<s32>(1, 0, 0, 9, 1), b = SValue::Make<s32>(5, 3, 0, 9, 1);
    SValue wide;  // a float2 option: shown empty, still reset
    const f32 pair[2] = {0.5f, 0.25f}, defaults[2] = {1.0f, 2.0f};
    // One block holds both pairs: the current value in bytes 0 to 7 and the default in bytes 8 to
    // 15.
    std::vector<u8> storage(16);
    std::memcpy(storage.data(), pair, 8);
    std::memcpy(storage.data() + 8, defaults, 8);
    host.fx.entries = {a.Entry("Gain", kMenuDynValue_Int32), b.Entry("Gain", kMenuDynValue_Int32)};
    // Kind, limits and step are left unset. The reset has to manage with the two pointers and the
    // size of 8 bytes.
    SMenuDynEntry vector2;
    vector2.label = "Offset";
    vector2.value = storage.data();
    vector2.defaultValue = storage.data() + 8;
    vector2.bytes = 8;
    host.fx.entries.push_back(vector2);
    auto& item = Item(kMenuProvider_ScreenFXOpts);
    Accept(item);
    // Three entries plus the spacer and the reset.
    ASSERT_EQ(item.children.size(), 5u);
    Pref(item, 0)->increment(Pref(item, 0), nullptr);
    EXPECT_EQ(a.Get<s32>(), 2);
    EXPECT_EQ(b.Get<s32>(), 5);
    EXPECT_EQ(Describe(Pref(item, 1)), L"5");
    EXPECT_EQ(Describe(Pref(item, 2)), L"");
    // One call restores all three options, the float pair included, and yields a single
    // notification, not one per option.
    Menu_ResetFxOptions(ui.get(), strings.get());
    EXPECT_EQ(a.Get<s32>(), 0);
    EXPECT_EQ(b.Get<s32>(), 3);
    EXPECT_EQ(std::memcmp(storage.data(), defaults, 8), 0);
    ASSERT_EQ(ui->notifications.size(), 1u);
    EXPECT_EQ(ui->notifications[0].text, strings->GetString(L"STR_SETTING_FXOPTS_RESNOTIF", true));

    // Without a loaded effect the reset does nothing and says nothing.
    host.fx.available = false;
    // Refills the storage the entry already points to. The default is 0, so a reset that ran
    // anyway would change the 7.
    a = SValue::Make<s32>(7, 0, 0, 9, 1);
    Menu_ResetFxOptions(ui.get(), strings.get());
    EXPECT_EQ(a.Get<s32>(), 7);
    EXPECT_EQ(ui->notifications.size(), 1u);
}

TEST_F(MenuDynDir, AChangedProviderLeavesTheOldEntriesAloneAndClearsThePage)
{
    SValue v = SValue::Make<s32>(4, 0, 0, 9, 1);
    host.scripts.entries = {v.Entry("Mod - ***(color=[1,0,0])*Loud", kMenuDynValue_Int32)};
    auto& item = Item(kMenuProvider_ScriptSettings);
    Accept(item);
    ASSERT_EQ(item.children.size(), 3u);
    // Labels from scripts cannot open markup.
    EXPECT_EQ(std::wstring(tree->Node(item.children[0])->text).find(L"***("), std::wstring::npos);
    // Selects a child and marks the item as on the path, so that clearing the page has a selection
    // to move back to the item.
    tree->selection = item.children[0];
    item.onPath = true;

    // The scripts were reloaded: the page's descriptors no longer reach the list.
    host.scripts.generation = 2;
    // The page still has its nodes here, as they are cleared only by the Update below. Until then
    // a stale descriptor must write nothing and describe itself as empty.
    const SKorvMenuPref* pref = Pref(item, 0);
    pref->increment(pref, nullptr);
    EXPECT_EQ(v.Get<s32>(), 4);
    EXPECT_EQ(Describe(pref), L"");
    CKorvaneMenuTree::SDrawPass pass;
    pass.ui = ui.get();
    pass.node = &item;
    item.handler->Update(nullptr, &pass);
    EXPECT_TRUE(item.children.empty());
    EXPECT_EQ(tree->selection, item.index);
    // A cleared node goes back to the reserved state: no item type, but still parented to the
    // item, so the next Accept can use it again.
    EXPECT_EQ(tree->Node(Handler(item).firstChildNode)->itemType, 0u);
    EXPECT_EQ(tree->Node(Handler(item).firstChildNode)->parent, item.index);

    // Built again, then off the selection path: the first drawn frame removes the children.
    Accept(item);
    ASSERT_EQ(item.children.size(), 3u);
    // The generation has not changed since the rebuild, so leaving the path is the only reason for
    // this Update to clear the page.
    item.onPath = false;
    item.handler->Update(nullptr, &pass);
    EXPECT_TRUE(item.children.empty());
}

TEST_F(MenuDynDir, DefinitionLimitsAndUnknownProviders)
{
    struct SCase {
        const char* member;
        u32 maxChildren;
        s32 provider;
    };
    // Zero and negative counts are raised to 2, 100000 is cut to 4096, and a missing member means
    // 256. An unknown provider still reserves its nodes.
    const SCase cases[] = {
        {R"("ContentProvider":"ScriptSettings","MaxChildren":0)", 2, kMenuProvider_ScriptSettings},
        {R"("ContentProvider":"ScriptSettings","MaxChildren":-5)", 2, kMenuProvider_ScriptSettings},
        {R"("ContentProvider":"ScreenFXOpts","MaxChildren":100000)", 4096, kMenuProvider_ScreenFXOpts},
        {R"("ContentProvider":"ScreenFXOpts")", 256, kMenuProvider_ScreenFXOpts},
        {R"("ContentProvider":"Other","MaxChildren":8)", 8, kMenuProvider_None},
    };
    SValue v = SValue::Make<s32>(1, 0, 0, 9, 1);
    host.scripts.entries = {v.Entry("a", kMenuDynValue_Int32)};
    host.fx.entries = host.scripts.entries;
    for (const SCase& c : cases) {
        auto t = TreeFrom(std::string(R"({"KorvaneMenu":{"MenuRoot":{"ItemType":"Directory","Children":[)"
                                      R"({"ItemType":"DynamicDirectory",)") +
                          c.member + R"(},{"ItemType":"Spacer"}]}}})");
        // The root, the item and the trailing spacer make 3, plus the reserved nodes.
        ASSERT_EQ(t->nodes.size(), 3u + c.maxChildren) << c.member;
        auto& item = t->nodes[1];
        auto* h = dynamic_cast<CKorvaneMenuDynDirHandler*>(item.handler.get());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->maxChildren, c.maxChildren) << c.member;
        EXPECT_EQ(h->provider, c.provider) << c.member;
        EXPECT_EQ(t->nodes.back().index, static_cast<s32>(2 + c.maxChildren));  // the sibling comes after them
        CKorvaneMenuTree* own = ui->tree;
        // The manager is pointed at the small tree just for this Accept. Keep ASSERT macros out of
        // the stretch up to the restore: an early return would leave ui->tree pointing at a tree
        // that t has already destroyed.
        ui->tree = t.get();
        h->HandleInput(ui.get(), &item, 0, kMenuInput_Accept);
        // Two nodes leave no room for an entry: only the spacer and the reset.
        const size_t want = c.provider == kMenuProvider_None ? 0 : std::min<size_t>(c.maxChildren - 2, 1) + 2;
        // With 2 nodes, min(0, 1) + 2 = 2 children; with 4096, min(4094, 1) + 2 = 3. Without a
        // provider no page is built, not even the spacer and the reset.
        EXPECT_EQ(item.children.size(), want) << c.member;
        ui->tree = own;
    }
}
