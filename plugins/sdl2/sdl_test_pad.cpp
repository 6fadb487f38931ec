// Korvane_Various_SDL2: a controller for unattended runs of the whole program. With KORVANE_SDL_TEST_PAD set
// to "BUTTON:MS" the plug-in attaches an SDL virtual game controller when input opens, and holds its game
// controller button BUTTON down from MS milliseconds after that on. Without the variable nothing happens.
#include <cstdio>
#include <cstdlib>

#include "plugins/sdl2/sdl_state.h"

namespace {

struct STestPad {
    s32 index = -1;
    SDL_Joystick* joystick = nullptr;
    s32 button = 0;
    u32 pressAt = 0;
    bool pressed = false;
} g_testPad;

}  // namespace

void Sdl_AttachTestPad() {
    if (g_testPad.joystick) return;
    const char* spec = std::getenv("KORVANE_SDL_TEST_PAD");
    int button = 0;
    unsigned ms = 0;
    if (!spec || std::sscanf(spec, "%d:%u", &button, &ms) != 2 || button < 0 || button >= 15) return;
    const s32 index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1);
    if (index < 0) {
        Sdl_Log(kPluginLog_Error, "The test controller could not be attached: %s\n", Sdl_ErrorText("<unspecified>"));
        return;
    }
    g_testPad.joystick = SDL_JoystickOpen(index);
    if (!g_testPad.joystick) {
        SDL_JoystickDetachVirtual(index);
        return;
    }
    g_testPad.index = index;
    g_testPad.button = button;
    g_testPad.pressAt = SDL_GetTicks() + ms;
    g_testPad.pressed = false;
    Sdl_Log(kPluginLog_Info, "Test controller attached: button %d goes down in %u ms.\n", button, ms);
}

void Sdl_UpdateTestPad() {
    if (!g_testPad.joystick || g_testPad.pressed || !SDL_TICKS_PASSED(SDL_GetTicks(), g_testPad.pressAt)) return;
    g_testPad.pressed = true;
    SDL_JoystickSetVirtualButton(g_testPad.joystick, g_testPad.button, 1);
    Sdl_Log(kPluginLog_Info, "Test controller: button %d down.\n", g_testPad.button);
}

void Sdl_DetachTestPad() {
    if (!g_testPad.joystick) return;
    SDL_JoystickClose(g_testPad.joystick);
    SDL_JoystickDetachVirtual(g_testPad.index);
    g_testPad = STestPad();
}
