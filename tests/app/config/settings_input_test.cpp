// The structured part of "Input": device bindings in the file, the binding-slot migration, touch layouts.
#include <cstring>

#include "tests/app/config/config_fixture.h"

using namespace cfgtest;

namespace {

std::string InputDir(const char* name) { return korvtest::ScratchDir(std::string("settings_input_") + name); }

SInputSlotBinding Binding(s32 code, bool keyboard, s32 modifierCode = -1) {
    SInputSlotBinding b;
    std::memset(&b.primary, 0, sizeof(b.primary));
    std::memset(&b.modifier, 0, sizeof(b.modifier));
    b.primary.code = code;
    b.primary.keyboard = keyboard ? 1 : 0;
    b.modifier.code = modifierCode;
    return b;
}

// Marks a slot with one binding whose code names the slot it started in.
void Mark(u32 port, u32 slot) { Cfg_GetPortBindings(port)->slots[slot].bindings = {Binding((s32)(1000 + slot), true)}; }

s32 CodeIn(u32 port, u32 slot) {
    const auto& list = Cfg_GetPortBindings(port)->slots[slot].bindings;
    return list.empty() ? -1 : list[0].primary.code;
}

// Binding rules that record each conflict repair with the hold controls the port's table had then.
class CRepairLog final : public ICfgBindingRules {
public:
    std::vector<std::string> calls;
    void ResolveConflicts(u32 port) override {
        calls.push_back("resolve" + std::to_string(port) + " holds" +
                        std::to_string(Cfg_GetPortBindings(port)->modifiers.size()));
    }
};

}  // namespace

