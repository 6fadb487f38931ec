#pragma once
// What the machine needs of its CD unit (the Butch controller, cd/butch.h). The machine holds the CD unit's
// EEPROM and the memory-track state itself; the unit behind this interface keeps its registers, response
// queue and data FIFO. The default unit is an empty tray: no disc, no clocks, an idle FIFO.
#include "core/types.h"

class CJaguarSystem;
struct SJaguarStateStream;

// Fixed sizes of the CD unit's opaque blocks in the save-state stream.
enum : u32 {
    kButchRegBlockSize = 24696,
    kButchStateSize = 48,
    kButchFifoBlockSize = 296,
};

class IJaguarCdUnit {
public:
    virtual ~IJaguarCdUnit() = default;
    // Installs Butch's pages at DFFF00 and resets its registers (machine reset).
    virtual void Reset(CJaguarSystem* sys) {}
    virtual u32 ReadFifo16(bool consume) { return 0; }
    virtual u32 ReadFifo32(bool consume) { return 0; }
    virtual bool AudioClockRunning() const { return false; }
    // Drive speed factor for the audio clock: 1 in single-speed mode or when unset, doubled in double speed.
    virtual f64 AudioClockSpeed() const { return 1.0; }
    virtual bool StreamStep(bool audioClock) { return false; }
    virtual bool HoldsI2SInterrupt() const { return false; }
    // One tick of the audio clock as its event sees it: whether the clock runs on and, if so, its period in
    // microseconds, 1,000,000 / (AudioClockSpeed x 44,100) with a speed that is not positive taken as 1
    // (both asked before the tick); the tick's stream step (StreamStep(true)); and then whether the unit
    // holds Jerry's I2S interrupt. A unit may answer in one call what these calls answer.
    struct SAudioTick {
        bool running;
        bool holdsI2S;
        f64 period;
    };
    // The audio clock's period in microseconds at a drive speed factor (one that is not positive taken as 1).
    static f64 AudioTickPeriod(f64 speed) { return 1000000.0 / ((speed > 0 ? speed : 1.0) * 44100.0); }
    virtual SAudioTick AudioTick() {
        SAudioTick t{AudioClockRunning(), false, 0};
        if (t.running) t.period = AudioTickPeriod(AudioClockSpeed());
        StreamStep(true);
        t.holdsI2S = HoldsI2SInterrupt();
        return t;
    }
    virtual void OnDataEvent() {}
    virtual void OnCommandEvent(s32 tag) {}
    // Field-end rebase of its timed response queue: non-zero times lose e microseconds.
    virtual void Rebase(f64 e) {}
    // Register/response block, 48 bytes of state, FIFO block, in this order (25,040 bytes).
    virtual void SaveBlocks(SJaguarStateStream* s);
    // Reads what SaveBlocks wrote; before stream version 14 the 48-byte state is absent.
    virtual void LoadBlocks(SJaguarStateStream* s, u32 version);
    virtual s32 CurrentTrack() const { return -1; }
    virtual bool HasDisc() const { return false; }
    virtual void SeekToCurrentTrack() {}

protected:
    u8 m_regs[kButchRegBlockSize] = {};
    u8 m_state[kButchStateSize] = {};
    u8 m_fifo[kButchFifoBlockSize] = {};
};
