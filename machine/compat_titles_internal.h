#pragma once
// The hooks the title table's setups install: RISC branch hooks (B), the GPU status-poll pre-hook (P1),
// the GPU escape hook (E1), the 68000 status-poll hook of one title and the reset-time apply hooks (A).
#include "core/types.h"

class CJaguarSystem;

namespace compat_titles {

bool BranchB1(void* risc, u32* regs, s32 distance);
bool BranchB2(void* risc, u32* regs, s32 distance);
bool BranchB3(void* risc, u32* regs, s32 distance);
bool BranchB4(void* risc, u32* regs, s32 distance);
bool BranchB5(void* risc, u32* regs, s32 distance);
bool BranchB6(void* risc, u32* regs, s32 distance);
bool BranchB7(void* risc, u32* regs, s32 distance);
bool BranchB8(void* risc, u32* regs, s32 distance);
bool BranchB9(void* risc, u32* regs, s32 distance);
bool BranchB10(void* risc, u32* regs, s32 distance);

bool GpuStatusPollP1(CJaguarSystem* sys, u32 address);
void GpuEscapeE1(CJaguarSystem* sys, u32* regs, u32* flagsAndPc, u16 code);
bool M68KStatusPollAtTwoLoops(CJaguarSystem* sys, u32 pc);

void ApplyNoHookAt802858(CJaguarSystem* sys, u64 user);
void ApplyA1(CJaguarSystem* sys, u64 user);
void ApplyA2(CJaguarSystem* sys, u64 user);
void ApplyA3(CJaguarSystem* sys, u64 user);
void ApplyA4(CJaguarSystem* sys, u64 user);
void ApplyA5(CJaguarSystem* sys, u64 user);
void ApplyA6(CJaguarSystem* sys, u64 user);
void ApplyA7(CJaguarSystem* sys, u64 user);
void ApplyA8(CJaguarSystem* sys, u64 address);  // the PC hook's address comes as the user data
void ApplyA9(CJaguarSystem* sys, u64 user);
void ApplyA10(CJaguarSystem* sys, u64 user);

}  // namespace compat_titles
