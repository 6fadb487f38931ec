/*
 * Works on plain counters and vectors: slots come off the back of a list, and a full half moves
 * its caller to the next heap.
 */
#include "plugins/video_d3d12/gl_layer/gl_heaps.h"

void CGLFreeSlots::Fill(u32 first, u32 last) {
    m_slots.clear();
    if (last < first) return;
    m_slots.reserve(last - first + 1);
    for (u32 slot = first; slot <= last; ++slot) m_slots.push_back(slot);
}

bool CGLFreeSlots::Take(u32* slot) {
    if (m_slots.empty()) return false;
    *slot = m_slots.back();
    m_slots.pop_back();
    return true;
}

bool Gl_MoveToNextHeap(u32* heapIndex, u32* used, u32 count, u32 half) {
    // With half 256, used 255 and count 1 the table still fits.
    if (count + *used <= half) return false;
    ++*heapIndex;
    *used = 0;
    return true;
}

void Gl_RestartPages(std::vector<SUploadPage>& pages) {
    for (SUploadPage& page : pages) page.used = 0;
}
