// The host functions around the machine, called by a module the program's own compiler built: textures and
// drawing in the overlay pass, strings, touch and input, the window; sound resources, the mixer, the FFT
// (against NumPy) and the sample helpers; files, script data, shared values and the software selection.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "app/input/touch_input.h"
#include "app/plugin_host/host_services.h"
#include "app/session.h"
#include "audio/mixer.h"
#include "app/config/config.h"
#include "app/config/settings.h"
#include "script/host_records.h"
#include "tests/common/test_paths.h"
#include "tests/script/guest_host_fixture.h"
#include "tests/ui/synthetic_font.h"
#include "ui/strings.h"
#include "ui/ui_manager.h"

namespace {

// ---- a video and an input plug-in that record what the entries hand them ----

struct SVideoCalls {
    // One entry for each accepted create call, so back() is the flags of the latest texture call
    // and an unchanged size() proves that the plug-in was not reached.
    std::vector<u32> textureFlags;
    // The handle as it stood on entry, taken before a new one replaces it; an update in place
    // shows up here as the existing texture.
    std::vector<SGfxTexture*> textureIn;
    u32 quads = 0;
    SGfxTexture* quadTexture = nullptr;
    f32 quadTop[4] = {};
    bool quadTopNull = false;
    u32 polylines = 0;
    std::vector<f32> polyline;  // count, width, b, c, colour A r, colour B r, d, the first point's x
    // Only the addresses of these matter, as they serve as texture handles. The index wraps at 16,
    // so a seventeenth creation within one test would hand out the first address again.
    SGfxTexture made[16];
    u32 madeCount = 0;
} g_video;

// Stands in for the plug-in's create and update entry. A format other than 1 or a level count
// other than 1 fails before anything is recorded, so a wrong argument shows up as a missing entry.
bool FakeCreateTexture(SGfxTexture** inout, const void*, s32 format, u32, u32, u32 levels, u32 flags)
{
    if (format != 1 || levels != 1) return false;
    g_video.textureFlags.push_back(flags);
    g_video.textureIn.push_back(*inout);
    // Flag value 2 marks an update in place: the caller's handle must survive, so a new address is
    // given out only without it.
    if (!(flags & 2)) *inout = &g_video.made[g_video.madeCount++ % 16];
    return true;
}
void FakeDrawQuad(SGfxTexture* tex, f32, f32, f32, f32, const f32 top[4], const f32*)
{
    ++g_video.quads;
    g_video.quadTexture = tex;
    g_video.quadTopNull = top == nullptr;
    if (top) std::memcpy(g_video.quadTop, top, 16);
}
// Reads points[0] without looking at count, so a call needs at least one point. A null colour is
// recorded as -1, which cannot be confused with the 0 or 1 the test's colours hold.
void FakeDrawPolyline(const f32 (*points)[3], u32 count, f32 width, f32 b, f32 c, const f32 a4[4], const f32 b4[4], f32 d)
{
    ++g_video.polylines;
    g_video.polyline = {f32(count), width, b, c, a4 ? a4[0] : -1.0f, b4 ? b4[0] : -1.0f, d, points[0][0]};
}
// The two scales differ, as do the width and height below, so a host function that swaps the axes
// gives a visibly wrong result.
void FakeUiScale(f32* sx, f32* sy) { *sx = 2.0f, *sy = 4.0f; }
void FakeUiSize(f32* w, f32* h) { *w = 640.0f, *h = 360.0f; }

// Code 32 gives a plain ASCII name; any other code gives a name of three UTF-16 units that takes
// five bytes in UTF-8, which separates checks on units from checks on bytes.
bool FakeBindingName(wchar_t* out, const SInputBinding* b)
{
    const wchar_t* name = b->code == 32 ? L"Space" : L"\u00C9t\u00E9";
    std::wcscpy(out, name);
    return true;
}
// Knows the single key 0x41. For another key it returns false and leaves the output as it was.
bool FakeFromKey(SInputBinding* out, s32 key)
{
    if (key != 0x41) return false;
    *out = SInputBinding{};
    out->keyboard = 1;
    out->code = 30;
    return true;
}
// Reports one pressed pad control whenever there is room for it, so this entry comes ahead of any
// bindings the host adds from script touch elements.
u32 FakeActive(SInputBinding* out, u32 capacity)
{
    if (capacity == 0) return 0;
    out[0] = SInputBinding{};
    out[0].keyboard = 0;
    out[0].deviceId[3] = 7;  // a pad's identity: given to the script (byte 0 is 0)
    out[0].code = 4;
    return 1;
}

// The fakes' state lives at namespace level because the hooks are plain functions and lambdas
// without captures. SetUp has to reset it, or one test's results would leak into the next.
SPluginInterface g_videoRecord, g_inputRecord;
// Clearing this makes the videoPlugin hook return null, which is how a test takes the video device
// away halfway through.
bool g_videoUp = true;
std::vector<std::wstring> g_queued;
f64 g_aspect = -1.0;
u32 g_ioReleased = 0;

// Puts the recording fakes behind the shell hooks for one test and removes them afterwards. Tests
// call entries by index, through H outside an event or through HIn inside one, then look at guest
// memory and at the recorded calls.
class HostIo : public korvtest::GuestHost {
protected:
    void SetUp() override
    {
        korvtest::GuestHost::SetUp();
        // A skip or fatal failure inside the base's SetUp only returns from that function, so it
        // has to be checked here before the rest is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        g_video = SVideoCalls();
        g_videoRecord = SPluginInterface{};
        g_videoRecord.CreateTexture = FakeCreateTexture;
        g_videoRecord.DrawQuad = FakeDrawQuad;
        g_videoRecord.DrawPolyline = FakeDrawPolyline;
        g_videoRecord.GetUIScale = FakeUiScale;
        g_videoRecord.GetUISize = FakeUiSize;
        g_inputRecord = SInputPluginRecord();
        g_videoUp = true;
        g_queued.clear();
        g_aspect = -1.0;
        g_ioReleased = 0;
        g_vmShellHooks.videoPlugin = [] { return g_videoUp ? &g_videoRecord : nullptr; };
        g_vmShellHooks.inputPlugin = [] { return &g_inputRecord; };
        g_vmShellHooks.activeInputs = FakeActive;
        g_vmShellHooks.queueSoftware = [](const wchar_t* path) { g_queued.push_back(path); };
        g_vmShellHooks.setAspectOverride = [](f64 aspect) { g_aspect = aspect; };
        // Four different values, so that a mix-up of position, width and height cannot pass
        // unnoticed in the rectangle test.
        g_vmShellHooks.pictureRect = [](f32 rect[4]) {
            const f32 r[4] = {100.0f, 40.0f, 400.0f, 300.0f};
            std::memcpy(rect, r, sizeof(r));
            return true;
        };
        g_vmShellHooks.releaseTexture = [](SGfxTexture*) {
            ++g_ioReleased;
            return true;
        };
    }
    void TearDown() override
    {
        korvtest::GuestHost::TearDown();
        g_vmShellHooks.videoPlugin = nullptr;
        g_vmShellHooks.inputPlugin = nullptr;
        g_vmShellHooks.activeInputs = nullptr;
        g_vmShellHooks.queueSoftware = nullptr;
        g_vmShellHooks.setAspectOverride = nullptr;
        g_vmShellHooks.pictureRect = nullptr;
        g_vmShellHooks.releaseTexture = nullptr;
        // These globals point at objects that belong to a test body, so they must not be carried
        // over into the next test.
        g_ui = nullptr;
        g_strings = nullptr;
        g_currentConfig = nullptr;
        // Drops the touch elements that a script registered; the touch test shows the button count
        // falling to 0 after this call.
        App_NotifyModulesChanged();
        Mixer_ResetForTests();
    }
    static SPluginInterface SInputPluginRecord()
    {
        SPluginInterface r{};
        r.InputGetBindingName = FakeBindingName;
        r.InputBindingFromVirtualKey = FakeFromKey;
        return r;
    }
    // A call from inside an event of the kind (as its handlers see it).
    u32 HIn(s32 kind, u32 index, u32 p = 0, u32 a = 0, u32 b = 0)
    {
        // The kind goes back to 0 afterwards, not to an earlier value, so calls of this helper
        // cannot be nested.
        vm.currentEventKind = kind;
        const u32 r = H(index, p, a, b);
        vm.currentEventKind = 0;
        return r;
    }
    // Many entries take the guest address of a block of 32-bit words in place of single arguments;
    // this builds a block of two.
    std::array<u32, 2> Pair(u32 x, u32 y) { return {x, y}; }
};

// The value-initialised record has zero padding and a zero identity apart from byte 0, so two
// bindings made from the same arguments start out equal in those bytes.
SInputBinding Binding(u8 keyboard, u8 pseudo, s32 code, f32 analog, u8 device = 0)
{
    SInputBinding b{};
    b.keyboard = keyboard;
    b.pseudo = pseudo;
    b.code = code;
    b.analog = analog;
    b.deviceId[0] = device;
    return b;
}

}  // namespace

