// The MOD player: loading, the row and tick clock, effects and the Paula-style mix.
#include "audio/mod.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The Amiga's three-octave period table per finetune (0..7, then -8..-1), as trackers ship it.
const s16 kAmigaPeriods[kModPeriodRows][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 340,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// Half a wave, 0 to 255 and back; ProcessTick indexes it with the low five bits of the vibrato or
// tremolo position and takes the sign from (position & 63) > 32, so a full wave is 64 steps.
const u8 kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                      255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

const f64 kPaulaClock = 7093789.2;

// One row per finetune, kModPeriodNotes entries each, indexed by semitone. In row 0, entry 12 is
// 856 as in the Amiga table, entry 0 is 1712 and entry 54 is 151 / 2 = 75. A table index is note +
// kModPeriodNotes * row, so adding 1 to it goes up a semitone within the row.
struct SPeriodTable {
    s16 v[kModPeriodEntries];
    SPeriodTable() {
        // Five octaves: the lowest is twice the first Amiga octave, the highest half the last (truncated).
        for (u32 r = 0; r < kModPeriodRows; ++r) {
            s16* row = v + r * kModPeriodNotes;
            for (u32 n = 0; n < 36; ++n) row[12 + n] = kAmigaPeriods[r][n];
            for (u32 n = 0; n < 12; ++n) {
                row[n] = (s16)(kAmigaPeriods[r][n] * 2);
                row[48 + n] = (s16)(kAmigaPeriods[r][24 + n] / 2);
            }
        }
    }
};

// 0 to 7 stay, 8 to 15 become -8 to -1. It decodes finetune nibbles and also turns a period table
// row number back into a signed finetune.
inline s32 SignedNibble(u32 v) { return (v & 8) ? (s32)(v & 15) - 16 : (s32)(v & 15); }
inline u32 Be16(const u8* p) { return (u32)p[0] << 8 | p[1]; }
// Maps -128..127 onto -1..1. Zero is handled apart because the formula would give 128 / 255 * 2 -
// 1, about 0.004, and silent sample data would carry a constant offset.
inline f32 SampleValue(u8 raw) {
    const s32 v = (s8)raw;
    return v == 0 ? 0.0f : ((f32)(v + 128) / 255.0f) * 2.0f - 1.0f;
}
// Adds two signed finetunes, keeps the sum in -8..7 and turns it into a table row: -1 & 15 is 15
// and -8 & 15 is 8, which matches the row order 0..7, -8..-1.
inline s32 FinetuneRow(s32 a, s32 b) { return std::clamp(a + b, -8, 7) & 15; }

}  // namespace

// The table is built on the first call; the language makes that initialization happen once even
// when two threads arrive together.
const s16* Mod_PeriodTable() {
    static const SPeriodTable table;
    return table.v;
}

// Reads four bytes at t, so the caller checks the size first. 0 means an unknown tag, which the
// CKorvaneMODSource constructor treats as a refusal.
u32 Mod_ChannelsForTag(const u8* t) {
    if (!std::memcmp(t, "M.K.", 4) || !std::memcmp(t, "M!K!", 4)) return 4;
    if (!std::memcmp(t, "6CHN", 4)) return 6;
    if (!std::memcmp(t, "8CHN", 4)) return 8;
    if (!std::memcmp(t, "28CH", 4)) return 28;
    return 0;
}

// The size is cut to what the vector really holds, and null data counts as size 0, so checks
// against m_size bound the reads. The m_size initializer reads m_data, so m_data has to be
// declared before it in the class.
CKorvaneMODContext::CKorvaneMODContext(std::shared_ptr<const std::vector<u8>> data, u64 size)
    : m_data(std::move(data)), m_size(m_data ? std::min<u64>(size, m_data->size()) : 0) {}

