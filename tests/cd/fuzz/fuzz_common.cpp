/*
 * Gives each process its own scratch folder, named by process id, and writes inputs into it. One
 * name per suffix is reused, so a new input replaces the last.
 */
#include "tests/cd/fuzz/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

void RemoveScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzScratchDir(), ignored);
}

}  // namespace

const std::string& FuzzScratchDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/korv_cd_fuzz_" + std::to_string(getpid());
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }();
    // Registered once dir is built: exit work runs in reverse order, so the handler still finds
    // dir alive.
    static const bool removedAtExit = std::atexit(RemoveScratchDir) == 0;
    (void)removedAtExit;
    return dir;
}

std::wstring FuzzWriteInput(const u8* data, size_t size, const char* suffix) {
    const std::string path = FuzzScratchDir() + "/input" + suffix;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return std::wstring(path.begin(), path.end());
}
