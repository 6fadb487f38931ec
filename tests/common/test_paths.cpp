/*
 * Joins the KORV_* root folders with relative names, and copies whole files to and from strings in
 * binary mode.
 */
#include "tests/common/test_paths.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvtest {

std::string TestDataPath(const std::string& rel) { return std::string(KORV_SHARED_DIR) + "/testdata/" + rel; }

std::string SourcePath(const std::string& rel) { return std::string(KORV_SOURCE_DIR) + "/" + rel; }

std::string ScratchDir(const std::string& name) {
    std::string dir = std::string(KORV_BINARY_DIR) + "/scratch/" + name;
    std::error_code ec;
    // A second call with the same name wipes what the first caller wrote there.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

bool ReadFileBytes(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Cleared only after the open succeeds, so a failed open leaves the caller's string untouched.
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; a failed final flush also
    // gives false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace korvtest
