// The MIDI player: file checks, the tempo map across tracks, voice allocation and levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/midi.h"

namespace {

using Bytes = std::vector<u8>;

void VarLen(Bytes& b, u32 v) {
    u8 tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) {
        tmp[n++] = (u8)(0x80 | (v & 0x7F));
    }
    while (n) {
        b.push_back(tmp[--n]);
    }
}

struct Track {
    Bytes data;
    Track& Ev(u32 delta, std::initializer_list<u8> bytes) {
        VarLen(data, delta);
        data.insert(data.end(), bytes);
        return *this;
    }
    Track& Tempo(u32 delta, u32 usPerQuarter) {
        return Ev(delta, {0xFF, 0x51, 0x03, (u8)(usPerQuarter >> 16), (u8)(usPerQuarter >> 8), (u8)usPerQuarter});
    }
    Track& End(u32 delta = 0) { return Ev(delta, {0xFF, 0x2F, 0x00}); }
};

Bytes Smf(const std::vector<Track>& tracks, u16 division = 480, int headerLen = 6, u16 trackCount = 0xFFFF) {
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, (u8)headerLen, 0, 1};
    const u16 n = trackCount == 0xFFFF ? (u16)tracks.size() : trackCount;
    b.push_back((u8)(n >> 8));
    b.push_back((u8)n);
    b.push_back((u8)(division >> 8));
    b.push_back((u8)division);
    for (const Track& t : tracks) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        const u32 len = (u32)t.data.size();
        b.insert(b.end(), {(u8)(len >> 24), (u8)(len >> 16), (u8)(len >> 8), (u8)len});
        b.insert(b.end(), t.data.begin(), t.data.end());
    }
    return b;
}

std::shared_ptr<const std::vector<u8>> Share(const Bytes& b) { return std::make_shared<const std::vector<u8>>(b); }

// Renders frame by frame and answers the first frame at which the voice plays MIDI channel ch.
s64 FrameWhenChannelSounds(CKorvaneMidiSource& src, s16 ch, u32 maxFrames) {
    s16 frame[2];
    for (u32 i = 0; i < maxFrames; ++i) {
        src.Render(frame, 1);
        for (u32 v = 0; v < 9; ++v) {
            if (src.Context().Voice(v).channel == ch) {
                return i;
            }
        }
    }
    return -1;
}

