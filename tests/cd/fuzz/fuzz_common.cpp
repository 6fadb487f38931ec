#include "tests/cd/fuzz/fuzz_common.h"

#include <cstdio>
#include <unistd.h>

std::wstring FuzzWriteInput(const u8* data, size_t size, const char* suffix) {
    char path[256];
    std::snprintf(path, sizeof path, "/tmp/korv_cd_fuzz_%d%s", int(getpid()), suffix);
    FILE* f = std::fopen(path, "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::string narrow(path);
    return std::wstring(narrow.begin(), narrow.end());
}
