# Cross build for 64-bit Windows with mingw-w64 (POSIX threads variant, so std::thread works).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORV_MINGW_TRIPLE}-windres)

# Dependencies built by scripts/setup.sh from Debian source packages live outside the checkout.
if(DEFINED ENV{KORV_MINGW_PREFIX})
    set(KORV_MINGW_PREFIX $ENV{KORV_MINGW_PREFIX})
else()
    set(KORV_MINGW_PREFIX $ENV{HOME}/.cache/korvane/mingw)
endif()
set(CMAKE_FIND_ROOT_PATH ${KORV_MINGW_PREFIX} /usr/${KORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)
set(PNG_USE_STATIC_LIBS ON)

# One C++ runtime for the program and every plug-in: the shared libstdc++, libgcc and winpthread DLLs,
# copied beside the programs (cmake/KorvanePlugin.cmake).
