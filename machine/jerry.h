#pragma once
// Jerry: timers, interrupt control, I2S audio, UART, cartridge port, joystick ports and the cartridge EEPROM.
#include <vector>

#include "core/types.h"
#include "machine/eeprom.h"
#include "machine/pads.h"

class CJaguarSystem;
class CStateIo;

typedef void (*FnSerialLink)(CJaguarSystem* sys, void* user);

enum : u32 {
    kI2SRingSize = 65536,
    kCartReplyQueueMax = 4096,  // the largest answer is 258 bytes; anything beyond is dropped
};

struct SJaguarCartInterface {
    u16 status;
    u16 control;
    u16 command;
    u16 spare;
    u32 state;
    u32 flags;
    u8 spare2[24];
};
static_assert(sizeof(SJaguarCartInterface) == 40, "cartridge interface block is 40 bytes");

class CJaguarJerry {
public:
    void Construct(CJaguarSystem* sys);
    void Reset();
    void InstallPages();
    void UpdateI2S(bool fromRegister);
    u32 GetI2SRate() const;
    // The rate the output ring is filled at: the internal sample clock's, or with the external clock
    // selected the CD unit's audio clock while it runs (it appends the pairs then).
    u32 GetOutputRate() const;
    void UpdateUart(bool fromRegister);
    void AppendSamplePair(s16 first, s16 second);
    void SelectBanks(u32 previous);
    // Jerry's block of the save-state stream, with the DSP, the joystick ports and the cartridge EEPROM.
    void StateBlock(CStateIo& io);

    CJaguarSystem* sys = nullptr;
    u32 sclk = 0, smode = 0, ltxd = 0, rtxd = 0;
    u32 intEnable = 0, intPending = 0;
    u32 ringIndex = 0;
    s16 ring[kI2SRingSize] = {};
    u32 dspRamLatch = 0;
    u32 bankSelect = 0x543210;
    u32 uartStatus = 0;
    f64 timer1Base = 0, timer2Base = 0;
    u16 asiclk = 0, asictrl = 0, uartRx = 0, uartTx = 0;
    SJaguarCartInterface cart = {};
    std::vector<u8> cartReplies;  // oldest first
    SJaguarPadPorts pads = {};
    CJaguarEeprom eeprom;
    FnSerialLink serialLink = nullptr;
    void* serialLinkUser = nullptr;
};

u8 Jerry_ReadReg8(CJaguarSystem* sys, u32 address);
u16 Jerry_ReadReg16(CJaguarSystem* sys, u32 address);
u32 Jerry_ReadReg32(CJaguarSystem* sys, u32 address);
void Jerry_WriteReg8(CJaguarSystem* sys, u32 address, u8 value);
void Jerry_WriteReg16(CJaguarSystem* sys, u32 address, u16 value);
void Jerry_WriteReg32(CJaguarSystem* sys, u32 address, u32 value);
// A 32-bit write from the DSP at a multiple of 4 on F1A120-F1A1FC: Jerry_WriteReg32 of its high half at a DAC
// register (F1A148, F1A14C), else Jerry_WriteReg16 of it, then Jerry_WriteReg16 of its low half at address + 2.
void Jerry_WriteRegHalves(CJaguarSystem* sys, u32 address, u32 value);
void Jerry_RaiseUartInterrupt(CJaguarSystem* sys);
u8 Jerry_ReadWaveRom8(CJaguarSystem* sys, u32 address);
u16 Jerry_ReadWaveRom16(CJaguarSystem* sys, u32 address);
u32 Jerry_ReadWaveRom32(CJaguarSystem* sys, u32 address);
extern const u8* const kJerryWaveRom;  // 4,096 bytes, big-endian s32 entries

// Cartridge port interface (F16000-F16007) while JGD services are on.
bool CartPort_Read16(CJaguarSystem* sys, u32 address, u16* value);
bool CartPort_Read8(CJaguarSystem* sys, u32 address, u8* value);
bool CartPort_Write16(CJaguarSystem* sys, u32 address, u16 value);
bool CartPort_Write8(CJaguarSystem* sys, u32 address, u8 value);