// ---------------------------------------------------------------- graphics, window, input and UI

TEST_F(HostIo, TexturesAreMadeRegisteredUpdatedAndFreedOnlyOnTheMainThread)
{
    // An 8-byte cell in guest memory. The host reads the current handle from it and writes the new
    // one back, so its content decides between creating and updating.
    const u32 handle = Put<u64>(0);
    const u32 pixels = Buffer(4 * 4 * 4, 0x80);
    // Script flags to the plug-in's: point sampling unless bit 0, clamp (bit 2) over repeat (bit 1), mipmaps.
    const u32 cases[][2] = {{0, 8}, {1, 0}, {3, 4}, {5, 0x20}, {7, 0x20}, {9, 0x80}};
    for (const auto& k : cases) {
        // Without this the cell would still hold the previous texture, and the call would become
        // an update with flag 2 in place of a creation.
        std::memset(vm.GuestSpan(handle, 8), 0, 8);
        // The blocks hold pixels and module, then width, height and script flags. Script flags 3
        // have bit 0 set, so no point sampling, and bit 1 for repeat, giving 4; with 7, bit 2 wins
        // over bit 1 and gives 0x20.
        H(175, handle, Put(Pair(pixels, m->handle)), Put(std::array<u32, 3>{4, 4, k[0]}));
        EXPECT_EQ(g_video.textureFlags.back(), k[1]) << "script flags " << k[0];
    }
    EXPECT_EQ(m->textures.size(), 6u);
    // A handle the module holds is updated in place: flag 2, nothing new registered.
    const u64 made = Get<u64>(handle);
    H(175, handle, Put(Pair(pixels, m->handle)), Put(std::array<u32, 3>{4, 4, 1}));
    EXPECT_EQ(g_video.textureFlags.back(), 2u);
    // The script's handle is the numeric value of the host pointer, so the plug-in must get back
    // exactly the texture it made.
    EXPECT_EQ(u64(reinterpret_cast<uintptr_t>(g_video.textureIn.back())), made);
    EXPECT_EQ(m->textures.size(), 6u);
    EXPECT_EQ(Get<u64>(handle), made);
    // A value that is no texture of a module never reaches the plug-in.
    const size_t calls = g_video.textureFlags.size();
    const u32 forged = Put<u64>(0x12345678);
    H(175, forged, Put(Pair(pixels, m->handle)), Put(std::array<u32, 3>{4, 4, 1}));
    EXPECT_EQ(g_video.textureFlags.size(), calls);
    // Refused on the runner thread's events: the handle stays as it was.
    std::memset(vm.GuestSpan(handle, 8), 0, 8);
    // The cell holds 0 at this point, so an accepted call would create a texture and change both
    // the record and the cell.
    for (s32 kind : {kVmEvent_MachineReady, kVmEvent_FrameStart, kVmEvent_InputPoll})
        HIn(kind, 175, handle, Put(Pair(pixels, m->handle)), Put(std::array<u32, 3>{4, 4, 1}));
    EXPECT_EQ(g_video.textureFlags.size(), calls);
    EXPECT_EQ(Get<u64>(handle), 0u);
    // Freeing: a forged value is reported and released never; the module's own is released once.
    H(176, forged, m->handle);
    EXPECT_TRUE(log.Has("FreeModuleResource failed to find the provided resource"));
    EXPECT_EQ(g_ioReleased, 0u);
    // A fresh cell with the same value will do: the texture is found by the value, not by the
    // address of the cell that held it.
    H(176, Put<u64>(made), m->handle);
    EXPECT_EQ(g_ioReleased, 1u);
    EXPECT_EQ(m->textures.size(), 5u);
    // No video device: nothing is made.
    g_videoUp = false;
    // The cell was still 0 from the refused calls above, so the check below shows that no handle
    // was written.
    H(175, handle, Put(Pair(pixels, m->handle)), Put(std::array<u32, 3>{4, 4, 1}));
    EXPECT_EQ(Get<u64>(handle), 0u);
}

