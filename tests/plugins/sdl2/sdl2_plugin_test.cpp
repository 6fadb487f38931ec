// Korvane_Various_SDL2.dll under Wine + Xvfb, loaded as the program loads it (SDL2.dll from
// "Data\ThirdParty\bin"): its own window with a GL context, a frame drawn and presented, events
// pushed through SDL, and a virtual joystick's button seen through the binding slots.
#include <gtest/gtest.h>

#include <windows.h>

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/common/plugin_api.h"

namespace {

// SDL's own functions, from the SDL2.dll the plug-in brought in (the test links no SDL itself, so
// the plug-in's copy is the only one in the process).
struct SSdlCalls {
    // decltype takes each type from the SDL header without calling or linking the function.
    // SetUpTestSuite fills the pointers by name; they stay null when SDL2.dll is not in the
    // process.
    decltype(&SDL_PushEvent) PushEvent;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_JoystickAttachVirtual) JoystickAttachVirtual;
    decltype(&SDL_JoystickDetachVirtual) JoystickDetachVirtual;
    decltype(&SDL_JoystickOpen) JoystickOpen;
    decltype(&SDL_JoystickClose) JoystickClose;
    decltype(&SDL_JoystickSetVirtualButton) JoystickSetVirtualButton;
};
SSdlCalls g_sdl{};

// T is deduced from the variable that receives the address, so the pointer's declared type decides
// the cast. A name the module does not export stores null, which callers check before the first
// call.
template <typename T>
void Find(HMODULE m, T* out, const char* name) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Gathers what HostLog formats and is not cleared between tests, so a failure message that prints
// it can also show lines from an earlier test.
std::string g_log;
std::string g_text;
bool g_adopted = false;

// Ignores the level. vsnprintf cuts a message to 4095 characters plus the terminator, so a long
// line is shortened in the log and never overruns the buffer.
void HostLog(s32, const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_log += text;
}
// The length of -1 converts the terminator too, so an empty string still returns 1 and 0 means
// failure. dst must have room for 4096 wide characters.
bool HostUtf8ToUtf16(wchar_t* dst, const char* src) {
    return MultiByteToWideChar(CP_UTF8, 0, src, -1, dst, 4096) > 0;
}
// Takes exactly count bytes, so the text needs no terminator and control bytes are kept as they
// come.
void HostQueueText(const char* utf8, u32 count) { g_text.append(utf8, count); }
void HostGetRequest(SDisplayRequest* out) {
    *out = SDisplayRequest{};
    // The window test expects a client area of exactly this width and height, so change both
    // places together.
    out->x = 40;
    out->y = 30;
    out->width = 320;
    out->height = 240;
}
const char* HostProductName() { return "Korvane"; }
// An assignment, not a comparison: it records that the host was asked and answers true.
bool HostAdopt() { return g_adopted = true; }
void HostRelease() {}
bool HostMouseOff() { return false; }
// Serves as both the user data and the executable directory. The closing backslash matters because
// HostAppend joins the tail without adding a separator.
const wchar_t* HostDir() { return L"Z:\\nonexistent-korvane\\"; }
u64 HostZero(const wchar_t*) { return 0; }
void HostAppend(wchar_t* dst, const wchar_t* tail) { wcscat(dst, tail); }

// Keeps the last separator: for C:\t\a.exe it is at index 4, so five characters remain, C:\t\.
// With no separator, npos + 1 wraps to 0 and the result is empty.
std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// The module and the host table are static and shared by the tests, while googletest builds a new
// fixture object for each test, so each starts with a zeroed record that SetUp fills again.
class Sdl2Plugin : public ::testing::Test {
protected:
    static HMODULE s_module;
    static SPluginHostServices s_host;
    SPluginInterface r{};

