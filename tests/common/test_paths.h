#pragma once
// Where tests find outside reference data, the source tree and scratch space.
#include <string>

namespace korvtest {

// ../shared/testdata/<rel> beside the checkout (read-only).
std::string TestDataPath(const std::string& rel);
// A path inside the source tree (fixtures kept with the tests).
std::string SourcePath(const std::string& rel);
// A fresh, empty scratch folder for one test, inside the build tree.
std::string ScratchDir(const std::string& name);
// Whole-file helpers for fixtures.
bool ReadFileBytes(const std::string& path, std::string& out);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace korvtest