TEST_F(HostIo, DrawingWorksOnlyInTheOverlayPassThroughTheUiVideoTable)
{
    // g_ui is only a borrowed pointer; the unique_ptr owns the manager and must outlive the calls
    // made through it.
    auto ui = std::make_unique<CKorvaneUIManager>(nullptr);
    ui->video = &g_videoRecord;
    g_ui = ui.get();
    const u32 red = Put(std::array<f32, 4>{1.0f, 0.0f, 0.0f, 1.0f});
    const u32 green = Put(std::array<f32, 4>{0.0f, 1.0f, 0.0f, 1.0f});
    // The record holds guest addresses for its colours. Texture 0 means an untextured quad and
    // reaches the plug-in as a null pointer, unlike an unknown value, which stops the draw.
    SVmQuadRecord quad = {0, 10, 20, 30, 40, red, 0};
    const u32 q = Put(quad);
    EXPECT_EQ(H(183, q), 0u);
    EXPECT_EQ(HIn(kVmEvent_FrameStart, 183, q), 0u);
    EXPECT_EQ(g_video.quads, 0u);
    // One line for each refusal: the call outside any event and the call from the frame start
    // event.
    EXPECT_EQ(Lines("drawui function called outside of UI rendering context."), 2);
    HIn(kVmEvent_UiDrawBegin, 183, q);
    ASSERT_EQ(g_video.quads, 1u);
    EXPECT_EQ(g_video.quadTop[0], 1.0f);
    EXPECT_EQ(g_video.quadTexture, nullptr);
    // A texture value the modules do not hold is not drawn.
    quad.texture = 0x1000;
    HIn(kVmEvent_UiDrawEnd, 183, Put(quad));
    EXPECT_EQ(g_video.quads, 1u);
    // The polyline's arguments in the plug-in's order.
    const u32 points = Put(std::array<f32, 6>{5, 6, 0, 7, 8, 0});
    const SVmPolylineRecord line = {points, 2, 3.0f, red, 4.0f, 5.0f, green, 6.0f};
    HIn(kVmEvent_UiDrawEnd, 185, Put(line));
    // Point count 2, width 3, then 4 and 5, red's first channel 1, green's first channel 0, then
    // 6, and 5 as the first point's x.
    EXPECT_EQ(g_video.polyline, (std::vector<f32>{2, 3, 4, 5, 1, 0, 6, 5}));
    // Sizes through the UI's video table, zero outside the pass.
    const u32 size = Put(std::array<f32, 2>{-1, -1});
    HIn(kVmEvent_UiDrawBegin, 179, size);
    EXPECT_EQ((Get<std::array<f32, 2>>(size)), (std::array<f32, 2>{640, 360}));
    HIn(kVmEvent_UiDrawBegin, 180, size);
    EXPECT_EQ((Get<std::array<f32, 2>>(size)), (std::array<f32, 2>{2, 4}));
    // The pass alone is not enough: with no video table the size is written as zeros, so the 2 and
    // 4 from the call before do not remain.
    ui->video = nullptr;
    HIn(kVmEvent_UiDrawBegin, 179, size);
    EXPECT_EQ((Get<std::array<f32, 2>>(size)), (std::array<f32, 2>{0, 0}));
}

TEST_F(HostIo, StringsAndButtonNamesAreWrittenAsUtf8InsideGuestMemory)
{
    synthetic_font::CBoxGlyphs glyphs;
    glyphs.openFails = true;
    const std::wstring dir = synthetic_font::ScratchDir(L"hostfn_strings");
    synthetic_font::WriteStrings(dir + L"s.txt", L"STR_EMUBUTTON3 \"Pad A\"\nSTR_GREET \"Gr\u00FC\u00DFe aus der Ferne\"\n");
    CKorvaneStrings strings((dir + L"s.txt").c_str(), &glyphs);
    const u32 out = Buffer(64);
    // The failure value is all ones, because 0 would read as the length of an empty string.
    EXPECT_EQ(H(239, out, 0), 0xFFFFFFFFu) << "no string table";
    g_strings = &strings;
    // The result is the length in bytes without the terminator. Index 0 looks up STR_EMUBUTTON3,
    // so the number in the key is the index plus 3.
    EXPECT_EQ(H(239, out, 0), 5u);
    EXPECT_EQ(TextAt(out), "Pad A");
    // An index beyond the known buttons gives a fixed text and its length, not the failure value.
    EXPECT_EQ(H(239, out, 21), 11u);
    EXPECT_EQ(TextAt(out), "STR_UNKNOWN");
    EXPECT_EQ(H(239, out, 5), 14u) << "a missing key gives the key";
    EXPECT_EQ(TextAt(out), "STR_EMUBUTTON8");
    EXPECT_EQ(H(239, 0, 0), 0xFFFFFFFFu);
    // A localised string replaces its key.
    EXPECT_EQ(H(238, Text("STR_GREET")), 21u);
    EXPECT_EQ(H(238, Text("STR_NONE")), 0xFFFFFFFFu);
    EXPECT_EQ(H(238, Text("")), 0xFFFFFFFFu);
    // A key at the end of guest memory: the value is cut at a whole character before the end.
    const u32 end = vm.cpu.memSize - 10;
    // Nine characters and the terminator fill the last 10 bytes exactly, so the longer localised
    // text has no room to grow.
    std::memcpy(vm.GuestSpan(end, 10), "STR_GREET", 10);
    // The whole value needs 21 bytes, as two of its 19 characters take two bytes each. Here 2 + 2
    // + 2 + 3 = 9 bytes fit in front of the terminator.
    EXPECT_EQ(H(238, end), 9u);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the letter e would become part of the one before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vm.GuestSpan(end, 10))), "Gr\xC3\xBC\xC3\x9F" "e a");
    const u32 at = vm.cpu.memSize - 3;
    // Three bytes remain up to the end of guest memory: two characters and the terminator.
    EXPECT_EQ(H(239, at, 21), 2u);
    EXPECT_EQ(TextAt(at), "ST");
}

