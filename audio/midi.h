#pragma once
// The MIDI player: a Standard MIDI File parsed once, its events scheduled in microseconds and played on
// one FM chip (nine voices, stealing the oldest) with a built-in bank of 256 two-operator sounds.
// CKorvaneMidiSource is the mixer source around it (48000 Hz, left = right, no loop).
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio/ym3812.h"
#include "core/types.h"

struct SMidiVoice {
    u16 age = 0xFFFF;  // counts down per note-on; the smallest is the oldest voice
    s16 instrument = -1;
    s16 channel = -1;  // MIDI channel, -1 = free
    s16 note = -1;
};

struct SMidiEvent {
    u32 tick;
    u32 delta;
    u32 dataOffset;
    u32 dataLength;
    u32 status;
    u32 metaType;
    u32 kind;  // 1 meta, 2 system exclusive / common, 3 channel message
};

struct SMidiTrack {
    u32 dataStart = 0;
    u32 dataLength = 0;
    u32 totalTicks = 0;
    u32 nextEvent = 0;
    u32 tempo = 500000;
    u64 scannedUntil = 0;
    u64 lastEventTime = 0;
    std::vector<SMidiEvent> events;
    u8 ownTempo = 0;
};

enum : u32 { kMidiBankRecordSize = 24, kMidiBankRecords = 256 };
// The built-in bank: record p (0-127) is program p, record 128 + n percussion note n.
const u8* Midi_BuiltinBank();

class CKorvaneMidiContext {
public:
    CKorvaneMidiContext(std::shared_ptr<const std::vector<u8>> data, u32 size);
    void Reset();
    void ProcessEvents();
    void NoteOn(u32 channel, u32 note, u32 velocity);
    void NoteOff(u32 channel, u32 note);
    void LoadInstrument(u32 voice, const u8* record);
    bool IsFinished() const;

    bool Valid() const { return m_valid != 0; }
    u32 Render(s16* out, u32 frames);
    void SetMuteMask(u32 mask) { m_muteMask = mask; }
    void Jump(u64 microseconds);

    // Views for tests and tools.
    const SMidiVoice& Voice(u32 v) const { return m_voices[v]; }
    const std::vector<SMidiTrack>& Tracks() const { return m_tracks; }
    const CKorYM3812* Chip() const { return m_chip.get(); }
    f64 CurrentTime() const { return m_time; }
    u32 Division() const { return m_division; }

private:
    bool Parse();
    bool ParseTrack(SMidiTrack& track, u32 end);
    void Handle(u32 trackIndex, const SMidiEvent& ev);
    void Rewind();

    std::shared_ptr<const std::vector<u8>> m_data;
    u32 m_length;
    u32 m_sampleRate = kMixerRate;
    f64 m_time = 0.0;
    u8 m_valid = 0;
    u8 m_jumpPending = 0;
    u32 m_muteMask = 0;
    u32 m_division = 0;
    u64 m_jumpTarget = 0;
    u64 m_nextDue = 0;
    SMidiVoice m_voices[9];
    std::vector<SMidiTrack> m_tracks;
    u8 m_noteMap[16][128];
    u8 m_programs[16];
    s32 m_pitchOffset[16];
    s16 m_bendRange[16];
    s16 m_expression[16];
    s16 m_paramSelector[16];
    std::shared_ptr<CKorYM3812> m_chip;
    u8 m_bank[kMidiBankRecords * kMidiBankRecordSize];
};

class CKorvaneMidiSource : public CKorvaneAudioSource {
public:
    CKorvaneMidiSource(std::shared_ptr<const std::vector<u8>> data, u32 size);
    u32 Render(s16* out, u32 frames) override;
    bool IsFinished() override;
    // Code 0: channel mute mask (low 32 bits). Code 1: jump to the position in microseconds.
    void Control(s32 code, u64 value) override;
    const CKorvaneMidiContext& Context() const { return m_context; }

private:
    CKorvaneMidiContext m_context;
};

// Starts a MIDI file playing through the mixer (mix-ahead); answers the sound id.
u64 Mixer_PlayMidi(std::shared_ptr<const std::vector<u8>> data, u32 size);
