#include "machine/events.h"

#include <algorithm>

void CJaguarEventQueue::Schedule(f64 time, s32 id, s32 param) {
    // Lower bound: an element lies before the new one when its time is later, or equal with a lower id.
    size_t first = 0;
    size_t count = m_events.size();
    while (count > 0) {
        const size_t step = count / 2;
        const SJaguarEvent& e = m_events[first + step];
        if (e.time > time || (e.time == time && e.id < id)) {
            first += step + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(first), SJaguarEvent{time, id, param});
}

void CJaguarEventQueue::Remove(s32 id) {
    if (id == kJagEvent_All) {
        m_events.clear();
        return;
    }
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [id](const SJaguarEvent& e) { return e.id == id; }),
                   m_events.end());
}

void CJaguarEventQueue::CancelButchCommand(s32 param) {
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [param](const SJaguarEvent& e) {
                                      return e.id == kJagEvent_ButchCommand && e.param == param;
                                  }),
                   m_events.end());
}

bool CJaguarEventQueue::Contains(s32 id) const {
    for (const SJaguarEvent& e : m_events)
        if (e.id == id) return true;
    return false;
}
