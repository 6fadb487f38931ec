#pragma once
// Whether some bytes of the GPU's own RAM read plainly through the GPU's view: asked on every blitter-status
// poll, so inline.
#include <cstring>

#include "machine/bus.h"
#include "machine/system.h"

// The length (4 to 16) bytes at a in the GPU's own RAM when the GPU's view of them is the image and no read
// breakpoint covers them: a read through the view would answer these bytes. Null elsewhere.
inline const u8* Jag_GpuRamPlain(const CJaguarSystem* sys, u32 a, u32 length) {
    if (a < 0xF03000 || a > 0xF04000 - length) return nullptr;
    // The flag bytes as two loads that may overlap: the read bit of each byte is tested at once.
    const u8* flags = sys->breakpointFlags + a;
    u64 first = 0, last = 0;
    if (length >= 8) {
        std::memcpy(&first, flags, 8);
        std::memcpy(&last, flags + length - 8, 8);
    } else {
        u32 f, l;
        std::memcpy(&f, flags, 4);
        std::memcpy(&l, flags + length - 4, 4);
        first = f;
        last = l;
    }
    if ((first | last) & 0x0202020202020202ull) return nullptr;
    const SJaguarBusReadPage* pages = sys->readViews[kBusView_Gpu];
    if (pages[Bus_PageOf(a)].read16 != Bus_ReadImage16 || pages[Bus_PageOf(a + length - 1)].read16 != Bus_ReadImage16)
        return nullptr;
    return sys->image + a;
}

// load (rN),rM; btst #0,rM; jr while equal back to the load: a GPU loop that waits for the blitter.
inline bool Jag_IsGpuStatusPoll(u16 w0, u16 w1, u16 w2) {
    const bool load = w0 >= 0xA400 && w0 <= 0xB3FF && !(w0 >= 0xA800 && w0 <= 0xABFF);
    const bool btst = (w1 & 0xFC00) == 0x3400 && (w1 & 0x3E0) == 0 && (w1 & 0x1F) == (w0 & 0x1F);
    return load && btst && w2 == 0xD7A2;
}
