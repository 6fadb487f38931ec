#pragma once
// Each instruction family claims its slots of the dispatch table.
#include "script/x86/x86_internal.h"

void X86_Claim(SX86OpFn* table, u32 index, SX86OpFn fn);
void X86_InstallAlu(SX86OpFn* t);
void X86_InstallMove(SX86OpFn* t);
void X86_InstallString(SX86OpFn* t);
void X86_InstallShift(SX86OpFn* t);
void X86_InstallControl(SX86OpFn* t);
void X86_InstallMisc(SX86OpFn* t);
void X86_InstallTwoByte(SX86OpFn* t);
void X87_InstallEscapes(SX86OpFn* t);

// Shared with the two-byte table.
void X86_OpLoadFarPointer(SX86Cpu* c, u32 opcode);   // LES/LDS/LSS/LFS/LGS
void X86_OpPopSegment(SX86Cpu* c, u32 opcode);       // POP ES/SS/DS/FS/GS
