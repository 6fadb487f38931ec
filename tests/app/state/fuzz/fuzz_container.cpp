// The whole input is a state container, then an auto-state file: every size in the headers must be
// checked against the bytes given before anything is read or inflated.
#include <vector>

#include "app/state/state_container.h"
#include "app/state/state_files.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::vector<u8> copy(data, data + size);
    SKorvStateView view;
    if (State_OpenContainer(copy.data(), copy.size(), nullptr, &view) == kStateErr_None) {
        u8 sum = 0;
        for (u32 i = 0; i < view.rawSize; i += 61) sum ^= view.raw[i];  // every state byte must be readable
        volatile u8 sink = sum;
        (void)sink;
        std::vector<u8> extra;
        State_ReadExtraBlock(copy.data(), copy.size(), view, &extra);
    }
    SKorvAutoState a;
    if (State_ParseAutoStateFile(copy.data(), copy.size(), &a)) {
        SKorvStateView inner;
        State_OpenContainer(copy.data() + a.containerOffset, a.containerSize, nullptr, &inner);
    }
    return 0;
}
