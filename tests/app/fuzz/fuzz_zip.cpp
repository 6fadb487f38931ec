// The whole input is an archive; the reader must answer without reading outside it.
#include <memory>

#include "app/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    std::unique_ptr<u8[]> copy(new u8[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) copy[i] = data[i];
    std::unique_ptr<u8[]> image;
    u32 imageSize = 0;
    if (Zip_ExtractCartImage(copy.get(), size, L"fuzz", &image, &imageSize) == kZip_Extracted) {
        volatile u8 sink = 0;
        for (u32 i = 0; i < imageSize; ++i) sink ^= image[i];  // every byte answered must be readable
        (void)sink;
    }
    return 0;
}