// Parses the module into cells, samples and channels. It answers false before changing anything;
// after true, Restart has to run before the first Render, because the clock and the starting
// pattern are set there.
bool CKorvaneMODContext::Load(u32 channels) {
    if (!m_data || m_size < kModHeaderBytes || channels == 0) return false;
    const u8* base = m_data->data();
    const u8* tag = base + 1080;
    // The tag doubles as the validity flag: the tags accepted by Mod_ChannelsForTag are nonzero,
    // and CKorvaneMODSource tests m_valid against 0.
    m_valid = (u32)tag[0] | (u32)tag[1] << 8 | (u32)tag[2] << 16 | (u32)tag[3] << 24;
    m_songLength = std::min<u32>(base[950], 128);
    u32 largest = 0;
    // The order list has one entry more than the longest song. Entry 128 stays 0, so ProcessRow
    // can read m_order at the position just past the last order.
    for (u32 i = 0; i < 129; ++i) {
        m_order[i] = i < m_songLength ? base[952 + i] : 0;
        largest = std::max(largest, m_order[i]);
    }
    // Patterns are numbered from 0, so orders 0, 1, 1, 3 make four patterns. The count also
    // decides where the sample data begins.
    m_patternCount = 1 + largest;

    // Cells: a module cut short inside its patterns reads the missing cells as empty.
    const s16* table = Mod_PeriodTable();
    const u64 cellCount = (u64)m_patternCount * kModRows * channels;
    m_cells.assign(cellCount, SModCell{});
    for (u64 i = 0; i < cellCount; ++i) {
        SModCell& cell = m_cells[i];
        cell.channel = (u32)(i % channels);
        const u64 at = kModHeaderBytes + i * 4;
        if (at + 4 > m_size) continue;
        const u8* b = base + at;
        // The sample number is split over the high halves of bytes 0 and 2; the period and the
        // effect take 12 bits each. Bytes 01 AC 1C 20 give sample 1, period 0x1AC = 428 and effect
        // 0xC20, that is effect C with parameter 0x20.
        cell.sample = (b[0] & 0xF0) | (b[2] >> 4);
        cell.period = ((b[0] & 0x0F) << 8) | b[1];
        cell.effect = (u32)(b[2] & 0x0F) << 8 | b[3];
        if (cell.period != 0) {
            // Finds the table entry nearest to the written period; on a tie the earlier entry
            // stays. Period 428 gives note 24 with finetune 0, period 425 gives note 24 with
            // finetune 1. ProcessRow needs this pair to add the finetune of the sample.
            u32 best = 0;
            s32 bestDiff = 0x7FFFFFFF;
            for (u32 k = 0; k < kModPeriodEntries; ++k) {
                const s32 diff = std::abs(table[k] - cell.period);
                if (diff < bestDiff) {
                    bestDiff = diff;
                    best = k;
                    if (diff == 0) break;
                }
            }
            cell.note = (s32)(best % kModPeriodNotes);
            cell.noteFinetune = SignedNibble(best / kModPeriodNotes);
        }
    }

    // Samples follow the patterns; one that runs past the end of the module is cut at the end.
    u64 offset = kModHeaderBytes + cellCount * 4;
    for (u32 s = 0; s < kModSamples; ++s) {
        const u8* h = base + 20 + 30 * s;
        SModSample& smp = m_samples[s];
        smp = SModSample{};
        // Length, loop start and loop length are stored as counts of 16-bit words, hence the
        // doubling to bytes.
        const u64 length = (u64)Be16(h + 22) * 2;
        const u64 avail = offset < m_size ? m_size - offset : 0;
        smp.length = (u32)std::min(length, avail);
        // Points into the module data without a copy; m_data keeps that memory alive for as long
        // as the context exists.
        smp.data = smp.length ? base + offset : nullptr;
        smp.finetune = (s16)SignedNibble(h[24]);
        smp.volume = h[25];
        // A loop length of 0 or 1 word means no loop, which the rest of the player sees as
        // loopLength 0.
        const u32 loopLen = Be16(h + 28);
        smp.loopStart = Be16(h + 26) * 2;
        smp.loopLength = loopLen > 1 ? loopLen * 2 : 0;
        // Advances by the length in the header, not the cut one, so that once a sample runs past
        // the end, the later ones find 0 bytes available instead of data that belongs to another
        // sample.
        offset += length;
    }
    m_channels.assign(channels, SModChannel{});
    return true;
}

