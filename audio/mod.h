#pragma once
// The MOD player: tracker modules of the "M.K." family (4, 6, 8 or 28 channels) read in place from the
// caller's buffer, rows and ticks on the module's own clock (6 ticks a row, 50 ticks a second to begin
// with) and 8-bit samples stepped from Amiga periods at the Paula clock into 48000 Hz stereo.
// CKorvaneMODSource is the mixer source around it.
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "core/types.h"

enum : u32 {
    kModHeaderBytes = 1084,  // title, 31 sample headers, song length, order table, tag
    kModRows = 64,
    kModSamples = 31,
    kModPeriodRows = 16,   // finetunes 0..7 then -8..-1
    kModPeriodNotes = 60,  // five octaves of twelve notes
    kModPeriodEntries = kModPeriodRows * kModPeriodNotes,
};

enum : u32 {
    kModFlagLoop = 1,
    kModFlagAmigaStereo = 2,
    kModFlagInterpolate = 4,
};

enum : u32 {
    kModFxArpeggio = 1,
    kModFxTonePorta = 2,
    kModFxVibrato = 4,
    kModFxTremolo = 8,
    kModFxSlide = 0x10,
    kModFxVolumeSlide = 0x20,
};

// The period of note n (0-59) at finetune row r (finetune r for 0-7, r - 16 for 8-15) is entry n + 60 r.
const s16* Mod_PeriodTable();
// Channel count for the four tag bytes at offset 1080, 0 when the tag is not one of the family.
u32 Mod_ChannelsForTag(const u8* tag);

struct SModSample {
    const u8* data = nullptr;  // none when the length is 0
    u32 length = 0;            // bytes
    s16 finetune = 0;          // -8..7
    u16 volume = 0;
    u32 loopStart = 0;   // bytes
    u32 loopLength = 0;  // bytes, 0 = no loop
};

struct SModCell {
    s32 period = 0;   // 0 = no note
    s32 sample = 0;   // 0 = none
    u32 effect = 0;   // effect << 8 | parameter
    u32 channel = 0;
    s32 note = -1;          // 0-59, -1 without a period
    s32 noteFinetune = 0;   // the finetune row the period was found in, -8..7
};

struct SModChannel {
    const u8* sampleData = nullptr;
    u32 sampleLength = 0;
    u32 loopStart = 0;
    u32 loopLength = 0;
    s32 finetune = 0;
    s32 volume = 0;
    s32 lastNoteCell = -1;
    f64 arpStep[3] = {0.0, 0.0, 0.0};
    u32 arpCounter = 0;
    s32 period = 0;
    s32 note = -1;  // index into the period table
    s32 vibratoOffset = 0;
    s32 portaTarget = 0;
    u32 portaSpeed = 0;
    s32 slide = 0;
    s32 volumeSlide = 0;
    s32 vibratoSpeed = 0;
    s32 vibratoDepth = 0;
    s32 vibratoPos = 0;
    s32 tremoloSpeed = 0;
    s32 tremoloDepth = 0;
    s32 tremoloPos = 0;
    s32 tremoloBase = 0;
    s32 retrigCounter = 0;
    s32 retrigInterval = 0;
    s32 cutCountdown = 0;
    s32 delayCountdown = 0;
    s32 panning = 0;  // 0 left, 64 centre, 128 right
    u32 effectFlags = 0;
    f64 position = 0.0;  // bytes into the sample
    f64 step = 0.0;      // bytes per output frame
    u8 playing = 0;
    u8 portaUp = 0;
    u8 surround = 0;
    u8 panned = 0;
    u8 stepStale = 0;
};

class CKorvaneMODContext {
public:
    CKorvaneMODContext(std::shared_ptr<const std::vector<u8>> data, u64 size);

    bool Load(u32 channels);
    void Restart(u64 jumpTargetUs);
    void Render(s16* out, u32 frames);
    void ProcessRow();
    void ProcessTick();

    u32 m_flags = 0;
    u32 m_valid = 0;  // the tag word; 0 when the module was refused

    // Views for the source, tests and tools.
    const u8* Bytes() const { return m_data ? m_data->data() : nullptr; }
    u64 Size() const { return m_size; }
    u32 OrderPosition() const { return m_orderPos; }
    u32 SongLength() const { return m_songLength; }
    bool SongEnded() const { return m_songEnded != 0; }
    u32 PatternCount() const { return m_patternCount; }
    u32 Row() const { return m_row; }
    s32 Pattern() const { return m_pattern; }
    u32 Speed() const { return m_speed; }
    f64 TickDuration() const { return m_tickDuration; }
    f64 CurrentTime() const { return m_time; }
    u32 Channels() const { return (u32)m_channels.size(); }
    const SModChannel& Channel(u32 c) const { return m_channels[c]; }
    const SModSample& Sample(u32 s) const { return m_samples[s]; }
    const SModCell& Cell(u32 i) const { return m_cells[i]; }

private:
    void RunTick();
    void MixFrame(s16* out);
    void RowEffect(SModChannel& ch, const SModCell& cell, s32& breakRow, s32& jumpPattern);
    f64 StepFor(s32 period) const;

    std::shared_ptr<const std::vector<u8>> m_data;
    u64 m_size;
    u32 m_rate = kMixerRate;
    u32 m_patternCount = 0;
    u32 m_speed = 6;
    s32 m_tickCounter = 0;
    u32 m_orderPos = 0;
    u32 m_songLength = 0;
    s32 m_pattern = 0;
    u32 m_row = 0;
    f64 m_tickDuration = 20000.0;
    f64 m_time = 0.0;
    f64 m_toNextTick = 0.0;
    u64 m_jumpTarget = 0;
    u8 m_songEnded = 0;  // a row was due after the last one
    SModSample m_samples[kModSamples];
    std::vector<SModCell> m_cells;
    std::vector<SModChannel> m_channels;
    u32 m_order[129] = {};
};

class CKorvaneMODSource : public CKorvaneAudioSource {
public:
    CKorvaneMODSource(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop,
                      const SAudioSpatialParam* spatial);
    u32 Render(s16* out, u32 frames) override;
    bool IsFinished() override;
    // Code 1: start again and fast-forward to value microseconds. Code 2: value != 0 plays every channel
    // at full level on both sides, 0 brings back the Amiga's hard left/right split.
    void Control(s32 code, u64 value) override;
    const CKorvaneMODContext& Context() const { return m_context; }

private:
    CKorvaneMODContext m_context;
    bool m_loop;
};

// Starts a module playing through the mixer (mix-ahead); answers the sound id.
u64 Mixer_PlayMod(std::shared_ptr<const std::vector<u8>> data, s32 size, bool loop, const SAudioSpatialParam* spatial);
