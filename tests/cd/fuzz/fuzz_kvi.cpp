// ".korvimg" files: the whole file is the input; every address is read.
#include "cd/image_kvi.h"
#include "tests/cd/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const std::wstring path = FuzzWriteInput(data, size, ".korvimg");
    u64 hash = 0, bytes = 0;
    DiscImg_ProbeKvi(&hash, &bytes, path.c_str());
    auto image = CKorvaneCDImageKVI::Open(path.c_str());
    if (!image) return 0;
    const u64 count = image->GetHeader().sectorCount;
    for (u64 a = 0; a < count && a < 4096; ++a) {
        image->SeekSector(u32(a));
        image->GetSectorData();
        image->GetSubchannelData();
    }
    return 0;
}
