#pragma once
// The bookkeeping behind the context's descriptor heaps, upload pages and frame fences: plain
// arithmetic, kept apart from the device calls so that it is the same everywhere.
//
// - CPU heaps hand out slots from free lists; a slot given back is reused first.
// - Shader-visible heaps are split into one half per frame slot, so the GPU work of the frame in
//   flight keeps its half while the next frame writes the other; a half that cannot take a whole
//   table moves on to the next heap of the list.
// - Upload pages are per frame slot and refilled from offset 0 when the slot begins a frame; every
//   placement is 512-byte aligned, so a texture's levels sit back to back in one page.
#include <vector>

#include "core/types.h"
#include "plugins/video_d3d12/gl_layer/gl_ref.h"

// Descriptor heap sizes of a context.
constexpr u32 kGLCpuViewSlots = 32768;
constexpr u32 kGLCpuSamplerDescriptors = 1024;
constexpr u32 kGLCpuSamplerSlots = 512;  // only half of the CPU sampler heap is ever handed out
constexpr u32 kGLRtvDescriptors = 512;
constexpr u32 kGLDsvDescriptors = 256;
constexpr u32 kGLViewHalf = 8192;     // shader-visible view heaps hold two halves of this
constexpr u32 kGLSamplerHalf = 256;   // shader-visible sampler heaps hold two halves of this
constexpr u32 kGLFrameSlots = 2;

constexpr u64 kGLUploadAlignment = 512;         // texture data placement alignment
constexpr u64 kGLUploadPageSize = 4ull << 20;  // the smallest page made
constexpr u32 kGLConstantHeapSize = 0x400000;   // per frame slot

// Free slots of one CPU heap: taking removes the last element, giving back appends.
class CGLFreeSlots {
public:
    // Fills first .. last in ascending order (so the first slot taken is `last`).
    void Fill(u32 first, u32 last);
    bool Take(u32* slot);
    void Give(u32 slot) { m_slots.push_back(slot); }
    size_t Count() const { return m_slots.size(); }

private:
    std::vector<u32> m_slots;
};

// Makes room for `count` consecutive descriptors in the current half: answers false when they fit
// behind `used`; otherwise moves to the next heap (heapIndex + 1, which the caller creates when the
// list has no such heap), sets `used` to 0 and answers true (the caller binds the heaps again).
bool Gl_MoveToNextHeap(u32* heapIndex, u32* used, u32 count, u32 half);

// Index of the first free descriptor of a frame slot's half.
inline u32 Gl_HalfBase(u32 frameSlot, u32 half, u32 used) { return frameSlot * half + used; }

// One upload page: a CPU-writable buffer of `size` bytes, used up to `used`.
struct SUploadPage {
    u64 size = 0;
    u64 used = 0;
    TGLRef<GLUnknown> resource;
};

inline u64 Gl_AlignUp(u64 value, u64 alignment) { return (value + alignment - 1) / alignment * alignment; }

// Places `size` bytes (aligned up to 512) in the first page with room, or in a new page of
// max(aligned size, 4 MiB) made by makePage(bytes) (a null resource refuses). Answers the page's index
// and the offset, or -1 when no page could be made.
template <typename MakePage>
s32 Gl_PlaceUpload(std::vector<SUploadPage>& pages, u64 size, u64* offset, MakePage&& makePage) {
    const u64 aligned = Gl_AlignUp(size, kGLUploadAlignment);
    size_t index = 0;
    while (index < pages.size() && pages[index].size - pages[index].used < aligned) ++index;
    if (index == pages.size()) {
        SUploadPage page;
        page.size = aligned > kGLUploadPageSize ? aligned : kGLUploadPageSize;
        page.resource = makePage(page.size);
        if (!page.resource) return -1;
        pages.push_back(std::move(page));
    }
    *offset = pages[index].used;
    pages[index].used += aligned;
    return (s32)index;
}

// A slot's frame begin: every page restarts at offset 0.
void Gl_RestartPages(std::vector<SUploadPage>& pages);

// The values the context signals on its two frame fences. Every signal takes a new, higher value
// (a fence starts at 0, so the first signal is 1): a wait is over once the completed value has
// reached the recorded one, and a fence that has gone past it never leaves the waiter spinning.
struct SGLFenceBook {
    u64 lastSignalled = 0;
    u64 recorded[kGLFrameSlots] = {};
    bool pending[kGLFrameSlots] = {};

    // The value to signal on the slot's fence now; recorded and marked pending.
    u64 NextSignal(u32 slot) {
        recorded[slot] = ++lastSignalled;
        pending[slot] = true;
        return recorded[slot];
    }
    // True when nothing remains to wait for on the slot, given its fence's completed value.
    bool Reached(u32 slot, u64 completed) const { return !pending[slot] || completed >= recorded[slot]; }
};
