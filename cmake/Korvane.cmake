# Build helpers shared by every subsystem folder.

option(KORV_BUILD_TESTS "Build the test suites" ON)
option(KORV_BUILD_BENCH "Build the benchmarks (Google Benchmark)" OFF)
option(KORV_FUZZ "Build the libFuzzer targets (clang; the fuzz preset)" OFF)
set(KORV_FUZZ_SECONDS 4 CACHE STRING "How long each libFuzzer target runs as a test")
option(KORV_TEST_UNITY "Compile the test files of a test program a few at a time (unity build)" ON)
set(KORV_TEST_UNITY_BATCH 8 CACHE STRING "Test files of a test program compiled as one (its unity build batch)")

# Outside reference data lives beside the checkout; under Wine the Unix root is drive Z:.
get_filename_component(KORV_SHARED_DIR ${PROJECT_SOURCE_DIR}/../shared ABSOLUTE)
if(WIN32)
    set(KORV_SHARED_DIR_TARGET "Z:${KORV_SHARED_DIR}")
    set(KORV_SOURCE_DIR_TARGET "Z:${PROJECT_SOURCE_DIR}")
    set(KORV_BINARY_DIR_TARGET "Z:${CMAKE_BINARY_DIR}")
else()
    set(KORV_SHARED_DIR_TARGET "${KORV_SHARED_DIR}")
    set(KORV_SOURCE_DIR_TARGET "${PROJECT_SOURCE_DIR}")
    set(KORV_BINARY_DIR_TARGET "${CMAKE_BINARY_DIR}")
endif()

add_library(korv_options INTERFACE)
target_include_directories(korv_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(korv_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)
if(WIN32)
    target_compile_definitions(korv_options INTERFACE
        _USE_MATH_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# Native builds link with LLVM's lld where it is installed (scripts/setup.sh installs it): the sanitizer
# builds' test programs link several times faster than with GNU ld, and the programs are the same.
# The mingw build keeps GNU ld.
if(NOT WIN32)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld KORV_LINKER_LLD)
    if(KORV_LINKER_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_rect_pack.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(SAMPLERATE_LIBRARY NAMES samplerate REQUIRED)
find_path(SAMPLERATE_INCLUDE_DIR samplerate.h REQUIRED)

# Header-only Debian packages serve both toolchains. They are added as system include
# folders of their own (never all of /usr/include, which would shadow the mingw headers).
set(KORV_HDRONLY_DIR ${CMAKE_BINARY_DIR}/hdronly)
file(MAKE_DIRECTORY ${KORV_HDRONLY_DIR})
if(NOT EXISTS ${KORV_HDRONLY_DIR}/rapidjson)
    file(CREATE_LINK ${RAPIDJSON_INCLUDE_DIR}/rapidjson ${KORV_HDRONLY_DIR}/rapidjson SYMBOLIC)
endif()
if(NOT EXISTS ${KORV_HDRONLY_DIR}/stb)
    file(CREATE_LINK ${STB_INCLUDE_DIR}/stb ${KORV_HDRONLY_DIR}/stb SYMBOLIC)
endif()
add_library(korv_hdronly INTERFACE)
target_include_directories(korv_hdronly SYSTEM INTERFACE ${KORV_HDRONLY_DIR})

add_library(korv_samplerate INTERFACE)
target_include_directories(korv_samplerate SYSTEM INTERFACE ${SAMPLERATE_INCLUDE_DIR})
target_link_libraries(korv_samplerate INTERFACE ${SAMPLERATE_LIBRARY})

include(${CMAKE_CURRENT_LIST_DIR}/KorvanePlugin.cmake)

# korv_library(NAME SOURCES files... [DEPS targets...])
function(korv_library name)
    cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${K_SOURCES})
    target_link_libraries(${name} PUBLIC korv_options ${K_DEPS})
endfunction()

# korv_tool(NAME SOURCES files... [DEPS targets...]): a program in bin/.
function(korv_tool name)
    cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${K_SOURCES})
    target_link_libraries(${name} PRIVATE korv_options ${K_DEPS})
endfunction()

