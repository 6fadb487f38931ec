// Each input is a list of patches over a real saved state (the blitter demo after 30 fields): records of
// {u32 offset, u8 length 1-8, that many bytes}. Offsets fold into the part after the memory images most of
// the time, where every value is a register, a time or a count. The loaded machine runs two fields; a
// refused state must leave the machine byte-identical.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/machine/state_patch.h"

namespace {

statepatch::SSubject& Subject() {
    static statepatch::SSubject s = statepatch::MakeSubject(30);
    if (!s.sys) {
        std::fprintf(stderr, "console-sdk/blitcook.cof not found\n");
        std::abort();
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    statepatch::SSubject& s = Subject();
    const u32 total = static_cast<u32>(s.good.size());
    const u32 tail = 8 + 0x200000 + 0x200100;  // the first byte after the memory images
    std::vector<u8> patched = s.good;
    size_t pos = 0;
    while (pos + 5 <= size) {
        u32 offset;
        std::memcpy(&offset, data + pos, 4);
        const u32 n = 1 + data[pos + 4] % 8;
        pos += 5;
        if (pos + n > size) break;
        // Three patches in four land after the images.
        offset = (offset & 3) ? tail + (offset >> 2) % (total - tail) : (offset >> 2) % total;
        std::memcpy(patched.data() + offset, data + pos, std::min<u32>(n, total - offset));
        pos += n;
    }
    if (!sdkmachine::Load(s.sys, patched)) {
        if (sdkmachine::Save(s.sys) != s.good) {
            std::fprintf(stderr, "a refused state changed the machine\n");
            std::abort();
        }
        return 0;
    }
    s.sys->RunFrame();
    s.sys->RunFrame();
    if (!sdkmachine::Load(s.sys, s.good)) std::abort();
    return 0;
}
