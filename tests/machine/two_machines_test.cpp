// Two machines live in one process, each with its own program, and run in turn: every field's picture,
// audio and saved state are what each machine gives when it runs alone. The schedules interleave the two
// machines by single fields, unevenly, build the second one after the first has run, and let one machine
// go on after the other is destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/util.h"
#include "tests/machine/sdk_machine.h"

namespace {

constexpr u32 kFields = 48;

// What one field left: the hash of the picture delivered (0 when none), of the audio delivered and of the
// whole saved state.
struct SFieldHashes {
    u64 picture = 0;
    u64 audio = 0;
    u64 state = 0;
    bool operator==(const SFieldHashes& o) const {
        return picture == o.picture && audio == o.audio && state == o.state;
    }
};

struct SRun {
    std::unique_ptr<CJaguarSystem> sys;
    SFieldHashes field;
    std::vector<SFieldHashes> fields;
};

void OnTwinVideo(CJaguarSystem* sys, const u32* pixels, u32 pixelsPerLine, u32 lineCount, bool, const void*,
             const void*, u8) {
    SRun* run = static_cast<SRun*>(sys->host.hostContext);
    run->field.picture = Util_Fnv1a64(pixels, static_cast<u64>(pixelsPerLine) * lineCount * 4, run->field.picture);
}

void OnAudio(CJaguarSystem* sys, const s16* samples, u32 count) {
    SRun* run = static_cast<SRun*>(sys->host.hostContext);
    run->field.audio = Util_Fnv1a64(samples, static_cast<u64>(count) * 2, run->field.audio);
}

void Start(SRun& run, const std::string& program) {
    run.sys.reset(sdkmachine::Build(program));
    ASSERT_NE(run.sys, nullptr);
    run.sys->host.hostContext = &run;
    run.sys->host.VideoOut = OnTwinVideo;
    run.sys->host.AudioOut = OnAudio;
}

void Step(SRun& run) {
    run.field = {};
    run.sys->RunFrame();
    const std::vector<u8> state = sdkmachine::Save(run.sys.get());
    run.field.state = Util_Fnv1a64(state.data(), state.size());
    run.fields.push_back(run.field);
}

std::vector<SFieldHashes> Alone(const std::string& program) {
    SRun run;
    Start(run, program);
    if (!run.sys) return {};
    for (u32 f = 0; f < kFields; f++) Step(run);
    return run.fields;
}

// The first field whose hashes differ, or kFields when none does.
u32 FirstDifference(const std::vector<SFieldHashes>& run, const std::vector<SFieldHashes>& alone) {
    u32 f = 0;
    while (f < kFields && run[f] == alone[f]) f++;
    return f;
}

// A schedule: how many fields A runs before B is built, then how many fields each runs per turn; the
// machine that is done first is destroyed while the other runs on.
struct SSchedule {
    const char* name;
    u32 aBeforeB;
    u32 aPerTurn, bPerTurn;
};

const SSchedule kSchedules[] = {
    {"field by field", 0, 1, 1},
    {"uneven turns", 0, 3, 1},
    {"second built after the first ran", 10, 2, 5},
};

TEST(TwoMachinesTest, EachRunsAsItDoesAlone) {
    const std::string programA = sdkmachine::Program("blitcook.cof");
    const std::string programB = sdkmachine::Program("nvmsim.rom");
    if (programA.empty() || programB.empty()) GTEST_SKIP() << "console-sdk samples not found";
    const std::vector<SFieldHashes> aloneA = Alone(programA);
    const std::vector<SFieldHashes> aloneB = Alone(programB);
    ASSERT_EQ(aloneA.size(), kFields);
    ASSERT_EQ(aloneB.size(), kFields);
    ASSERT_NE(aloneA.back().picture, 0u);
    ASSERT_NE(aloneA.back().state, aloneB.back().state);

    for (const SSchedule& s : kSchedules) {
        SCOPED_TRACE(s.name);
        SRun a, b;
        Start(a, programA);
        for (u32 f = 0; f < s.aBeforeB; f++) Step(a);
        Start(b, programB);
        while (a.sys || b.sys) {
            for (u32 i = 0; i < s.aPerTurn && a.sys; i++) {
                Step(a);
                if (a.fields.size() == kFields) a.sys.reset();
            }
            for (u32 i = 0; i < s.bPerTurn && b.sys; i++) {
                Step(b);
                if (b.fields.size() == kFields) b.sys.reset();
            }
        }
        EXPECT_EQ(FirstDifference(a.fields, aloneA), kFields) << "first machine";
        EXPECT_EQ(FirstDifference(b.fields, aloneB), kFields) << "second machine";
    }
}

// A state saved by one machine loads into another that lives beside it, and both run on as before.
TEST(TwoMachinesTest, StateMovesBetweenLiveMachines) {
    const std::string program = sdkmachine::Program("blitcook.cof");
    if (program.empty()) GTEST_SKIP() << "console-sdk/blitcook.cof not found";
    SRun a, b;
    Start(a, program);
    Start(b, program);
    for (u32 f = 0; f < 12; f++) Step(a);
    std::vector<u8> state = sdkmachine::Save(a.sys.get());
    ASSERT_TRUE(sdkmachine::Load(b.sys.get(), state));
    for (u32 f = 0; f < 12; f++) {
        Step(a);
        Step(b);
        EXPECT_TRUE(a.fields.back() == b.fields.back()) << "field " << f << " after the load";
    }
}

}  // namespace