    static void SetUpTestSuite() {
        // Must come before LoadLibraryW, so that the search for SDL2.dll covers this directory.
        SetDllDirectoryW((BinDir() + L"Data\\ThirdParty\\bin").c_str());
        s_module = LoadLibraryW((BinDir() + L"Plugins\\Korvane_Various_SDL2.dll").c_str());
        // GetModuleHandleW only looks up a DLL that is already loaded. If SDL2.dll is absent, the
        // pointers stay null and SetUp reports it.
        if (HMODULE sdl = GetModuleHandleW(L"SDL2.dll")) {
            Find(sdl, &g_sdl.PushEvent, "SDL_PushEvent");
            Find(sdl, &g_sdl.GetError, "SDL_GetError");
            Find(sdl, &g_sdl.JoystickAttachVirtual, "SDL_JoystickAttachVirtual");
            Find(sdl, &g_sdl.JoystickDetachVirtual, "SDL_JoystickDetachVirtual");
            Find(sdl, &g_sdl.JoystickOpen, "SDL_JoystickOpen");
            Find(sdl, &g_sdl.JoystickClose, "SDL_JoystickClose");
            Find(sdl, &g_sdl.JoystickSetVirtualButton, "SDL_JoystickSetVirtualButton");
        }
        // Services not assigned here stay null. The table has static storage, so the address given
        // to init stays valid after a test's own record is gone.
        s_host.Log_Print = HostLog;
        s_host.Str_Utf8ToUtf16 = HostUtf8ToUtf16;
        s_host.Plugin_QueueTextInput = HostQueueText;
        s_host.Plugin_GetDisplayRequest = HostGetRequest;
        s_host.Plugin_GetProductName = HostProductName;
        s_host.Plugin_AdoptPluginWindow = HostAdopt;
        s_host.Plugin_ReleaseHostWindow = HostRelease;
        s_host.Plugin_IsMouseInputEnabled = HostMouseOff;
        s_host.Plugin_GetUserDataDir = HostDir;
        s_host.File_GetExeDir = HostDir;
        s_host.File_GetSize = HostZero;
        s_host.File_AppendPath = HostAppend;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can call
        // through the record without checking init again.
        ASSERT_NE(s_module, nullptr) << "Korvane_Various_SDL2.dll and SDL2.dll load";
        ASSERT_NE(g_sdl.PushEvent, nullptr);
        FnKorvanePluginGetAPIVersion version = nullptr;
        FnKorvanePluginInit init = nullptr;
        Find(s_module, &version, KORV_PLUGIN_EXPORT_VERSION);
        Find(s_module, &init, KORV_PLUGIN_EXPORT_INIT);
        ASSERT_TRUE(version && init);
        ASSERT_EQ(version(), 5);
        ASSERT_TRUE(init(&r, &s_host));
    }
};
HMODULE Sdl2Plugin::s_module = nullptr;
SPluginHostServices Sdl2Plugin::s_host{};

TEST_F(Sdl2Plugin, OwnWindowDrawsAndTakesEvents) {
    EXPECT_EQ(r.GetKind(), 7);
    EXPECT_EQ(r.GetGraphicsApi(), kGfxApi_OpenGL);
    ASSERT_TRUE(r.CreateDevice(0, false, false)) << g_log;
    EXPECT_TRUE(g_adopted) << "the host was asked to take the plug-in's window";
    s32 ok = 0;
    HWND window = r.GetWindowHandle(&ok);
    EXPECT_EQ(ok, 1);
    ASSERT_NE(window, nullptr);
    RECT rc{};
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right - rc.left, 320);
    EXPECT_EQ(rc.bottom - rc.top, 240);
    EXPECT_GE(r.GetDisplayCount(), 1);
    ASSERT_NE(r.GetDisplayModes(), nullptr);

    // 64 x 48 is 3072 pixels, the same size that is passed to UploadScreen and CreateTexture
    // below; those numbers must change together.
    std::vector<u32> frame(64 * 48, 0xFF2040C0u);
    r.SetViewport(0, 0, 320, 240, 1, 1, false);
    r.UploadScreen(frame.data(), 64, 48, 0, 8);
    r.BeginFrame(0, 1, 1, 1);
    const f32 rect[4] = {0, 0, 320, 240};
    r.DrawScreen(rect, 0);
    // The overlay and render-to-target slots draw on the same context (the VR plug-in renders its eyes
    // through them).
    r.BeginOverlay(nullptr, 0, 0.0f);
    const f32 white[4] = {1, 1, 1, 1};
    r.DrawQuad(nullptr, 10, 10, 20, 20, white, nullptr);
    r.EndOverlay();
    SGfxTexture* target = nullptr;
    SGfxTexture* source = nullptr;
    ASSERT_TRUE(r.CreateRenderTarget(&target, 1, 64, 64));
    ASSERT_TRUE(r.CreateTexture(&source, frame.data(), 1, 64, 48, 1, 0));
    r.RenderToTarget(target, source, 64, 64, 64, 48, 0, nullptr, 0.0f, 0.0f, 1.0f, nullptr);
    EXPECT_NE(r.GetTextureHandle(target), 0u);
    r.ReleaseTexture(source);
    r.ReleaseTexture(target);
    r.Present();

    // Text input through SDL's queue: text, Backspace and Return.
    r.StartTextInput();
    // Zeroing the event first leaves the fields that are not set here with defined values.
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    strcpy(e.text.text, "hi");
    g_sdl.PushEvent(&e);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    g_sdl.PushEvent(&k);
    // SDL_PushEvent copies the event into the queue, so the same struct can be altered and pushed
    // again without changing the Backspace already queued.
    k.key.keysym.scancode = SDL_SCANCODE_RETURN;
    g_sdl.PushEvent(&k);
    // One pump has to handle all three queued events and still return true; only the quit event
    // further down turns the result false.
    EXPECT_TRUE(r.PumpEvents());
    // Compares the whole of g_text: the two letters, then 0x08 for Backspace and 0x0D for Return,
    // four bytes in queue order.
    EXPECT_EQ(g_text, std::string("hi\x08\x0D"));
    r.StopTextInput();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    g_sdl.PushEvent(&quit);
    EXPECT_FALSE(r.PumpEvents());
    r.DestroyDevice();
}

