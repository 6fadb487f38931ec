# Runs one libFuzzer target briefly (cmake -P; see korv_fuzz in Korvane.cmake):
#   PROGRAM the target, CORPUS a folder it may write (made afresh), ARTIFACTS the prefix of crash inputs,
#   SECONDS how long to fuzz, SEEDS folders of seed inputs (read only), ARGS further libFuzzer options
#   (both lists joined by '|').
# libFuzzer answers non-zero on a crash, a sanitizer report, a leak, a slow input or running out of memory.
string(REPLACE "|" ";" SEEDS "${SEEDS}")
string(REPLACE "|" ";" ARGS "${ARGS}")
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
get_filename_component(artifactDir ${ARTIFACTS} DIRECTORY)
file(MAKE_DIRECTORY ${artifactDir})
set(seedDirs)
foreach(dir IN LISTS SEEDS)
    if(NOT IS_DIRECTORY ${dir})
        message(FATAL_ERROR "seed folder missing: ${dir}")
    endif()
    list(APPEND seedDirs ${dir})
endforeach()
execute_process(
    COMMAND ${PROGRAM} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
            -artifact_prefix=${ARTIFACTS} ${ARGS} ${CORPUS} ${seedDirs}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${result}); see the report above and ${artifactDir}")
endif()