TEST_F(HostIo, TouchElementsTheOverlayMaskAndTouchPoints)
{
    auto ui = std::make_unique<CKorvaneUIManager>(nullptr);
    g_ui = ui.get();
    // Each call registers one more element and returns its index; the module can have four.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(H(246), i);
    EXPECT_EQ(H(246), 0xFFFFFFFFu) << "a fifth element";
    EXPECT_STREQ(App_GetModuleButtonLabel(2), L"U");
    // One key and one pad control. The pad's nonzero identity byte makes it possible to see below
    // that identities of pads are passed on.
    const std::array<SInputBinding, 2> jump = {Binding(1, 0, 57, 0.0f), Binding(0, 0, 3, 0.0f, 9)};
    // The block holds the label and the binding list, followed by the number of bindings and the
    // element's index.
    H(247, Put(Pair(Text("Jump"), Put(jump))), 2, 1);
    EXPECT_STREQ(App_GetModuleButtonLabel(1), L"Jump");
    ASSERT_EQ(App_GetModuleButtonBindings(1).size(), 2u);
    H(247, Put(Pair(Text("Nope"), Put(jump))), 2, 4);  // no element 4: nothing changes
    // Active inputs: the plug-in's, then the bindings of pressed script elements; identities of keys cleared.
    ui->touchMasks[kTouchBuiltInElements + 1] = 1;
    const u32 list = Buffer(8 * 32);
    // One input from the plug-in and the two bindings of the pressed element 1.
    ASSERT_EQ(H(168, list, 8), 3u);
    const auto got = Get<std::array<SInputBinding, 3>>(list);
    EXPECT_EQ(got[0].deviceId[3], 7) << "a pad's identity stays";
    EXPECT_EQ(got[1].code, 57);
    EXPECT_EQ(got[2].deviceId[0], 9);
    // The plug-in's input takes one slot and leaves one. The element's bindings go in together or
    // not at all, so the count stays at 1.
    EXPECT_EQ(H(168, list, 2), 1u) << "the element's two bindings do not fit";
    // The mask hides every element but the menu button.
    H(257, Put<u64>(~0ull));
    EXPECT_EQ(ui->hiddenTouchElements, ~0ull & ~(1ull << 18));
    // Touch points: an index that is no active point gives a zero record.
    const u32 record = Buffer(48, 0xEE);
    // An invalid index still answers 1 and clears the record, whereas an open menu, further down,
    // answers 0.
    EXPECT_EQ(H(254, record, 0xFFFFFFFFu), 1u);
    EXPECT_EQ((Get<std::array<u8, 48>>(record)), (std::array<u8, 48>{}));
    // The touch state is global. The checks from here on are EXPECTs, which carry on after a
    // failure, so the restore near the end is still reached.
    const STouchState saved = g_touch;
    g_touch.count = 1;
    g_touch.points[0].id = 77;
    g_touch.points[0].x = 1.5f;
    g_settings.Input.TouchUI = 0;
    EXPECT_EQ(H(253), 0u);
    g_settings.Input.TouchUI = 1;
    EXPECT_EQ(H(253), 1u);
    // Entry 255 turns a touch id into its index in the active points: id 77 is at index 0, and an
    // unknown id gives all ones.
    EXPECT_EQ(H(255, Put<u64>(77)), 0u);
    EXPECT_EQ(H(255, Put<u64>(78)), 0xFFFFFFFFu);
    EXPECT_EQ(H(254, record, 0), 1u);
    EXPECT_EQ(Get<u64>(record), 77u);
    // An open menu takes touch away from scripts: the count, the point record and the id lookup
    // all answer as if there were none, although the point is still in g_touch.
    ui->stateFlags |= kUiState_MenuOpen;
    EXPECT_EQ(H(241), 1u);
    EXPECT_EQ(H(253), 0u);
    EXPECT_EQ(H(254, record, 0), 0u);
    EXPECT_EQ(H(255, Put<u64>(77)), 0xFFFFFFFFu);
    g_settings.Input.TouchUI = 0;
    g_touch = saved;
    App_NotifyModulesChanged();
    EXPECT_EQ(App_GetModuleButtonCount(), 0u);
    EXPECT_TRUE(App_GetModuleButtonBindings(1).empty());
}

