// The host functions that reach the console, called by a module that the program's own compiler
// built, against a real machine: the address space (mirror, straddles, ignored writes, register
// pages, breakpoints, bounded blocks), 68000 PC hooks and RISC hook sequences, memory hooks, the
// machine state entries, the object processor and the maths.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "blitter/blitter.h"
#include "blitter/objproc.h"
#include "app/config/settings.h"
#include "machine/links.h"
#include "machine/system.h"
#include "machine/tom.h"
#include "risc/risc.h"
#include "script/host_objects.h"
#include "tests/machine/fakes/recording_debug.h"
#include "tests/script/guest_host_fixture.h"

using korvtest::LogCapture;

namespace {

u32 Be32At(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// The machine the shell answers for host calls made outside a machine's step, as the program's runner does.
CJaguarSystem* g_shellMachine = nullptr;

class MachineHost : public korvtest::GuestHost {
protected:
    void SetUp() override
    {
        korvtest::GuestHost::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dbg = new CRecordingDebugServer();
        sys = std::make_unique<CJaguarSystem>(dbg);
        g_shellMachine = sys.get();
        g_vmShellHooks.shellMachine = [] { return g_shellMachine; };
    }
    void TearDown() override
    {
        korvtest::GuestHost::TearDown();
        g_vmShellHooks.shellMachine = nullptr;
        g_shellMachine = nullptr;
        sys.reset();
    }

    CRecordingDebugServer* dbg = nullptr;
    std::unique_ptr<CJaguarSystem> sys;
};

}  // namespace

TEST_F(MachineHost, SingleValuesDecodeLikeABusMaster)
{
    u8* img = sys->image;
    img[0x7FFFFF] = 0xAB, img[0x800000] = 0x34, img[0x1FFFFF] = 0x99;
    img[0] = 0xCA, img[1] = 0xFE, img[2] = 0xBA, img[3] = 0xBE;
    EXPECT_EQ(H(62, 0, 0x7FFFFF), 0xAB34u);  // ends above the mirror: the image itself
    EXPECT_EQ(H(63, 0, 0x200000), 0xCAFEBABEu);  // DRAM seen again at 2 MB
    EXPECT_EQ(H(61, 0, 0x600003), 0xBEu);
    EXPECT_EQ(H(62, 0, 0xDFFEFF), 0u);
    ASSERT_FALSE(dbg->lines.empty());
    EXPECT_EQ(dbg->lines.back(), "Read straddles regions: 00DFFEFF -> 00DFFF01");
    H(65, 0, 0x800000, 0x55);
    EXPECT_EQ(img[0x800000], 0x34);  // cartridge space stays as it is
    H(67, 0, 0x201000, 0x11223344);  // written through the mirror
    EXPECT_EQ(Be32At(img + 0x1000), 0x11223344u);
    const u32 q = Put<u64>(0x0102030405060708ull);
    H(68, q, 0x1008);
    EXPECT_EQ(Be32At(img + 0x1008), 0x01020304u);
    EXPECT_EQ(H(62, 0, 0x100A), 0x0304u);
    // Register pages: view 0's handlers; a page without a 32-bit handler gives two 16-bit reads.
    ASSERT_EQ(sys->readViews[kBusView_M68K][Bus_PageOf(0xF00004)].read32, nullptr);
    const u32 two = (u32(Bus_ViewRead16(sys.get(), 0, 0xF00004)) << 16) | Bus_ViewRead16(sys.get(), 0, 0xF00006);
    EXPECT_EQ(H(63, 0, 0xF00004), two);
    const size_t lines = dbg->lines.size();
    const u32 out = Put<u64>(~0ull);
    H(64, out, 0xF00000);
    EXPECT_EQ(Get<u64>(out), 0u);
    EXPECT_EQ(dbg->lines.size(), lines);  // no message
    // Past the top: the masked bus, the address wrapped into the space.
    img[0x10] = 0x34;
    EXPECT_EQ(H(61, 0, 0x1000010), 0x34u);
}

TEST_F(MachineHost, AReadBreakpointParksTheCallerUntilTheDebuggerResumes)
{
    dbg->breakpoints = {{kDbgList_Read, 0x1002}};
    sys->breakpointFlags[0x1002] |= 2;
    H(63, 0, 0x1000);
    EXPECT_EQ(dbg->pauses, 1u);
    EXPECT_GE(dbg->polls, 1u);
    EXPECT_EQ(dbg->lines.back(), "Hit read breakpoint at 0x1000 (size 4)");
    // A write breakpoint is not a read breakpoint.
    H(67, 0, 0x1000, 1);
    EXPECT_EQ(dbg->pauses, 1u);
}

TEST_F(MachineHost, BlocksStayInsideTheAddressSpaceAndGuestMemory)
{
    const u32 buf = Buffer(8, 0x5A);
    H(70, 0x3000, 0xEE, 4);  // the pointer field is the console address
    EXPECT_EQ(Be32At(sys->image + 0x3000), 0xEEEEEEEEu);
    H(71, buf, 0x3000, 4);
    EXPECT_EQ(Get<u32>(buf), 0xEEEEEEEEu);
    EXPECT_EQ(H(69, buf, 0x3000, 4), 0u);
    std::memcpy(vm.GuestSpan(buf, 4), "\x01\x02\x03\x04", 4);
    H(72, buf, 0x3000, 4);
    EXPECT_EQ(Be32At(sys->image + 0x3000), 0x01020304u);
    // Refused: past the 16 MB, and past guest memory; each entry says so once.
    std::memset(vm.GuestSpan(buf, 8), 0x5A, 8);
    for (int i = 0; i < 2; ++i) {
        H(71, buf, 0xFFFFFE, 4);
        H(72, buf, 0xFFFFFE, 4);
        H(70, 0xFFFFF0, 0, 0x100);
        H(135, 0, 0xFFFFFC, 0x1234);
    }
    EXPECT_EQ(Get<u64>(buf), 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(sys->image[0xFFFFFC], 0);
    EXPECT_EQ(H(69, buf, 0xFFFFFE, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Lines("console range 00FFFFFE+4 lies outside the address space"), 3);  // 69, 71 and 72, once each
    EXPECT_EQ(Lines("Script host function 135: console range"), 1);
    H(71, vm.Capacity() - 2, 0x3000, 4);
    EXPECT_TRUE(log.Has("lies outside guest memory"));
}

TEST_F(MachineHost, HooksCallTheScriptWithTheMachineInItsState)
{
    // The 68000: moveq #5,d0 / addq.l #1,d1 / bra.s to the addq, at 0x4000.
    const u8 code[] = {0x70, 0x05, 0x52, 0x81, 0x60, 0xFC};
    std::memcpy(sys->image + 0x4000, code, sizeof(code));
    sys->flags |= kJagSysFlag_Executable;
    sys->runAddress = 0x4000;
    sys->Reset();
    H(73, 0, 0x4002, Fn("on_m68k"));
    Link68K_Execute(sys.get(), 200);
    const u32 hits = korvtest::Call(vm, m, "hits");
    EXPECT_GT(hits, 2u);
    EXPECT_EQ(korvtest::Call(vm, m, "where"), 0x4002u);
    EXPECT_EQ(korvtest::Call(vm, m, "seen"), 5u);
    EXPECT_EQ(vm.inCallback, 0);
    H(74, 0, 0x4002);
    Link68K_Execute(sys.get(), 200);
    EXPECT_EQ(korvtest::Call(vm, m, "hits"), hits);

    // The GPU: the hook sequence at the start of its RAM, r0 = 7 in the active bank.
    sys->gpu->escapeCallback = Vm_RiscHookCallback;
    H(135, 0, 0xF03000, Fn("on_gpu"));
    EXPECT_EQ(Be32At(sys->image + 0xF03000), 0x4FFFC477u);
    EXPECT_EQ(Be32At(sys->image + 0xF03004), Fn("on_gpu"));
    H(85, 0, 7, 0);
    H(81, 0, 0xF03000);
    sys->gpu->control |= kRiscCtrl_Go;
    LinkRisc_Run(sys.get(), 0, 4);
    EXPECT_EQ(korvtest::Call(vm, m, "hits"), hits + 1);
    EXPECT_EQ(korvtest::Call(vm, m, "where"), 0xF03008u);
    EXPECT_EQ(korvtest::Call(vm, m, "seen"), 7u);
}

TEST_F(MachineHost, MemoryHooksOnlyOnWholeRegisterPages)
{
    const u32 bad = Put<std::array<u32, 3>>({0xDFFF80, 0xDFFF80, 1});
    EXPECT_EQ(H(249, 0, Fn("on_m68k"), bad, sys.get()), 0u);
    EXPECT_EQ(vm.hookTable, nullptr);
    EXPECT_EQ(H(249, 0, Fn("on_m68k"), Put<std::array<u32, 3>>({0xF00000, 0xF00000, 0}), sys.get()), 0u);
    EXPECT_EQ(Lines("Memory hooks refused"), 1);
    const u32 good = Put<std::array<u32, 3>>({0xF00000, 0xF00100, 3});
    EXPECT_EQ(H(249, 0, Fn("on_m68k"), good, sys.get()), 1u);
    EXPECT_EQ(sys->readViews[0][Bus_PageOf(0xF00100)].read16, Vm_HookRead16);
    EXPECT_EQ(sys->writeViews[0][Bus_PageOf(0xF00000)].write16, Vm_HookWrite16);
    EXPECT_NE(sys->readViews[0][Bus_PageOf(0xF00200)].read16, Vm_HookRead16);
    vm.RemoveMemoryHooks(sys.get());
}

TEST_F(MachineHost, ABreakpointConditionRunsInTheMachineStep)
{
    const u32 check = Fn("bp_check");
    std::memset(sys->image + 0x1000, 0, 4);
    EXPECT_EQ(Vm_CallInMachineStep(sys.get(), check, nullptr, 0), 0u);
    sys->image[0x1002] = 0x60, sys->image[0x1003] = 0x0D;
    EXPECT_EQ(Vm_CallInMachineStep(sys.get(), check, nullptr, 0), 1u);
}

TEST_F(MachineHost, TimingAndClocks)
{
    const u32 f = Buffer(8);
    H(97, 0, 1);  // PAL
    H(125, f);
    EXPECT_EQ(Get<f64>(f), 26.5939);
    EXPECT_EQ(H(121), 625u);
    EXPECT_EQ(H(119), 0u);
    EXPECT_EQ(sys->riscClockMHz, 26.5939);
    H(123, f);
    EXPECT_EQ(Get<f64>(f), 64.0);
    H(97, 0, 0);
    EXPECT_EQ(H(119), 1u);
    EXPECT_EQ(H(121), 525u);
    EXPECT_EQ(H(126, Put<f64>(1.0)), 27u);
    H(128, f, 27);
    EXPECT_NEAR(Get<f64>(f), 27 / 26.590906, 1e-12);
    H(99, Put<f64>(1.0));
    EXPECT_EQ(H(127, Put<f64>(10.0)), 266u);
    const u32 cycle = sys->gpu->cycle;
    H(131, 0, 0xFFFFFFFF);  // not running: nothing
    EXPECT_EQ(sys->gpu->cycle, cycle);
    H(133, 0, 0);
    EXPECT_TRUE(sys->gpu->mode & kRiscMode_Plain);
    H(133, 0, 1);
    EXPECT_FALSE(sys->gpu->mode & kRiscMode_Plain);
    H(139, 0, 3);
    H(140, 0, 1);
    EXPECT_EQ(sys->outputFlags & 7, 7u);
    H(139, 0, 0);
    EXPECT_EQ(sys->outputFlags & 7, 2u);
    H(102, 0, 77);
    EXPECT_EQ(sys->syncSliceCycles, 77u);
}

TEST_F(MachineHost, RegistersInterruptsBlitterAndPorts)
{
    H(77, 0, 0x1234, 3);
    EXPECT_EQ(H(78, 0, 0, 3), 0x1234u);
    H(79, 0, 0x8000, 2);
    EXPECT_EQ(H(78, 0, 0, 10), 0x8000u);
    EXPECT_EQ(H(80, 0, 0, 2), 0x8000u);
    H(91, 0, 0xAA, 40);  // DSP bank 1, register 8
    EXPECT_EQ(sys->dsp->bank1[8], 0xAAu);
    EXPECT_EQ(H(92, 0, 0, 40), 0xAAu);
    EXPECT_EQ(H(96, 0, 0, 8), 0xAAu);  // the other bank
    EXPECT_EQ(H(84, 0, 0, 64), 0u);  // no register 64
    H(83, 0, 1, 64);
    H(87, 0, 1, 32);
    EXPECT_TRUE(log.Has("Script host function 83: register index 64"));
    EXPECT_TRUE(log.Has("Script host function 87: register index 32"));
    // Interrupt words as plain values.
    const struct { u32 set, get; u32* word; } ints[] = {
        {103, 104, &sys->jerry.intEnable}, {105, 106, &sys->jerry.intPending},
        {107, 108, &sys->tomIntEnable}, {109, 110, &sys->tomIntPending}};
    for (const auto& c : ints) {
        H(c.set, 0, 0x1F);
        EXPECT_EQ(*c.word, 0x1Fu) << c.set;
        EXPECT_EQ(H(c.get), 0x1Fu) << c.get;
    }
    // Blitter words: 0-29 from A1_BASE, the 64-bit registers low word first; 30 is none.
    H(112, 0, 0, 0x1000);
    H(112, 0, 17, 0xAB);
    EXPECT_EQ(sys->blitter->A1_BASE, 0x1000u);
    EXPECT_EQ(sys->blitter->B_SRCD, 0xABull << 32);
    EXPECT_EQ(H(113, 0, 29), sys->blitter->B_ZINC);
    const SJaguarBlitter before = *sys->blitter;
    H(112, 0, 30, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(&before, sys->blitter, sizeof(before)), 0);
    EXPECT_EQ(H(113, 0, 30), 0u);
    H(111, 0, 0);
    EXPECT_TRUE(sys->flags & kJagSysFlag_InstantBlits);
    H(111, 0, 5);
    EXPECT_FALSE(sys->flags & kJagSysFlag_InstantBlits);
    EXPECT_EQ(sys->blitter->readCost, 5);
    EXPECT_EQ(sys->blitter->writeCost, 5);
    // Devices and pads.
    const SKorvInputSettings saved = g_settings.Input;
    g_settings.Input.DeviceCount = 2;
    g_settings.Input.devices[1].DeviceType = 2;
    EXPECT_EQ(H(136, 0, 1), 2u);
    EXPECT_EQ(H(136, 0, 2), 6u);
    g_settings.Input = saved;
    H(137, 0, u32(-100), 3);
    EXPECT_EQ(sys->jerry.pads.calib[0], -100);
    EXPECT_EQ(sys->jerry.pads.calib[1], 3);
    SJaguarPadInput& pad0 = sys->jerry.pads.slots[0].input;
    SJaguarPadInput& pad1 = sys->jerry.pads.slots[1].input;
    pad0 = {};
    pad0.buttons = 0x21, pad0.extraButtons = 9, pad0.flags = 1;
    pad1 = {};
    pad1.type = kPadType_Analog, pad1.flags = 1, pad1.x = 32767, pad1.y = -32767, pad1.extraButtons = 9;
    const u32 out = Buffer(32, 0x77);
    EXPECT_EQ(H(205, out, 0), 0u);  // a standard pad has no analog values
    EXPECT_EQ(Get<u32>(out), 0x77777777u);
    EXPECT_EQ(H(205, out, 1), 4u);
    const auto values = Get<std::array<f32, 8>>(out);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_FLOAT_EQ(values[1], -1.0f);
    EXPECT_EQ(values[7], 0.0f);
    EXPECT_EQ(H(203, 0, 0), 0x21u);
    EXPECT_EQ(H(204, 0, 0), 0u);
    EXPECT_EQ(H(204, 0, 1), 9u);
    EXPECT_EQ(H(203, 0, 8), 0u);
    EXPECT_TRUE(log.Has("no controller slot 8"));
}

TEST_F(MachineHost, VisibleAreaPixelWidthAndPause)
{
    const SKorvVideoSettings saved = g_settings.Video;
    g_settings.Video.FirstColNTSC = 100, g_settings.Video.WidthNTSC = 1300;
    g_settings.Video.FirstLineNTSC = 20, g_settings.Video.HeightNTSC = 240;
    g_settings.Video.ForceHorizontalOverscan = 0;
    const u32 area = Buffer(16);
    H(250, area);
    EXPECT_EQ((Get<std::array<s32, 4>>(area)), (std::array<s32, 4>{100, 1400, 20, 260}));
    // From Tom's registers: HP 0 gives the NTSC line of 845; HDE's bit 10 adds it.
    g_settings.Video.ForceHorizontalOverscan = 1;
    sys->tom.regs[kTom_HP] = 0, sys->tom.regs[kTom_HDB1] = 150, sys->tom.regs[kTom_HDE] = 0x400 | 700;
    H(250, area);
    EXPECT_EQ((Get<std::array<s32, 4>>(area)), (std::array<s32, 4>{150, 150 + 845 + 700 + 50 - 150, 20, 260}));
    g_settings.Video = saved;
    sys->tom.regs[kTom_VMODE] = 3 << 9;
    EXPECT_EQ(H(251), 4u);
    // Pause and the visible area wait for the main thread's turn.
    while (Vm_TakePauseRequest() >= 0) {}
    H(143, 0, 1);
    EXPECT_EQ(Vm_TakePauseRequest(), 1);
    EXPECT_EQ(Vm_TakePauseRequest(), -1);
    H(259, Put<std::array<s32, 4>>({10, 20, 30, 40}));
    s32 rect[4] = {};
    ASSERT_TRUE(Vm_TakeVisibleAreaRequest(rect));
    EXPECT_EQ(rect[3], 40);
    EXPECT_FALSE(Vm_TakeVisibleAreaRequest(rect));
}

TEST_F(MachineHost, ObjectHooksPolygonsAndImages)
{
    CJaguarObjectProcessor* op = sys->objProc;
    // Vertex: s32 x, s32 y, u32 depth (big-endian), then a big-endian RGB16 colour.
    u8 vertex[16] = {0, 0, 0x01, 0x3F, 0, 0, 0, 0xEA, 0, 0, 0, 0, 0xF8, 0x00, 0, 0};
    const u32 v = Buffer(16);
    std::memcpy(vm.GuestSpan(v, 16), vertex, 16);
    std::array<u32, 13> poly = {v, 665, 1, 16, 0x11, 0, u32(-1), 12, 42, 0, 0, 1, u32(-5)};
    H(115, Put(poly), 0x5000);
    EXPECT_TRUE(log.Has("Discarding op_add_poly call, struct version is below minimum supported version (666)"));
    EXPECT_TRUE(op->hooks.empty());
    poly[1] = 666;
    H(115, Put(poly), 0x5000);
    ASSERT_EQ(op->hooks.count(0x5000), 1u);
    const SJaguarObjectHook& hook = op->hooks[0x5000];
    ASSERT_EQ(hook.drawBatches.size(), 1u);
    const std::vector<u8>& bytes = hook.drawBatches[0].bytes;
    ASSERT_EQ(bytes.size(), sizeof(SVmDrawRecord) + sizeof(SVmDrawVertex));
    SVmDrawRecord head;
    SVmDrawVertex vx;
    std::memcpy(&head, bytes.data(), sizeof(head));
    std::memcpy(&vx, bytes.data() + sizeof(head), sizeof(vx));
    EXPECT_EQ(head.vertexCount, 1u);
    EXPECT_EQ(head.value, 42u);
    EXPECT_EQ(head.value2, -5);
    const u8 options[5] = {1, 0, 1, 0, 0};  // flags bits 0, 1, 4, 2, 3
    EXPECT_EQ(std::memcmp(head.options, options, 5), 0);
    EXPECT_NEAR(vx.x, 1.0f, 1e-4);
    EXPECT_NEAR(vx.y, 1.0f, 1e-4);
    EXPECT_EQ(vx.z, 1.0f);
    EXPECT_EQ(vx.colour, 0xFF0000FFu);
    // A vertex list that leaves guest memory adds nothing.
    poly[0] = vm.Capacity() - 8;
    H(115, Put(poly), 0x5000);
    EXPECT_EQ(hook.drawBatches.size(), 1u);
    H(116, 0, 0x5000);
    EXPECT_TRUE(hook.drawBatches.empty());
    // The colour of the hook, from CRY; keep flag set keeps it.
    H(114, 0x88FF, 0x5000, 0);
    EXPECT_EQ(hook.colour, kTomCryToRgba[0x88FF]);
    EXPECT_TRUE(hook.enabled);
    H(114, 0x1234, 0x5000, 1);
    EXPECT_EQ(hook.colour, kTomCryToRgba[0x88FF]);
    // An image of 2x1 console words, the second one transparent.
    sys->image[0x6000] = 0x88, sys->image[0x6001] = 0xFF, sys->image[0x6002] = 0x12, sys->image[0x6003] = 0x34;
    const std::array<u32, 9> image = {0x6000, 1, 2, 1, 4, 0x1234, 1, 0, 0};
    EXPECT_EQ(H(118, Put(image), 0x5000), 0u);
    EXPECT_EQ(H(118, Put(image), 0x5000), 1u);
    const std::vector<u8>& layer = hook.imageLayers[0].bytes;
    ASSERT_EQ(layer.size(), sizeof(SVmImageHead) + 8);
    u32 px[2];
    std::memcpy(px, layer.data() + sizeof(SVmImageHead), 8);
    EXPECT_EQ(px[0], kTomCryToRgba[0x88FF]);
    EXPECT_EQ(px[1], 0u);
    // Option flags.
    H(117, 0, 1);
    H(208, 0, 1);
    EXPECT_EQ(op->flags & 0xA, 0xAu);
    H(117, 0, 0);
    EXPECT_EQ(op->flags & 0xA, 0x8u);
}

TEST(ObjectColours, ConsoleColoursToRgba)
{
    const struct { u16 v; u32 rgb16, raw; } cases[] = {
        {0xF800, 0xFF0000FF, 0xFF80F000},
        {0x003E, 0xFF00FF00, 0xFF00003E},
        {0x07C0, 0xFFFF0000, 0xFF7000C0},
        {0x0001, 0xFF000000, 0xFF000001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VmOp_Rgb16ToRgba(c.v), c.rgb16) << std::hex << c.v;
        EXPECT_EQ(VmOp_RawCryToRgba(c.v), c.raw) << std::hex << c.v;
        EXPECT_EQ(VmOp_CryToRgba(c.v), kTomCryToRgba[c.v]);
    }
}

TEST_F(MachineHost, RenderedObjectFillsTheDestinationAndZeroesTheRest)
{
    // One 16-bit bitmap object at 0x3000: one phrase (4 pixels) wide, 2 rows, data at 0x5000.
    const u64 p0 = (u64(0x5000 >> 3) << 43) | (u64(2) << 14);
    const u64 p1 = (u64(1) << 28) | (u64(1) << 18) | (u64(1) << 15) | (u64(4) << 12);
    for (int i = 0; i < 8; ++i) {
        sys->image[0x3000 + i] = u8(p0 >> (56 - 8 * i));
        sys->image[0x3008 + i] = u8(p1 >> (56 - 8 * i));
    }
    for (int i = 0; i < 16; ++i) sys->image[0x5000 + i] = u8(0x80 + i);
    for (u32 flags : {1u, 3u}) {
        const u32 dst = Buffer(6 * 3 * 4, 0xEE);
        const u32 outWord = Buffer(4, 0xFF);
        const u32 a = Put<std::array<u32, 2>>({dst, outWord});
        const u32 b = Put<std::array<u32, 4>>({6, 3, 0x3003, flags});  // rounded down to the object
        H(211, 0, a, b);
        EXPECT_EQ(Get<u32>(outWord), 0u);
        const u8* pixels = vm.GuestSpan(dst, 6 * 3 * 4);
        const u8 rest = (flags & 2) ? 0 : 0xEE;
        EXPECT_EQ(pixels[5 * 4], rest) << flags;                   // past the object's width
        EXPECT_EQ(pixels[(2 * 6 + 1) * 4], rest) << flags;         // past its rows
        EXPECT_NE(Get<u32>(dst), 0xEEEEEEEEu) << flags;            // its first pixel was drawn
    }
    // A destination that leaves guest memory writes nothing.
    const u32 a = Put<std::array<u32, 2>>({vm.Capacity() - 16, 0});
    H(211, 0, a, Put<std::array<u32, 4>>({6, 3, 0x3000, 3}));
    EXPECT_TRUE(log.Has("lies outside guest memory"));
}

TEST_F(MachineHost, VectorsAndMatrices)
{
    using V3 = std::array<f32, 3>;
    using M4 = std::array<f32, 16>;
    const u32 t = Put<V3>({1, 2, 3}), a = Put<V3>({4, 5, 6}), b = Put<V3>({-1, 0.5f, 2});
    const struct { u32 index; V3 expect; } vec[] = {
        {145, {5, 7, 9}}, {147, {1, 2, 3}}, {149, {4, 10, 18}}, {146, {3, 5.5f, 8}}, {148, {5, 4.5f, 4}},
        {150, {-4, 2.5f, 12}}, {152, {-8, 5, 24}}, {157, {7, -14, 7}}, {144, {4, 5, 6}}};
    for (const auto& c : vec) {
        H(c.index, t, a, b);
        EXPECT_EQ(Get<V3>(t), c.expect) << c.index;
    }
    const u32 s = Buffer(4);
    H(153, s, a, b);
    EXPECT_EQ(Get<f32>(s), -4 + 2.5f + 12);
    H(154, s, a);
    EXPECT_EQ(Get<f32>(s), 77.0f);
    H(151, t, Put<f32>(0.5f));
    EXPECT_EQ(Get<V3>(t), (V3{2, 2.5f, 3}));
    H(158, t, Put<f32>(2.2f), Put<f32>(2.8f));
    EXPECT_EQ(Get<V3>(t), (V3{2.2f, 2.5f, 2.8f}));
    const u32 zero = Put<V3>({0, 0, 0});
    H(156, s, zero);
    EXPECT_EQ(Get<V3>(zero), (V3{0, 0, 0}));
    EXPECT_EQ(Get<f32>(s), 0.0f);
    const u32 n = Put<V3>({3, 0, 4});
    H(156, s, n);
    EXPECT_EQ(Get<f32>(s), 5.0f);
    EXPECT_NEAR(Get<V3>(n)[2], 0.8f, 1e-7);

    const u32 mat = Buffer(64);
    H(159, mat);
    H(162, mat, Put<f32>(90), Put<V3>({0, 1, 0}));
    const M4 r = Get<M4>(mat);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i], (std::array<f32, 4>{0, 0, 1, 0})[i], 1e-6) << i;
        EXPECT_NEAR(r[8 + i], (std::array<f32, 4>{-1, 0, 0, 0})[i], 1e-6) << i;
    }
    M4 singular = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1};
    const u32 inv = Buffer(64, 0x55);
    H(161, inv, Put(singular));
    EXPECT_EQ(Get<M4>(inv), M4{});
    // A translation and a scale: the inverse undoes them, and B . A applies A first.
    const M4 tr = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const M4 sc = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const u32 both = Buffer(64);
    H(160, both, Put(tr), Put(sc));
    const u32 p = Buffer(12);
    H(164, p, both, Put<V3>({1, 1, 1}));
    EXPECT_EQ(Get<V3>(p), (V3{12, 14, 16}));  // translated, then scaled
    H(161, inv, both);
    H(164, p, inv, Put<V3>({12, 14, 16}));
    EXPECT_NEAR(Get<V3>(p)[0], 1.0f, 1e-6);
    EXPECT_NEAR(Get<V3>(p)[2], 1.0f, 1e-6);
    const u32 v4 = Buffer(16);
    H(165, v4, both, Put<std::array<f32, 4>>({1, 1, 1, 0}));
    EXPECT_EQ((Get<std::array<f32, 4>>(v4)), (std::array<f32, 4>{2, 2, 2, 0}));
    H(159, mat);
    H(163, mat, Put<V3>({1, 2, 3}));
    EXPECT_EQ(Get<M4>(mat)[12], 1.0f);
    EXPECT_EQ(Get<M4>(mat)[14], 3.0f);
}

