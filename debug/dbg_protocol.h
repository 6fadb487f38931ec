#pragma once
// The debug wire protocol between a debug server and one outside debugger front end over TCP.
// Every message is a 16-byte header {u32 type, u32 payload size, u64 sequence} and a payload; all
// integers are little-endian. The layouts below are shared by the server and the C++ tests.
#include <cstring>

#include "core/types.h"
// The context records (SDbgContextRecord) and symbol entries (SJaguarSymbol) travel as the machine declares them.
#include "machine/debug_iface.h"

constexpr u32 kDbgProtocolVersion = 3;
constexpr u32 kDbgDefaultPort = 44123;
constexpr u32 kDbgHeaderSize = 16;

// Client to server.
enum : u32 {
    kSCT_Hello = 1,
    kSCT_Break = 2,
    kSCT_Resume = 3,
    kSCT_Step1 = 4,
    kSCT_Step2 = 5,
    kSCT_Step3 = 6,
    kSCT_Step4 = 7,
    kSCT_SetActiveContext = 8,
    kSCT_ReadRegs = 9,
    kSCT_ReadReg = 10,
    kSCT_WriteReg = 11,
    kSCT_ReadData = 12,
    kSCT_WriteData = 13,
    kSCT_FillData = 14,
    kSCT_Disassemble = 15,
    kSCT_QueryPc = 16,
    kSCT_Breakpoints = 17,
    kSCT_TextCommand = 18,
};

// Server to client.
enum : u32 {
    kSST_Contexts = 1,
    kSST_Text = 2,
    kSST_RunState = 3,
    kSST_RegisterDefs = 4,
    kSST_AllRegisters = 5,
    kSST_Register = 6,
    kSST_Data = 7,
    kSST_Disassembly = 8,
    kSST_Pc = 9,
    kSST_ActiveContext = 10,
    kSST_Symbols = 11,
    kSST_FileWritten = 12,
};

// Run states.
enum : u32 {
    kDbgRun_Running = 0,
    kDbgRun_Paused = 5,
};

// Breakpoint lists.
enum : u32 {
    kDbgBpList_Execute = 0,
    kDbgBpList_Read = 1,
    kDbgBpList_Write = 2,
    kDbgBpList_Count = 3,
    kDbgBpList_All = 3,  // breakpointsChanged with this list and no vector: everything derived is dropped
};
enum : u32 { kDbgBpFlag_Disabled = 1 };

// Longest text line of kSST_Text (the formatting buffer is one byte larger for the terminator).
constexpr u32 kDbgTextMax = 2047;
// Longest text of a kSCT_TextCommand, terminator included.
constexpr u32 kDbgTextCommandMax = 4096;

#pragma pack(push, 1)
struct SDbgMsgHeader {
    u32 type;
    u32 size;
    u64 sequence;
};

// A context record: name, then 32 attribute bytes the client interprets.
struct SDbgRegisterDef {
    char name[16];
    u32 index;
    u32 size;
    u32 flags;
    u32 group;
};

struct SDbgNamedValue {
    u64 value;
    char name[32];
};

// A breakpoint entry as it travels in kSCT_Breakpoints.
struct SDbgBreakpointWire {
    u64 address;
    u32 length;
    u32 list;
    u32 flags;
    u32 conditionLength;
    u64 conditionPresent;
    u64 reserved;
};
#pragma pack(pop)

static_assert(sizeof(SDbgMsgHeader) == 16);
static_assert(sizeof(SDbgContextRecord) == 64);
static_assert(sizeof(SDbgRegisterDef) == 32);
static_assert(sizeof(SDbgNamedValue) == 40);
static_assert(sizeof(SJaguarSymbol) == 24);
static_assert(sizeof(SDbgBreakpointWire) == 40);

// Little-endian field access on byte buffers (the wire order, whatever the host order is).
inline u32 Dbg_GetLe32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
inline u64 Dbg_GetLe64(const u8* p) { return Dbg_GetLe32(p) | static_cast<u64>(Dbg_GetLe32(p + 4)) << 32; }
inline void Dbg_PutLe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}
inline void Dbg_PutLe64(u8* p, u64 v) {
    Dbg_PutLe32(p, static_cast<u32>(v));
    Dbg_PutLe32(p + 4, static_cast<u32>(v >> 32));
}
