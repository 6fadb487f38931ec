#pragma once
// Butch, the CD controller of the console's CD add-on. The processors see it as one 256-byte page at
// DFFF00 (twelve 32-bit registers from DFFF00 to DFFF2F): control and interrupts, a command register
// answered through a timed response queue, the data-stream controls, two subchannel registers, two data
// FIFO registers and the bit-banged port of the CD unit's serial EEPROM. The disc behind it is a
// CKorvaneCDImageBase held in shared ownership. Everything runs on the emulation thread.
//
// The register block is stored raw in save states, so its layout, reserved bytes included, is part of the
// state format; the static_asserts below pin it.
#include <cstddef>
#include <memory>

#include "cd/cd_unit.h"
#include "cd/disc_image.h"
#include "core/types.h"

class CJaguarSystem;
struct SJaguarStateStream;

enum : u32 {
    kButchPageBase = 0xDFFF00,
    kButchResponseEntries = 1024,
    kButchFifoWords = 144,
    kButchBiosMaxBytes = 0x5FFF00,  // the CD BIOS and the cartridge space stop below the I/O page
    kButchAnswerCycles = 256,    // 68000 cycles credited when an answer is queued under it
};

// Control register (DFFF00) bits.
enum : u32 {
    kButchCtrl_ClockMaskA = 0x03,   // both set: FIFO half-full interrupt, data clock
    kButchCtrl_ClockMaskB = 0x21,   // both set: FIFO full interrupt, data clock
    kButchCtrl_SubchannelInt = 0x09,
    kButchCtrl_ClearQueue = 1u << 17,
    kButchCtrl_BiosOverlay = 1u << 20,
};

// Pending bits.
enum : u32 {
    kButchPending_FifoHalf = 0x0200,
    kButchPending_FifoFull = 0x0400,  // also the subchannel step
    kButchPending_Queued = 0x1000,
    kButchPending_Delivered = 0x2000,
    kButchPending_ClearedByAck = 0x7E00,
};

struct SButchResponse {
    u32 word;
    u32 interruptBits;
    f64 due;  // microseconds from the field start; 0 = at once
    u8 delivered;
    u8 reserved[7];
};
static_assert(sizeof(SButchResponse) == 24, "response entry is 24 bytes");

// All register and drive state, little-endian host values.
struct SButchRegs {
    u32 control;
    u32 pending;
    u32 driveMode;  // command 0x15: bit 1 double speed, bit 3 data mode
    u32 reserved0;
    f64 seekFactor;
    s32 currentSector;
    s32 playTrack;
    u32 commandWord;
    u8 reserved1[4];
    SButchResponse responses[kButchResponseEntries];  // index count - 1 is the oldest (the head)
    s32 responseCount;
    u32 seekMinutes, seekSeconds, seekFrames;
    u32 leftLatch, rightLatch;
    u32 fifoReadLatch;
    u32 dataControl;    // bit 16 enables the sector stream
    u32 serialControl;  // bit 1 audio clock, bit 2 keep streaming
    u32 reg14;
    u32 oversampling;
    u32 sectorPosition;
    u32 subCursor;
    u32 subLatch;
    u32 eepromPort;
    u32 eepromOut;
    u8 streaming;
    u8 paused;
    u8 audioClockOn;
    u8 dataClockOn;
    u8 leftFresh;
    u8 rightFresh;
    u8 present;
    u8 memTrackStub;
    u8 biosOverlay;
    u8 i2sWhilePaused;
    u8 subStep;
    u8 oversampleTick;  // ticks of the current disc sample already delivered (oversampling repeats it)
    u32 reserved3;
};
static_assert(sizeof(SButchRegs) == kButchRegBlockSize, "register block is 24,696 bytes");
static_assert(offsetof(SButchRegs, responses) == 0x28, "response entries at 0x28");
static_assert(offsetof(SButchRegs, responseCount) == 0x6028, "response count at 0x6028");
static_assert(offsetof(SButchRegs, dataControl) == 0x6044, "data control at 0x6044");
static_assert(offsetof(SButchRegs, eepromOut) == 0x6064, "EEPROM data out at 0x6064");
static_assert(offsetof(SButchRegs, streaming) == 0x6068, "flag bytes at 0x6068");
static_assert(offsetof(SButchRegs, i2sWhilePaused) == 0x6071, "I2S flag at 0x6071");
static_assert(offsetof(SButchRegs, reserved3) == 0x6074, "last word at 0x6074");

struct SButchDelays {
    f64 pauseDelay;
    f64 unpauseDelay;
    u8 reserved[32];
};
static_assert(sizeof(SButchDelays) == kButchStateSize, "delay block is 48 bytes");

struct SButchFifo {
    s32 readIndex;
    s32 writeIndex;
    u16 words[kButchFifoWords];
};
static_assert(sizeof(SButchFifo) == kButchFifoBlockSize, "FIFO block is 296 bytes");

// The machine's events Butch schedules: the two stream clocks and the deferred command steps (by tag).
enum class EButchEvent : u8 { AudioClock, DataClock, Command };

