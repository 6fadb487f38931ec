#pragma once
// The machine's one event queue: everything that happens at a point in time rather than on a bus access.
#include <vector>

#include "core/types.h"

enum : s32 {
    kJagEvent_HalfLine = 0,
    kJagEvent_TomPit = 1,
    kJagEvent_JerryTimer1 = 2,
    kJagEvent_JerryTimer2 = 3,
    kJagEvent_I2S = 4,
    kJagEvent_Unused5 = 5,
    kJagEvent_ButchAudio = 6,
    kJagEvent_ButchData = 7,
    kJagEvent_ButchCommand = 8,
    kJagEvent_Uart = 9,
    kJagEvent_All = 10,  // not an event: the argument that empties the queue
};

// 16 bytes, also the save-state form.
struct SJaguarEvent {
    f64 time;  // microseconds from the start of the current field
    s32 id;
    s32 param;
};
static_assert(sizeof(SJaguarEvent) == 16, "event record is 16 bytes");

// Kept sorted with the earliest event at the back: from front to back times decrease; among equal times
// ids increase; among equal time and id the newest insertion lies furthest from the back. Popping from the
// back yields the earliest time, then the higher id, then the earlier insertion.
class CJaguarEventQueue {
public:
    void Schedule(f64 time, s32 id, s32 param);
    // The queue is short and an event is mostly cancelled where none of its id is left (its handler
    // cancels before it schedules the next): the look comes first, the removal only when there is one.
    void Cancel(s32 id) {
        for (const SJaguarEvent& e : m_events) {
            if (e.id == id || id == kJagEvent_All) {
                Remove(id);
                return;
            }
        }
    }
    void CancelButchCommand(s32 param);
    bool Empty() const { return m_events.empty(); }
    u32 Count() const { return static_cast<u32>(m_events.size()); }
    const SJaguarEvent& Back() const { return m_events.back(); }
    SJaguarEvent Pop() {
        SJaguarEvent e = m_events.back();
        m_events.pop_back();
        return e;
    }
    bool Contains(s32 id) const;
    // Whole-queue access for the field-end rebase and the save-state stream.
    std::vector<SJaguarEvent>& Events() { return m_events; }
    const std::vector<SJaguarEvent>& Events() const { return m_events; }

private:
    void Remove(s32 id);
    std::vector<SJaguarEvent> m_events;
};