// Puts the song back to its first row at speed 6 and 20000 microseconds a tick. target is a time
// in microseconds that is only noted here; the next Render runs the song forward to it. With both
// tick counters at 0, the first step of Render starts row 0 at once. Channels fall silent until a
// note starts them, but keep their last sample, note and portamento values.
void CKorvaneMODContext::Restart(u64 target) {
    m_speed = 6;
    m_tickCounter = 0;
    m_orderPos = 0;
    m_tickDuration = 20000.0;
    m_pattern = (s32)m_order[0];
    m_row = 0;
    m_time = 0.0;
    m_toNextTick = 0.0;
    m_songEnded = 0;
    for (SModChannel& ch : m_channels) {
        ch.loopStart = 0;
        ch.loopLength = 0;
        ch.volume = 64;
        ch.position = 0.0;
        ch.vibratoOffset = 0;
        ch.slide = 0;
        ch.volumeSlide = 0;
        ch.vibratoSpeed = ch.vibratoDepth = ch.vibratoPos = 0;
        ch.tremoloSpeed = ch.tremoloDepth = ch.tremoloPos = ch.tremoloBase = 0;
        ch.retrigCounter = ch.retrigInterval = 0;
        ch.cutCountdown = ch.delayCountdown = 0;
        ch.effectFlags = 0;
        ch.playing = ch.portaUp = ch.surround = ch.panned = 0;
        ch.stepStale = 1;
    }
    m_jumpTarget = target;
}

// Answers how many sample bytes to advance per output frame. Period 428 at a rate of 48000 gives
// 8287.1 / 48000, about 0.173. Period 0 gives 0, which avoids the division and holds the position
// still.
f64 CKorvaneMODContext::StepFor(s32 period) const {
    return period == 0 ? 0.0 : kPaulaClock / (2.0 * period) / m_rate;
}

// Runs one tick and, when the countdown is used up, first the next row. A counter of 6 left by a
// row reaches 0 six ticks later and starts the next one.
void CKorvaneMODContext::RunTick() {
    m_tickCounter -= 1;
    if (m_tickCounter <= 0) {
        ProcessRow();
        // Added after ProcessRow, so a speed set by effect F already applies to the row that sets
        // it. Adding instead of assigning keeps what effect E has put on the counter.
        m_tickCounter += (s32)m_speed;
    }
    ProcessTick();
    // Adding keeps the fraction by which the tick came early or late, so the tempo does not drift
    // against the frame clock.
    m_toNextTick += m_tickDuration;
}

void CKorvaneMODContext::Render(s16* out, u32 frames) {
    // A looping song starts over only here, at the beginning of a call; when it ends in the middle
    // of a block, the rest of that block is still rendered from the ended state.
    if ((m_flags & kModFlagLoop) && m_songEnded) Restart(0);
    if (m_jumpTarget != 0) {
        const f64 target = (f64)m_jumpTarget;
        // Seeking runs the ticks without mixing, so notes, volumes and effects arrive as if
        // played, while sample positions do not advance. At 20000 a tick, a target of 100000 takes
        // five ticks. A target past the end still finishes, because m_time grows on every pass.
        while (m_time < target) {
            m_time += m_tickDuration;
            m_toNextTick -= m_tickDuration;
            if (m_toNextTick <= 0.0001) RunTick();
        }
        m_jumpTarget = 0;
    }
    // Microseconds per frame: at a rate of 48000 it is 20.83, so a tick of 20000 lasts 960 frames.
    const f64 d = (1.0 / m_rate) * 1000.0 * 1000.0;
    const f64 t0 = m_time;
    for (u32 i = 0; i < frames; ++i) {
        m_toNextTick -= d;
        // Computed from t0 each time rather than summed, so rounding errors do not build up over
        // the block.
        m_time = t0 + i * d;
        // The small tolerance lets a tick that rounding leaves just above zero run on this frame
        // instead of the next.
        if (m_toNextTick <= 0.0001) RunTick();
        MixFrame(out + 2 * i);
    }
    m_time = t0 + frames * d;
}

