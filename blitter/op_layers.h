#pragma once
// The records a script attaches to an object hook: draw batches and image layers that the video
// output draws over the emulated picture. Their element layout belongs to the script host and the
// video output; the object processor only holds, copies and hands on lists of them.
#include <vector>

#include "core/types.h"

struct SGfxDrawBatch {
    std::vector<u8> bytes;  // one batch as the script host encodes it
};

struct SGfxImageLayer {
    std::vector<u8> bytes;  // one layer as the script host encodes it
};
