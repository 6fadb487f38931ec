# Configures and builds one case of the link rule project; prints everything for the test to match.
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${SRC} -B ${BIN} -DKORV_ROOT=${KORV_ROOT}
                        -DKORV_LINK_CASE=${CASE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