TEST_F(HostIo, InputNamesBindingsAndThePictureRectangle)
{
    const u32 name = Buffer(16, 0x55);
    const u32 space = Put(Binding(1, 0, 32, 0.0f));
    // The size includes the terminator, so the five characters need a size of 6.
    EXPECT_EQ(H(171, name, 5, space), 0u) << "a size equal to the length leaves no room";
    EXPECT_EQ(H(171, name, 6, space), 5u);
    EXPECT_EQ(TextAt(name), "Space");
    // The room check counts UTF-16 units, and 3 fits in 4. The UTF-8 text is then cut to three
    // bytes, a two-byte letter and the t, which leaves one byte for the terminator.
    EXPECT_EQ(H(171, name, 4, Put(Binding(1, 0, 1, 0.0f))), 3u) << "three UTF-16 units, five UTF-8 bytes";
    EXPECT_EQ(TextAt(name), "\xC3\x89t");
    const u32 key = Buffer(32);
    EXPECT_EQ(H(169, key, 0x41), 1u);
    EXPECT_EQ(Get<SInputBinding>(key).code, 30);
    EXPECT_EQ(H(169, key, 0x42), 0u);
    // Containment compares the control, not the padding; the analog value as a number.
    const std::array<SInputBinding, 2> list = {Binding(1, 0, 30, 0.0f), Binding(0, 0, 5, 0.5f, 3)};
    const u32 at = Put(list);
    // Negative zero equals zero as a number, so the first case matches; NaN equals nothing, itself
    // included, so the last does not. The others differ in the pseudo flag or in the identity
    // byte.
    struct SCase {
        SInputBinding b;
        u32 expected;
    } cases[] = {{Binding(1, 0, 30, -0.0f), 1}, {Binding(1, 1, 30, 0.0f), 0}, {Binding(0, 0, 5, 0.5f, 3), 1},
                 {Binding(0, 0, 5, 0.5f, 4), 0}, {Binding(0, 0, 5, std::numeric_limits<f32>::quiet_NaN(), 3), 0}};
    for (const SCase& k : cases) {
        SInputBinding b = k.b;
        // Puts rubbish in the padding, so that comparing the whole record byte by byte would miss
        // the matches expected above.
        b.padding[2] = 0x99;
        EXPECT_EQ(H(170, at, 2, Put(b)), k.expected) << k.b.code << " " << k.b.analog;
    }
    // The picture's rectangle in UI units; {0, 0, 1, 1} without a video plug-in.
    const u32 rect = Buffer(16);
    H(252, rect);
    // The order is left, right, top, bottom. With scales 2 and 4: 100 / 2 = 50, (100 + 400) / 2 =
    // 250, 40 / 4 = 10 and (40 + 300) / 4 = 85.
    EXPECT_EQ((Get<std::array<f32, 4>>(rect)), (std::array<f32, 4>{50, 250, 10, 85}));
    g_videoUp = false;
    H(252, rect);
    EXPECT_EQ((Get<std::array<f32, 4>>(rect)), (std::array<f32, 4>{0, 0, 1, 1}));
    H(260, Put<f64>(1.5));
    EXPECT_EQ(g_aspect, 1.5);
    // No main window: nothing is looked up, the text comes back empty.
    const u32 window = Put<u64>(~0ull);
    H(231, window, Text("KorvaneDev"), 0);
    EXPECT_EQ(Get<u64>(window), 0u);
    const u32 text = Buffer(8, 'x');
    // Length 0 is returned, but the terminator is still written over the x that filled the buffer.
    EXPECT_EQ(H(234, text, Put<u64>(1)), 0u);
    EXPECT_EQ(TextAt(text), "");
}

// ---------------------------------------------------------------- sound, FFT and samples

TEST_F(HostIo, SoundResourcesAreValidatedPlayedAndStopped)
{
    const u32 handle = Put<u64>(0);
    std::vector<u8> mod(1084, 0);
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    const u32 modData = Buffer(1084);
    std::memcpy(vm.GuestSpan(modData, 1084), mod.data(), 1084);
    // The tag occupies bytes 1080 to 1083, so a size of 1083 cuts off its last byte and the data
    // is refused.
    H(267, handle, Put(Pair(modData, m->handle)), 1083);
    EXPECT_EQ(Lines("Failed resource validation. The resource is invalid or unsupported.\n"), 1);
    EXPECT_EQ(Get<u64>(handle), 0u);
    H(267, handle, Put(Pair(modData, m->handle)), 1084);
    EXPECT_NE(Get<u64>(handle), 0u);
    // Still one line in total, so the second, complete load reported nothing.
    EXPECT_EQ(Lines("Failed resource validation."), 1);
    ASSERT_EQ(m->sounds.size(), 1u);
    EXPECT_EQ(m->sounds[0]->type, u32(kVmSound_Mod));
    // MPEG audio: a frame sync or an ID3 tag.
    const u32 mp3 = Text("ID3\x03xx");
    const u32 mp3Handle = Put<u64>(0);
    // These six bytes hold no audio frame; the tag at the start is enough to pass the validation.
    H(268, mp3Handle, Put(Pair(mp3, m->handle)), 6);
    EXPECT_NE(Get<u64>(mp3Handle), 0u);
    // Refused on the runner thread with the warning.
    const u32 late = Put<u64>(5);
    HIn(kVmEvent_FrameStart, 268, late, Put(Pair(mp3, m->handle)), 6);
    EXPECT_TRUE(log.Has("Resource must be created on the main thread."));
    EXPECT_EQ(Get<u64>(late), 5u);
    // A wave (44-byte header, 16-bit mono at 48000 Hz) plays until it is stopped.
    std::vector<u8> wav(44 + 960, 0);
    // Little-endian words: 0x00010001 is PCM with one channel, 96000 is 48000 x 2 bytes per
    // second, and 0x00100002 is a 2-byte frame of 16-bit samples. The 960 data bytes are 480
    // samples, or 10 ms.
    const u32 header[] = {0x46464952, u32(wav.size() - 8), 0x45564157, 0x20746D66, 16, 0x00010001, 48000, 96000, 0x00100002, 0x61746164, 960};
    std::memcpy(wav.data(), header, sizeof(header));
    const u32 wavData = Buffer(u32(wav.size()));
    std::memcpy(vm.GuestSpan(wavData, wav.size()), wav.data(), wav.size());
    const u32 wave = Put<u64>(0);
    H(177, wave, Put(Pair(wavData, m->handle)), u32(wav.size()));
    ASSERT_NE(Get<u64>(wave), 0u);
    const u32 id = Put<u64>(0);
    H(271, Put(std::array<u32, 4>{id, wave, 1, 0}));
    const u64 playing = Get<u64>(id);
    ASSERT_NE(playing, 0u);
    // 0 means still playing and 1 means finished.
    EXPECT_EQ(H(274, id), 0u);
    H(273, id);
    EXPECT_EQ(H(274, id), 1u) << "a stopped id is finished";
    EXPECT_EQ(H(274, Put<u64>(0x7777777)), 1u) << "so is an unknown one";
    // A resource of a type no player knows.
    SVmSound* odd = new SVmSound;
    odd->type = 3;
    // Puts the hand-made sound in the module's list, so that its handle is accepted and the call
    // gets as far as the check of the type.
    vm.AddModuleTextureResource(m->handle, odd, false);
    const u32 oddHandle = Put<u64>(u64(reinterpret_cast<uintptr_t>(odd)));
    // A recognisable pattern tells an id that was set to 0 from one that was not written. An
    // unknown type clears the id, while a forged handle leaves the pattern alone.
    std::memcpy(vm.GuestSpan(id, 8), "\x11\x11\x11\x11\x11\x11\x11\x11", 8);
    H(271, Put(std::array<u32, 4>{id, oddHandle, 0, 0}));
    EXPECT_TRUE(log.Has("Sound played on invalid resource type: 3\n"));
    EXPECT_EQ(Get<u64>(id), 0u);
    // A forged handle plays nothing and writes nothing.
    std::memcpy(vm.GuestSpan(id, 8), "\x11\x11\x11\x11\x11\x11\x11\x11", 8);
    H(271, Put(std::array<u32, 4>{id, Put<u64>(0x4000), 0, 0}));
    EXPECT_EQ(Get<u64>(id), 0x1111111111111111ull);
    // Freed with the module: its sounds go with it.
    H(178, wave, m->handle);
    // Four sounds were held, counting the one of type 3; the wave is gone and three remain.
    EXPECT_EQ(m->sounds.size(), 3u);
}

