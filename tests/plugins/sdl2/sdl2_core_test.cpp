// The SDL2 plug-in's audio, capture, input and event parts on the real SDL library: audio on SDL's
// disk driver (its output file is the recording; its input file feeds capture), controllers as SDL
// virtual joysticks, events through SDL_PushEvent on a real window (when an X display is there).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cd/capture_api.h"
#include "plugins/sdl2/sdl_state.h"
#include "tests/common/test_paths.h"

using korvtest::ScratchDir;

namespace {

// The system's GL driver (Mesa's, and the LLVM it loads) keeps blocks in its own globals and is unloaded
// again when SDL closes the display; LeakSanitizer would then report them from an unknown module, on
// some machines and not others. Every library loaded so far stays loaded until exit instead, so what
// they hold stays reachable and any report names its library.
void KeepLoadedLibrariesUntilExit() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// ---- A host services table with what the plug-in calls ----
std::string g_log;
std::string g_queuedText;
std::wstring g_userDir;
SDisplayRequest g_request{};

void HostLog(s32, const char* fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_log += text;
}
bool HostUtf8ToUtf16(wchar_t* dst, const char* src) {
    // The test's names are ASCII.
    while (*src) *dst++ = static_cast<wchar_t>(static_cast<u8>(*src++));
    *dst = 0;
    return true;
}
std::string Narrow(const wchar_t* w) {
    std::string s;
    while (*w) s.push_back(static_cast<char>(*w++));
    return s;
}
const wchar_t* HostUserDir() { return g_userDir.c_str(); }
const wchar_t* HostExeDir() { return L"/nonexistent-korvane-dir/"; }
void HostAppendPath(wchar_t* dst, const wchar_t* tail) {
    size_t n = std::wcslen(dst);
    if (n && dst[n - 1] != L'/') dst[n++] = L'/';
    std::wcscpy(dst + n, tail);
}
std::string PathOf(const wchar_t* p) { return Narrow(p); }
u64 HostGetSize(const wchar_t* path) {
    std::ifstream f(PathOf(path), std::ios::binary | std::ios::ate);
    return f ? static_cast<u64>(f.tellg()) : 0;
}
u64 HostReadAll(void* buffer, u64 max, const wchar_t* path) {
    std::ifstream f(PathOf(path), std::ios::binary);
    f.read(static_cast<char*>(buffer), static_cast<std::streamsize>(max));
    return static_cast<u64>(f.gcount());
}
void HostQueueText(const char* utf8, u32 count) { g_queuedText.append(utf8, count); }
void HostGetRequest(SDisplayRequest* out) { *out = g_request; }
const char* HostProductName() { return "Korvane"; }
void HostResample(s16* dst, s32 dstValues, const s16* src, s32 srcValues) {
    for (s32 i = 0; i < dstValues; i++) dst[i] = src[std::min<s64>(s64(i / 2) * (srcValues / 2) / (dstValues / 2) * 2 + (i & 1), srcValues - 1)];
}

SPluginHostServices MakeHost() {
    SPluginHostServices h{};
    h.Log_Print = HostLog;
    h.Str_Utf8ToUtf16 = HostUtf8ToUtf16;
    h.Plugin_GetUserDataDir = HostUserDir;
    h.File_GetExeDir = HostExeDir;
    h.File_AppendPath = HostAppendPath;
    h.File_GetSize = HostGetSize;
    h.File_ReadAll = HostReadAll;
    h.Plugin_QueueTextInput = HostQueueText;
    h.Plugin_GetDisplayRequest = HostGetRequest;
    h.Plugin_GetProductName = HostProductName;
    h.Resamp_Resample = HostResample;
    return h;
}
SPluginHostServices g_host = MakeHost();

class Sdl2 : public ::testing::Test {
protected:
    SPluginInterface r{};
    std::string dir;
    void SetUp() override {
        dir = korvtest::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        g_userDir.assign(dir.begin(), dir.end());
        g_userDir += L"/";
        g_log.clear();
        g_queuedText.clear();
        g_request = SDisplayRequest{};
        g_request.x = g_request.y = kDisplayRequest_AnyPos;
        g_request.width = 320;
        g_request.height = 240;
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
        Sdl_Module().host = &g_host;
        Sdl_FillRecord(&r);
    }
    void TearDown() override {
        if (r.AudioClose) r.AudioClose();
        if (r.InputClose) r.InputClose();
        EXPECT_EQ(Sdl_Module().useCount, 0) << "every SDL use is given back";
    }
    void Pump() {
        SDL_PumpEvents();
        r.PumpEvents();
    }
};

std::vector<s16> ReadRaw(const std::string& path) {
    std::string bytes;
    korvtest::ReadFileBytes(path, bytes);
    std::vector<s16> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// Strongest frequency of the left channel by a plain DFT around the expected one (1 Hz steps).
f64 PeakHz(const std::vector<s16>& stereo, s32 rate, f64 lo, f64 hi) {
    const size_t n = std::min<size_t>(stereo.size() / 2, static_cast<size_t>(rate));
    f64 best = 0, bestHz = 0;
    for (f64 hz = lo; hz <= hi; hz += 1.0) {
        f64 re = 0, im = 0;
        for (size_t i = 0; i < n; i++) {
            re += stereo[2 * i] * std::cos(2 * M_PI * hz * i / rate);
            im += stereo[2 * i] * std::sin(2 * M_PI * hz * i / rate);
        }
        const f64 p = re * re + im * im;
        if (p > best) best = p, bestHz = hz;
    }
    return bestHz;
}

TEST_F(Sdl2, RecordIdentity) {
    EXPECT_EQ(r.GetKind(), 7);
    EXPECT_EQ(r.GetRequiredKinds(0, &r), 7);
    EXPECT_STREQ(r.GetDescription(), "Stock SDL2 component.");
    EXPECT_EQ(r.InputGetBindingFormat(), 666);
    EXPECT_FALSE(r.InputWantsDeviceNotifications());
    EXPECT_EQ(r.GetDisplayCount(), 0) << "before CreateDevice";
    EXPECT_EQ(r.GetDisplayModes(), nullptr);
    EXPECT_NE(r.GetExtension(KORV_EXT_MMDEV, 0), nullptr);
    EXPECT_EQ(r.GetExtension("VR_GetVRAPI", 0), nullptr);
    EXPECT_EQ(r.GetExtension(nullptr, 0), nullptr);
    EXPECT_EQ(r.InputGetNativeKeyCode(0), -1);
    EXPECT_EQ(r.InputGetNativeKeyCode(1), 20);
    EXPECT_EQ(r.InputGetNativeKeyCode(50), 40);
    EXPECT_EQ(r.InputGetNativeKeyCode(63), 69);
    SInputBinding b{};
    EXPECT_TRUE(r.InputBindingFromVirtualKey(&b, 13));
    EXPECT_EQ(b.code, 40);
    EXPECT_EQ(b.keyboard, 1);
    EXPECT_FALSE(r.InputBindingFromVirtualKey(&b, 0xBA)) << "punctuation keys are not in the table";
    // Opening a kind twice holds SDL once: one close gives it back (checked on tear-down).
    ASSERT_TRUE(r.AudioOpen(16, 48000, 2, 100, 20, 0));
    ASSERT_TRUE(r.AudioOpen(16, 44100, 2, 100, 20, 0));
    ASSERT_TRUE(r.InputOpen(false, false));
    ASSERT_TRUE(r.InputOpen(false, false));
    EXPECT_EQ(r.InputGetDeviceCount(), 1u) << "no pads";
    EXPECT_EQ(Sdl_Module().useCount, 2);
}

TEST_F(Sdl2, QueuedSoundReachesTheDeviceWholeAndInOrder) {
    ASSERT_TRUE(r.AudioOpen(16, 48000, 2, 100, 20, 0)) << g_log;
    // 1.5 s of a 1 kHz tone in one call: more than the ring holds, so it goes in pieces.
    std::vector<s16> tone(48000 * 3 / 2 * 2);
    for (size_t i = 0; i < tone.size() / 2; i++)
        tone[2 * i] = tone[2 * i + 1] = static_cast<s16>(12000 * std::sin(2 * M_PI * 1000.0 * i / 48000));
    ASSERT_GT(tone.size() * 2, 192000u);
    r.AudioQueueSamples(tone.data(), static_cast<u32>(tone.size()));
    for (int i = 0; i < 400 && r.AudioGetQueuedSamples() != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(r.AudioGetQueuedSamples(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.AudioClose();
    const std::vector<s16> out = ReadRaw(dir + "/out.raw");
    // The tone appears in the recording sample for sample: find its first block and compare.
    size_t start = 0;
    while (start < out.size() && out[start] == 0) start++;
    start = start >= 2 ? start - 2 : 0;  // the tone's first frame is 0
    ASSERT_LT(start + tone.size(), out.size() + 1) << "the whole tone was played";
    s32 maxDiff = 0;
    for (size_t i = 0; i < 48000 * 2; i++) maxDiff = std::max(maxDiff, std::abs(out[start + i] - tone[i]));
    EXPECT_LE(maxDiff, 1) << "played as queued";
    std::vector<s16> played(out.begin() + static_cast<long>(start), out.end());
    EXPECT_NEAR(PeakHz(played, 48000, 950, 1050), 1000.0, 1.0);
}

TEST_F(Sdl2, VolumeAttenuates) {
    ASSERT_TRUE(r.AudioOpen(16, 48000, 2, 100, 20, 0));
    r.AudioSetVolume(-10);  // SDL volume 116 of 128
    std::vector<s16> block(48000 / 2 * 2, 12800);
    r.AudioQueueSamples(block.data(), static_cast<u32>(block.size()));
    for (int i = 0; i < 300 && r.AudioGetQueuedSamples() != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r.AudioClose();
    const std::vector<s16> out = ReadRaw(dir + "/out.raw");
    s32 peak = 0;
    for (s16 v : out) peak = std::max<s32>(peak, v);
    EXPECT_EQ(peak, 12800 * 116 / 128);
}

TEST_F(Sdl2, CaptureReadsTheInputFile) {
    // A ramp in the disk driver's input file.
    std::string in(44100 * 4 * 2, 0);
    for (size_t i = 0; i < in.size() / 2; i++) {
        const s16 v = static_cast<s16>(i % 20000);
        std::memcpy(&in[2 * i], &v, 2);
    }
    ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/in.raw", in));
    const SMMDevAPI* cap = static_cast<const SMMDevAPI*>(r.GetExtension(KORV_EXT_MMDEV, 0));
    ASSERT_NE(cap, nullptr);
    EXPECT_FALSE(cap->EnumerateDevices()) << "audio not open";
    ASSERT_TRUE(r.AudioOpen(16, 48000, 2, 100, 20, 0));
    ASSERT_TRUE(cap->EnumerateDevices());
    ASSERT_GE(cap->GetDeviceCount(), 1);
    EXPECT_EQ(Narrow(cap->GetDeviceName(-1)), "<invalid index>");
    EXPECT_EQ(Narrow(cap->GetDeviceName(cap->GetDeviceCount())), "<invalid index>");
    EXPECT_NE(Narrow(cap->GetDeviceName(0)), "<invalid index>");
    EXPECT_EQ(cap->GetSampleRate(), 0u);
    EXPECT_FALSE(cap->OpenDevice(cap->GetDeviceCount()));
    ASSERT_TRUE(cap->OpenDevice(cap->GetDefaultDeviceIndex())) << g_log;
    EXPECT_EQ(cap->GetSampleRate(), 44100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<s16> frames(30000 * 2);
    EXPECT_EQ(cap->ReadFrames(frames.data(), 30000, 30000, false), 22050u) << "one read takes at most 22,050 frames";
    // The reader is kept just behind the writer: what it reads is the ramp, continuous.
    s32 steps = 0;
    for (size_t i = 2; i < 2000; i += 2)
        if (frames[i] != 0 && frames[i] - frames[i - 2] == 2) steps++;
    EXPECT_GT(steps, 900) << "the captured frames are the input file's";
    // No room to write: nothing read (and no division by zero).
    EXPECT_EQ(cap->ReadFrames(frames.data(), 100, 0, false), 0u);
    EXPECT_EQ(cap->ReadFrames(frames.data(), 0, 10, false), 0u);
    cap->CloseDevice();
    EXPECT_EQ(cap->GetSampleRate(), 0u);
}

// A virtual joystick with a USB identity, so that a mapping file line can name it.
s32 AttachPad(SDL_JoystickType type, s32 axes, s32 buttons, s32 hats, u16 vendor) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.vendor_id = vendor;
    d.product_id = 0x5678;
    d.name = "Test Pad";
    return SDL_JoystickAttachVirtualEx(&d);
}

// Virtual joysticks: two identical game pads and one plain joystick.
struct SVirtualPads {
    std::vector<SDL_Joystick*> opened;
    std::vector<s32> indices;
    s32 Attach(SDL_JoystickType type, s32 axes, s32 buttons, s32 hats, u16 vendor) {
        const s32 index = AttachPad(type, axes, buttons, hats, vendor);
        indices.push_back(index);
        opened.push_back(SDL_JoystickOpen(index));
        return index;
    }
    ~SVirtualPads() {
        for (SDL_Joystick* j : opened)
            if (j) SDL_JoystickClose(j);
        for (size_t i = indices.size(); i-- > 0;) SDL_JoystickDetachVirtual(indices[i]);
    }
};

TEST_F(Sdl2, ControllersIdentitiesBindingsAndNames) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    {
        // The pads' identity, from a first attachment.
        char guidText[64];
        {
            const s32 probe = AttachPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1, 0x1234);
            ASSERT_GE(probe, 0) << SDL_GetError();
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(probe), guidText, sizeof guidText);
            SDL_JoystickDetachVirtual(probe);
        }
        // The user's mapping file maps the pads' d-pad to hat 0.
        const std::string mapping = std::string(guidText) +
                                    ",Virtual Pad,a:b0,b:b1,x:b2,y:b3,back:b4,start:b6,leftshoulder:b9,rightshoulder:b10,"
                                    "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,rightx:a2,righty:a3,"
                                    "lefttrigger:a4,righttrigger:a5,\n";
        ASSERT_TRUE(korvtest::WriteFileBytes(dir + "/gamecontrollerdb.txt", mapping));
        ASSERT_TRUE(r.InputOpen(false, false));
        EXPECT_NE(g_log.find("Successfully loaded custom gamecontrollerdb.txt."), std::string::npos) << g_log;
        SVirtualPads pads;
        pads.Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 1, 0x4321);
        pads.Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1, 0x1234);
        pads.Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1, 0x1234);
        // SDL makes its own mapping for a virtual pad when it arrives; the file's line is put over it.
        SDL_GameControllerAddMapping(mapping.c_str());
        r.InputPoll(1);
        ASSERT_EQ(r.InputGetJoystickCount(), 3u);

        EXPECT_EQ(r.InputGetDeviceCount(), 4u);

        // Identical pads: the second one's identity differs in bytes 8..15 by 1 << 16.
        u8 g1[16], g2[16];
        ASSERT_TRUE(r.InputGetJoystickGuid(g1, 1));
        ASSERT_TRUE(r.InputGetJoystickGuid(g2, 2));
        EXPECT_FALSE(r.InputGetJoystickGuid(g2, 3));
        EXPECT_EQ(std::memcmp(g1, g2, 8), 0);
        u64 w1 = 0, w2 = 0;
        std::memcpy(&w1, g1 + 8, 8);
        std::memcpy(&w2, g2 + 8, 8);
        EXPECT_EQ(w1 ^ w2, u64(1) << 16);

        // Mapped bindings count game controllers only: index 0 is the first pad, index 2 none.
        SInputBinding b;
        std::memset(&b, 0xAB, sizeof b);
        ASSERT_TRUE(r.InputGetMappedBinding(&b, 1, 0));
        EXPECT_EQ(std::memcmp(b.deviceId, g1, 16), 0);
        EXPECT_EQ(b.code, 0);
        EXPECT_EQ(b.keyboard, 0) << "the record is written whole";
        EXPECT_EQ(b.pseudo, 0);
        for (u8 pad : b.padding) EXPECT_EQ(pad, 0);
        EXPECT_EQ(b.analog, 0.0f);
        EXPECT_FALSE(r.InputGetMappedBinding(&b, 1, 2));
        SInputBinding up{}, left{}, leftX{}, leftXneg{};
        ASSERT_TRUE(r.InputGetMappedBinding(&up, 9, 1));
        EXPECT_EQ(up.code, 134);
        EXPECT_EQ(up.analog, 1.0f);
        ASSERT_TRUE(r.InputGetMappedBinding(&left, 7, 1));
        EXPECT_EQ(left.analog, 8.0f);
        ASSERT_TRUE(r.InputGetMappedBinding(&leftX, 17, 1));
        ASSERT_TRUE(r.InputGetMappedBinding(&leftXneg, 18, 1));
        EXPECT_EQ(leftX.code, 128);
        EXPECT_EQ(leftX.analog, 1.0f);
        EXPECT_EQ(leftXneg.analog, -1.0f);

        // Button A of the second pad down: pressed there, not on the first pad.
        SDL_Joystick* second = pads.opened[2];
        SInputBinding a1{}, a2{};
        r.InputGetMappedBinding(&a1, 1, 0);
        r.InputGetMappedBinding(&a2, 1, 1);
        SDL_JoystickSetVirtualButton(second, 0, 1);
        SDL_JoystickSetVirtualHat(second, 0, SDL_HAT_LEFTUP);
        SDL_JoystickSetVirtualAxis(second, 0, -32768);
        for (int i = 0; i < 3; i++) Pump();
        EXPECT_FALSE(r.InputIsBindingPressed(&a1));
        EXPECT_TRUE(r.InputIsBindingPressed(&a2));
        up.deviceId[0] = a2.deviceId[0];
        std::memcpy(up.deviceId, a2.deviceId, 16);
        std::memcpy(left.deviceId, a2.deviceId, 16);
        std::memcpy(leftX.deviceId, a2.deviceId, 16);
        std::memcpy(leftXneg.deviceId, a2.deviceId, 16);
        EXPECT_TRUE(r.InputIsBindingPressed(&up)) << "up-left holds up";
        EXPECT_TRUE(r.InputIsBindingPressed(&left));
        EXPECT_FALSE(r.InputIsBindingPressed(&leftX));
        EXPECT_TRUE(r.InputIsBindingPressed(&leftXneg));
        SInputBinding either = leftX;
        either.analog = 0.0f;
        EXPECT_TRUE(r.InputIsBindingPressed(&either)) << "value 0 is pressed in either direction";
        f32 analog = 0;
        ASSERT_TRUE(r.InputGetBindingAnalog(&analog, &leftX));
        EXPECT_FLOAT_EQ(analog, -1.0f);

        // Active bindings: the button, the axis half and the hat of the second pad.
        SInputBinding active[8];
        const u32 n = r.InputGetActiveBindings(active, 8, false);
        ASSERT_GE(n, 3u);
        bool sawButton = false, sawAxis = false, sawHat = false;
        for (u32 i = 0; i < n; i++) {
            if (std::memcmp(active[i].deviceId, g2, 16) != 0) continue;
            sawButton |= active[i].code == 0;
            sawAxis |= active[i].code == 128 && active[i].analog == -1.0f;
            sawHat |= active[i].code == 134 && active[i].analog == 9.0f;
        }
        EXPECT_TRUE(sawButton && sawAxis && sawHat);
        EXPECT_EQ(r.InputGetActiveBindings(active, 1, false), 1u);

        // Names: the glyph of a mapped control, the generic name otherwise.
        wchar_t name[4096];
        ASSERT_TRUE(r.InputGetBindingName(name, &up));
        EXPECT_EQ(Narrow(name), "***(cglyph=7)*");
        ASSERT_TRUE(r.InputGetBindingName(name, &leftXneg));
        EXPECT_EQ(Narrow(name), "***(cglyph=21)*");
        ASSERT_TRUE(r.InputGetBindingName(name, &a2));
        EXPECT_EQ(Narrow(name), "***(cglyph=0)*");
        u8 gPlain[16];
        ASSERT_TRUE(r.InputGetJoystickGuid(gPlain, 0));
        SInputBinding plainButton{};
        std::memcpy(plainButton.deviceId, gPlain, 16);
        plainButton.code = 5;
        r.InputGetBindingName(name, &plainButton);
        EXPECT_EQ(Narrow(name), "JOY-B5");
        plainButton.code = 128;
        plainButton.analog = -1.0f;
        r.InputGetBindingName(name, &plainButton);
        EXPECT_EQ(Narrow(name), "-JOY-A128");
        SInputBinding mouse{};
        mouse.pseudo = 1;
        mouse.code = 139;
        r.InputGetBindingName(name, &mouse);
        EXPECT_EQ(Narrow(name), "MB1");
        r.InputClose();
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(Sdl2, EventsAndTextInputOnARealWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(Sdl_OpenSubsystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SSdlModule& m = Sdl_Module();
    m.videoUp = true;
    s32 resizedW = -1, resizedH = -1;
    static s32* rw;
    static s32* rh;
    rw = &resizedW;
    rh = &resizedH;
    m.onWindowResized = [](s32 w, s32 h) { *rw = w, *rh = h; };
    if (!Sdl_CreateWindowAndContext(false)) {
        Sdl_CloseSubsystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no GL context on this display: " << g_log;
    }
    KeepLoadedLibrariesUntilExit();
    EXPECT_GE(r.GetDisplayCount(), 1);
    const SDisplayInfo* displays = r.GetDisplayModes();
    ASSERT_NE(displays, nullptr);
    EXPECT_EQ(r.GetDisplayModes(), displays) << "the same list on every call";
    EXPECT_GT(displays[0].width, 0);

    auto key = [](SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    };
    auto text = [](const char* t) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, t, sizeof(e.text.text) - 1);
        SDL_PushEvent(&e);
    };
    // Typing while text input is off queues nothing.
    text("no");
    key(SDL_SCANCODE_BACKSPACE);
    EXPECT_TRUE(r.PumpEvents());
    EXPECT_EQ(g_queuedText, "");
    r.StartTextInput();
    text("ab");
    key(SDL_SCANCODE_BACKSPACE);
    key(SDL_SCANCODE_RETURN);
    key(SDL_SCANCODE_KP_ENTER);
    EXPECT_TRUE(r.PumpEvents());
    EXPECT_EQ(g_queuedText, std::string("ab\x08\x0D"));
    r.StopTextInput();

    // A window sized to 0 x 0 gives a 1 x 1 back buffer.
    SDL_Event size{};
    size.type = SDL_WINDOWEVENT;
    size.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    size.window.windowID = SDL_GetWindowID(m.window);
    size.window.data1 = 0;
    size.window.data2 = 0;
    SDL_PushEvent(&size);
    EXPECT_TRUE(r.PumpEvents());
    EXPECT_EQ(resizedW, 1);
    EXPECT_EQ(resizedH, 1);

    // Quit answers false and leaves later events queued.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    r.StartTextInput();
    text("later");
    EXPECT_FALSE(r.PumpEvents());
    EXPECT_EQ(g_queuedText.find("later"), std::string::npos);
    EXPECT_TRUE(r.PumpEvents());
    EXPECT_NE(g_queuedText.find("later"), std::string::npos);

    // Clipboard: size 1 writes only the terminator.
    ASSERT_TRUE(r.SetClipboardText("clip"));
    char out[8] = "xxxxxxx";
    if (r.GetClipboardText(out, 1)) {
        EXPECT_EQ(out[0], 0);
    }
    m.onWindowResized = nullptr;
    m.videoUp = false;
    Sdl_ReleaseWindow();
    Sdl_CloseSubsystem(SDL_INIT_VIDEO);
}

}  // namespace
