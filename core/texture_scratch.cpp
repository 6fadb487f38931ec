// Scratch frame buffers handed to the presentation path and to plug-ins (host services).
#include <cstdint>
#include <cstring>
#include <new>

#include "core/log.h"
#include "core/texture.h"

namespace {

struct SScratchEntry {
    u8* buffer;
    u64 capacity;
};

// A ring of 8 and one extra entry for frames re-run by a rollback, whose output is dropped, so
// that they never overwrite a buffer the presented frames still use.
SScratchEntry s_ring[8];
SScratchEntry s_extra;

// No frame the program presents comes near this; a larger request is a caller's mistake (or a
// size that wrapped on its way here) and is refused rather than allocated.
constexpr u64 kScratchMaxBytes = 0x80000000ull;

}  // namespace

u8* Util_GetScratchFrameBuffer(u64 index, u32 width, u32 height, u32 bytesPerPixel, u8 many) {
    SScratchEntry& e = Media_IsRunningDroppedFrames() ? s_extra : s_ring[many ? index % 8 : index % 2];
    // Sizes are computed in 64 bits: a 32-bit product wraps for large frames and would hand out
    // a buffer smaller than the caller writes.
    const u64 size = static_cast<u64>(width) * height * bytesPerPixel;
    if (e.buffer && e.capacity >= size) return e.buffer;
    if (size > kScratchMaxBytes || size > static_cast<u64>(SIZE_MAX)) {
        Log_Print(kLogLevel_Error, "Scratch frame buffer of %ux%u x %u bytes is too large.\n", width, height,
                  bytesPerPixel);
        return nullptr;
    }
    u8* fresh = new (std::nothrow) u8[size ? static_cast<size_t>(size) : 1];
    if (!fresh) {
        Log_Print(kLogLevel_Error, "Out of memory for a scratch frame buffer of %llu bytes.\n",
                  static_cast<unsigned long long>(size));
        return nullptr;
    }
    delete[] e.buffer;
    std::memset(fresh, 0, size ? static_cast<size_t>(size) : 1);
    e.buffer = fresh;
    e.capacity = size;
    return fresh;
}

void Util_FreeScratchFrameBuffers() {
    for (SScratchEntry& e : s_ring) {
        delete[] e.buffer;
        e = {};
    }
    delete[] s_extra.buffer;
    s_extra = {};
}
