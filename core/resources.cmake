# Embedded resources: core/resources/data/* listed in core/resources/manifest.txt become a
# generated source of korv_core. The generator needs only Python's standard library and runs on
# the build host for the native and the cross build alike.
find_program(KORV_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KORV_PYTHON3)
    find_program(KORV_PYTHON3 NAMES python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()

set(KORV_RES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(KORV_RES_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/resources_data.cpp)
# The key that scrambles the About text and the hidden music; resources.h holds the same value.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/resources.h KORV_RES_KEY_LINE REGEX "kRes_ScrambleKey = 0x[0-9A-Fa-f]+")
string(REGEX MATCH "0x[0-9A-Fa-f]+" KORV_RES_KEY "${KORV_RES_KEY_LINE}")
file(GLOB KORV_RES_FILES CONFIGURE_DEPENDS ${KORV_RES_DIR}/data/*)

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The intro's sounds and cube texture are synthesised here rather than kept in the tree.
set(KORV_RES_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/data)
set(KORV_RES_GEN_FILES ${KORV_RES_GEN_DIR}/intro_sound_a.wav ${KORV_RES_GEN_DIR}/intro_sound_b.wav
    ${KORV_RES_GEN_DIR}/intro_cube_64.korvtex)
add_custom_command(
    OUTPUT ${KORV_RES_GEN_FILES}
    COMMAND ${KORV_PYTHON3} ${KORV_RES_DIR}/make_intro_assets.py ${KORV_RES_GEN_DIR}
    DEPENDS ${KORV_RES_DIR}/make_intro_assets.py
    COMMENT "Synthesising the intro's sounds and cube texture"
    VERBATIM)
add_custom_command(
    OUTPUT ${KORV_RES_OUT}
    COMMAND ${KORV_PYTHON3} ${KORV_RES_DIR}/embed_resources.py ${KORV_RES_DIR}/manifest.txt ${KORV_RES_DIR}/data
            ${KORV_RES_OUT} ${KORV_RES_KEY} ${KORV_RES_GEN_DIR}
    DEPENDS ${KORV_RES_DIR}/embed_resources.py ${KORV_RES_DIR}/manifest.txt ${KORV_RES_FILES} ${KORV_RES_GEN_FILES}
            ${CMAKE_CURRENT_SOURCE_DIR}/resources.h
    COMMENT "Embedding resources"
    VERBATIM)
target_sources(korv_core PRIVATE ${KORV_RES_OUT})
