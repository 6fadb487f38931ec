#pragma once
// Jerry's two joystick ports: host input records in, the matrix the console reads at F14000 out.
#include "core/types.h"

class CJaguarSystem;
class CStateIo;

enum : u32 {
    kPadType_Standard = 0,
    kPadType_Rotary = 1,
    kPadType_Analog = 2,
    kPadType_Driving = 3,
    kPadType_AnalogAdc = 4,
    kPadType_HeadTracker = 5,
    kPadMaxDevices = 8,
    kPadPortsStateSize = 536,
};

// The 36-byte per-device record the host writes before each field.
struct SJaguarPadInput {
    u32 buttons;  // bits 0-20, four rows
    u32 type;
    s32 x, y;
    u32 unused0, unused1;
    u32 extraButtons;
    u32 flags;  // bit 0: the axes are valid
    f32 speed;  // rotary
};
static_assert(sizeof(SJaguarPadInput) == 36, "pad input record is 36 bytes");

struct SJaguarPadSlot {
    SJaguarPadInput input;
    u32 rotaryPhase;
    f64 lastUpdate;
    f32 rotaryAcc;
    u32 lastRow;
    u32 readoutPhase;
    u32 spare;
};

struct SJaguarPadPorts {
    u16 control;
    u16 spare0;
    u32 matrix;  // bits 31-16 read at F14000, 15-0 at F14002
    SJaguarPadSlot slots[kPadMaxDevices];
    u32 deviceCount;
    u32 flags;  // bit 0: rotary devices update on Tom's timer
    f32 rotaryStep;
    u16 analogSelect;
    u16 spare1;
    s32 calib[4];
    CJaguarSystem* sys;
};

void Pad_InitPorts(SJaguarPadPorts* p, CJaguarSystem* sys);
void Pad_ResetPorts(SJaguarPadPorts* p);
u32 Pad_ReadMatrix(SJaguarPadPorts* p);
// The host's records for this field: the device count and the first 'count' records, then the matrix and
// the rotary controllers brought up to date.
void Pad_ApplyInputs(SJaguarPadPorts* p, const SJaguarPadInput* pads, u32 count);
void Pad_UpdateRotary(SJaguarPadPorts* p);
u16 Pad_ReadAnalog(const SJaguarPadPorts* p);
// The joystick ports' block of the save-state stream.
void Pad_StateBlock(SJaguarPadPorts* p, CStateIo& io);

u8 Pad_ReadPort8(CJaguarSystem* sys, u32 address);
u16 Pad_ReadPort16(CJaguarSystem* sys, u32 address);
void Pad_WritePort8(CJaguarSystem* sys, u32 address, u8 value);
void Pad_WritePort16(CJaguarSystem* sys, u32 address, u16 value);
