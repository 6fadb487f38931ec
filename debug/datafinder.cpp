// The Data Finder's search over the console's memory image.
#include "debug/datafinder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Finds values of one, two or four bytes in a memory image and narrows the hits later. Create
// clears the old hits, records width and flags and lets CreateT scan the ranges; Refine uses that
// recorded width, and RefineT rereads the hit addresses. Both run a value through Raw, Number,
// Operand and Compare. Hits keep the raw big-endian bytes, so the flags of the creation are needed
// again to read them. Addresses index the image directly, so it must cover the ranges searched.
template <typename T>
T Operand(u32 choice, T value, T literal) {
    switch (choice) {
        case kDataFinderOperand_Memory: return value;
        // The cast cuts the sum back to the width, so a byte 0xFF plus 2 is 1.
        case kDataFinderOperand_Add: return static_cast<T>(value + literal);
        case kDataFinderOperand_Sub: return static_cast<T>(value - literal);
        case kDataFinderOperand_And: return static_cast<T>(value & literal);
        case kDataFinderOperand_Or: return static_cast<T>(value | literal);
        case kDataFinderOperand_Xor: return static_cast<T>(value ^ literal);
        default: return literal;
    }
}

template <typename T>
bool Compare(u32 op, T newValue, T oldValue) {
    switch (op) {
        case kDataFinderOp_NotEqual: return newValue != oldValue;
        case kDataFinderOp_Greater: return newValue > oldValue;
        case kDataFinderOp_Less: return newValue < oldValue;
        case kDataFinderOp_GEqual: return newValue >= oldValue;
        case kDataFinderOp_LEqual: return newValue <= oldValue;
        default: return newValue == oldValue;
    }
}

// The raw value (memory order as a big-endian number) at an address.
template <typename T>
T Raw(const u8* memory, u64 a) {
    T v = 0;
    // Built byte by byte, so the address needs no alignment and the host's byte order does not
    // matter: 12 34 gives 0x1234.
    for (u32 i = 0; i < sizeof(T); i++) v = static_cast<T>(v << 8 | memory[a + i]);
    return v;
}

// The number a raw value stands for.
template <typename T>
T Number(T raw, bool littleEndian) {
    if (!littleEndian || sizeof(T) == 1) return raw;
    T v = 0;
    // Takes the lowest byte first and so reverses the order: 0x1234 becomes 0x3412.
    for (u32 i = 0; i < sizeof(T); i++) v = static_cast<T>(v << 8 | ((raw >> (8 * i)) & 0xFF));
    return v;
}

template <typename T>
void CreateT(CDataFinderSearch* s, u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges,
             u32 operand1, u32 operand2, u32 op, u32 flags) {
    const T lit = static_cast<T>(literal);
    const bool le = (flags & kDataFinderFlag_LittleEndian) != 0;
    const u64 size = sizeof(T);
    const u64 step = (flags & kDataFinderFlag_Align) && size > 1 ? size : 1;
    for (const SDataFinderRange& r : ranges) {
        // Also keeps the subtraction for last from wrapping below zero.
        if (r.length < size) continue;
        u64 a = r.start;
        // Rounds up to a multiple of the size counted from address 0, not from the range start:
        // 0x1001 with step 4 becomes 0x1004.
        if (step > 1) a = (a + step - 1) / step * step;
        const u64 last = r.start + r.length - size;  // a value never crosses the end of a range
        for (; a <= last; a += step) {
            const T raw = Raw<T>(memory, a);
            const T m = Number(raw, le);
            // No earlier value exists yet, so old and new both come from the present memory value.
            if (Compare<T>(op, Operand<T>(operand2, m, lit), Operand<T>(operand1, m, lit)))
                s->hits.push_back({a, raw});
        }
    }
}

template <typename T>
void RefineT(CDataFinderSearch* s, const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op) {
    if (s->hits.empty()) return;
    const T lit = static_cast<T>(literal);
    const bool le = (s->flags & kDataFinderFlag_LittleEndian) != 0;
    // Kept hits move to the front in order; the list shrinks in place.
    size_t kept = 0;
    // Writing while iterating works because kept never passes the element being read, and the size
    // changes after the loop.
    for (const SDataFinderHit& h : s->hits) {
        const T raw = Raw<T>(memory, h.address);
        const T m = Number(raw, le);
        // Old is computed from the stored value: with Memory on both sides and Greater, the
        // addresses whose value rose are kept.
        const T stored = Number(static_cast<T>(h.value), le);
        if (Compare<T>(op, Operand<T>(operand2, m, lit), Operand<T>(operand1, stored, lit)))
            s->hits[kept++] = {h.address, raw};
    }
    s->hits.resize(kept);
}

}  // namespace