TEST(Midi, RefusedFiles) {
    Track ok;
    ok.Ev(0, {0x90, 60, 100}).End(10);
    Track noStatus;
    noStatus.Ev(0, {60, 100}).End();
    Track longMeta;  // meta data running past the chunk
    longMeta.Ev(0, {0xFF, 0x01, 0x20, 'a'});
    Track longDelta;  // a five-byte variable-length number
    longDelta.Ev(0, {}).data = {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100};
    Track realTime;
    realTime.Ev(0, {0xF8});
    Bytes notTrk = Smf({ok});
    notTrk[14] = 'X';
    Bytes truncated = Smf({ok});
    truncated.resize(truncated.size() - 2);
    struct Case { const char* what; Bytes file; };
    const std::vector<Case> cases = {
        {"short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0}},
        {"header length", Smf({ok}, 480, 7)},
        {"no tracks", Smf({}, 480)},
        {"time code", Smf({ok}, 0xE728)},
        {"division 0", Smf({ok}, 0)},
        {"not MTrk", notTrk},
        {"chunk past the file", truncated},
        {"missing track", Smf({ok}, 480, 6, 2)},
        {"data before status", Smf({noStatus})},
        {"meta past chunk", Smf({longMeta})},
        {"five-byte number", Smf({longDelta})},
        {"real-time status", Smf({realTime})},
    };
    for (const Case& c : cases) {
        CKorvaneMidiSource src(Share(c.file), (u32)c.file.size());
        s16 buf[64];
        EXPECT_EQ(src.Render(buf, 32), 0u) << c.what;
        EXPECT_TRUE(src.IsFinished()) << c.what;
        EXPECT_EQ(src.Context().Chip(), nullptr) << c.what;
    }
    const Bytes good = Smf({ok});
    CKorvaneMidiSource src(Share(good), (u32)good.size());
    s16 buf[64];
    EXPECT_EQ(src.Render(buf, 32), 32u);
    EXPECT_FALSE(src.IsFinished());
}

TEST(Midi, TempoMapAcrossTracks) {
    // Track 0 has no tempo of its own: 480 ticks at 500000 us; track 1 runs at its own 250000 us.
    Track t0, t1;
    t0.Ev(480, {0x90, 60, 100}).End(480);
    t1.Tempo(0, 250000).Ev(480, {0x91, 62, 100}).End(480);
    const Bytes file = Smf({t0, t1});
    CKorvaneMidiSource a(Share(file), (u32)file.size());
    EXPECT_NEAR((f64)FrameWhenChannelSounds(a, 1, 60000), 12000, 1);
    CKorvaneMidiSource b(Share(file), (u32)file.size());
    EXPECT_NEAR((f64)FrameWhenChannelSounds(b, 0, 60000), 24000, 1);

    // A tempo event on track 1 at 0.5 s restarts track 0's running delta from there: 0.5 s + 1 s.
    Track u0, u1;
    u0.Ev(960, {0x90, 60, 100}).End();
    u1.Tempo(480, 500000).End(10);
    const Bytes raised = Smf({u0, u1});
    CKorvaneMidiSource c(Share(raised), (u32)raised.size());
    EXPECT_NEAR((f64)FrameWhenChannelSounds(c, 0, 100000), 72000, 1);
}

TEST(Midi, RunningStatusFinishAndJump) {
    Track t;
    t.Ev(0, {0x90, 60, 100}).Ev(240, {62, 100}).Ev(240, {60, 0}).Ev(0, {62, 0}).End(0);
    const Bytes file = Smf({t});
    CKorvaneMidiSource src(Share(file), (u32)file.size());
    ASSERT_EQ(src.Context().Tracks()[0].events.size(), 5u);
    std::vector<s16> buf(2 * 48000);
    src.Render(buf.data(), 12001);  // to 0.25 s: both notes on
    u32 busy = 0;
    for (u32 v = 0; v < 9; ++v) {
        busy += src.Context().Voice(v).channel == 0;
    }
    EXPECT_EQ(busy, 2u);
    EXPECT_FALSE(src.IsFinished());
    src.Render(buf.data(), 12001);  // past the note-offs and the end at 0.5 s
    EXPECT_TRUE(src.IsFinished());
    for (u32 v = 0; v < 9; ++v) {
        EXPECT_EQ(src.Context().Voice(v).channel, -1);
    }
    // A jump to 0.3 s replays events up to there at once.
    src.Control(1, 300000);
    EXPECT_FALSE(src.IsFinished());
    src.Render(buf.data(), 1);
    EXPECT_EQ(src.Context().Tracks()[0].nextEvent, 2u);
    EXPECT_NEAR(src.Context().CurrentTime(), 300000.0 + 1e6 / 48000, 1e-6);
}

// A bare context with no events to schedule, for driving notes directly.
struct Player {
    Bytes file;
    std::unique_ptr<CKorvaneMidiContext> ctx;
    Player() {
        Track t;
        t.End(1000);
        file = Smf({t});
        ctx = std::make_unique<CKorvaneMidiContext>(Share(file), (u32)file.size());
    }
};

TEST(Midi, VoiceStealingRetriggerAndNoteOff) {
    Player p;
    for (u32 n = 0; n < 9; ++n) {
        p.ctx->NoteOn(0, 60 + n, 100);
    }
    for (u32 v = 0; v < 9; ++v) {
        EXPECT_EQ(p.ctx->Voice(v).channel, 0);
    }
    const u32 firstVoice = 8;  // the last free voice found takes the first note
    EXPECT_EQ(p.ctx->Voice(firstVoice).note, 60);
    // Retrigger: the same note reuses its voice.
    p.ctx->NoteOn(0, 60, 90);
    EXPECT_EQ(p.ctx->Voice(firstVoice).note, 60);
    // A tenth note steals the oldest voice: now the note 61's.
    s32 v61 = -1;
    for (u32 v = 0; v < 9; ++v) {
        if (p.ctx->Voice(v).note == 61) {
            v61 = (s32)v;
        }
    }
    p.ctx->NoteOn(0, 80, 100);
    EXPECT_EQ(p.ctx->Voice((u32)v61).note, 80);
    p.ctx->NoteOff(0, 61);  // already stolen: nothing happens
    EXPECT_EQ(p.ctx->Voice((u32)v61).note, 80);
    p.ctx->NoteOff(0, 80);
    EXPECT_EQ(p.ctx->Voice((u32)v61).channel, -1);
    EXPECT_EQ(p.ctx->Chip()->Reg((u8)(0xB0 + v61)), 0);
    // Channel 10: instrument 128 + note, played at note 60, note kept as sent.
    p.ctx->NoteOn(9, 35, 127);
    EXPECT_EQ(p.ctx->Voice((u32)v61).instrument, 128 + 35);
    EXPECT_EQ(p.ctx->Voice((u32)v61).note, 35);
    // Note 60 (41 above 19: 690 at block 3), pitch offset -256: 690 - 690*256*11/25088 = 613.
    EXPECT_EQ(p.ctx->Chip()->Reg((u8)(0xA0 + v61)), 613 & 0xFF);
    EXPECT_EQ(p.ctx->Chip()->Reg((u8)(0xB0 + v61)), 0x20 | (3 << 2) | (613 >> 8));
    // Muted channels play nothing.
    p.ctx->SetMuteMask(1u << 3);
    p.ctx->NoteOn(3, 40, 100);
    for (u32 v = 0; v < 9; ++v) {
        EXPECT_NE(p.ctx->Voice(v).channel, 3);
    }
}

TEST(Midi, CarrierLevelFromVelocityAndExpression) {
    Player p;
    const u8* bank = Midi_BuiltinBank();
    EXPECT_EQ(bank[0 * 24 + 8], 0x8F);
    EXPECT_EQ(bank[56 * 24 + 16], 0x0C);
    EXPECT_EQ(bank[(128 + 35) * 24 + 3], 0x02);
    EXPECT_EQ(bank[(128 + 100) * 24 + 0], 0xA1);
    // Program 0, carrier byte 0x06 (TL 6): velocity 127 -> L = 57 * 127 = 7239, volume 57, TL 6.
    p.ctx->NoteOn(0, 60, 127);
    const u32 v = 8;
    EXPECT_EQ(p.ctx->Chip()->Reg((u8)(0x40 + CKorYM3812::kCarrierOffset[v])), 6);
    // Velocity 64: s = 64, L = 3648, volume 28, TL 35.
    p.ctx->NoteOn(0, 60, 64);
    EXPECT_EQ(p.ctx->Chip()->Reg((u8)(0x40 + CKorYM3812::kCarrierOffset[v])), 35);
    // Expression 0 (controller 11 through the event path is the same store): TL 63.
    Track t;
    t.Ev(0, {0xB0, 11, 0}).Ev(0, {0x90, 62, 127}).End(100);
    const Bytes file = Smf({t});
    CKorvaneMidiSource src(Share(file), (u32)file.size());
    s16 buf[4];
    src.Render(buf, 2);
    for (u32 k = 0; k < 9; ++k) {
        if (src.Context().Voice(k).note == 62) {
            EXPECT_EQ(src.Context().Chip()->Reg((u8)(0x40 + CKorYM3812::kCarrierOffset[k])) & 0x3F, 63);
        }
    }
}

}  // namespace
