// The processor's 624-byte block in the machine's save-state stream: the record from the flags word
// through the last reserved word, each field little-endian, in record order.
#include "core/state_stream.h"
#include "risc/risc_internal.h"

namespace {
// Cycle counts and scoreboard times are rebased at every field start, so they stay within a few fields;
// the bound keeps a run's target from wrapping and a loaded bonus from making one run last for minutes.
constexpr u32 kCycleLimit = 1u << 26;
constexpr s32 kSignedCycleLimit = 1 << 26;

void Times(CStateIo& io, u32* t, u32 n, const char* what) {
    for (u32 i = 0; i < n; i++) io.Range(t[i], 0u, kCycleLimit, what);
}
}  // namespace

void CJaguarRisc::StateBlock(CStateIo& io) {
    const char* what = IsGpu() ? "GPU block" : "DSP block";
    io.Value(flags, what);
    io.Value(pc, what);
    io.Value(control, what);
    io.Value(matrixControl, what);
    io.Value(matrixAddress, what);
    io.Value(highData, what);
    io.Value(divideRemainder, what);
    io.Value(divideControl, what);
    io.Value(accumulator, what);
    io.Value(moduloMask, what);
    io.Value(endian, what);
    io.Bytes(bank0, sizeof(bank0), what);
    io.Bytes(bank1, sizeof(bank1), what);
    io.Range(cycle, 0u, kCycleLimit, what);
    io.Range(runTarget, 0u, kCycleLimit, what);
    io.Range(runStart, 0u, kCycleLimit, what);
    io.Range(skippedCycles, -kSignedCycleLimit, kSignedCycleLimit, what);
    io.Range(bonusCycles, 0u, kCycleLimit, what);
    io.Range(noInterruptBefore, -kSignedCycleLimit, kSignedCycleLimit, what);
    // the delay-slot bit only means something inside a branch handler
    io.Masked<u32>(mode, kRiscMode_Plain, what);
    Times(io, ready0, 32, what);
    Times(io, ready1, 32, what);
    Times(io, &flagsReady, 1, what);
    Times(io, &divideReady, 1, what);
    io.Value(reserved0, what);
    io.Value(reserved1, what);
    Times(io, &localPortReady, 1, what);
    Times(io, busSlotReady, 2, what);
    io.Value(lastLoadAddress, what);
    io.Value(reserved2, what);
    if (io.Loading()) {
        interruptCheckDeferred = false;
        ForgetLoop();
        SelectBank();
    }
}

void CJaguarRisc::SaveState(SJaguarStateStream* stream) const {
    CStateIo io(stream, EStateIo::Save);
    const_cast<CJaguarRisc*>(this)->StateBlock(io);  // the save pass only reads the record
}

void CJaguarRisc::LoadState(SJaguarStateStream* stream) {
    // A block that does not fit leaves the record as it is.
    SJaguarStateStream check = *stream;
    CStateIo probe(&check, EStateIo::Check);
    StateBlock(probe);
    if (!probe.Ok()) return;
    CStateIo io(stream, EStateIo::Load);
    StateBlock(io);
}