TEST_F(MachineHost, ClippingAndFloatArrays)
{
    const u32 pos = Buffer(8, 0x11), size = Buffer(8, 0x11);
    const u32 outs = Put<std::array<u32, 2>>({pos, size});
    const struct { std::array<s32, 6> rect; u32 result; std::array<s32, 4> written; } rects[] = {
        {{-10, 0, 20, 5, 100, 100}, 1, {0, 0, 10, 5}},
        {{-10, 0, 10, 5, 100, 100}, 0, {}},
        {{90, 95, 20, 20, 100, 100}, 1, {90, 95, 10, 5}},
        {{100, 0, 5, 5, 100, 100}, 0, {}},
    };
    for (const auto& c : rects) {
        std::memset(vm.GuestSpan(pos, 8), 0x11, 8);
        EXPECT_EQ(H(206, outs, Put(c.rect)), c.result) << c.rect[0];
        if (c.result) {
            EXPECT_EQ((Get<std::array<s32, 2>>(pos)), (std::array<s32, 2>{c.written[0], c.written[1]}));
            EXPECT_EQ((Get<std::array<s32, 2>>(size)), (std::array<s32, 2>{c.written[2], c.written[3]}));
        } else {
            EXPECT_EQ(Get<u32>(pos), 0x11111111u);
        }
    }
    // Polygons: points of 12 bytes (x, y and a word the clip copies into new points).
    using Tri = std::array<f32, 9>;
    const u32 tri = Put<Tri>({0.1f, 0.1f, 7, 0.9f, 0.2f, 8, 0.5f, 0.8f, 9});
    EXPECT_EQ(H(207, tri, 12, 3), 3u);
    EXPECT_EQ(Get<Tri>(tri), (Tri{0.1f, 0.1f, 7, 0.9f, 0.2f, 8, 0.5f, 0.8f, 9}));
    // A square sticking out on the right: four points stay four, the new ones carry the first's word.
    using Quad = std::array<f32, 15>;
    const u32 quad = Put<Quad>({0.5f, 0.25f, 1, 1.5f, 0.25f, 2, 1.5f, 0.75f, 3, 0.5f, 0.75f, 4, 0, 0, 0});
    EXPECT_EQ(H(207, quad, 12, 4), 4u);
    const Quad q = Get<Quad>(quad);
    for (int i = 0; i < 4; ++i) EXPECT_LE(q[3 * i], 1.0f);
    EXPECT_EQ(q[12], 0.0f);  // nothing past the result
    // Wholly outside two edges: no edge splits it, the clamping flattens it onto the corner.
    const u32 far = Put<Tri>({2, 2, 0, 3, 2, 0, 2, 3, 0});
    EXPECT_EQ(H(207, far, 12, 3), 3u);
    EXPECT_EQ(Get<Tri>(far), (Tri{1, 1, 0, 1, 1, 0, 1, 1, 0}));
    // Clipped to four points at the end of guest memory, where three fit: refused, the points unchanged.
    const u32 tail = vm.Capacity() - 36;
    const Tri outside = {-0.5f, 0.5f, 1, 1.5f, 0.2f, 2, 1.5f, 0.8f, 3};
    std::memcpy(vm.GuestSpan(tail, 36), outside.data(), 36);
    EXPECT_EQ(H(207, tail, 12, 3), 0u);
    EXPECT_EQ(Get<Tri>(tail), outside);
    EXPECT_TRUE(log.Has("clipped points do not fit in guest memory"));

    // Float arrays.
    using F4 = std::array<f32, 4>;
    const u32 arr = Put<F4>({1, -2, 3, 8});
    const struct { u32 index; std::array<f32, 3> args; F4 expect; } ops[] = {
        {219, {2}, {2, -4, 6, 16}},
        {220, {1}, {3, -3, 7, 17}},
        {221, {-1, 10}, {3, -1, 7, 10}},
        {222, {2, 7.5f, 0}, {0, -1, 0, 10}},
    };
    for (const auto& c : ops) {
        struct { u32 array; s32 count; f32 v[3]; } rec = {arr, 4, {c.args[0], c.args[1], c.args[2]}};
        H(c.index, 0, Put(rec));
        EXPECT_EQ(Get<F4>(arr), c.expect) << c.index;
    }
    const struct { u32 index; f32 result; } stats[] = {{224, 2.25f}, {225, -1}, {226, 10}};
    for (const auto& c : stats) {
        const u32 rec = Put<std::array<u32, 3>>({arr, 4, 0x7F7F7F7F});
        H(c.index, 0, rec);
        EXPECT_EQ(Get<f32>(rec + 8), c.result) << c.index;
    }
    const u32 empty = Put<std::array<u32, 3>>({arr, 0, 0x7F7F7F7F});
    H(225, 0, empty);
    EXPECT_EQ(Get<f32>(empty + 8), 0.0f);
    const u32 ints = Put<std::array<u32, 3>>({1, 2, 3});
    H(223, 0, Put<std::array<u32, 3>>({ints, 3, 1}));
    EXPECT_EQ((Get<std::array<u32, 3>>(ints)), (std::array<u32, 3>{3, 1, 2}));
    H(223, 0, Put<std::array<u32, 3>>({ints, 3, u32(-1)}));  // (2^32 - 1 + i) mod 3 = i: every element stays
    EXPECT_EQ((Get<std::array<u32, 3>>(ints)), (std::array<u32, 3>{3, 1, 2}));
    // An array that runs out of guest memory is left alone.
    H(219, 0, Put<std::array<u32, 3>>({vm.Capacity() - 8, 4, 0}));
    EXPECT_TRUE(log.Has("lies outside guest memory"));
}

// Random polygons through the guest's clip, for the reference model in clip_reference.py: with
// KORV_CLIP_CASES naming a file of polygons (one a line: n x0 y0 x1 y1 ...), each line's result
// (count, then the points) goes to KORV_CLIP_RESULTS.
TEST_F(MachineHost, ClipPolygonCasesForTheReference)
{
    const char* in = std::getenv("KORV_CLIP_CASES");
    const char* out = std::getenv("KORV_CLIP_RESULTS");
    if (!in || !out) GTEST_SKIP() << "run by clip_reference.py";
    std::ifstream cases(in);
    std::ofstream results(out);
    const u32 buf = Buffer(64 * 8);
    std::string line;
    while (std::getline(cases, line)) {
        std::istringstream words(line);
        u32 n = 0;
        words >> n;
        std::vector<f32> xy(2 * n);
        for (f32& v : xy) words >> v;
        std::memcpy(vm.GuestSpan(buf, xy.size() * 4), xy.data(), xy.size() * 4);
        const u32 got = H(207, buf, 8, n);
        results << got;
        for (u32 i = 0; i < 2 * got; ++i) results << ' ' << Get<f32>(buf + 4 * i);
        results << '\n';
    }
}