void DataFinder_AddRanges(std::vector<SDataFinderRange>* ranges) {
    // Appended to the list; the last range ends at 0xF1D000, so the image has to reach that far.
    ranges->push_back({0, 0x200000});
    ranges->push_back({0xF03000, 4096});
    ranges->push_back({0xF1B000, 8192});
}

u32 DataFinder_ParseLiteral(const char* text, u32 width) {
    char buf[64] = {};
    // Null text leaves buf empty and so gives 0; longer text is cut to 63 characters.
    if (text) std::snprintf(buf, sizeof(buf), "%s", text);
    u32 v = 0;
    if (buf[0] == 0) {
        v = 0;
    } else if ((buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) || buf[0] == '$') {
        const char* digits = buf[0] == '$' ? buf + 1 : buf + 2;
        unsigned int x = 0;
        // At most eight hex digits are read, so x cannot overflow.
        v = std::sscanf(digits, "%8X", &x) == 1 ? x : 0;
    } else {
        unsigned int x = 0;
        v = std::sscanf(buf, "%u", &x) == 1 ? x : 0;
    }
    // 300 as a byte becomes 44.
    if (width == kDataFinder_UInt8) return v & 0xFF;
    if (width == kDataFinder_UInt16) return v & 0xFFFF;
    return v;
}

std::string DataFinder_FormatHit(const SDataFinderHit& hit, u32 width) {
    char line[64];
    // Address 0x1000 with the 16-bit value 0x1234 prints as "00001000: 12 34".
    const u32 a = static_cast<u32>(hit.address);
    const u32 v = static_cast<u32>(hit.value);
    if (width == kDataFinder_UInt8)
        std::snprintf(line, sizeof(line), "%08X: %02X", a, v & 0xFF);
    else if (width == kDataFinder_UInt16)
        std::snprintf(line, sizeof(line), "%08X: %02X %02X", a, (v >> 8) & 0xFF, v & 0xFF);
    else
        std::snprintf(line, sizeof(line), "%08X: %02X %02X %02X %02X", a, v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                      v & 0xFF);
    return line;
}

void CDataFinderSearch::Create8(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges,
                                u32 operand1, u32 operand2, u32 op, u32 searchFlags) {
    CreateT<u8>(this, literal, memory, ranges, operand1, operand2, op, searchFlags);
}
void CDataFinderSearch::Create16(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges,
                                 u32 operand1, u32 operand2, u32 op, u32 searchFlags) {
    CreateT<u16>(this, literal, memory, ranges, operand1, operand2, op, searchFlags);
}
void CDataFinderSearch::Create32(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges,
                                 u32 operand1, u32 operand2, u32 op, u32 searchFlags) {
    CreateT<u32>(this, literal, memory, ranges, operand1, operand2, op, searchFlags);
}

void CDataFinderSearch::Create(u32 searchWidth, u32 literal, const u8* memory,
                               const std::vector<SDataFinderRange>& ranges, u32 operand1, u32 operand2, u32 op,
                               u32 searchFlags) {
    // The per-width methods append to hits and set neither width nor flags, so this has to be done
    // here for a later Refine to match.
    hits.clear();
    width = searchWidth;
    flags = searchFlags;
    if (width == kDataFinder_UInt16)
        Create16(literal, memory, ranges, operand1, operand2, op, searchFlags);
    else if (width == kDataFinder_UInt32)
        Create32(literal, memory, ranges, operand1, operand2, op, searchFlags);
    else
        Create8(literal, memory, ranges, operand1, operand2, op, searchFlags);
}

void CDataFinderSearch::Refine(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op) {
    // Uses the same choice as Create, with bytes as the fallback, so the hits are reread at the
    // size they were found.
    if (width == kDataFinder_UInt16)
        Refine16(memory, literal, operand1, operand2, op);
    else if (width == kDataFinder_UInt32)
        Refine32(memory, literal, operand1, operand2, op);
    else
        Refine8(memory, literal, operand1, operand2, op);
}

// The per-width forms do not look at width, so the one called must be that of the creation, or
// stored and current values would differ in length.
void CDataFinderSearch::Refine8(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op) {
    RefineT<u8>(this, memory, literal, operand1, operand2, op);
}
void CDataFinderSearch::Refine16(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op) {
    RefineT<u16>(this, memory, literal, operand1, operand2, op);
}
void CDataFinderSearch::Refine32(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op) {
    RefineT<u32>(this, memory, literal, operand1, operand2, op);
}
