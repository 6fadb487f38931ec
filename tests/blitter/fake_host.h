#pragma once
// A stand-in machine for the blitter and object-processor tests: a real 16 MB address-space image and
// breakpoint shadow, Tom's registers the units read, and recorders for everything they call out to.
#include <functional>
#include <memory>
#include <vector>

#include "blitter/blitter.h"
#include "blitter/blitter_host.h"
#include "blitter/objproc.h"

struct SBreakHit {
    u32 address, size;
    bool write;
};

// A zeroed 16 MB block from calloc: the pages stay untouched (and cheap) until a test writes them. Guard
// bytes of a known pattern sit on both sides, so a test can assert that nothing was written outside the
// image also where no sanitizer watches (under Wine).
class CImageBuffer {
public:
    static constexpr size_t kGuardBytes = 4096;
    static constexpr u8 kGuardPattern = 0xA5;
    // True while both guard areas still hold their pattern.
    bool GuardsIntact() const;
    CImageBuffer();
    ~CImageBuffer();
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer& other);
    u8& operator[](size_t i) { return data_[i]; }
    const u8& operator[](size_t i) const { return data_[i]; }
    u8* data() { return data_; }
    const u8* data() const { return data_; }
    u8* begin() { return data_; }
    u8* end() { return data_ + kJagImageBytes; }

private:
    u8* data_;
};

class CJaguarSystem {
public:
    SBlitHost host{};     // the table the units call, over this machine (filled by MakeMachine)
    CImageBuffer image;   // 16 MB, console byte order
    CImageBuffer shadow;  // 16 MB breakpoint flags
    bool useShadow = false;  // hand the shadow to the units (else null)
    std::vector<SBreakHit> breaks;

    SJaguarBlitCapture capture;
    SJaguarBlitter blitter{};
    CJaguarObjectProcessor op;

    u32 machineFlags = 0;
    f64 now = 0.0;
    f64 halfLineStart = 0.0;
    u64 fields = 0;
    f64 riscClock = 26.590906;
    f64 m68kClock = 13.295453;

    u32 olp = 0;
    u16 obf = 0, hc = 0, vmode = 0;
    s32 linePixels = 0;  // Tom_GetLinePixelCount for half-lines below linePixelsUntil
    u32 linePixelsUntil = 0x7FFFFFFF;

    bool gpuInRun = false;
    u32 gpuPc = 0, gpuCycle = 0, gpuTarget = 0;
    bool gpuPollMatches = false;
    std::vector<u32> gpuPollAddresses;
    std::vector<s32> gpuInterrupts;
    std::function<u32(u32)> gpuRun;  // default: returns the cycles asked for
    u32 gpuRunCalls = 0;

    bool m68kRunning = false;
    u32 m68kPc = 0;
    s32 m68kRemaining = 0;
    bool m68kPollSet = false, m68kPollMatches = false;

    u32 opInterrupts = 0;
    std::function<bool(SJaguarBlitter*)> blitHook;
    u32 blitHookCalls = 0;

    // Big-endian helpers on the image.
    void Put8(u32 a, u8 v) { image[a] = v; }
    void Put16(u32 a, u16 v);
    void Put32(u32 a, u32 v);
    void Put64(u32 a, u64 v);
    u16 Get16(u32 a) const;
    u32 Get32(u32 a) const;
    u64 Get64(u32 a) const;
};

// A machine with its host table filled, the blitter reset (costs 5/5) and both units bound to the table.
std::unique_ptr<CJaguarSystem> MakeMachine();

// Writes a 32-bit blitter register the way the 68000 does: two 16-bit writes, high half first.
void BlitWrite32(CJaguarSystem* m, u32 address, u32 value);
