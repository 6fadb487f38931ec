#pragma once
// The emulated console as one system object: address space, bus views, timing, event queue and chips.
#include <cassert>
#include <string>
#include <vector>

#include "core/types.h"
#include "cpu68k/m68k.h"
#include "machine/bus.h"
#include "machine/compat.h"
#include "machine/eeprom.h"
#include "machine/events.h"
#include "machine/jerry.h"
#include "machine/memtrack.h"
#include "machine/tom.h"
#include "risc/risc_host.h"

class IJaguarDebugServer;
class IJaguarCdUnit;
struct SBlitterBox;
struct SJaguarStateStream;
struct SJaguarSymbol;
class CJaguarRisc;
struct SJaguarBlitter;
struct CJaguarObjectProcessor;

enum : u32 {
    kJagSysFlag_Pal = 0x1,
    kJagSysFlag_Halted = 0x2,
    kJagSysFlag_PreRun68K = 0x4,
    kJagSysFlag_Executable = 0x8,
    kJagSysFlag_InstantBlits = 0x10,
    kJagSysFlag_EndSliceOnRiscStart = 0x20,
    kJagSysFlag_GpuPollNudge = 0x40,
    kJagSysFlag_DspPollNudge = 0x80,
    kJagSysFlag_OpenWindowEndsAtVs = 0x100,
    kJagSysFlag_OpenWindowFromTop = 0x200,
    kJagSysFlag_OpSetting400 = 0x400,
    kJagSysFlag_ProgramImage = 0x800,
    kJagSysFlag_BorderMode = 0x1000,
    kJagSysFlag_BankBuffer = 0x2000,
    kJagSysFlag_DiscBoot = 0x4000,
    kJagSysFlag_ReraiseVideoInt = 0x8000,
    kJagSysFlag_StateExtras = 0x10000,
    kJagSysFlag_VisibleAreaSet = 0x20000,
    kJagSysFlag_Jgd = 0x40000,
    kJagSysFlag_OpFlag80000 = 0x80000,
};

enum : u32 {
    kOutputLinePixels = 1702,
    kOutputLineCount = 626,
    kResetAreaSize = 512,
    kStateMagic = 0x3D5A7E21,
    kStateVersion = 20,
    kStateMinVersion = 8,
    kSystemHeaderBlockSize = 656,
    kMaxStateEvents = 4096,  // far above what a machine queues; bounds the count read from a stream
};

constexpr f64 kJagClockNtsc = 26.590906;
constexpr f64 kJagClockPal = 26.5939;
constexpr f64 kHalfLineUsNtsc = 63.5555555555 * 0.5;
constexpr f64 kHalfLineUsPal = 64.0 * 0.5;

struct SJaguarOutputLine {
    u32 vmode;
    u32 byteCount;  // 0: nothing drawn into this record in this field
    u32 pixels[kOutputLinePixels];
};

struct SJaguarHostCallbacks {
    void* hostContext;
    void (*VideoOut)(CJaguarSystem* sys, const u32* pixels, u32 pixelsPerLine, u32 lineCount, bool interlaced,
                     const void* drawRecords, const void* hookRecords, u8 fieldBit);
    void (*AudioOut)(CJaguarSystem* sys, const s16* samples, u32 count);
    s32 (*QueryOutput)(CJaguarSystem* sys);
    void (*VideoOutPair)(CJaguarSystem* sys, const u32* first, const u32* second, u32 pixelsPerLine, u32 lineCount);
    void (*StateLoadHook)(CJaguarSystem* sys, SJaguarStateStream* s);
    void (*StateSaveHook)(CJaguarSystem* sys, SJaguarStateStream* s);
};

// One block of a save-state stream: where it starts and what it holds.
struct SJaguarStateBlock {
    u32 offset;
    const char* name;
};

// Where a row of a field picture was copied from: the output line record, the serial of the record's
// last change (0: unknown) and the copy's geometry. A row copied from an unchanged record the same way
// already holds its pixels.
struct SJaguarRowSource {
    u64 lastWrite = 0;
    u32 record = 0, pitchPixels = 0, byteCount = 0, outPitch = 0;
    bool operator==(const SJaguarRowSource&) const = default;
};

// A growable pixel buffer of the output path (rows: where each row of a field picture came from).
struct SJaguarPixelBuffer {
    std::vector<u32> pixels;
    std::vector<SJaguarRowSource> rows;
    void Free() {
        std::vector<u32>().swap(pixels);
        std::vector<SJaguarRowSource>().swap(rows);
    }
};

class CJaguarSystem {
public:
    // debugServer: owned; null builds a machine without a server. cdUnit: owned; null builds the machine's own
    // CD controller with an empty tray.
    explicit CJaguarSystem(IJaguarDebugServer* debugServer = nullptr, IJaguarCdUnit* cdUnit = nullptr);
    ~CJaguarSystem();
    CJaguarSystem(const CJaguarSystem&) = delete;
    CJaguarSystem& operator=(const CJaguarSystem&) = delete;

