#pragma once
// The machine's save-state byte stream. Writers store a value only when it fits and always advance the
// cursor, so a pass over a stream of capacity 0 measures the size. Readers read a value only when it fits
// and then advance; otherwise the destination keeps its value and the cursor stays.
#include <cstring>
#include <vector>

#include "core/types.h"

// Bounds of the times a state may hold, in microseconds. Timer start times drift one field back at every
// field end, so they only have a generous bound; the field time and its neighbours stay within a few fields.
constexpr f64 kStateTimeLimitUs = 1e15;

struct SJaguarStateStream {
    u8* data = nullptr;
    u32 capacity = 0;
    u32 cursor = 0;
    u32 version = 0;
};

// Bytes still readable after the cursor.
inline u32 State_Remaining(const SJaguarStateStream* s) {
    return s->cursor <= s->capacity ? s->capacity - s->cursor : 0;
}

inline void State_Write(SJaguarStateStream* s, const void* src, u32 n) {
    if (s->data && s->cursor <= s->capacity && n <= s->capacity - s->cursor) {
        std::memcpy(s->data + s->cursor, src, n);
    }
    s->cursor += n;
}

inline bool State_Read(SJaguarStateStream* s, void* dst, u32 n) {
    if (!s->data || n > State_Remaining(s)) return false;
    std::memcpy(dst, s->data + s->cursor, n);
    s->cursor += n;
    return true;
}

// Skips n bytes when the stream holds them.
inline bool State_Skip(SJaguarStateStream* s, u32 n) {
    if (n > State_Remaining(s)) return false;
    s->cursor += n;
    return true;
}

// Scalar helpers: the stream holds host little-endian values (both targets are little-endian x86-64).
template <typename T>
inline void State_Put(SJaguarStateStream* s, T v) {
    State_Write(s, &v, sizeof(T));
}
template <typename T>
inline bool State_Get(SJaguarStateStream* s, T* v) {
    return State_Read(s, v, sizeof(T));
}

// One description of a state block serves three passes over the stream: saving, checking and loading.
// A component writes its block once as a sequence of io calls; the check pass reads every value into a
// scratch copy and refuses the stream at the first value out of range, without touching the machine,
// and the load pass (run only after a whole stream has passed the check) reads the same values into
// place. Loaded values that the check allows but that still need trimming are masked by the call that
// reads them, so a value is never used before it went through its rule. Value, Masked and Range never
// write their destination in the check pass; values the description needs to go on (versions, counts,
// flags) are read with Local or Read, which fill a local in every pass.
enum class EStateIo { Save, Check, Load };

class CStateIo {
public:
    CStateIo(SJaguarStateStream* s, EStateIo mode) : m_s(s), m_mode(mode) {}

    bool Saving() const { return m_mode == EStateIo::Save; }
    bool Checking() const { return m_mode == EStateIo::Check; }
    bool Loading() const { return m_mode == EStateIo::Load; }
    // The stream's version: what the writer writes, or what the stream being read was written with.
    u32 Version() const { return m_s->version; }
    SJaguarStateStream* Stream() const { return m_s; }
    bool Ok() const { return m_reason == nullptr; }
    const char* Reason() const { return m_reason ? m_reason : ""; }
    // Refuses the stream (first reason wins); later calls do nothing.
    void Fail(const char* reason) {
        if (!m_reason) m_reason = reason;
    }

    // Names the block that starts at the cursor, for the reports that say where two streams differ.
    void Mark(const char* name) {
        if (m_marks && Ok()) m_marks->push_back({m_s->cursor, name});
    }
    struct SMark {
        u32 offset;
        const char* name;
    };
    void CollectMarks(std::vector<SMark>* marks) { m_marks = marks; }

    // n bytes as they lie in memory.
    void Bytes(void* p, u32 n, const char* what) {
        if (!Ok() || n == 0) return;
        if (Saving()) {
            State_Write(m_s, p, n);
        } else if (Checking()) {
            if (!State_Skip(m_s, n)) Fail(what);
        } else if (!State_Read(m_s, p, n)) {
            Fail(what);
        }
    }
    // A value of any width; the check pass accepts every value.
    template <typename T>
    void Value(T& v, const char* what) {
        T t = v;
        Io(&t, what);
        if (Loading() && Ok()) v = t;
    }
    // A value the load pass masks; every value is accepted.
    template <typename T, typename M>
    void Masked(T& v, M mask, const char* what) {
        T t = v;
        Io(&t, what);
        if (Loading() && Ok()) v = static_cast<T>(t & static_cast<T>(mask));
    }
    // A value that must lie in [lo, hi]; a stream holding another value is refused.
    template <typename T, typename L>
    void Range(T& v, L lo, L hi, const char* what) {
        T t = v;
        Io(&t, what);
        if (!Saving() && Ok() && !(t >= static_cast<T>(lo) && t <= static_cast<T>(hi))) Fail(what);
        if (Loading() && Ok()) v = t;
    }
    // A value the description itself needs in every pass (a version, a count, a tag): read into t, also
    // when checking; written from t when saving.
    template <typename T>
    void Local(T* t, const char* what) {
        Io(t, what);
    }
    // A count, an index or a value the caller checks itself: read into t (the saved value when saving),
    // refused when outside [lo, hi]. The caller assigns it when loading.
    template <typename T, typename L>
    bool Read(T* t, L lo, L hi, const char* what) {
        Io(t, what);
        if (!Saving() && Ok() && !(*t >= static_cast<T>(lo) && *t <= static_cast<T>(hi))) Fail(what);
        return Ok();
    }

private:
    template <typename T>
    void Io(T* t, const char* what) {
        if (!Ok()) return;
        if (Saving())
            State_Put(m_s, *t);
        else if (!State_Get(m_s, t))
            Fail(what);
    }

    SJaguarStateStream* m_s;
    EStateIo m_mode;
    const char* m_reason = nullptr;
    std::vector<SMark>* m_marks = nullptr;
};