TEST_F(ConfigTest, BindingsRoundTripThroughTheFile) {
    MakePortTables(51);
    SInputPortTable* port0 = Cfg_GetPortBindings(0);
    port0->slots[0].bindings = {Binding(30, true)};  // a plain key
    SInputSlotBinding pad = Binding(140, false, 42);
    pad.primary.analog = 0.5f;
    for (u8 i = 0; i < 16; ++i) pad.primary.deviceId[i] = (u8)(0xA0 + i);
    pad.modifier.keyboard = 1;
    port0->slots[2].bindings = {pad, Binding(-1, false)};  // the second has no control at all
    std::string path = InputDir("roundtrip") + "/c.korvcfg";
    Cfg_LoadFile(Wide(path).c_str(), false);
    ASSERT_TRUE(g_currentConfig->Save());

    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& bindings = doc["KorvaneConfig"]["Input"]["Device0"]["Bindings"];
    ASSERT_EQ(bindings.Size(), 51u);
    const auto& key = bindings[0]["Triggers"][0];
    EXPECT_EQ(key.MemberCount(), 3u);  // no device id and no modifier keys
    EXPECT_TRUE(key["B_KB"].GetBool());
    EXPECT_EQ(key["B_ID"].GetInt(), 30);
    EXPECT_EQ(key["B_AH"].GetDouble(), 0.0);
    const auto& joy = bindings[2]["Triggers"][0];
    EXPECT_STREQ(joy["B_DevID"].GetString(), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_EQ(joy["M_ID"].GetInt(), 42);
    EXPECT_TRUE(joy["M_KB"].GetBool());
    EXPECT_FALSE(joy.HasMember("M_DevID"));
    EXPECT_EQ(bindings[2]["Triggers"][1].MemberCount(), 0u);
    EXPECT_EQ(bindings[1]["Triggers"].Size(), 0u);

    // Read back with the input part into fresh tables.
    MakePortTables(51);
    CRepairLog repairs;
    Cfg_SetBindingRules(&repairs);
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_TRUE(port0->slots[2].bindings.empty());  // bindings come only with the input part
    g_currentConfig->ReadSettings(true);
    ASSERT_EQ(port0->slots[2].bindings.size(), 2u);
    const SInputSlotBinding& back = port0->slots[2].bindings[0];
    EXPECT_EQ(back.primary.code, 140);
    EXPECT_EQ(back.primary.pseudo, 1);  // 138 and above
    EXPECT_EQ(back.primary.analog, 0.5f);
    EXPECT_EQ(std::memcmp(back.primary.deviceId, pad.primary.deviceId, 16), 0);
    EXPECT_EQ(back.modifier.code, 42);
    EXPECT_EQ(back.modifier.pseudo, 0);
    EXPECT_EQ(port0->slots[2].bindings[1].primary.code, -1);
    EXPECT_EQ(port0->slots[0].bindings[0].primary.keyboard, 1);
    // Each port read is repaired: conflicts first, then its lookup is rebuilt from what was read (the pad
    // binding's hold control becomes the table's one hold control, owned by that binding).
    ASSERT_FALSE(repairs.calls.empty());
    EXPECT_EQ(repairs.calls[0], "resolve0 holds0");
    ASSERT_EQ(port0->modifiers.size(), 1u);
    EXPECT_EQ(port0->modifiers[0].control.code, 42);
    EXPECT_EQ(port0->modifiers[0].primaries.size(), 1u);
    EXPECT_EQ(back.owned, std::vector<u32>{0});
    EXPECT_TRUE(port0->slots[0].bindings[0].owned.empty());
}

TEST_F(ConfigTest, BindingReadEdgeCases) {
    MakePortTables(3);
    SInputPortTable* t = Cfg_GetPortBindings(0);
    t->slots[0].bindings = {Binding(7, true)};
    t->slots[1].bindings = {Binding(8, true)};
    CKorvaneConfigDoc doc;
    // Device ids: 40 digits fill 16 bytes, 6 digits fill 3; element 1 has no "Triggers" and keeps its own.
    doc.dom.Parse(R"({"Bindings": [
        {"Triggers": [{"B_KB": false, "B_ID": 140, "B_DevID": "0102030405060708090A0B0C0D0E0F1011121314"},
                      {"B_KB": true, "M_KB": false, "M_DevID": "aBcDeF"}, {}]},
        {"Other": 1}]})");
    ASSERT_FALSE(doc.dom.HasParseError());
    Cfg_ReadBindings(t, doc.dom, 0);
    ASSERT_EQ(t->slots[0].bindings.size(), 3u);
    const SInputBinding& a = t->slots[0].bindings[0].primary;
    EXPECT_EQ(a.pseudo, 1);
    EXPECT_EQ(a.deviceId[0], 0x01);
    EXPECT_EQ(a.deviceId[15], 0x10);
    const SInputSlotBinding& b = t->slots[0].bindings[1];
    EXPECT_EQ(b.primary.code, 0);  // "B_ID" missing: 0
    EXPECT_EQ(b.modifier.code, 0);
    EXPECT_EQ(b.modifier.deviceId[0], 0xAB);
    EXPECT_EQ(b.modifier.deviceId[2], 0xEF);
    EXPECT_EQ(b.modifier.deviceId[3], 0x00);
    EXPECT_EQ(t->slots[0].bindings[2].primary.code, -1);  // no controls
    EXPECT_EQ(CodeIn(0, 1), 8);

    // An array longer than the table is ignored whole.
    CKorvaneConfigDoc longer;
    longer.dom.Parse(R"({"Bindings": [{"Triggers": []}, {"Triggers": []}, {"Triggers": []}, {"Triggers": []}]})");
    Cfg_ReadBindings(t, longer.dom, 0);
    EXPECT_EQ(CodeIn(0, 1), 8);
}

TEST_F(ConfigTest, InputMigrationMovesBindingSlotsByVersion) {
    struct Case {
        const char* inputVer;  // member text, empty for none
        s32 slot43, slot44, slot45, slot39, slot40;
    } cases[] = {
        // Version 0 (no "InputVer"): 43 -> 44 -> 45; slots 39 and 44 end empty.
        {"", 1042, -1, 1043, -1, 1039},
        {"\"InputVer\": 0,", 1042, -1, 1043, -1, 1039},
        // Version 1: 39..48 -> 40..49 only.
        {"\"InputVer\": 1,", 1042, 1043, 1044, -1, 1039},
        // Version 2: nothing moves.
        {"\"InputVer\": 2,", 1043, 1044, 1045, 1039, 1040},
    };
    std::string path = InputDir("migrate") + "/c.korvcfg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputVer);
        ResetConfigState();
        MakePortTables(51);
        for (u32 p = 0; p < kCfgInputPorts; ++p)
            for (u32 s = 39; s <= 49; ++s) Mark(p, s);
        WriteText(path, std::string("{\"KorvaneConfig\": {\"Input\": {") + c.inputVer + "\"DeviceCount\": 2}}}");
        Cfg_LoadFile(Wide(path).c_str(), false);
        g_currentConfig->ReadSettings(true);
        EXPECT_EQ(g_settings.Input.InputVer, 2);
        for (u32 p : {0u, 7u}) {
            EXPECT_EQ(CodeIn(p, 43), c.slot43);
            EXPECT_EQ(CodeIn(p, 44), c.slot44);
            EXPECT_EQ(CodeIn(p, 45), c.slot45);
            EXPECT_EQ(CodeIn(p, 39), c.slot39);
            EXPECT_EQ(CodeIn(p, 40), c.slot40);
        }
    }
    // A file without "Input" read with the input part is current: nothing moves.
    ResetConfigState();
    MakePortTables(51);
    Mark(0, 43);
    WriteText(path, R"({"KorvaneConfig": {}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    g_currentConfig->ReadSettings(true);
    EXPECT_EQ(CodeIn(0, 43), 1043);
    // Tables too short for a move are left alone.
    MakePortTables(45);
    Mark(0, 43);
    Cfg_MoveBindingSlots(39, 48, 40);
    EXPECT_EQ(CodeIn(0, 43), 1043);
}