    void Reset();
    void RunFrame();
    f64 GetCurrentTime() const;
    // A timer's two running counts as a 32-bit read of its register pair gives them: the prescaler's in
    // the high half (the lower address), the divider's in the low half.
    u32 ReadTimerCount(u16 prescaler, u16 divider, f64 startTime) const;
    void BeginHalfLineOutput();
    void FreeOutputBuffers();
    bool LoadSoftware(const u8* data, u32 size);
    bool LoadCoff(u32* runAddressOut, u8* img, const u8* data, u32 size);
    void SetBankImage(const void* data, u32 size);
    void SaveState(SJaguarStateStream* s);
    bool LoadState(SJaguarStateStream* s);
    // Checks a whole stream without touching the machine; false with a reason when it cannot be loaded.
    bool ValidateState(const SJaguarStateStream* s, const char** reason) const;
    // Names the block of a well-formed stream (and the address, inside the memory images) that holds the
    // byte at offset: for reports of where two states differ.
    std::string DescribeStateOffset(const SJaguarStateStream* s, u32 offset) const;
    // Where each block of a stream starts, in stream order (as far as the stream is well-formed).
    std::vector<SJaguarStateBlock> ListStateBlocks(const SJaguarStateStream* s) const;

    // Timing helpers.
    bool IsPal() const { return (flags & kJagSysFlag_Pal) != 0; }
    f64 BaseClock() const { return IsPal() ? kJagClockPal : kJagClockNtsc; }
    f64 HalfLineUs() const { return IsPal() ? kHalfLineUsPal : kHalfLineUsNtsc; }
    u32 HalfLinesPerField() const { return IsPal() ? 625 : 525; }
    void RecomputeClocks();
    void SetVisibleAreaDefaults();
    void Raise68KInterrupt();
    void RaiseRiscSource(u32 id, u32 source);
    void SetFlags(u32 newFlags);  // script host: replaces the word and recomputes both clocks

    // Address space, breakpoint shadow and the bus views.
    u8* image;            // 16 MB, big-endian console order
    u8* breakpointFlags;  // 16 MB: bit 0 execute, 1 read, 2 write
    SJaguarBusReadPage (*readViews)[kBusPageCount];
    SJaguarBusWritePage (*writeViews)[kBusPageCount];
    // Converted output lines of the current field.
    SJaguarOutputLine* lines;

    // Timing and output header.
    u32 outLineCount = 0;
    u32 halfLinePhase = 0;
    s32 firstContentLine = -1;
    u32 outPitch = 0;
    f64 lineStartTime = 0;
    u32 loadAddress = 0, runAddressOverride = 0;
    u8 hasLoadAddress = 0, hasRunAddress = 0;
    u32 debugRunState = 0;
    u32 debugCondWords[3] = {};
    std::vector<SJaguarSymbol> symbols;
    std::vector<u8> symbolStrings;
    u32 flags = 0;
    u32 runAddress = 0;
    f64 now = 0, prevEventTime = 0;
    s32 cycles68K = 0, cyclesGpu = 0, cyclesDsp = 0;
    // The 68000 left behind in a polling loop while the RISC processors run (see CatchUp): its cycle target,
    // the end of the current slice's 68000 part; the switch is off only for comparisons.
    SRiscM68KLag m68kLag = {};
    s32 m68kLagUntil = 0;
    bool m68kMayLag = true;
    // Bringing it level replays the loop without comparing its code and operands again: nothing writes them,
    // marks them or hooks their pages unseen while it is behind (whatever could, brings it level first). The
    // switch is off only for comparisons.
    bool m68kLagHeld = true;
    u64 m68kHeldReplays = 0;  // replays run so
    SRiscM68KLag m68kLagSpans = {};  // the spans of the loop m68kLagSpansOf names (M68K_LoopSerial)
    u64 m68kLagSpansOf = 0;
    // A RISC processor that waits in a loop of registers while nothing else runs goes on into the next slices
    // of a sliced catch-up within its run (see NextRiscSlice); the switch is off only for comparisons, and the
    // count says how many slices were run so.
    bool riscMayRunOn = true;
    u64 riscSlicesRunOn = 0;
    f64 riscClockMHz = 0, m68kClockMHz = 0;
    f64 riscClockFactor = 1.0, m68kClockFactor = 0.5;
    u32 syncSliceCycles = 0;
    u32 tomIntEnable = 0, tomIntPending = 0;
    u64 frameCount = 0;
    u16 pit[2] = {};
    u16 jpit[4] = {};
    u32 visibleWidth = 1280, visibleLeft = 176, visibleLines = 240, visibleTop = 14;
    s32 blankFrames = 0;
    s32 gpuFieldBonus = 0, gpuHalfLineCharge = 0, riscStartBonus = 0;
    u32 audioReadIndex = 0;
    u8 resetArea[kResetAreaSize] = {};
    u32 outputFlags = 0;