TEST_F(HostIo, SampleHelpersSaturateAndConvert)
{
    struct SMix {
        s16 dst, src, expected;
        bool bigEndian;
    } mixes[] = {{30000, 10000, 32767, false}, {-30000, -10000, -32768, false}, {100, -50, 50, false},
                 {30000, 10000, 32767, true}, {0x0100, 0x0100, 0x0200, true}};
    for (const SMix& k : mixes) {
        // Swapping twice gives the value back, so the same lambda encodes the input and decodes
        // the result.
        auto swap = [&](s16 v) { return k.bigEndian ? s16(u16(v) << 8 | u16(v) >> 8) : v; };
        const u32 dst = Put<s16>(swap(k.dst)), src = Put<s16>(swap(k.src));
        // The blocks hold destination and source, then the sample count and the byte order. 30000
        // + 10000 = 40000 is limited to 32767; adding the big-endian words without swapping them
        // would not give that.
        H(236, 0, Put(Pair(dst, src)), Put(Pair(1, k.bigEndian ? 1 : 0)));
        EXPECT_EQ(swap(Get<s16>(dst)), k.expected) << k.dst << " + " << k.src;
    }
    const u32 untouched = Put<s16>(7);
    H(236, 0, Put(Pair(untouched, untouched)), Put(Pair(0, 0)));
    EXPECT_EQ(Get<s16>(untouched), 7);
    // Floats to samples: limited, truncated; the right channel falls back to the left.
    const u32 left = Put(std::array<f32, 3>{1.0f, -1.5f, 0.25f});
    const u32 right = Put(std::array<f32, 3>{-0.00003f, 0.5f, 2.0f});
    const u32 out = Buffer(12);
    // The 6 counts output values, not stereo frames, so three floats are read from each channel.
    H(216, 0, Put(std::array<u32, 3>{out, left, right}), 6);
    // The scale is 32768: 1.0 is limited to 32767 and 0.25 gives 8192. -0.00003 becomes about
    // -0.98, which truncates to 0 where rounding would give -1.
    EXPECT_EQ((Get<std::array<s16, 6>>(out)), (std::array<s16, 6>{32767, 0, -32768, 16384, 8192, 32767}));
    H(216, 0, Put(std::array<u32, 3>{out, left, 0}), 6);
    EXPECT_EQ((Get<std::array<s16, 6>>(out)), (std::array<s16, 6>{32767, 32767, -32768, -32768, 8192, 8192}));
    // Samples to floats, split or mixed down; an odd last value has no partner and is left alone.
    const u32 s = Put(std::array<s16, 5>{16384, -32768, 8192, 8192, 123});
    const u32 l = Buffer(12, 0x7F), r = Buffer(12, 0x7F);
    H(215, 0, Put(std::array<u32, 3>{l, r, s}), 5);
    // Five values make two full pairs. The left channel takes the first of each: 16384 / 32768 =
    // 0.5 and 8192 / 32768 = 0.25.
    EXPECT_EQ((Get<std::array<f32, 2>>(l)), (std::array<f32, 2>{0.5f, 0.25f}));
    EXPECT_EQ((Get<std::array<f32, 2>>(r)), (std::array<f32, 2>{-1.0f, 0.25f}));
    EXPECT_EQ(vm.GuestSpan(l + 8, 1)[0], 0x7F);
    H(215, 0, Put(std::array<u32, 3>{l, 0, s}), 4);
    // With no right buffer each pair is averaged: (16384 - 32768) / 2 = -8192, and -8192 / 32768 =
    // -0.25.
    EXPECT_EQ((Get<std::array<f32, 2>>(l)), (std::array<f32, 2>{-0.25f, 0.25f}));
}

