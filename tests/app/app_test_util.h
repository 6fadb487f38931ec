#pragma once
// Helpers shared by the shell core's tests.
#include <string>

#include "core/text.h"
#include "tests/common/test_paths.h"

namespace apptest {

inline std::wstring Wide(const std::string& s) {
    std::wstring w;
    Str_Utf8ToWString(w, s);
    return w;
}

// A file of the ZIP fixtures made at build time.
inline std::string Fixture(const std::string& name) { return std::string(KORV_APP_FIXTURES) + "/" + name; }

}  // namespace apptest
