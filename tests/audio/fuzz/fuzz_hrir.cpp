// Impulse-response set blobs: the whole input is the blob, loaded at its own rate and at 44100 Hz; a
// set that loads renders a block binaurally from a few directions.
#include <vector>

#include "audio/hrtf.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Hrtf_ResetForTests();
    const s32 a = Hrtf_LoadIRSet(data, (u32)size, 0);
    const s32 b = Hrtf_LoadIRSet(data, (u32)size, 44100);
    static s16 mono[256];
    for (int i = 0; i < 256; ++i) mono[i] = (s16)(i * 97);
    static std::vector<s16> out(2 * (256 + 8192));
    for (s32 set : {a, b}) {
        if (set < 0) continue;
        SAudioSpatialParam p;
        p.setIndex = set;
        const f32 where[][3] = {{1, 0, 0}, {0, -1, 0.5f}, {-3, 2, -7}, {0, 0, 0}};
        for (const auto& w : where) {
            p.x = w[0];
            p.y = w[1];
            p.z = w[2];
            s32 tail = 0;
            Hrtf_SpatializeBlock(out.data(), &tail, &p, mono, 256);
        }
    }
    return 0;
}
