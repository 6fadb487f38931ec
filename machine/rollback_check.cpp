// The rollback check (see rollback_check.h).
#include "machine/rollback_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/state_stream.h"
#include "machine/system.h"

namespace {

// Checks that a machine can be saved, set back and run again without its output or state changing.
// The first machine runs all the fields and leaves a state hash and an output record for each. A
// second one, built after the first is deleted, repeats them and goes back one field at each step
// from the second field on. The host hooks write into the record that RunField has put in
// g_recording. The check stops at the first difference and names the field and what differed.
constexpr u64 kFnvOffset = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;

// FNV-1a, wrapping at 64 bits. Passing a result back in as h continues the hash, so several pieces
// hash as one run of bytes; n = 0 returns h unchanged.
u64 Fnv(u64 h, const void* data, size_t n) {
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

// What one field handed to the host.
struct SFieldOutput {
    u64 picture = kFnvOffset;
    u64 audio = kFnvOffset;
    // The counts catch what the hashes can't, such as a batch of audio that came without samples.
    u32 pictures = 0, audioBatches = 0;
    bool operator==(const SFieldOutput& o) const {
        return picture == o.picture && audio == o.audio && pictures == o.pictures && audioBatches == o.audioBatches;
    }
};
// The hooks use this pointer unchecked, so output may arrive only while RunField has it set.
SFieldOutput* g_recording = nullptr;  // the field being recorded; the check runs on one thread

void OnVideo(CJaguarSystem*, const u32* pixels, u32 pitch, u32 lines, bool interlaced, const void*, const void*,
             u8 fieldBit) {
    // The shape is hashed before the pixels, so the same pixels in another pitch or line count
    // still differ.
    const u32 head[4] = {pitch, lines, interlaced ? 1u : 0u, fieldBit};
    // Four bytes a pixel: a pitch of 1280 with 240 lines hashes 1,228,800 bytes.
    g_recording->picture = Fnv(Fnv(g_recording->picture, head, sizeof(head)), pixels, size_t(pitch) * lines * 4);
    g_recording->pictures++;
}
void OnVideoPair(CJaguarSystem*, const u32* first, const u32* second, u32 pitch, u32 lines) {
    const u32 head[2] = {pitch, lines};
    u64 h = Fnv(g_recording->picture, head, sizeof(head));
    h = Fnv(h, first, size_t(pitch) * lines * 4);
    g_recording->picture = Fnv(h, second, size_t(pitch) * lines * 4);
    g_recording->pictures++;
}
void OnAudio(CJaguarSystem*, const s16* samples, u32 count) {
    // A batch without samples leaves the hash alone but is still counted below.
    if (samples) g_recording->audio = Fnv(g_recording->audio, samples, size_t(count) * 2);
    g_recording->audioBatches++;
}

CJaguarSystem* Build(FnJagBuildMachine build, void* user) {
    CJaguarSystem* sys = build(user);
    if (!sys) return nullptr;
    sys->host.VideoOut = OnVideo;
    sys->host.VideoOutPair = OnVideoPair;
    sys->host.AudioOut = OnAudio;
    return sys;
}

// Saves twice: the first pass has no buffer and only moves the cursor, which gives the size; the
// second writes into a buffer of exactly that size.
void Save(CJaguarSystem* sys, std::vector<u8>* out) {
    SJaguarStateStream m;
    sys->SaveState(&m);
    out->resize(m.cursor);
    SJaguarStateStream w;
    w.data = out->data();
    w.capacity = m.cursor;
    sys->SaveState(&w);
}

bool Load(CJaguarSystem* sys, std::vector<u8>& in) {
    SJaguarStateStream r;
    r.data = in.data();
    r.capacity = static_cast<u32>(in.size());
    return sys->LoadState(&r);
}

// Pass a null input when the caller has already applied this field's input, as it must when it
// saves the state between input and run.
SFieldOutput RunField(CJaguarSystem* sys, FnJagFieldInput input, void* user, u32 field) {
    SFieldOutput out;
    if (input) input(sys, field, user);
    g_recording = &out;
    sys->RunFrame();
    // out is a local, so the pointer must not outlive this call.
    g_recording = nullptr;
    return out;
}

// Where two saved states first differ, in the terms of the stream's blocks.
std::string Difference(const CJaguarSystem* sys, std::vector<u8>& expected, const std::vector<u8>& got) {
    if (expected.size() != got.size()) {
        char text[96];
        std::snprintf(text, sizeof(text), "state size (%zu bytes, expected %zu)", got.size(), expected.size());
        return text;
    }
    size_t at = 0;
    while (at < got.size() && got[at] == expected[at]) at++;
    // Equal here means the remade state matches the second machine, though the first machine's
    // hash did not.
    if (at == got.size()) return "only in the first machine built (state kept from one machine to the next)";
    SJaguarStateStream s;
    s.data = expected.data();
    s.capacity = static_cast<u32>(expected.size());
    return sys->DescribeStateOffset(&s, static_cast<u32>(at));
}

// Where the state a straight run holds at the start of a field differs from got, remade by a fresh
// machine (the caller has deleted its own: one machine lives at a time).
std::string StraightDifference(FnJagBuildMachine build, FnJagFieldInput input, void* user, u32 field,
                               const std::vector<u8>& got) {
    CJaguarSystem* sys = Build(build, user);
    if (!sys) return "the machine could not be built again";
    // Replays every earlier field with its input; for field 0 nothing runs.
    for (u32 f = 0; f < field; f++) RunField(sys, input, user, f);
    // The straight run hashed its state after the input and before the run, so the same point is
    // remade here.
    if (input) input(sys, field, user);
    std::vector<u8> expected;
    Save(sys, &expected);
    const std::string what = Difference(sys, expected, got);
    delete sys;
    return what;
}

// Always returns false, so callers can record the difference and clear their result in one
// statement; report may be null.
bool Fail(SJaguarRollbackReport* report, u32 field, const std::string& what) {
    if (report) {
        report->field = field;
        report->what = what;
    }
    return false;
}

}  // namespace

bool Jag_RollbackCheck(FnJagBuildMachine build, FnJagFieldInput input, void* user, u32 fields,
                       SJaguarRollbackReport* report) {
    // The straight run: per field, the hash of the state at its start and what it handed out.
    std::vector<u64> stateHash(fields);
    std::vector<SFieldOutput> straight(fields);
    std::vector<u8> buf[2], scratch;
    CJaguarSystem* sys = Build(build, user);
    if (!sys) return Fail(report, 0, "the machine could not be built");
    for (u32 f = 0; f < fields; f++) {
        // Input goes in before the save, so it is part of the hashed state, and RunField gets
        // none.
        if (input) input(sys, f, user);
        Save(sys, &scratch);
        // Only the hash is kept; if it fails to match later, StraightDifference has to run the
        // fields again to get the bytes.
        stateHash[f] = Fnv(kFnvOffset, scratch.data(), scratch.size());
        straight[f] = RunField(sys, nullptr, user, f);
    }
    delete sys;

    // The rollback run: save at every field start, roll back one field, run it again, then run on.
    sys = Build(build, user);
    if (!sys) return Fail(report, 0, "the machine could not be built");
    bool ok = true;
    for (u32 f = 0; f < fields && ok; f++) {
        if (input) input(sys, f, user);
        // The buffers alternate: field 5 saves into buf[1] while buf[0] still holds field 4.
        std::vector<u8>& now = buf[f & 1];
        Save(sys, &now);
        if (Fnv(kFnvOffset, now.data(), now.size()) != stateHash[f]) {
            const std::vector<u8> got = now;
            // StraightDifference builds its own machine, so this one goes first; the null makes
            // the delete at the end harmless.
            delete sys;
            sys = nullptr;
            ok = Fail(report, f, "state at the field start: " + StraightDifference(build, input, user, f, got));
            break;
        }
        if (f >= 1) {
            std::vector<u8>& before = buf[(f - 1) & 1];
            if (!Load(sys, before)) {
                ok = Fail(report, f - 1, "the saved state was refused");
                break;
            }
            if (!(RunField(sys, input, user, f - 1) == straight[f - 1])) {
                ok = Fail(report, f - 1, "output of the field run again after a load");
                break;
            }
            // now was saved with this field's input applied, so the input is needed again before
            // the two states can be compared.
            if (input) input(sys, f, user);
            Save(sys, &scratch);
            if (scratch != now) {
                ok = Fail(report, f, "state after running the previous field again: " + Difference(sys, now, scratch));
                break;
            }
        }
        // From the second field on, this runs from the state reached by the repeated field, not
        // from the first pass, so the rollback carries forward.
        if (!(RunField(sys, nullptr, user, f) == straight[f])) ok = Fail(report, f, "output");
    }
    delete sys;
    return ok;
}
