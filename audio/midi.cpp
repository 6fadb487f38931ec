// Standard MIDI File parsing, the event scheduler and the FM voice allocation.
#include "audio/midi.h"

#include <algorithm>
#include <cstring>

namespace {

// Register offsets of the two operators of each chip voice, added to the 0x20, 0x40, 0x60, 0x80
// and 0xE0 groups. A carrier sits three above its modulator, so voice 3 uses 8 and 11. The 0xA0,
// 0xB0 and 0xC0 groups take the plain voice number instead.
const u8 kModOff[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
const u8 kCarOff[9] = {3, 4, 5, 11, 12, 13, 19, 20, 21};
const u16 kFnumLow[19] = {345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975};
// From note 19 up, (note - 19) % 12 picks the entry and (note - 19) / 12 the block. Note 60 gives
// 41, hence entry 5 (690) in block 3.
const u16 kFnumOctave[12] = {517, 547, 580, 615, 651, 690, 731, 774, 820, 869, 921, 975};

u32 Be16(const u8* p) { return ((u32)p[0] << 8) | p[1]; }
u32 Be32(const u8* p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }

// The sound records, laid out as LoadInstrument and NoteOn read them. Bytes 0-3 are the
// modulator's 0x20, 0x60, 0x80 and 0xE0 registers, 4-7 the same four for the carrier, 8 and 12 the
// 0x40 levels of modulator and carrier, 16 the 0xC0 value, 18-19 a little-endian pitch offset and
// 20 the note that a percussion sound is played at.
struct Bank {
    u8 bytes[kMidiBankRecords * kMidiBankRecordSize] = {};
    // The record is cleared first, so a later Set replaces an earlier one completely and the bytes
    // after the list are 0. Callers keep r below 256 and the list within 24 bytes.
    void Set(u32 r, std::initializer_list<u8> head) {
        u8* p = bytes + r * kMidiBankRecordSize;
        std::memset(p, 0, kMidiBankRecordSize);
        u32 i = 0;
        for (u8 b : head) {
            p[i++] = b;
        }
    }
    Bank() {
        // Melodic families of eight programs share a voicing; a few programs have their own.
        static const u8 kFamily[16][17] = {
            {0x01, 0xF2, 0xF4, 0x00, 0x01, 0xF2, 0xF7, 0x00, 0x8F, 0, 0, 0, 0x06, 0, 0, 0, 0x08},  // piano
            {0x07, 0xF3, 0xF5, 0x00, 0x01, 0xF6, 0xF6, 0x00, 0x1B, 0, 0, 0, 0x00, 0, 0, 0, 0x08},  // chromatic perc.
            {0x32, 0xF0, 0x07, 0x00, 0x21, 0xF0, 0x08, 0x00, 0x1A, 0, 0, 0, 0x00, 0, 0, 0, 0x07},  // organ
            {0x01, 0xF2, 0xF4, 0x00, 0x01, 0xF5, 0xF7, 0x00, 0x19, 0, 0, 0, 0x00, 0, 0, 0, 0x0A},  // guitar
            {0x01, 0xF4, 0xF4, 0x00, 0x01, 0xF3, 0xF6, 0x00, 0x12, 0, 0, 0, 0x00, 0, 0, 0, 0x0C},  // bass
            {0x21, 0x71, 0x17, 0x00, 0x21, 0x81, 0x08, 0x00, 0x17, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // strings
            {0x21, 0x71, 0x17, 0x00, 0x21, 0x81, 0x08, 0x00, 0x1C, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // ensemble
            {0x21, 0x85, 0x17, 0x00, 0x21, 0x8F, 0x09, 0x00, 0x92, 0, 0, 0, 0x01, 0, 0, 0, 0x0C},  // brass
            {0x31, 0x61, 0x15, 0x00, 0x21, 0x72, 0x06, 0x00, 0x1D, 0, 0, 0, 0x00, 0, 0, 0, 0x0A},  // reed
            {0xE1, 0x61, 0x16, 0x00, 0x21, 0x71, 0x06, 0x00, 0x20, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // pipe
            {0x22, 0xF1, 0x05, 0x01, 0x21, 0xF1, 0x07, 0x00, 0x14, 0, 0, 0, 0x00, 0, 0, 0, 0x0A},  // synth lead
            {0x23, 0x41, 0x13, 0x00, 0x21, 0x51, 0x05, 0x00, 0x19, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // synth pad
            {0x23, 0x31, 0x13, 0x01, 0x21, 0x41, 0x05, 0x00, 0x20, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // effects
            {0x01, 0xF5, 0xF5, 0x00, 0x01, 0xF4, 0xF6, 0x00, 0x1E, 0, 0, 0, 0x00, 0, 0, 0, 0x08},  // ethnic
            {0x06, 0xF8, 0xF6, 0x00, 0x00, 0xF6, 0xF6, 0x00, 0x00, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // percussive
            {0x0F, 0xF0, 0xF0, 0x00, 0x00, 0xF1, 0xF2, 0x00, 0x00, 0, 0, 0, 0x00, 0, 0, 0, 0x0E},  // sound effects
        };
        for (u32 p = 0; p < 128; ++p) {
            const u8* f = kFamily[p / 8];
            Set(p, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], 0, 0, 0, f[12], 0, 0, 0, f[16]});
        }
        // Differs from its family's voicing only in the two level bytes, 8 and 12.
        Set(1, {0x01, 0xF2, 0xF4, 0x00, 0x01, 0xF2, 0xF7, 0x00, 0x4B, 0, 0, 0, 0x00, 0, 0, 0, 0x08});
        Set(56, {0x21, 0x85, 0x17, 0x00, 0x21, 0x8F, 0x09, 0x00, 0x92, 0, 0, 0, 0x01, 0, 0, 0, 0x0C});
        // Percussion notes outside 35-87 keep this common sound, so any note on the drum channel
        // finds a filled record.
        for (u32 n = 0; n < 128; ++n) {
            Set(128 + n, {0xA1, 0xFF, 0x05, 0x04, 0x22, 0x6F, 0x09, 0x00, 0x1F, 0, 0, 0, 0x80, 0, 0, 0, 0x0A});
        }
        // Drum kit notes 35-87: kicks and toms low and short, snares and cymbals noisy (waveforms 2-3).
        for (u32 n = 35; n <= 87; ++n) {
            // Note 38 gets multiplier 6, waveform 3 because it is even, and a carrier attack/decay
            // byte of 0xF3 + 2 = 0xF5.
            const u8 mult = (u8)(n % 16);
            const u8 wave = (u8)((n & 1) ? 2 : 3);
            Set(128 + n, {(u8)(0x10 | mult), 0xF8, 0x77, wave, 0x11, (u8)(0xF3 + (n % 4)), 0x06, 0x00, 0x44, 0, 0,
                          0, 0x00, 0, 0, 0, 0x08});
        }
        // Must follow the loop, which has just given note 35 multiplier 3; this record lowers it
        // to 0.
        Set(128 + 35, {0x10, 0xF8, 0x77, 0x02, 0x11, 0xF3, 0x06, 0x00, 0x44, 0, 0, 0, 0x00, 0, 0, 0, 0x08});
    }
};

const Bank& TheBank() {
    // Built on the first call; C++ runs the initialisation of a local static once even when
    // several threads arrive together.
    static const Bank b;
    return b;
}

}  // namespace

const u8* Midi_BuiltinBank() { return TheBank().bytes; }

// A file that fails to parse leaves a context without a chip or a note map. Render and IsFinished
// test for that themselves; check Valid() before calling Reset, ProcessEvents, NoteOn, NoteOff or
// LoadInstrument.
CKorvaneMidiContext::CKorvaneMidiContext(std::shared_ptr<const std::vector<u8>> data, u32 size)
    : m_data(std::move(data)), m_length(size) {
    if (m_data && m_length > m_data->size()) {
        m_length = (u32)m_data->size();
    }
    m_valid = (m_data && Parse()) ? 1 : 0;
    if (!m_valid) {
        m_tracks.clear();
        return;
    }
    m_chip = std::make_shared<CKorYM3812>();
    m_chip->Reset();
    Reset();
}

// A variable-length number of at most four bytes inside [pos, end); false when it runs out.
static bool ReadVarLen(const u8* d, u32& pos, u32 end, u32& value) {
    value = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (pos >= end) {
            return false;
        }
        const u8 b = d[pos++];
        // Each byte adds seven bits, the highest first: 0x81 0x48 gives 1 * 128 + 72 = 200.
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            return true;
        }
    }
    // The fourth byte still asked for another one, so the number is rejected.
    return false;
}

// Accepts a 6-byte header followed by exactly the announced number of track chunks, back to back.
// One bad chunk fails the whole file, and the constructor then drops the tracks read so far.
bool CKorvaneMidiContext::Parse() {
    const u8* d = m_data->data();
    if (m_length < 15 || std::memcmp(d, "MThd", 4) != 0 || Be32(d + 4) != 6) {
        return false;
    }
    const u32 trackCount = Be16(d + 10);
    m_division = Be16(d + 12);
    // Time-code divisions are not played; a division of 0 would divide by zero.
    if (trackCount == 0 || (m_division & 0x8000) || m_division == 0) {
        return false;
    }
    u32 pos = 14;
    m_tracks.resize(trackCount);
    for (SMidiTrack& t : m_tracks) {
        // The sums are made in 64 bits because a chunk length near 4 GB would wrap a u32 and pass
        // the test.
        if ((u64)pos + 8 > m_length || std::memcmp(d + pos, "MTrk", 4) != 0) {
            return false;
        }
        const u32 len = Be32(d + pos + 4);
        if ((u64)pos + 8 + len > m_length) {
            return false;
        }
        t.dataStart = pos + 8;
        t.dataLength = len;
        if (!ParseTrack(t, t.dataStart + len)) {
            return false;
        }
        pos = t.dataStart + len;
    }
    return true;
}

// Events are kept only when their delta, length and data lie inside the track chunk.
bool CKorvaneMidiContext::ParseTrack(SMidiTrack& t, u32 end) {
    const u8* d = m_data->data();
    u32 pos = t.dataStart;
    u32 status = 0;
    while (pos < end) {
        SMidiEvent ev{};
        // A delta time must be followed by an event, so a track that ends right after one is
        // refused.
        if (!ReadVarLen(d, pos, end, ev.delta) || pos >= end) {
            return false;
        }
        t.totalTicks += ev.delta;
        ev.tick = t.totalTicks;
        // Running status: a byte below 0x80 is already data, so it is not consumed and the
        // previous status applies again.
        if (d[pos] & 0x80) {
            status = d[pos++];
        }
        ev.status = status;
        if (status == 0xFF) {
            ev.kind = 1;
            if (pos >= end) {
                return false;
            }
            ev.metaType = d[pos++];
            if (!ReadVarLen(d, pos, end, ev.dataLength)) {
                return false;
            }
        } else if (status >= 0xF0 && status <= 0xF7) {
            ev.kind = 2;
            if (!ReadVarLen(d, pos, end, ev.dataLength)) {
                return false;
            }
        } else if (status >= 0x80 && status <= 0xEF) {
            ev.kind = 3;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            ev.dataLength = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
        } else {
            return false;  // no running status yet, or a real-time byte
        }
        if ((u64)pos + ev.dataLength > end) {
            return false;
        }
        // Only the offset is stored; Handle reads the bytes from m_data, which the context keeps
        // alive through its shared pointer.
        ev.dataOffset = pos;
        pos += ev.dataLength;
        t.events.push_back(ev);
    }
    return true;
}

// Puts the tracks back to their start and to 500000 microseconds per quarter note (120 beats a
// minute). The chip, the voices and the channel settings are left as they are, which matters to
// Jump.
void CKorvaneMidiContext::Rewind() {
    for (SMidiTrack& t : m_tracks) {
        t.nextEvent = 0;
        t.scannedUntil = 0;
        t.lastEventTime = 0;
        t.tempo = 500000;
        t.ownTempo = 0;
    }
}

void CKorvaneMidiContext::Reset() {
    m_time = 0.0;
    Rewind();
    m_jumpTarget = 0;
    // With m_nextDue at 0 the early exit of ProcessEvents cannot hold back the first scan.
    m_nextDue = 0;
    m_jumpPending = 1;
    CKorYM3812& c = *m_chip;
    // On a YM3812 the write of 0x20 to register 1 enables the waveform registers (0xE0 group) that
    // the sounds rely on, and 0 in 0xBD turns rhythm mode off, leaving all nine voices melodic.
    static const u8 kInit[][2] = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60},
                                  {0x04, 0x80}, {0x01, 0x20}, {0x04, 0x00}, {0x08, 0x40}, {0xBD, 0x00}};
    for (const auto& w : kInit) {
        c.WriteReg(w[0], w[1]);
    }
    for (u32 v = 0; v < 9; ++v) {
        c.WriteReg((u8)(0x20 + kModOff[v]), 1);
        c.WriteReg((u8)(0x20 + kCarOff[v]), 1);
        c.WriteReg((u8)(0x40 + kModOff[v]), 0x10);
        c.WriteReg((u8)(0x40 + kCarOff[v]), 0x10);
    }
    for (u32 v = 0; v < 9; ++v) {
        c.WriteReg((u8)(0xB0 + v), 0);
        m_voices[v].age = 0xFFFF;
        // Instrument -1 matches no record, so the first note on each voice loads its registers.
        m_voices[v].instrument = m_voices[v].channel = m_voices[v].note = -1;
    }
    // 0xFF means that the note has no voice. Voice numbers are 0-8, so NoteOff need only test the
    // high bit.
    std::memset(m_noteMap, 0xFF, sizeof m_noteMap);
    for (u32 ch = 0; ch < 16; ++ch) {
        // Until a program change arrives, a channel plays the program of its own number: channel 3
        // starts with program 3.
        m_programs[ch] = (u8)ch;
        m_pitchOffset[ch] = -256;
        m_bendRange[ch] = 2;
        m_expression[ch] = 127;
        m_paramSelector[ch] = -1;
    }
    std::memcpy(m_bank, Midi_BuiltinBank(), sizeof m_bank);
}

// Handles the events that have come due at m_time and stores in m_nextDue when to look again.
// Render calls it for each frame, so most of the work is avoided by the comparison with m_nextDue.
void CKorvaneMidiContext::ProcessEvents() {
    const u64 now = (u64)(m_time + 0.5);
    if (now < m_nextDue) {
        return;
    }
    bool haveCandidate = false;
    u64 best = 0;
    for (u32 ti = 0; ti < m_tracks.size(); ++ti) {
        SMidiTrack& t = m_tracks[ti];
        if (t.nextEvent >= t.events.size()) {
            continue;
        }
        u64 candidate = t.scannedUntil;
        // A track already scanned up to this microsecond waits for a later one. At time 0 nothing
        // is handled yet; at 48000 Hz the events at tick 0 follow on the second frame, when now is
        // 21.
        if (t.scannedUntil < now) {
            while (t.nextEvent < t.events.size()) {
                const SMidiEvent& ev = t.events[t.nextEvent];
                // A track follows the tempo of track 0 until it meets a tempo event of its own.
                const u64 tempo = t.ownTempo ? t.tempo : m_tracks[0].tempo;
                // Ticks to microseconds: a delta of 96 at tempo 500000 and division 480 lasts
                // 100000. The product is taken in 64 bits and the fraction is dropped.
                const u64 duration = (u64)ev.delta * tempo / m_division;
                const u64 due = t.lastEventTime + duration;
                candidate = std::max(candidate, due);
                if (due > now) {
                    t.scannedUntil = now;
                    break;
                }
                // The time and the index advance before Handle runs, because a tempo event reads
                // its track's lastEventTime there.
                t.lastEventTime = due;
                ++t.nextEvent;
                Handle(ti, ev);
                t.scannedUntil = due;
                if (!(due < now)) {
                    break;
                }
            }
        }
        if (!haveCandidate || candidate < best) {
            // The earliest candidate wins, so no track's next event is passed over by the early
            // exit.
            best = candidate;
            haveCandidate = true;
        }
    }
    if (haveCandidate) {
        m_nextDue = best;
    }
}

void CKorvaneMidiContext::Handle(u32 trackIndex, const SMidiEvent& ev) {
    const u8* d = m_data->data() + ev.dataOffset;
    if (ev.kind == 1) {
        if (ev.metaType == 0x51 && ev.dataLength == 3) {
            SMidiTrack& t = m_tracks[trackIndex];
            // Three bytes, highest first: 07 A1 20 is 500000 microseconds per quarter note.
            t.tempo = ((u32)d[0] << 16) | ((u32)d[1] << 8) | d[2];
            t.ownTempo = 1;
            for (SMidiTrack& other : m_tracks) {
                other.lastEventTime = std::max(other.lastEventTime, t.lastEventTime);
            }
        }
        return;
    }
    if (ev.kind != 3) {
        return;
    }
    const u32 ch = ev.status & 0x0F;
    // ParseTrack stored one or two data bytes for each channel message, so d[0] exists here, and
    // d[1] whenever the length is 2.
    const u32 d1 = d[0];
    const u32 d2 = ev.dataLength > 1 ? d[1] : 0;
    switch (ev.status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 is a note-off by the MIDI standard.
        if (d2 > 0) {
            NoteOn(ch, d1 & 0x7F, d2);
        } else {
            NoteOff(ch, d1 & 0x7F);
        }
        break;
    case 0x80: NoteOff(ch, d1 & 0x7F); break;
    case 0xB0:
        // A data entry counts only after controller 101 selected parameter 0, and it closes the
        // selection, so a second one needs a new controller 101.
        if (d1 == 6) {
            if (m_paramSelector[ch] == 0) {
                m_bendRange[ch] = (s16)d2;
            }
            m_paramSelector[ch] = -1;
        } else if (d1 == 11) {
            // Read by the next NoteOn; notes already sounding keep their level.
            m_expression[ch] = (s16)d2;
        } else if (d1 == 101) {
            m_paramSelector[ch] = (s16)d2;
        } else if (d1 == 120 || d1 == 123) {
            // NoteOff frees the voice under the loop, but the array is fixed, so the walk stays
            // valid.
            for (const SMidiVoice& v : m_voices) {
                if (v.channel == (s16)ch) {
                    NoteOff(ch, (u32)v.note);
                }
            }
        }
        break;
    case 0xC0: m_programs[ch] = (u8)(d1 & 0x7F); break;
    default: break;  // aftertouch and pitch bend do not move the FM voices
    }
}

// Chooses a voice, loads the sound if the voice holds another one, sets the level, then writes the
// pitch with the key-on bit. The level goes first so that the attack starts at the right loudness.
void CKorvaneMidiContext::NoteOn(u32 c, u32 k, u32 velocity) {
    if (c > 15 || k > 127 || (m_muteMask & (1u << c))) {
        return;
    }
    // Channel 9, counted from 0, is the percussion channel: note 38 there uses record 128 + 38 =
    // 166.
    const u32 inst = c == 9 ? (128 | k) : m_programs[c];
    s32 voice = m_noteMap[c][k] != 0xFF ? m_noteMap[c][k] : -1;
    if (voice < 0) {
        s32 oldest = -1;
        // A free voice that already holds the instrument ends the search, as it needs no register
        // load. Otherwise the last free voice is taken, and only with none free the busy one with
        // the smallest age.
        for (s32 v = 0; v < 9; ++v) {
            const SMidiVoice& mv = m_voices[v];
            if (mv.channel < 0) {
                voice = v;
                if (mv.instrument == (s16)inst) {
                    break;
                }
            } else if (oldest < 0 || mv.age < m_voices[oldest].age) {
                oldest = v;
            }
        }
        if (voice < 0) {
            // Besides keying off, this clears the stolen note's map entry; left in place, that
            // note's own note-off would later silence the new one.
            NoteOff((u32)m_voices[oldest].channel, (u32)m_voices[oldest].note);
            voice = oldest;
        }
    }
    SMidiVoice& mv = m_voices[voice];
    const u8* rec = m_bank + inst * kMidiBankRecordSize;
    if (mv.instrument != (s16)inst) {
        LoadInstrument((u32)voice, rec);
        mv.instrument = (s16)inst;
    }
    mv.channel = (s16)c;
    mv.age = 0xFFFF;
    mv.note = (s16)k;
    // The map entry and the voice's channel and note must name each other, since NoteOff finds the
    // voice through the map and stealing finds the note through the voice.
    m_noteMap[c][k] = (u8)voice;

    CKorYM3812& chip = *m_chip;
    const s32 s = m_expression[c] * (s32)velocity / 127;
    u8 level;
    if (s == 0) {
        level = (u8)(rec[12] | 0x3F);
    } else {
        // The low six bits of the level are attenuation, so loudness is scaled as 63 minus them.
        // Program 0 has 6: velocity 100 at expression 127 gives 57 * 100 / 127 = 44, written as 63
        // - 44 = 19. The top two bits, key scaling, pass through unchanged.
        const s32 l = (63 - (rec[12] & 0x3F)) * s;
        const s32 volume = l >= 8001 ? 63 : l / 127;
        const s32 tl = volume >= 1 ? 63 - volume : 63;
        level = (u8)((rec[12] & 0xC0) | tl);
    }
    chip.WriteReg((u8)(0x40 + kCarOff[voice]), level);

    // Percussion is pitched by its record, not by the key; 0 there means note 60.
    const u32 note = c == 9 ? (rec[20] ? rec[20] : 60) : k;
    if (note <= 127) {
        s32 f = note < 19 ? kFnumLow[note] : kFnumOctave[(note - 19) % 12];
        s32 b = note < 19 ? 0 : (s32)std::min<u32>(7, (note - 19) / 12);
        const s32 o = (s32)(u16)(rec[18] | (rec[19] << 8)) + m_pitchOffset[c];
        if (o < 0) {
            f = f + (o * f * 11) / 25088;
        } else {
            f = f + (s32)(((s64)o * f * 49) / 105472);
            // The chip's frequency number has ten bits, so from 1024 up it is halved and the block
            // raised by one: 1090 in block 3 becomes 545 in block 4.
            if (f >= 1024) {
                f /= 2;
                b = std::min(b + 1, 7);
            }
        }
        chip.WriteReg((u8)(0xA0 + voice), (u8)(f & 0xFF));
        // Bit 5 keys the voice on, bits 2-4 hold the block and bits 0-1 the top of f. With f = 613
        // (0x265) in block 3 the two writes are 0x65 and 0x2E.
        chip.WriteReg((u8)(0xB0 + voice), (u8)(0x20 | (b << 2) | ((f >> 8) & 3)));
    }
    // The new voice is counted too, so it ends at 0xFFFE and older ones lie lower. Ages stop at 0
    // rather than wrapping, which would make the oldest voice look newest.
    for (SMidiVoice& v : m_voices) {
        if (v.age != 0) {
            --v.age;
        }
    }
}

// Does nothing for a note without a voice, such as a muted or stolen one. The instrument stays
// recorded in the voice so that the next note with the same sound can skip the load.
void CKorvaneMidiContext::NoteOff(u32 c, u32 k) {
    if (c > 15 || k > 127 || (m_noteMap[c][k] & 0x80)) {
        return;
    }
    const u32 v = m_noteMap[c][k];
    m_chip->WriteReg((u8)(0xB0 + v), 0);
    m_voices[v].channel = -1;
    m_voices[v].note = -1;
    m_noteMap[c][k] = 0xFF;
}

void CKorvaneMidiContext::LoadInstrument(u32 v, const u8* r) {
    CKorYM3812& c = *m_chip;
    // The carrier is turned down fully first so that the changing registers are not heard. It
    // stays down until the caller writes a level, as NoteOn does.
    c.WriteReg((u8)(0x40 + kCarOff[v]), (u8)(r[12] | 0x3F));
    c.WriteReg((u8)(0x40 + kModOff[v]), r[8]);
    c.WriteReg((u8)(0xE0 + kModOff[v]), r[3]);
    c.WriteReg((u8)(0xE0 + kCarOff[v]), r[7]);
    c.WriteReg((u8)(0x80 + kModOff[v]), r[2]);
    c.WriteReg((u8)(0x80 + kCarOff[v]), r[6]);
    c.WriteReg((u8)(0x60 + kModOff[v]), r[1]);
    c.WriteReg((u8)(0x60 + kCarOff[v]), r[5]);
    c.WriteReg((u8)(0x20 + kModOff[v]), r[0]);
    c.WriteReg((u8)(0x20 + kCarOff[v]), r[4]);
    c.WriteReg((u8)(0xC0 + v), r[16]);
}

bool CKorvaneMidiContext::IsFinished() const {
    if (!m_valid) {
        return true;
    }
    for (const SMidiTrack& t : m_tracks) {
        if (t.nextEvent < t.events.size()) {
            return false;
        }
    }
    return true;
}

// Only records the target. The next Render starts again from the first events and works through
// those up to the target in one ProcessEvents call, so jumping backwards and forwards take the
// same path.
void CKorvaneMidiContext::Jump(u64 microseconds) {
    Rewind();
    m_jumpTarget = microseconds;
    m_nextDue = 0;
    m_jumpPending = 1;
}

u32 CKorvaneMidiContext::Render(s16* out, u32 frames) {
    if (!m_valid) {
        return 0;
    }
    if (m_jumpPending) {
        m_time = (f64)m_jumpTarget;
        ProcessEvents();
        m_jumpPending = 0;
    }
    const f64 t0 = m_time;
    const f64 step = (1.0 / m_sampleRate) * 1000.0 * 1000.0;
    for (u32 i = 0; i < frames; ++i) {
        // Computed from the start of the block rather than by repeated adding, so rounding errors
        // do not build up. One step at 48000 Hz is about 20.83 microseconds.
        m_time = t0 + i * step;
        // Events go before Clock so that a note due now can already shape this frame.
        ProcessEvents();
        m_chip->Clock();
        out[2 * i] = m_chip->Left();
        out[2 * i + 1] = m_chip->Right();
    }
    m_time = t0 + frames * step;
    return frames;
}

// The comma expression clears the spatial parameters, then hands the data to the context.
CKorvaneMidiSource::CKorvaneMidiSource(std::shared_ptr<const std::vector<u8>> data, u32 size)
    : m_context((SetSpatialParam(nullptr), std::move(data)), size) {}

u32 CKorvaneMidiSource::Render(s16* out, u32 frames) { return m_context.Render(out, frames); }

bool CKorvaneMidiSource::IsFinished() { return m_context.IsFinished(); }

void CKorvaneMidiSource::Control(s32 code, u64 value) {
    if (code == 0) {
        // Muting only blocks new notes; a note already sounding lasts until its note-off.
        m_context.SetMuteMask((u32)value);
    } else if (code == 1) {
        m_context.Jump(value);
    }
}

u64 Mixer_PlayMidi(std::shared_ptr<const std::vector<u8>> data, u32 size) {
    // A file that does not parse still gets a sound id; its source reports finished and the next
    // mix removes it.
    return Mixer_PlayStreamingSource(std::make_unique<CKorvaneMidiSource>(std::move(data), size));
}