TEST_F(ConfigTest, TouchLayoutsOnlyWhileTheOverlayIsOn) {
    std::string path = InputDir("touch") + "/c.korvcfg";
    SKorvTouchLayout& port = g_settings.Input.portraitLayout;
    port.HasDefaultPos = 1;
    port.TOLVersion = 3;
    port.TOLOffsetHStored = 0.25f;
    port.elements[7].sizeX = 2.5f;
    port.elements[0].hotSpots[3].posY = -0.5f;
    port.elements[30].posX = 9.0f;  // elements past 22 are not stored

    Cfg_LoadFile(Wide(path).c_str(), false);
    g_settings.Input.TouchOverlay = 0;
    ASSERT_TRUE(g_currentConfig->Save());
    EXPECT_EQ(ReadText(path).find("TouchPort_"), std::string::npos);
    EXPECT_EQ(ReadText(path).find("TouchLand_"), std::string::npos);

    g_settings.Input.TouchOverlay = 1;
    ASSERT_TRUE(g_currentConfig->Save());
    rapidjson::Document doc;
    ParseFile(path, doc);
    const auto& input = doc["KorvaneConfig"]["Input"];
    EXPECT_TRUE(input["TouchPort__HasDefaultPos"].GetBool());
    EXPECT_FALSE(input["TouchLand__HasDefaultPos"].GetBool());
    EXPECT_EQ(input["TouchPort__TOLVersion"].GetInt(), 3);
    EXPECT_EQ(input["TouchPort_Elem07_SzX"].GetDouble(), 2.5);
    EXPECT_EQ(input["TouchPort_Elem00_HsCount"].GetInt(), 4);
    EXPECT_EQ(input["TouchPort_Elem00_Hs3_PosY"].GetDouble(), -0.5);
    EXPECT_FALSE(input.HasMember("TouchPort_Elem01_Hs1_PosX"));  // one hot spot only
    EXPECT_TRUE(input.HasMember("TouchPort_Elem22_Angle"));
    EXPECT_FALSE(input.HasMember("TouchPort_Elem23_PosX"));
    // Layout keys follow "HapticFeedback" and come before "GyroPitch".
    std::vector<std::string> names;
    for (auto it = input.MemberBegin(); it != input.MemberEnd(); ++it) names.push_back(it->name.GetString());
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(at("TouchPort__HasDefaultPos"), at("HapticFeedback") + 1);
    EXPECT_LT(at("TouchLand_Elem22_Angle"), at("GyroPitch"));

    // Reading: clamps, and the layouts are read only while the file's TouchOverlay is 1.
    WriteText(path, R"({"KorvaneConfig": {"Input": {"TouchOverlay": 1, "TouchPort__TOLOffsetVStored": 3,
        "TouchPort_Elem05_HsCount": 9, "TouchPort_Elem05_Hs3_SclX": 4, "TouchPort__HasDefaultPos": false}}})");
    Cfg_InitTouchLayout(&port);
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(port.TOLOffsetVStored, 1.0f);
    EXPECT_EQ(port.elements[5].hotSpotCount, 4);
    EXPECT_EQ(port.elements[5].hotSpots[3].scaleX, 4.0f);
    EXPECT_EQ(port.HasDefaultPos, 0);
    WriteText(path, R"({"KorvaneConfig": {"Input": {"TouchOverlay": 0, "TouchPort_Elem05_HsCount": 2}}})");
    Cfg_LoadFile(Wide(path).c_str(), false);
    EXPECT_EQ(port.elements[5].hotSpotCount, 4);
}
