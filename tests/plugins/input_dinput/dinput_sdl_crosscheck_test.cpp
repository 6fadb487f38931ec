// The DirectInput plug-in's mapping parser against SDL2's own on the same lines: every mapping of
// the program's built-in database and a set of lines written for the cases, given to SDL for a
// virtual joystick, must bind every standard element to the same button, axis or hat direction
// (SDL's binding queries), and a half-axis element must answer the same half of a moving axis.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/input_dinput/dinput_mapping.h"
#include "tests/common/test_paths.h"

namespace {

// The mapping part of every Windows-form line of a database text.
std::vector<std::string> Mappings(const std::string& text) {
    SControllerDB db;
    DInput_ScanControllerDb(&db, text.c_str());
    std::vector<std::string> out;
    for (const SControllerDBEntry& e : db.entries) out.push_back(e.mapping);
    return out;
}

f32 HatMaskValue(u8 mask) {
    switch (mask) {
        case SDL_HAT_CENTERED: return -1.0f;
        case SDL_HAT_UP: return 0.0f;
        case SDL_HAT_RIGHTUP: return 0.125f;
        case SDL_HAT_RIGHT: return 0.25f;
        case SDL_HAT_RIGHTDOWN: return 0.375f;
        case SDL_HAT_DOWN: return 0.5f;
        case SDL_HAT_LEFTDOWN: return 0.625f;
        case SDL_HAT_LEFT: return 0.75f;
        case SDL_HAT_LEFTUP: return 0.875f;
        default: return -2.0f;
    }
}

class SdlMapping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 6;
        desc.nbuttons = 32;
        desc.nhats = 4;
        desc.vendor_id = 0x1209;
        desc.product_id = 0x0001;
        desc.name = "Korvane mapping check";
        s_index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(s_index, 0) << SDL_GetError();
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(s_index), guid, sizeof(guid));
        s_guid = guid;
    }
    static void TearDownTestSuite() {
        SDL_JoystickDetachVirtual(s_index);
        SDL_Quit();
    }

    // Gives SDL the mapping for the virtual joystick and compares every element's binding.
    static void Compare(const std::string& mapping) {
        SCOPED_TRACE(mapping);
        const std::string line = s_guid + ",Korvane mapping check," + mapping;
        ASSERT_GE(SDL_GameControllerAddMapping(line.c_str()), 0) << SDL_GetError();
        SDL_GameController* gc = SDL_GameControllerOpen(s_index);
        ASSERT_NE(gc, nullptr) << SDL_GetError();
        SControllerDBEntry entry;
        entry.mapping = mapping;
        ASSERT_TRUE(DInput_ParseMapping(&entry, false));
        static const char* const kButtons[] = {"a",      "b",       "x",    "y",      "rightshoulder", "leftshoulder",
                                               "dpleft", "dpright", "dpup", "dpdown", "back",          "start",
                                               "lefttrigger", "righttrigger", "rightstick", "leftstick",
                                               "leftx", "lefty", "rightx", "righty"};
        for (const char* name : kButtons) {
            SCOPED_TRACE(name);
            const s32 index = DInput_ElementEntryOfName(name);
            ASSERT_GE(index, 0);
            const SControllerDBItem& mine = entry.data->entries[index];
            SDL_GameControllerButtonBind bind;
            const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name);
            if (axis != SDL_CONTROLLER_AXIS_INVALID)
                bind = SDL_GameControllerGetBindForAxis(gc, axis);
            else
                bind = SDL_GameControllerGetBindForButton(gc, SDL_GameControllerGetButtonFromString(name));
            switch (bind.bindType) {
                case SDL_CONTROLLER_BINDTYPE_NONE: EXPECT_EQ(mine.set, 0); break;
                case SDL_CONTROLLER_BINDTYPE_BUTTON:
                    EXPECT_EQ(mine.set, 1);
                    EXPECT_EQ(mine.code, bind.value.button);
                    break;
                case SDL_CONTROLLER_BINDTYPE_AXIS:
                    EXPECT_EQ(mine.set, 1);
                    EXPECT_EQ(mine.code, 128 + bind.value.axis);
                    break;
                case SDL_CONTROLLER_BINDTYPE_HAT:
                    EXPECT_EQ(mine.set, 1);
                    EXPECT_EQ(mine.code, 134 + bind.value.hat.hat);
                    EXPECT_EQ(mine.value, HatMaskValue(static_cast<u8>(bind.value.hat.hat_mask)));
                    break;
            }
        }
        // The half of an axis that a button element follows: push the axis each way and ask SDL.
        for (s32 b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
            const s32 index = name ? DInput_ElementEntryOfName(name) : -1;
            if (index < 0) continue;
            const SControllerDBItem& mine = entry.data->entries[index];
            if (!mine.set || mine.code < 128 || mine.code > 133 || mine.value == 0.0f) continue;
            SCOPED_TRACE(name);
            const s32 a = mine.code - 128;
            for (const s16 push : {static_cast<s16>(32767), static_cast<s16>(-32768)}) {
                for (s32 i = 0; i < 6; ++i) SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(gc), i, 0);
                SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(gc), a, push);
                SDL_JoystickUpdate();
                const bool sdlPressed = SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(b));
                EXPECT_EQ(sdlPressed, (push < 0) == (mine.value < 0.0f)) << "axis " << a << " pushed " << push;
            }
        }
        SDL_GameControllerClose(gc);
    }

    static s32 s_index;
    static std::string s_guid;
};

