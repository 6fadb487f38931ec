// ".cdi" images: the whole file is the input.
#include "cd/disc_description.h"
#include "cd/image_generic.h"
#include "tests/cd/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    const std::wstring path = FuzzWriteInput(data, size, ".cdi");
    SDiscDescription desc;
    if (desc.LoadFromFile(path.c_str())) {
        CKorvaneCDImageGeneric image(desc);
        // Samples addresses 0 to 679 in steps of 97. None is checked against the disc's size, so
        // small images are also asked for sectors past their end.
        for (u32 a = 0; a < 8; ++a) {
            image.SeekSector(a * 97);
            image.GetSectorData();
            image.GetSubchannelData();
        }
    }
    return 0;
}
