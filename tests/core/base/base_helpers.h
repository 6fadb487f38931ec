#pragma once
// Small helpers shared by the foundation's base tests.
#include <string>
#include <vector>

#include "core/text.h"
#include "tests/common/test_paths.h"

namespace basetest {

// UTF-8 test text or path -> wide string.
inline std::wstring W(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

inline std::vector<unsigned char> ReadFixture(const std::string& name) {
    std::string bytes;
    korvtest::ReadFileBytes(korvtest::SourcePath("tests/core/base/data/" + name), bytes);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace basetest
