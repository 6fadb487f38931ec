#pragma once
// The machine's save-state byte stream. Writers store a value only when it fits and always advance the
// cursor, so a pass over a stream of capacity 0 measures the size. Readers read a value only when it fits
// and then advance; otherwise the destination keeps its value and the cursor stays.
#include <cstring>

#include "core/types.h"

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