# korv_unity_sources(OUT NAME sources...): the sources of test program NAME with its C++ files of the
# checkout joined a few at a time into one compile each (most of a test file's compile is parsing gtest
# and the headers under test). Each batch is a file in the build folder that includes its members by
# their path from the checkout's root, so the compiler sees the same relative paths in every checkout
# and ccache hits across folders as it does for a single file. A file marked SKIP_UNITY_BUILD_INCLUSION,
# a generated file and anything not C++ are compiled on their own.
function(korv_unity_sources out name)
    set(result "")
    set(joined "")
    foreach(src IN LISTS ARGN)
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
        get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(generated ${src} GENERATED)
        string(FIND "${abs}/" "${CMAKE_BINARY_DIR}/" in_build)
        if(skip OR generated OR in_build EQUAL 0 OR rel MATCHES "^\\.\\." OR NOT abs MATCHES "\\.(cpp|cc|cxx)$")
            list(APPEND result ${src})
        else()
            list(APPEND joined ${rel})
        endif()
    endforeach()
    # As many batches as the batch size asks for, their sizes as even as they go.
    list(LENGTH joined total)
    if(total LESS 2)
        foreach(rel IN LISTS joined)
            list(APPEND result ${PROJECT_SOURCE_DIR}/${rel})
        endforeach()
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    math(EXPR batches "(${total} + ${KORV_TEST_UNITY_BATCH} - 1) / ${KORV_TEST_UNITY_BATCH}")
    math(EXPR last "${batches} - 1")
    foreach(index RANGE ${last})
        set(text "// Generated: test files of ${name} compiled as one.\n")
        math(EXPR first "${index} * ${total} / ${batches}")
        math(EXPR end "(${index} + 1) * ${total} / ${batches} - 1")
        foreach(at RANGE ${first} ${end})
            list(GET joined ${at} rel)
            string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        set(unity ${CMAKE_CURRENT_BINARY_DIR}/${name}.unity/batch_${index}.cpp)
        # Written only when it changes, so a configure run does not recompile the batch.
        file(CONFIGURE OUTPUT ${unity} CONTENT "${text}" @ONLY)
        list(APPEND result ${unity})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# korv_test(NAME SOURCES files... [DEPS targets...] [ARGS args...] [LABELS labels...])
# One test binary is one CTest test: a Wine process start is expensive, so binaries are
# never split into one process per case.
function(korv_test name)
    cmake_parse_arguments(K "" "TIMEOUT" "SOURCES;DEPS;ARGS;LABELS" ${ARGN})
    if(KORV_TEST_UNITY)
        korv_unity_sources(K_SOURCES ${name} ${K_SOURCES})
    endif()
    add_executable(${name} ${K_SOURCES})
    target_link_libraries(${name} PRIVATE korv_options korv_test_support ${K_DEPS})
    if(KORV_TEST_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A fixture of a file's anonymous namespace is, in a batch, in an included file: gcc would warn of
        # every test case derived from it.
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    if(TARGET korv_test_pch)
        target_precompile_headers(${name} REUSE_FROM korv_test_pch)
        target_link_libraries(${name} PRIVATE korv_test_pch_flags)
    endif()
    add_test(NAME ${name} COMMAND ${name} ${K_ARGS})
    if(NOT K_TIMEOUT)
        set(K_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${K_TIMEOUT} LABELS "${K_LABELS}")
endfunction()

# korv_bench(NAME SOURCES files... [DEPS targets...]): a Google Benchmark program in bin/.
function(korv_bench name)
    cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${K_SOURCES})
    target_link_libraries(${name} PRIVATE korv_options ${K_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# korv_fuzz(NAME SOURCES files... [DEPS targets...] [SEEDS dirs...] [ARGS options...] [ENV vars...])
# A libFuzzer target of the fuzz preset. It is also a CTest test labelled "fuzz" that runs it for
# KORV_FUZZ_SECONDS on its seeds (in a fresh corpus folder, so the seeds themselves stay as they are):
# a crash, a sanitizer report, a leak or an input that runs too long fails the test, and the input
# that did it is left in fuzz-artifacts/ of the build folder.
if(KORV_FUZZ AND NOT TARGET korv_fuzz_targets)
    add_custom_target(korv_fuzz_targets)
endif()
function(korv_fuzz name)
    cmake_parse_arguments(K "" "" "SOURCES;DEPS;SEEDS;ARGS;ENV" ${ARGN})
    add_executable(${name} ${K_SOURCES})
    target_link_libraries(${name} PRIVATE korv_options ${K_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(korv_fuzz_targets ${name})
    # Lists cross the command line joined by '|' (a ';' would split the argument).
    string(REPLACE ";" "|" seeds "${K_SEEDS}")
    string(REPLACE ";" "|" args "${K_ARGS}")
    add_test(NAME fuzz_${name}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}>
                     -DCORPUS=${CMAKE_BINARY_DIR}/fuzz-corpus/${name}
                     -DARTIFACTS=${CMAKE_BINARY_DIR}/fuzz-artifacts/${name}-
                     -DSECONDS=${KORV_FUZZ_SECONDS} "-DSEEDS=${seeds}" "-DARGS=${args}"
                     -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzz.cmake)
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 180 ENVIRONMENT "${K_ENV}")
endfunction()
