#pragma once
// Tom: video timing and control registers, CLUT, line buffers and the GPU RAM window.
#include <vector>

#include "core/types.h"

class CJaguarSystem;
class CStateIo;

// Register block indexes (32 u16 registers).
enum : u32 {
    kTom_MEMCON1, kTom_MEMCON2, kTom_HC, kTom_VC,
    kTom_F00020, kTom_F00022, kTom_F00024, kTom_OBF,
    kTom_VMODE, kTom_BORD1, kTom_BORD2, kTom_HP,
    kTom_HBB, kTom_HBE, kTom_HS, kTom_HVS,
    kTom_HDB1, kTom_HDB2, kTom_HDE, kTom_VP,
    kTom_VBB, kTom_VBE, kTom_VS, kTom_VDB,
    kTom_VDE, kTom_VEB, kTom_VEE, kTom_VI,
    kTom_HEQ, kTom_F00056, kTom_BG, kTom_F0005A,
    kTom_RegCount
};
enum : u32 { kTomStateSize = 88 };

// What the pixels of one output line record were last converted from. Converting the same source bytes
// the same way into the same place writes the same pixels, so the line output skips it while nothing
// else has written there since.
struct SJaguarLineMemo {
    s32 offset = -1;  // first converted pixel of the record; -1: nothing known
    s32 count = 0;
    u32 how = 0;  // converter and what is done to its pixels afterwards
    u32 key = 0;
    std::vector<u8> source;
    u64 lastWrite = 0;  // serial of the last write that changed the record's pixels; 0: none seen
};

class CJaguarTom {
public:
    void Construct(CJaguarSystem* sys);
    void Reset();
    void InstallPages();
    void OutputLine();
    // Tom's register block of the save-state stream.
    void StateBlock(CStateIo& io);
    // Register block index of an address F00000-F0005B, or -1.
    static s32 RegIndex(u32 address);

    CJaguarSystem* sys = nullptr;
    u16 regs[kTom_RegCount] = {};
    u64 lineWindowBase = 0xF00800;  // the address F01800 stands for
    f64 pitBaseTime = 0;
    u64 spare = 0;
    std::vector<SJaguarLineMemo> lineMemos;  // one per output line record, made at the first line
    u64 lineWriteSerial = 0;                  // counts the writes that changed a record's pixels
    // The serial of the last change to a record's pixels; 0 when unknown.
    u64 LineLastWrite(u32 record) const { return record < lineMemos.size() ? lineMemos[record].lastWrite : 0; }
};

u8 Tom_ReadReg8(CJaguarSystem* sys, u32 address);
u16 Tom_ReadReg16(CJaguarSystem* sys, u32 address);
void Tom_WriteReg8(CJaguarSystem* sys, u32 address, u8 value);
void Tom_WriteReg16(CJaguarSystem* sys, u32 address, u16 value);

// Line conversion (also used by the object processor's object renderers).
typedef void (*FnTomConvert)(u32* dst, const u8* src, u32 count);
// lineBuffer holds console-order bytes; count pixels are written.
void Tom_ConvertLine(CJaguarSystem* sys, u32* dst, const u16* lineBuffer, u32 vmode, s32 count);
void Tom_ConvertCry16(u32* dst, const u8* src, u32 count);
void Tom_ConvertRgb24(u32* dst, const u8* src, u32 count);
void Tom_ConvertRgb16(u32* dst, const u8* src, u32 count);
void Tom_ConvertVariable(u32* dst, const u8* src, u32 count);
s32 Tom_GetLinePixelCount(CJaguarSystem* sys, u32 halfLine);
extern const u32* const kTomCryToRgba;  // 65,536 entries