// Every video slot the OpenGL plug-in fills from the shared renderer is filled here too.
TEST_F(Sdl2Plugin, FillsEveryVideoSlotOfTheSharedRenderer) {
    HMODULE gl = LoadLibraryW((BinDir() + L"Plugins\\Korvane_Video_OpenGL.dll").c_str());
    ASSERT_NE(gl, nullptr);
    FnKorvanePluginInit init = nullptr;
    Find(gl, &init, KORV_PLUGIN_EXPORT_INIT);
    ASSERT_NE(init, nullptr);
    SPluginInterface glRecord{};
    ASSERT_TRUE(init(&glRecord, &s_host));
    // The copies below read exactly 108 pointers, 864 bytes with 8-byte pointers. A record that
    // grows or shrinks stops the build here instead of shifting the slot numbers.
    static_assert(sizeof(SPluginInterface) == 108 * sizeof(void*), "the record is 108 slots");
    void* sdlSlots[108];
    void* glSlots[108];
    std::memcpy(sdlSlots, &r, sizeof(sdlSlots));
    std::memcpy(glSlots, &glRecord, sizeof(glSlots));
    // Video slots: 7 to 40, 96 and 97 (offsets 56 to 320, 768 and 776).
    std::vector<int> video;
    for (int i = 7; i <= 40; ++i) video.push_back(i);
    video.push_back(96);
    video.push_back(97);
    int filledByGl = 0;
    for (int i : video) {
        // Only slots that the OpenGL plug-in fills are required; one it leaves null is not held
        // against the SDL2 plug-in.
        if (!glSlots[i]) continue;
        ++filledByGl;
        EXPECT_NE(sdlSlots[i], nullptr) << "video slot " << i << " (offset " << i * 8 << ")";
    }
    // The list holds 34 + 2 = 36 slots. Without this floor the loop would pass without checking
    // anything if the OpenGL record were nearly empty.
    EXPECT_GT(filledByGl, 30);
    FreeLibrary(gl);
}

TEST_F(Sdl2Plugin, VirtualJoystickButtonPressesItsMappedBinding) {
    ASSERT_TRUE(r.InputOpen(false, false)) << g_log;
    // Six axes, 15 buttons and one hat. The result is a device index, or negative on failure, and
    // is needed again to open and detach the joystick.
    const int index = g_sdl.JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1);
    ASSERT_GE(index, 0) << g_sdl.GetError();
    r.InputPoll(1);
    ASSERT_GE(r.InputGetJoystickCount(), 1u);
    SInputBinding a{};
    ASSERT_TRUE(r.InputGetMappedBinding(&a, 1, 0)) << "element 1 (A) of the first game controller";
    // The released state is checked first, so that the later true can only come from the button
    // set below.
    EXPECT_FALSE(r.InputIsBindingPressed(&a));
    SDL_Joystick* joy = g_sdl.JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    g_sdl.JoystickSetVirtualButton(joy, 0, 1);
    // SDL applies a virtual button's value at its next joystick update, so events are pumped
    // before the binding is read.
    r.PumpEvents();
    r.PumpEvents();
    EXPECT_TRUE(r.InputIsBindingPressed(&a));
    g_sdl.JoystickSetVirtualButton(joy, 0, 0);
    r.PumpEvents();
    r.PumpEvents();
    EXPECT_FALSE(r.InputIsBindingPressed(&a));
    g_sdl.JoystickClose(joy);
    g_sdl.JoystickDetachVirtual(index);
    r.InputClose();
}

}  // namespace
