#pragma once
// A machine running a program from the console maker's kit, set up the way every runner sets one up.

#include <string>
#include <vector>

#include "machine/run_setup.h"
#include "core/state_stream.h"
#include "machine/system.h"
#include "tests/common/test_paths.h"

namespace sdkmachine {

// The program's bytes, or empty when the outside test data is not there.
inline std::string Program(const char* name) {
    std::string bytes;
    korvtest::ReadFileBytes(korvtest::TestDataPath(std::string("console-sdk/") + name), bytes);
    return bytes;
}

// A fresh machine with the program loaded; reset unless asked not to. Null when it cannot load.
inline CJaguarSystem* Build(const std::string& program, bool reset = true) {
    CJaguarSystem* sys = new CJaguarSystem();
    Jag_ApplyRunnerDefaults(sys, false);
    if (!sys->LoadSoftware(reinterpret_cast<const u8*>(program.data()), static_cast<u32>(program.size()))) {
        delete sys;
        return nullptr;
    }
    Jag_ApplySoftwareDefaults(sys);
    if (reset) sys->Reset();
    return sys;
}

inline std::vector<u8> Save(CJaguarSystem* sys) {
    SJaguarStateStream m;
    sys->SaveState(&m);
    std::vector<u8> buf(m.cursor);
    SJaguarStateStream w;
    w.data = buf.data();
    w.capacity = static_cast<u32>(buf.size());
    sys->SaveState(&w);
    return buf;
}

inline bool Load(CJaguarSystem* sys, std::vector<u8>& buf) {
    SJaguarStateStream r;
    r.data = buf.data();
    r.capacity = static_cast<u32>(buf.size());
    return sys->LoadState(&r);
}

}  // namespace sdkmachine