    // Event queue, chips, processors, CD unit, compatibility settings and the debug server.
    CJaguarEventQueue events;
    CJaguarTom tom;
    CJaguarJerry jerry;
    CM68K m68kCpu;                   // the 68000 (its registers while another machine runs)
    SM68KHookTable* m68k = nullptr;  // owned by the 68000 link
    CJaguarRisc* gpu = nullptr;      // owned by the RISC link
    CJaguarRisc* dsp = nullptr;
    SJaguarBlitter* blitter = nullptr;            // owned by the blitter link
    CJaguarObjectProcessor* objProc = nullptr;
    IJaguarCdUnit* cd = nullptr;  // owned
    CJaguarEeprom cdEeprom;
    CJaguarMemTrack memTrack;
    SJaguarCompatSettings compat;
    FnCompatBranchHook defaultGpuHooks[kCompatBranchSlots];
    FnCompatBranchHook defaultDspHooks[kCompatBranchSlots];
    IJaguarDebugServer* debugServer = nullptr;  // owned; never null (the null server when none was given)

    // Host callbacks, ROM images, output buffers and bank image.
    SJaguarHostCallbacks host = {};
    const u8* bootRom = nullptr;
    u32 bootRomSize = 0;
    const u8* cdBios = nullptr;
    u32 cdBiosSize = 0;
    SJaguarPixelBuffer frameBuffers[2];
    SJaguarPixelBuffer prevField;
    SJaguarPixelBuffer pairBuffers[2];
    // The hand-over of a field's picture: when pixels is the start of one of the field buffers, that buffer
    // and its row record trade places with replacement, and the answer is true. The replacement's rows must
    // name what its pixels hold (or be empty): a later field into it leaves the rows they name as they are.
    bool TradeFieldBuffer(const u32* pixels, SJaguarPixelBuffer& replacement);
    std::vector<u8> bankImage;
    u32 startPhase = 0;
    u32 frameBufferToggle = 0, audioToggle = 0;

    // Tom's blitter, its capture record and the object processor (link_blitter.cpp makes and frees them).
    SBlitterBox* blitterBox = nullptr;

    // Runs the 68000's skipped slices, when it is behind, up to the end of the current slice's 68000 part.
    void CatchUp68K();
    // Asked by RISC processor id at the end of its run inside a sliced catch-up, when it waits in a loop that
    // repeats until something else changes: with used the cycles of the run, whether it may go on into the
    // next slice in which the machine would run it, and the request of that run (*last: see field.cpp).
    bool NextRiscSlice(s32 id, u32 used, u32* request, bool* last = nullptr);

private:
    void CatchUp(f64 t);
    void CatchUpOnce(f64 t);
    void Leave68KBehind(s32 until);
    void Run68KSliceInLoop(s32 t68);
    s32 RunRiscInSlice(s32 id, f64 t, s32 tr, s32 count);
    static constexpr u32 kQuiet = 1, kQuietWaiting = 0x10000;  // QuietBesides's answers besides 0
    u32 QuietBesides(s32 id);
    void Run68KWaitAhead(f64 from, u32 idleProof);
    bool RestRanAhead(f64 target);
    void RebaseFieldEnd();
    void DeliverAudio();
    void DeliverPicture();
    void RegisterDebugContexts();

    // The sliced catch-up in progress: its target, and while a RISC processor runs in one of its slices, which
    // one (-1: none), the end of the slice it runs to and the count it started that run from.
    f64 sliceTarget = 0;
    bool slicing = false;
    s32 sliceRisc = -1;
    f64 sliceRiscTime = 0;
    s32 sliceRiscBase = 0;
    // Set when a processor's run in the current slice goes on into later slices and the 68000's waiting slices
    // have run up to the catch-up's target (NextRiscSlice).
    bool sliceRanAhead = false;
};


// Event handlers (system, param).
void Jag_OnHalfLine(CJaguarSystem* sys, s32 param);
void Jag_OnTomPit(CJaguarSystem* sys, s32 param);
void Jag_OnJerryTimer1(CJaguarSystem* sys, s32 param);
void Jag_OnJerryTimer2(CJaguarSystem* sys, s32 param);
void Jag_OnI2S(CJaguarSystem* sys, s32 param);
void Jag_OnButchAudio(CJaguarSystem* sys, s32 param);
void Jag_OnButchData(CJaguarSystem* sys, s32 param);
void Jag_OnButchCommand(CJaguarSystem* sys, s32 param);
void Jag_OnUart(CJaguarSystem* sys, s32 param);
