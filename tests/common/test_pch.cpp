// The translation unit that carries the test programs' precompiled header (see tests/CMakeLists.txt).
