/*
 * Stores what the surrounding parts install and answers the media code from it. The setters
 * replace plain pointers without a lock, and the queries fall back to a default while no function
 * is installed.
 */
#include "core/media_neighbours.h"

bool g_videoDeviceReady = false;

namespace {

const SMediaVideoSlots* s_videoSlots = nullptr;
FnMediaDroppedFrameQuery s_droppedFrameQuery = nullptr;
FnMediaDiscExtList s_discExtList = nullptr;

u32 DefaultDiscExtList(const wchar_t* const** list) {
    // Static, because the caller keeps using the array after this function returns.
    static const wchar_t* const kExts[] = {L".cue", L".cdi", L".korvimg"};
    *list = kExts;
    return 3;
}

}  // namespace

void Media_SetVideoSlots(const SMediaVideoSlots* slots) { s_videoSlots = slots; }
const SMediaVideoSlots* Media_GetVideoSlots() { return s_videoSlots; }

void Media_SetDroppedFrameQuery(FnMediaDroppedFrameQuery query) { s_droppedFrameQuery = query; }
bool Media_IsRunningDroppedFrames() { return s_droppedFrameQuery && s_droppedFrameQuery(); }

void Media_SetDiscExtList(FnMediaDiscExtList fn) { s_discExtList = fn; }
u32 Media_GetDiscExtList(const wchar_t* const** list) {
    return s_discExtList ? s_discExtList(list) : DefaultDiscExtList(list);
}