// Mixes one stereo frame and advances the playing channels by their step. The sample is read
// before the position moves, so the pitch and volume set by a tick are heard from the same frame
// on.
void CKorvaneMODContext::MixFrame(s16* out) {
    f32 left = 0.0f, right = 0.0f;
    const bool interpolate = (m_flags & kModFlagInterpolate) != 0;
    const bool amiga = (m_flags & kModFlagAmigaStereo) != 0;
    for (u32 c = 0; c < m_channels.size(); ++c) {
        SModChannel& ch = m_channels[c];
        if (!ch.sampleData || !ch.playing || ch.sampleLength == 0) continue;
        // Reads are held at the last byte, since effect 9 can place the position beyond the end
        // and interpolation also looks one byte ahead.
        const u32 last = ch.sampleLength - 1;
        const u64 i = (u64)ch.position;
        f32 value;
        if (interpolate) {
            const f32 a = SampleValue(ch.sampleData[std::min<u64>(i, last)]);
            const f32 b = SampleValue(ch.sampleData[std::min<u64>(i + 1, last)]);
            value = a + (f32)(ch.position - std::floor(ch.position)) * (b - a);
        } else {
            value = SampleValue(ch.sampleData[std::min<u64>(i, last)]);
        }
        // The arpeggio picks one of three steps prepared by RowEffect. Marking the step stale
        // makes the channel return to the step of its own period once the arpeggio flag is
        // cleared.
        if (ch.effectFlags & kModFxArpeggio) {
            ch.step = ch.arpStep[ch.arpCounter % 3];
            ch.stepStale = 1;
        } else if (ch.stepStale) {
            ch.step = StepFor(ch.period + ch.vibratoOffset);
            ch.stepStale = 0;
        }
        ch.position += (f32)ch.step;
        // The loop end is also held to the sample length, as a sample cut short by the end of the
        // module may lose part or all of its loop.
        const u32 end = ch.loopLength > 0 ? (u32)std::min<u64>((u64)ch.loopStart + ch.loopLength, ch.sampleLength)
                                          : ch.sampleLength;
        if (ch.position >= end) {
            if (ch.loopLength > 0) {
                ch.position = std::min(ch.loopStart, end);
            } else {
                ch.playing = 0;
            }
        }
        const f32 u = (f32)ch.volume * value / 64.0f;
        // Without effect 8, channels 0 and 3 of each group of four lean left and 1 and 2 lean
        // right, the far side at half level; with the Amiga flag off both sides get the full
        // value. A channel panned by effect 8 keeps its placement until Restart.
        if (!ch.panned) {
            if (!amiga) {
                left += u;
                right += u;
            } else if ((c & 3) == 0 || (c & 3) == 3) {
                left += u;
                right += u / 2.0f;
            } else {
                left += u / 2.0f;
                right += u;
            }
        } else if (ch.surround) {
            // Surround sends the channel to the two sides in opposite phase.
            left += u;
            right -= u;
        } else {
            // Panning runs from 0 (left) to 128 (right). At 64 both sides are full; at 32 the left
            // is full and the right is 32 / 64 = 0.5.
            left += u * std::min(1.0f, (f32)(128 - ch.panning) / 64.0f);
            right += u * std::min(1.0f, (f32)ch.panning / 64.0f);
        }
    }
    // Dividing by the channel count keeps the sum within -1..1 as long as channel volumes stay
    // within 64.
    const f32 n = (f32)m_channels.size();
    const f32 sides[2] = {left / n, right / n};
    for (int s = 0; s < 2; ++s) {
        const f32 x = sides[s];
        if (x == 0.0f) {
            out[s] = 0;
            continue;
        }
        // Maps -1 to -32768 and 1 to 32767; the clamp catches sums outside that range before the
        // cast to 16 bits.
        const f32 v = (x * 0.5f + 0.5f) * 65535.0f - 32768.0f;
        out[s] = (s16)std::clamp<f32>(std::trunc(v), -32768.0f, 32767.0f);
    }
}