// What Butch needs of the machine around it: one table of functions over the machine's pointer (which the
// controller never looks into). Times are microseconds from the start of the current field.
struct SButchHost {
    CJaguarSystem* machine;
    f64 (*currentTime)(CJaguarSystem* machine);  // the time of the access being made
    f64 (*eventTime)(CJaguarSystem* machine);    // the time of the event being handled
    void (*schedule)(CJaguarSystem* machine, f64 time, EButchEvent event, s32 tag);
    void (*cancel)(CJaguarSystem* machine, EButchEvent event);  // every pending one of the kind
    void (*cancelCommand)(CJaguarSystem* machine, s32 tag);     // the pending command steps with the tag
    // Installs Butch's register page at DFFF00 (present) or the open page of a console without the unit.
    void (*installPage)(CJaguarSystem* machine, bool present);
    u8* (*image)(CJaguarSystem* machine);  // the 16 MB address-space image
    // The CD BIOS to place over the cartridge space (null when there is none) and the cartridge image
    // kept from behind it (empty when there is none).
    const u8* (*cdBios)(CJaguarSystem* machine, u32* size);
    const u8* (*keptCartridge)(CJaguarSystem* machine, size_t* size);
    // The CD unit's serial EEPROM: logic reset, whether it is sending, chip-select fall, the data-out bit
    // (advancing the output) and one clocked input bit.
    void (*eepromReset)(CJaguarSystem* machine);
    bool (*eepromSending)(CJaguarSystem* machine);
    void (*eepromSelect)(CJaguarSystem* machine);
    u32 (*eepromShiftOut)(CJaguarSystem* machine);
    void (*eepromClockIn)(CJaguarSystem* machine, u32 bit);
    // The memory track: cleared with the controller, its BIOS stub installed at the first seek, its BIOS
    // entry hook set at reset when the track is on.
    void (*memTrackClear)(CJaguarSystem* machine);
    void (*memTrackInstallBios)(CJaguarSystem* machine);
    void (*memTrackHookBiosEntry)(CJaguarSystem* machine);
    // An answer queued while the 68000 runs gives it cycles more in its slice.
    void (*credit68K)(CJaguarSystem* machine, s32 cycles);
    // Jerry's external interrupt line toward the GPU (source 1): whether its latch still holds the last one,
    // and raising it (Jerry's pending bit 0 and the GPU's source 1).
    bool (*interruptHeld)(CJaguarSystem* machine);
    void (*raiseInterrupt)(CJaguarSystem* machine);
    // Jerry's serial mode takes two 16-bit FIFO words per sample (SMODE bit 1).
    bool (*serialTwoWords)(CJaguarSystem* machine);
};

class CJaguarButch final : public IJaguarCdUnit {
public:
    explicit CJaguarButch(const SButchHost& host);
    ~CJaguarButch() override;

    static void InitRegs(SButchRegs* regs);
    void ClearState();
    void InsertDisc(std::shared_ptr<CKorvaneCDImageBase> image);
    const std::shared_ptr<CKorvaneCDImageBase>& Disc() const { return m_disc; }

    // ---- Machine interface ----
    void Reset(CJaguarSystem* sys) override;
    u32 ReadFifo16(bool consume) override;
    u32 ReadFifo32(bool consume) override;
    bool AudioClockRunning() const override { return (m_block.serialControl & 2) != 0; }
    f64 AudioClockSpeed() const override { return ClockRate(); }
    bool StreamStep(bool audioClock) override;
    bool HoldsI2SInterrupt() const override { return m_block.paused && !m_block.i2sWhilePaused; }
    SAudioTick AudioTick() override;
    void OnDataEvent() override;
    void OnCommandEvent(s32 kind) override;
    void Rebase(f64 e) override;
    void SaveBlocks(SJaguarStateStream* s) override;
    void LoadBlocks(SJaguarStateStream* s, u32 version) override;
    // The sector being streamed: a state load re-positions the disc there.
    s32 CurrentTrack() const override { return m_block.currentSector; }
    bool HasDisc() const override { return m_disc != nullptr; }
    void SeekToCurrentTrack() override;

    // ---- Registers ----
    u32 ReadRegister(u32 address, u32 width);
    void WriteRegister(u32 address, u32 value, u32 width);
    void DeliverHead();
    void PushResponse(u32 word, f64 due = 0);
    void PushResponses5(const u32 words[5]);
    void RaiseInterrupt(u32 bit);

    // ---- Streaming ----
    void UpdateStreamClock(bool immediate, bool audio);
    void ReadSectorBytes(u8 out[4]);
    // Ticks per second over 44,100 Hz: oversampling in audio mode, doubled at double speed.
    f64 ClockRate() const;
    f64 ClockPeriod() const { return 1000000.0 / (ClockRate() * 44100.0); }
    // Clock ticks per disc sample: the oversampling in audio mode, else 1. The disc plays at its own rate.
    u32 SampleRepeats() const;
    u32 FifoFill() const;

    // ---- Commands ----
    void ExecuteCommand();
    // The "CDSeekSpeed" setting (0-5, clamped) as the seek time factor {4, 2, 1, 0.75, 0.5, 0}; index 2
    // leaves the factor as it is.
    void ApplySeekSpeedSetting(s32 index);

    SButchRegs& Regs() { return m_block; }
    SButchDelays& Delays() { return m_delays; }
    SButchFifo& Fifo() { return m_fifoState; }
    const SButchHost& Host() const { return m_host; }

private:
    void WriteControl(u32 value);
    void WriteSerialControl(u32 value);
    void WriteEepromPort(u32 value);
    u32 ReadSubchannel(bool first);
    u32 ReadFifoData();
    void PushFifo(u16 word);
    bool PopFifo(u16* word);
    void EmptyFifo();
    void Seek();
    void SanitizeLoaded();

    SButchHost m_host;
    CJaguarSystem* m_sys;  // m_host.machine
    std::shared_ptr<CKorvaneCDImageBase> m_disc;
    SButchRegs m_block;
    SButchDelays m_delays;
    SButchFifo m_fifoState;
    // The audio clock's period for the drive mode and oversampling it was worked out for (AudioTick).
    f64 m_tickPeriod = 0;
    u32 m_tickPeriodOf[2] = {};
    bool m_tickPeriodSet = false;
};


// Seek time before the seek factor, for a distance in sectors.
f64 Butch_SeekTime(u32 distance);