s32 SdlMapping::s_index = -1;
std::string SdlMapping::s_guid;

TEST_F(SdlMapping, TheBuiltInDatabaseParsesAlike) {
    std::string text;
    ASSERT_TRUE(korvtest::ReadFileBytes(korvtest::SourcePath("core/resources/data/controller_db.txt"), text));
    const std::vector<std::string> mappings = Mappings(text);
    ASSERT_GE(mappings.size(), 10u);
    for (const std::string& m : mappings) Compare(m);
}

TEST_F(SdlMapping, CaseLinesParseAlike) {
    const char* const lines[] = {
        // Every hat direction SDL and the plug-in both know.
        "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,a:h1.3,b:h1.6,x:h2.9,y:h3.12,",
        // Half axes as buttons, in both directions, and axes bound plainly.
        "a:+a0,b:-a0,x:+a3,y:-a5,leftx:a1,lefty:a2,rightx:a4,righty:a0,",
        "lefttrigger:a2,righttrigger:a5,leftshoulder:b4,rightshoulder:b5,",
        // Blanks between fields, a field without a value, names SDL knows but the plug-in does not map.
        "  a:b0, b:b1 ,guide:b10,misc1:b15,touchpad:b13,paddle1:b16,platform:Windows,",
        "start:b9,back:b8,leftstick:b10,rightstick:b11,",
        // Buttons at the device's limit.
        "a:b31,b:b30,x:b0,",
    };
    for (const char* l : lines) Compare(l);
}

// The one named difference: with two fields for one element SDL keeps the first binding, the
// plug-in the later one.
TEST_F(SdlMapping, TwoFieldsForOneElement) {
    const std::string mapping = "a:b0,a:b7,";
    ASSERT_GE(SDL_GameControllerAddMapping((s_guid + ",Korvane mapping check," + mapping).c_str()), 0);
    SDL_GameController* gc = SDL_GameControllerOpen(s_index);
    ASSERT_NE(gc, nullptr);
    SDL_Joystick* js = SDL_GameControllerGetJoystick(gc);
    EXPECT_EQ(SDL_GameControllerGetBindForButton(gc, SDL_CONTROLLER_BUTTON_A).value.button, 0);
    for (const s32 button : {0, 7}) {
        SDL_JoystickSetVirtualButton(js, button, 1);
        SDL_JoystickUpdate();
        EXPECT_EQ(SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_A), button == 0 ? 1 : 0) << button;
        SDL_JoystickSetVirtualButton(js, button, 0);
        SDL_JoystickUpdate();
    }
    SDL_GameControllerClose(gc);
    SControllerDBEntry entry;
    entry.mapping = mapping;
    ASSERT_TRUE(DInput_ParseMapping(&entry, false));
    EXPECT_EQ(entry.data->entries[1].code, 7);
}

}  // namespace