// Reads one row for all channels. The position moves on before the cells are handled, so that a
// pattern break or jump found in them can overwrite it afterwards.
void CKorvaneMODContext::ProcessRow() {
    if (m_orderPos >= m_songLength || m_channels.empty()) {
        // The last row has had all its ticks: the song is over.
        m_songEnded = 1;
        return;
    }
    // A break counts from the order in which this row began. On row 63 m_orderPos has already
    // moved on, and adding 1 to that would skip an order.
    const u32 entryOrder = m_orderPos;
    const s32 p = m_pattern;
    const u32 r = m_row;
    m_row = r + 1;
    if (m_row >= kModRows) {
        m_row = 0;
        m_orderPos += 1;
        m_pattern = (s32)m_order[m_orderPos];
    }
    const s16* table = Mod_PeriodTable();
    const u32 channels = (u32)m_channels.size();
    s32 breakRow = -1;
    s32 jumpPattern = -1;
    for (u32 c = 0; c < channels; ++c) {
        SModChannel& ch = m_channels[c];
        const u32 cellIndex = ((u32)p * kModRows + r) * channels + c;
        const SModCell& cell = m_cells[cellIndex];
        const u32 fx = cell.effect >> 8;
        // Effects last for one row; without this reset a slide or vibrato would run on into rows
        // that do not ask for it.
        ch.vibratoOffset = 0;
        ch.retrigInterval = 0;
        ch.effectFlags = 0;
        // Sample numbers above 31 name no sample of the module and are ignored.
        if (cell.sample >= 1 && cell.sample <= (s32)kModSamples) {
            const SModSample& smp = m_samples[cell.sample - 1];
            ch.volume = smp.volume;
            ch.sampleData = smp.length ? smp.data : nullptr;
            ch.sampleLength = smp.length;
            ch.loopStart = smp.loopStart;
            ch.loopLength = smp.loopLength;
            ch.finetune = smp.finetune;
            // With effect 3 the sound that is playing glides on, so its position is kept. The new
            // sample may be shorter, in which case the position is brought back to its loop start,
            // or to 0 when it has no loop.
            if (fx != 3) {
                ch.position = 0.0;
            } else if (ch.playing) {
                const bool looped = ch.loopLength > 0;
                const u32 end = looped ? (u32)std::min<u64>((u64)ch.loopStart + ch.loopLength, ch.sampleLength)
                                       : ch.sampleLength;
                if (ch.position >= end) ch.position = looped ? std::min(ch.loopStart, end) : 0;
            }
        }
        if (cell.period != 0) {
            ch.playing = 1;
            ch.lastNoteCell = (s32)cellIndex;
            // With effect 3 the note does not start anew: its period only becomes the target that
            // RowEffect sets.
            if (fx != 3) {
                ch.position = 0.0;
                if (ch.finetune != 0 && cell.note >= 0) {
                    // The finetune of the sample is added to that of the written period. Period
                    // 428 (note 24, finetune 0) on a sample with finetune 1 selects row 1, where
                    // note 24 is 425. ch.note is then an index into the whole table, which the
                    // arpeggio relies on.
                    ch.note = cell.note + (s32)kModPeriodNotes * FinetuneRow(ch.finetune, cell.noteFinetune);
                    ch.period = table[ch.note];
                } else {
                    ch.note = cell.note;
                    ch.period = cell.period;
                }
                ch.stepStale = 1;
                ch.vibratoPos = 0;
                ch.tremoloPos = 0;
            }
        }
        // Effect 0 with parameter 0 is an empty cell, so an arpeggio needs a nonzero parameter.
        // The effect comes after the note so that it can change the volume, position or period the
        // note has just set.
        if (cell.effect != 0) RowEffect(ch, cell, breakRow, jumpPattern);
    }
    if (breakRow >= 0) {
        m_orderPos = entryOrder + 1;
        m_pattern = (s32)m_order[std::min<u32>(m_orderPos, 128)];
        m_row = (u32)breakRow;
    }
    if (jumpPattern >= 0) {
        m_row = 0;
        m_pattern = jumpPattern;
    }
}

