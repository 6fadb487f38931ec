#pragma once
// The Data Finder's search: finds 8-, 16- or 32-bit values in the console's main memory and the two RISC
// local memories that satisfy a comparison between an "old" and a "new" operand, and narrows the hits
// against later memory contents. The window around it is datafinder_win32.cpp (dialog 129).
#include <string>
#include <vector>

#include "core/types.h"

enum : u32 {
    kDataFinder_UInt8 = 0,
    kDataFinder_UInt16 = 1,
    kDataFinder_UInt32 = 2,
};

// Operand choices: the literal L, the memory value M (or the stored value S for "old" when refining), or
// M combined with L.
enum : u32 {
    kDataFinderOperand_Literal = 0,
    kDataFinderOperand_Memory = 1,
    kDataFinderOperand_Add = 2,
    kDataFinderOperand_Sub = 3,
    kDataFinderOperand_And = 4,
    kDataFinderOperand_Or = 5,
    kDataFinderOperand_Xor = 6,
    kDataFinderOperand_Count = 7,
};

// Comparisons of New with Old (unsigned).
enum : u32 {
    kDataFinderOp_Equal = 0,
    kDataFinderOp_NotEqual = 1,
    kDataFinderOp_Greater = 2,
    kDataFinderOp_Less = 3,
    kDataFinderOp_GEqual = 4,
    kDataFinderOp_LEqual = 5,
    kDataFinderOp_Count = 6,
};

enum : u32 {
    kDataFinderFlag_LittleEndian = 1,
    kDataFinderFlag_Align = 2,
};

constexpr u32 kDataFinderMaxListed = 2048;

struct SDataFinderHit {
    u64 address;
    u64 value;  // the memory bytes of the search width as they lie in memory (big-endian number)
};

struct SDataFinderRange {
    u64 start;
    u64 length;
};

// Main memory, GPU local memory, DSP local memory.
void DataFinder_AddRanges(std::vector<SDataFinderRange>* ranges);
// "" -> 0; "0x"/"0X"/"$" prefix -> hexadecimal; else unsigned decimal; anything unparsable counts as 0.
// The result is cut to the width.
u32 DataFinder_ParseLiteral(const char* text, u32 width);
// One result line: "%08X: %02X" with one byte per width byte, in memory order.
std::string DataFinder_FormatHit(const SDataFinderHit& hit, u32 width);

class CDataFinderSearch {
public:
    std::vector<SDataFinderHit> hits;
    u32 width = kDataFinder_UInt8;
    u32 flags = 0;

    void Create8(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges, u32 operand1,
                 u32 operand2, u32 op, u32 searchFlags);
    void Create16(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges, u32 operand1,
                  u32 operand2, u32 op, u32 searchFlags);
    void Create32(u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges, u32 operand1,
                  u32 operand2, u32 op, u32 searchFlags);
    // Creates by the width (kDataFinder_UInt8 ..).
    void Create(u32 searchWidth, u32 literal, const u8* memory, const std::vector<SDataFinderRange>& ranges,
                u32 operand1, u32 operand2, u32 op, u32 searchFlags);
    // Keeps the hits that pass against the current memory (old from the stored value), with the current
    // value stored; width and flags are those of the creation.
    void Refine(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op);
    void Refine8(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op);
    void Refine16(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op);
    void Refine32(const u8* memory, u32 literal, u32 operand1, u32 operand2, u32 op);
};
