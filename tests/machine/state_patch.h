#pragma once
// Loading a damaged copy of a real saved state: a refused state leaves the machine byte-identical, an
// accepted one must run on without a fault (the sanitizers judge that). Shared by the patch test and the
// libFuzzer target.
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/machine/sdk_machine.h"

namespace statepatch {

// A machine that ran the blitter demo for a while, and the state it saved then. Null when the demo is
// not there.
struct SSubject {
    CJaguarSystem* sys = nullptr;
    std::vector<u8> good;
};

inline SSubject MakeSubject(u32 fields) {
    SSubject s;
    const std::string program = sdkmachine::Program("blitcook.cof");
    if (program.empty()) return s;
    s.sys = sdkmachine::Build(program);
    if (!s.sys) return s;
    for (u32 f = 0; f < fields; f++) s.sys->RunFrame();
    s.good = sdkmachine::Save(s.sys);
    return s;
}

// Copies n bytes over the state at offset (clipped to the state), loads it and runs fields when it was
// accepted; then puts the good state back. Answers what went wrong, or an empty string.
inline std::string Try(SSubject& s, u32 offset, const u8* bytes, u32 n, u32 fields = 2) {
    std::vector<u8> bad = s.good;
    if (offset >= bad.size()) return "";
    std::memcpy(bad.data() + offset, bytes, std::min<size_t>(n, bad.size() - offset));
    if (!sdkmachine::Load(s.sys, bad)) {
        if (sdkmachine::Save(s.sys) != s.good) return "a refused state changed the machine";
        return "";
    }
    for (u32 f = 0; f < fields; f++) s.sys->RunFrame();
    if (!sdkmachine::Load(s.sys, s.good)) return "the good state was refused after a damaged one";
    return "";
}

}  // namespace statepatch