// Applies what an effect does once per row and sets the flags and values that ProcessTick uses on
// each tick. breakRow and jumpPattern are -1 while unset, and the first channel to set one wins;
// ProcessRow acts on them after the last channel.
void CKorvaneMODContext::RowEffect(SModChannel& ch, const SModCell& cell, s32& breakRow, s32& jumpPattern) {
    const s16* table = Mod_PeriodTable();
    const u32 fx = cell.effect >> 8;
    const u32 param = cell.effect & 0xFF;
    const s32 x = (s32)(param >> 4);
    const s32 y = (s32)(param & 15);
    auto volumeSlide = [&] {
        // Returning before the flag is set means no slide on this row. Otherwise 0x40 raises the
        // volume by 4 a tick and 0x04 lowers it by 4.
        if (param == 0) return;
        if (x != 0 && y == 0) {
            ch.volumeSlide = x;
        } else if (x == 0) {
            ch.volumeSlide = -y;
        } else {
            return;  // both halves set: no slide
        }
        ch.effectFlags |= kModFxVolumeSlide;
    };
    switch (fx) {
    case 0x0:
        if (ch.note >= 0) {
            // The steps are worked out once per row. For note 24 at period 428, parameter 0x37
            // gives the steps of periods 428, 360 (3 semitones up) and 285 (7 up). The min keeps
            // the index inside the table.
            ch.arpStep[0] = StepFor(ch.period + ch.vibratoOffset);
            ch.arpStep[1] = StepFor(table[std::min<s32>(ch.note + x, kModPeriodEntries - 1)]);
            ch.arpStep[2] = StepFor(table[std::min<s32>(ch.note + y, kModPeriodEntries - 1)]);
            ch.effectFlags |= kModFxArpeggio;
            // ProcessTick raises the counter to 3 on this same tick, and 3 % 3 = 0, so the row
            // begins on the base note.
            ch.arpCounter = 2;
        }
        break;
    case 0x1:
        // A smaller period is a higher pitch, so effect 1 slides up and effect 2 slides down.
        ch.slide = -(s32)param;
        ch.effectFlags |= kModFxSlide;
        break;
    case 0x2:
        ch.slide = (s32)param;
        ch.effectFlags |= kModFxSlide;
        break;
    case 0x3:
        if (cell.period != 0) {
            ch.portaTarget = ch.finetune != 0
                                 ? table[cell.note + (s32)kModPeriodNotes * FinetuneRow(ch.finetune, cell.noteFinetune)]
                                 : cell.period;
        }
        // Parameter 0 keeps the earlier speed, and a cell without a period keeps the earlier
        // target; effect 5 continues the same glide while its own parameter drives the volume.
        if (param != 0) ch.portaSpeed = param;
        ch.portaUp = ch.period < ch.portaTarget;
        ch.effectFlags |= kModFxTonePorta;
        break;
    case 0x4:
        ch.vibratoSpeed = x;
        ch.vibratoDepth = y;
        ch.effectFlags |= kModFxVibrato;
        break;
    case 0x5:
        ch.effectFlags |= kModFxTonePorta;
        volumeSlide();
        break;
    case 0x6:
        ch.effectFlags |= kModFxVibrato;
        volumeSlide();
        break;
    case 0x7:
        ch.tremoloSpeed = x;
        ch.tremoloDepth = y;
        // The ticks swing around this stored volume; working from the current volume would let it
        // wander.
        ch.tremoloBase = ch.volume;
        ch.effectFlags |= kModFxTremolo;
        break;
    case 0x8:
        ch.panned = 1;
        // Values over 128 fall back to the centre; 0xA4 is among them and also turns surround on.
        ch.panning = param <= 128 ? (s32)param : 64;
        ch.surround = param == 0xA4;
        break;
    case 0x9:
        // In steps of 256 bytes: parameter 0x10 starts at byte 4096. The note has reset the
        // position just before, so this has to come later.
        if (param != 0) ch.position = param * 256.0;
        break;
    case 0xA:
        volumeSlide();
        break;
    case 0xB:
        if (jumpPattern < 0) jumpPattern = param < m_patternCount ? (s32)param : 0;
        break;
    case 0xC:
        ch.volume = (s32)param;
        break;
    case 0xD:
        // Rows past 63 (the two decimal digits reach 105) start the next pattern at its top.
        if (breakRow < 0) breakRow = x * 10 + y < (s32)kModRows ? x * 10 + y : 0;
        break;
    case 0xE:
        switch (x) {
        case 0x1:
            ch.period = std::max(ch.period - 1, 1);
            ch.stepStale = 1;
            break;
        case 0x2:
            ch.period += 1;
            ch.stepStale = 1;
            break;
        case 0x5:
            // Recomputes the period from the last cell that held a note, which is the current cell
            // if it has one, as ProcessRow records it before calling here.
            if (ch.lastNoteCell >= 0) {
                const SModCell& last = m_cells[(u32)ch.lastNoteCell];
                ch.finetune = SignedNibble((u32)y);
                if (y != 0 && last.note >= 0) {
                    ch.period = table[last.note + (s32)kModPeriodNotes * FinetuneRow(ch.finetune, last.noteFinetune)];
                } else {
                    ch.period = last.period;
                }
                ch.stepStale = 1;
            }
            break;
        case 0x9:
            // Starting at 1 makes the retrigger fall on every y-th tick of the row: with y = 3, on
            // the third and the sixth.
            ch.retrigCounter = 1;
            ch.retrigInterval = y;
            break;
        case 0xA:
            ch.volume = std::min(ch.volume + y, 64);
            break;
        case 0xB:
            ch.volume = std::max(ch.volume - y, 0);
            break;
        case 0xC:
            ch.cutCountdown = y;
            break;
        case 0xD:
            // The note has already set its sample and position; since MixFrame skips a stopped
            // channel, it starts from that position when the countdown ends.
            ch.playing = 0;
            ch.delayCountdown = y;
            break;
        case 0xE:
            if (y != 0) m_tickCounter += (y - 1) * (s32)m_speed;
            break;
        default:
            break;
        }
        break;
    case 0xF:
        if (param >= 32) {
            // From 32 up the parameter is a tempo: 125 gives floor(250 / 5) = 50 ticks a second,
            // so 20000 microseconds each. Below 32 it is the number of ticks per row, and 0 is
            // ignored.
            m_tickDuration = 1000000.0 / std::floor(2.0 * param / 5.0);
        } else if (param != 0) {
            m_speed = param;
        }
        break;
    default:
        break;
    }
}