TEST_F(HostIo, TheFftMatchesNumpyAndComesBack)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the NumPy reference runs with the native build";
#else
    constexpr u32 n = 64;
    std::array<f32, n> signal;
    for (u32 i = 0; i < n; ++i)
        signal[i] = f32(std::sin(2 * M_PI * 5 * i / n) + 0.5 * std::cos(2 * M_PI * 12 * i / n) + 0.01 * i);
    const u32 in = Put(signal);
    // A real input of n values has n / 2 + 1 distinct bins, here 33, each a pair of doubles for
    // the real and imaginary parts.
    const u32 spectrum = Buffer((n / 2 + 1) * 16);
    H(217, 0, Put(Pair(spectrum, in)), n);
    // NumPy's real transform of the same floats.
    std::string command = std::string(KORV_PYTHON3) + " -c \"import numpy,sys; x=numpy.array([float(v) for v in sys.argv[1:]],"
                          "dtype=numpy.float32); [print('%.9g %.9g' % (c.real, c.imag)) for c in numpy.fft.rfft(x.astype(numpy.float64))]\"";
    char number[32];
    for (f32 v : signal) {
        // Nine significant digits are enough to carry a 32-bit float through text unchanged, so
        // both transforms start from the same values.
        std::snprintf(number, sizeof(number), " %.9g", f64(v));
        command += number;
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<f64, f64>> expected;
    f64 re, im;
    while (std::fscanf(pipe, "%lf %lf", &re, &im) == 2) expected.emplace_back(re, im);
    // The exit status is checked before the numbers are used, so a missing interpreter or module
    // is reported as such and not as wrong bins.
    ASSERT_EQ(pclose(pipe), 0) << "python3 with numpy";
    ASSERT_EQ(expected.size(), n / 2 + 1);
    const u8* got = vm.GuestSpan(spectrum, (n / 2 + 1) * 16);
    for (u32 k = 0; k <= n / 2; ++k) {
        f64 c[2];
        std::memcpy(c, got + k * 16, 16);
        EXPECT_NEAR(c[0], expected[k].first, 1e-4) << "bin " << k;
        EXPECT_NEAR(c[1], expected[k].second, 1e-4) << "bin " << k;
    }
    // The inverse gives the samples back; the bins fold to display magnitudes.
    const u32 back = Buffer(n * 4);
    // Forward and inverse together give back the original amplitude, so a caller does not have to
    // divide by n.
    H(218, 0, Put(Pair(spectrum, back)), n);
    const auto again = Get<std::array<f32, n>>(back);
    for (u32 i = 0; i < n; ++i) EXPECT_NEAR(again[i], signal[i], 1e-4) << i;
    const u32 bins = Buffer(4 * 4);
    H(227, 0, Put(Pair(bins, spectrum)), Put(std::array<u32, 3>{4, n / 2, 3}));  // raw, unlimited
    f64 firstEight = 0.0;
    // 32 bins folded into 4 make groups of eight, and the first value is the sum of the magnitudes
    // of bins 0 to 7.
    for (u32 k = 0; k < 8; ++k) firstEight += std::hypot(expected[k].first, expected[k].second);
    EXPECT_NEAR(Get<f32>(bins), firstEight, 1e-2);
    // A spectrum picture: full bars reach one row below the top, graded from the bottom colour.
    const u32 image = Buffer(2 * 4 * 4, 0xCC);
    const u32 mags = Put(std::array<f32, 2>{1.0f, 1.0f});
    const u32 bottom = Put(std::array<f32, 4>{0, 0, 1, 1}), top = Put(std::array<f32, 4>{1, 0, 0, 1});
    H(228, 0, Put(std::array<u32, 4>{image, mags, bottom, top}), Put(std::array<u32, 3>{2, 4, 2}));
    const u8* px = vm.GuestSpan(image, 32);
    EXPECT_EQ(px[0 * 8 + 0], 0) << "the top row stays clear";
    EXPECT_EQ(px[3 * 8 + 2], 255) << "the bottom row has the bottom colour";
    // A row is 2 pixels x 4 bytes = 8 bytes. The grade runs from row 3 at 0 up to row 0 at 1, so
    // row 1 lies at 2/3 and its red is 255 x 2/3 = 170.
    EXPECT_NEAR(px[1 * 8 + 0], 170, 1) << "two thirds up: (255 - 0) x 2/3";
#endif
}

// ---------------------------------------------------------------- files, persistence and software

TEST_F(HostIo, ScriptDataSharedValuesAndTheMediaPath)
{
    const std::string dir = korvtest::ScratchDir("hostfn_config");
    CKorvaneConfig config;
    config.Load(korvtest::Wide(dir + "/c.korvcfg").c_str(), false);
    const u32 data = Put(std::array<u8, 2>{0x00, 0xAB});
    EXPECT_EQ(H(245, Put(Pair(data, Text("demo"))), 2), 0u) << "no configuration";
    g_currentConfig = &config;
    EXPECT_EQ(H(245, Put(Pair(data, Text("demo"))), 2), 1u);
    const wchar_t* stored = nullptr;
    ASSERT_TRUE(Cfg_GetString(&stored, config.document, "ScriptData_demo", nullptr));
    // The bytes are stored as upper-case hexadecimal with two digits each, so the leading zero
    // byte is kept.
    EXPECT_STREQ(stored, L"00AB");
    EXPECT_EQ(H(245, Put(Pair(data, Text(""))), 2), 0u);
    EXPECT_EQ(H(245, Put(Pair(data, Text("demo"))), 0), 0u);
    const u32 buffer = Buffer(4, 0xEE), size = Put<u32>(99);
    const u32 load = Put(std::array<u32, 3>{buffer, size, Text("demo")});
    // Two bytes are stored, so a capacity of 1 is refused outright: nothing is cut short, and the
    // size cell keeps its 99.
    EXPECT_EQ(H(244, load, 1), 0u) << "capacity 1";
    EXPECT_EQ(Get<u32>(size), 99u);
    EXPECT_EQ(H(244, load, 2), 1u);
    EXPECT_EQ(Get<u32>(size), 2u);
    // The third byte keeps its fill, so exactly two bytes were written.
    EXPECT_EQ((Get<std::array<u8, 3>>(buffer)), (std::array<u8, 3>{0x00, 0xAB, 0xEE}));
    EXPECT_EQ(H(244, Put(std::array<u32, 3>{buffer, size, Text("none")}), 4), 0u);
    // Text that is not hexadecimal loads nothing.
    Cfg_SetStringUtf8(config.document, "ScriptData_bad", "0G12", nullptr);
    EXPECT_EQ(H(244, Put(std::array<u32, 3>{buffer, size, Text("bad")}), 4), 0u);
    EXPECT_EQ(Get<u32>(size), 2u);
    // Shared values: an unknown name of 100 bytes zeroes the first 64.
    const u32 value = Buffer(100, 0xEE);
    H(230, Text("hostfn.unknown"), value, 100);
    const u8* v = vm.GuestSpan(value, 100);
    EXPECT_EQ(std::count(v, v + 64, 0), 64);
    // The clearing of an unknown name stops after 64 bytes; a script that asks for more keeps its
    // old content in the rest.
    EXPECT_EQ(std::count(v + 64, v + 100, 0xEE), 36);
    H(229, Text("hostfn.known"), Put<u32>(0xCAFE), 4);
    H(230, Text("hostfn.known"), value, 4);
    EXPECT_EQ(Get<u32>(value), 0xCAFEu);
    // The cartridge's path cut to the size; the hash as it was loaded.
    const SSessionState saved{g_session.gameId, 0, g_session.cartPath};
    g_session.cartPath = L"C:\\Games\\long.j64";
    g_session.gameId = 0x0123456789ABCDEFull;
    const u32 path = Buffer(8, 'x');
    H(53, path, 4);
    // A size of 4 covers three characters and the terminator; the fifth byte still holds the x, so
    // nothing was written past the size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vm.GuestSpan(path, 5)), 5), std::string("C:\\\0x", 5));
    H(53, path, 1);
    EXPECT_EQ(TextAt(path), "");
    const u32 hash = Put<u64>(0);
    H(52, hash);
    EXPECT_EQ(Get<u64>(hash), 0x0123456789ABCDEFull);
    // The session is global, so the path and the hash are put back for the tests that follow.
    g_session.cartPath = saved.cartPath;
    g_session.gameId = saved.gameId;
}

