// The processor's 624-byte block in the machine's save-state stream: the record from the flags word
// through the last reserved word, each field little-endian, in record order.
#include "risc/risc_internal.h"

namespace {

struct SBlockWriter {
    u8* p;
    void U32(u32 v) {
        for (u32 i = 0; i < 4; i++) *p++ = static_cast<u8>(v >> (8 * i));
    }
    void U64(u64 v) {
        U32(static_cast<u32>(v));
        U32(static_cast<u32>(v >> 32));
    }
    void Array(const u32* a, u32 n) {
        for (u32 i = 0; i < n; i++) U32(a[i]);
    }
};
struct SBlockReader {
    const u8* p;
    u32 U32() {
        u32 v = 0;
        for (u32 i = 0; i < 4; i++) v |= static_cast<u32>(*p++) << (8 * i);
        return v;
    }
    u64 U64() {
        const u64 lo = U32();
        return lo | static_cast<u64>(U32()) << 32;
    }
    void Array(u32* a, u32 n) {
        for (u32 i = 0; i < n; i++) a[i] = U32();
    }
};

}  // namespace

void CJaguarRisc::SaveState(SJaguarStateStream* stream) const {
    u8 block[kRiscStateSize];
    SBlockWriter w{block};
    w.U32(flags);
    w.U32(pc);
    w.U32(control);
    w.U32(matrixControl);
    w.U32(matrixAddress);
    w.U32(highData);
    w.U32(divideRemainder);
    w.U32(divideControl);
    w.U64(static_cast<u64>(accumulator));
    w.U32(moduloMask);
    w.U32(endian);
    w.Array(bank0, 32);
    w.Array(bank1, 32);
    w.U32(cycle);
    w.U32(runTarget);
    w.U32(runStart);
    w.U32(static_cast<u32>(skippedCycles));
    w.U32(bonusCycles);
    w.U32(static_cast<u32>(noInterruptBefore));
    w.U32(mode);
    w.Array(ready0, 32);
    w.Array(ready1, 32);
    w.U32(flagsReady);
    w.U32(divideReady);
    w.U32(reserved0);
    w.U32(reserved1);
    w.U32(localPortReady);
    w.Array(busSlotReady, 2);
    w.U32(lastLoadAddress);
    w.U32(reserved2);
    // a stream too short only advances its cursor (the measuring pass)
    State_Write(stream, block, kRiscStateSize);
}

void CJaguarRisc::LoadState(SJaguarStateStream* stream) {
    u8 block[kRiscStateSize];
    if (State_Read(stream, block, kRiscStateSize)) {
        SBlockReader r{block};
        flags = r.U32();
        pc = r.U32();
        control = r.U32();
        matrixControl = r.U32();
        matrixAddress = r.U32();
        highData = r.U32();
        divideRemainder = r.U32();
        divideControl = r.U32();
        accumulator = static_cast<s64>(r.U64());
        moduloMask = r.U32();
        endian = r.U32();
        r.Array(bank0, 32);
        r.Array(bank1, 32);
        cycle = r.U32();
        runTarget = r.U32();
        runStart = r.U32();
        skippedCycles = static_cast<s32>(r.U32());
        bonusCycles = r.U32();
        noInterruptBefore = static_cast<s32>(r.U32());
        // the delay-slot bit only means something inside a branch handler
        mode = r.U32() & kRiscMode_Plain;
        r.Array(ready0, 32);
        r.Array(ready1, 32);
        flagsReady = r.U32();
        divideReady = r.U32();
        reserved0 = r.U32();
        reserved1 = r.U32();
        localPortReady = r.U32();
        r.Array(busSlotReady, 2);
        lastLoadAddress = r.U32();
        reserved2 = r.U32();
        interruptCheckDeferred = false;
    }
    SelectBank();
}