// Runs on each tick, including the one that starts a row, so a volume slide of 4 over a row of six
// ticks adds up to 24 before the limits at 0 and 64.
void CKorvaneMODContext::ProcessTick() {
    for (SModChannel& ch : m_channels) {
        const u32 f = ch.effectFlags;
        if (f & kModFxTonePorta) {
            const s32 speed = (s32)ch.portaSpeed;
            // The period moves toward the target and is held there, so a large speed does not
            // overshoot.
            if (ch.portaUp) {
                if (ch.period < ch.portaTarget) ch.period = std::min(ch.period + speed, ch.portaTarget);
            } else if (ch.period > ch.portaTarget) {
                ch.period = std::max(ch.period - speed, ch.portaTarget);
            }
            ch.stepStale = 1;
        }
        if (f & kModFxSlide) {
            // The lower limit of 1 keeps the period from reaching 0 or going negative, where
            // StepFor would stop the sample or run it backwards.
            ch.period = std::clamp(ch.period + ch.slide, 1, 4096);
            ch.stepStale = 1;
        }
        if (f & kModFxVibrato) {
            const s32 v = ch.vibratoPos;
            ch.vibratoPos += ch.vibratoSpeed;
            // The swing is an offset next to the period, which itself stays unchanged. Depth 8
            // gives at most 255 * 8 >> 7 = 15 period units either way.
            const s32 d = (kSine[v & 31] * ch.vibratoDepth) >> 7;
            ch.vibratoOffset = (v & 63) > 32 ? -d : d;
            ch.stepStale = 1;
        }
        if (f & kModFxTremolo) {
            const s32 v = ch.tremoloPos;
            ch.tremoloPos += ch.tremoloSpeed;
            // Depth 4 gives at most 255 * 4 >> 6 = 15, so a base volume of 40 moves between 25 and
            // 55.
            const s32 d = (kSine[v & 31] * ch.tremoloDepth) >> 6;
            ch.volume = std::clamp((v & 63) > 32 ? ch.tremoloBase - d : ch.tremoloBase + d, 0, 64);
        }
        if (f & kModFxArpeggio) ch.arpCounter += 1;
        if (f & kModFxVolumeSlide) ch.volume = std::clamp(ch.volume + ch.volumeSlide, 0, 64);
    }
    // Runs after the effects, so a cut that falls due on this tick overrides the volume a slide or
    // tremolo has just set. A countdown of 0 is idle; one of 1 ends on the same tick that set it.
    for (SModChannel& ch : m_channels) {
        if (ch.cutCountdown != 0 && --ch.cutCountdown == 0) ch.volume = 0;
        if (ch.delayCountdown != 0 && --ch.delayCountdown == 0) ch.playing = 1;
        if (ch.retrigInterval != 0) {
            const s32 n = ch.retrigCounter++;
            if (n % ch.retrigInterval == 0) {
                ch.position = 0.0;
                ch.playing = 1;
            }
        }
    }
}