TEST_F(HostIo, FilesStayInTheScriptsFolderAndCloseWithTheirModule)
{
    const u32 handle = Put<u64>(0);
    const u32 bytes = Text("abcdef");
    H(57, handle, Text("../hostfn_io_test.bin"), 1);  // the parent step is dropped: inside the folder
    // The handle is a token that serves as the key into vm.openFiles, not a host address.
    const u64 token = Get<u64>(handle);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(vm.openFiles.at(token).owner, m->handle) << "owned by the module whose code opened it";
    // The last argument of the open was 1, for writing; the opens below pass 0, for reading.
    EXPECT_EQ(H(59, handle, bytes, 6), 6u);
    H(60, handle);
    EXPECT_EQ(Get<u64>(handle), 0u);
    EXPECT_TRUE(vm.openFiles.empty());
    H(57, handle, Text("hostfn_io_test.bin"), 0);
    ASSERT_NE(Get<u64>(handle), 0u);
    EXPECT_EQ(H(59, handle, bytes, 6), 0u) << "a file opened for reading is not written";
    const u32 size = Put<u64>(~0ull);
    H(166, handle, size);
    EXPECT_EQ(Get<u64>(size), 6u);
    const u32 in = Buffer(8);
    // A read past the end of the file returns the bytes that were there, 6 of the 8 asked for.
    EXPECT_EQ(H(58, handle, in, 8), 6u);
    EXPECT_EQ(TextAt(in), "abcdef");
    EXPECT_EQ(H(58, Put<u64>(0x999), in, 8), 0u) << "no such file";
    // The failed open overwrites the cell with 0, so the script loses its token for the file
    // opened before. That file stays open, which the count of 1 below shows, until the module is
    // unloaded.
    H(57, handle, Text("missing/none.bin"), 0);
    EXPECT_EQ(Get<u64>(handle), 0u);
    EXPECT_EQ(vm.openFiles.size(), 1u);
    vm.UnloadModule(m);
    EXPECT_TRUE(vm.openFiles.empty()) << "closed when the module unloads";
    std::wstring path;
    ASSERT_TRUE(Api_SandboxScriptPath(path, "hostfn_io_test.bin"));
    std::string narrow;
    Cfg_WideToUtf8(path.c_str(), narrow);
    // The sandbox builds paths with backslashes; forward slashes let the native build find the
    // file as well.
    for (char& ch : narrow)
        if (ch == '\\') ch = '/';
    std::filesystem::remove(narrow);
    // The module has been unloaded, so the fixture's pointer must not be used again.
    m = nullptr;
}

TEST_F(HostIo, TheSoftwareListAndTheNextSoftware)
{
    const std::string dir = korvtest::ScratchDir("hostfn_software");
    for (const char* name : {"b.rom", "a.j64", "notes.txt"}) korvtest::WriteFileBytes(dir + "/" + name, "x");
    // A folder with a cartridge's extension; neither it nor the text file may appear in the list.
    std::filesystem::create_directories(dir + "/sub.j64");
    CKorvaneConfig config;
    config.Load(korvtest::Wide(dir + "/c.korvcfg").c_str(), false);
    Cfg_SetString(config.document, "ROMPath", korvtest::Wide(dir).c_str());
    g_currentConfig = &config;
    const u32 text = Buffer(64, 0xEE), offsets = Buffer(16, 0xEE);
    const u32 request = Put(Pair(text, offsets));
    // The second block gives the size of the text buffer in bytes and the maximum number of
    // entries.
    EXPECT_EQ(H(198, request, Put(Pair(64, 8))), 2u);
    // Names come in sorted order, each with its terminator, packed one after the other. "a.j64"
    // takes 6 bytes, so the second offset is 6.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vm.GuestSpan(text, 12)), 12), std::string("a.j64\0b.rom\0", 12));
    EXPECT_EQ((Get<std::array<u32, 2>>(offsets)), (Pair(0, 6)));
    EXPECT_EQ(H(198, request, Put(Pair(64, 1))), 1u) << "the maximum number of entries";
    // The name has five characters but needs 6 bytes with its terminator.
    EXPECT_EQ(H(198, request, Put(Pair(5, 8))), 0u) << "the first name does not fit";
    EXPECT_EQ(HIn(kVmEvent_InputPoll, 198, request, Put(Pair(64, 8))), 0u);
    // Selecting: a file of the folder is queued for the main turn; nothing that could leave the folder is.
    EXPECT_EQ(H(199, Text("b.rom")), 1u);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0], korvtest::Wide(dir) + L"\\b.rom");
    // Parent steps, a subfolder, a drive prefix and a leading separator are refused, as is a plain
    // name with no file behind it.
    for (const char* bad : {"../b.rom", "sub.j64/../b.rom", "..", "C:b.rom", "\\b.rom", "missing.j64"})
        EXPECT_EQ(H(199, Text(bad)), 0u) << bad;
    EXPECT_EQ(HIn(kVmEvent_MachineReady, 199, Text("b.rom")), 0u);
    // A nonzero callback depth blocks the selection too, even outside an event.
    vm.inCallback = 1;
    EXPECT_EQ(H(199, Text("b.rom")), 0u);
    vm.inCallback = 0;
    // Still the single entry from the accepted call, so none of the refusals queued anything.
    EXPECT_EQ(g_queued.size(), 1u);
    EXPECT_TRUE(log.Has("Script software name refused: ../b.rom"));
}