// A module that is too short, has an unknown tag or fails to load leaves m_valid at 0. The object
// still exists, but Render writes nothing and IsFinished answers true, so the mixer removes it.
CKorvaneMODSource::CKorvaneMODSource(std::shared_ptr<const std::vector<u8>> data, u64 size, bool loop,
                                     const SAudioSpatialParam* spatial)
    : m_context((SetSpatialParam(spatial), std::move(data)), size), m_loop(loop) {
    // The size is checked before the tag is read, as the data may end before byte 1080.
    const u32 channels = m_context.Size() >= kModHeaderBytes ? Mod_ChannelsForTag(m_context.Bytes() + 1080) : 0;
    if (channels != 0 && m_context.Load(channels)) {
        m_context.Restart(0);
    } else {
        m_context.m_valid = 0;
    }
    m_context.m_flags |= kModFlagAmigaStereo | kModFlagInterpolate;
    if (loop) m_context.m_flags |= kModFlagLoop;
}

u32 CKorvaneMODSource::Render(s16* out, u32 frames) {
    if (m_context.m_valid == 0) return 0;
    m_context.Render(out, frames);
    return frames;
}

bool CKorvaneMODSource::IsFinished() {
    // A refused module never plays, loop flag or not: it leaves the mixer at once.
    if (m_context.m_valid == 0) return true;
    // The order position passes the song length when the last row starts; the song is over once that
    // row has played.
    return !m_loop && m_context.SongEnded();
}

// Code 1 restarts the song at value microseconds, so 5000000 means five seconds in; the seek
// itself happens in the next Render. Code 2 with a nonzero value centres the channels, and 0
// brings the Amiga placement back. No lock is taken here; Mixer_WithSource holds the source-list
// lock around changes to a playing source.
void CKorvaneMODSource::Control(s32 code, u64 value) {
    if (code == 1) {
        m_context.Restart(value);
    } else if (code == 2) {
        if (value != 0) {
            m_context.m_flags &= ~(u32)kModFlagAmigaStereo;
        } else {
            m_context.m_flags |= kModFlagAmigaStereo;
        }
    }
}

u64 Mixer_PlayMod(std::shared_ptr<const std::vector<u8>> data, s32 size, bool loop, const SAudioSpatialParam* spatial) {
    // Cast to u64, a negative size would become huge and then be cut to the whole vector, so the
    // module would play. As 0 it is refused; the caller still gets a sound id.
    if (size < 0) size = 0;
    return Mixer_PlayStreamingSource(std::make_unique<CKorvaneMODSource>(std::move(data), (u64)size, loop, spatial));
}
