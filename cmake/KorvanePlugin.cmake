# Plug-in DLLs and the one C++ runtime they share with the program.
#
# A plug-in reaches the host only through the host services table. It may link the foundation's
# stateless helpers (korv_stateless: text, compression, math) but never a library that carries
# host state (settings, log, archives, decoders): such libraries are marked KORV_HOST_ONLY, and
# the configure step fails when any plug-in reaches one, directly or through another library.
# Their headers refuse to compile in a plug-in as well (core/host_only.h).

# korv_plugin(NAME SOURCES files... [DEPS targets...] [FOLDER dir] [NO_INSTALL]): a plug-in
# "<NAME>.dll" in bin/Plugins (or bin/<dir>), installed to "Plugins" beside the program unless it is
# a test fixture (NO_INSTALL). The file is named ".dll" on every platform, so the loader's
# "Plugins/%ls.dll" rule holds for native test builds too.
function(korv_plugin name)
    cmake_parse_arguments(K "NO_INSTALL" "FOLDER" "SOURCES;DEPS" ${ARGN})
    if(NOT K_FOLDER)
        set(K_FOLDER Plugins)
    endif()
    add_library(${name} SHARED ${K_SOURCES})
    target_link_libraries(${name} PRIVATE korv_options korv_plugin_api ${K_DEPS})
    target_compile_definitions(${name} PRIVATE KORV_PLUGIN_BUILD=1)
    if(NOT WIN32)
        # Unique symbols would keep a closed plug-in mapped, and its state alive, in native builds.
        target_compile_options(${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".dll"
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${K_FOLDER}
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${K_FOLDER}
        CXX_VISIBILITY_PRESET hidden
        KORV_IS_PLUGIN TRUE)
    set_property(GLOBAL APPEND PROPERTY KORV_PLUGIN_TARGETS ${name})
    if(NOT K_NO_INSTALL)
        install(TARGETS ${name} RUNTIME DESTINATION ${K_FOLDER} LIBRARY DESTINATION ${K_FOLDER})
    endif()
endfunction()

# korv_mark_host_only(targets...): libraries that hold host state; no plug-in may link them.
function(korv_mark_host_only)
    foreach(t IN LISTS ARGN)
        set_target_properties(${t} PROPERTIES KORV_HOST_ONLY TRUE)
    endforeach()
endfunction()

# Walks the link closure of `item`; sets `out` to the first host-only library and the chain to it.
function(_korv_find_host_only item chain out)
    set(${out} "" PARENT_SCOPE)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item})
        return()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
        set(item ${aliased})
    endif()
    get_property(seen GLOBAL PROPERTY _KORV_WALK_SEEN)
    if(item IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _KORV_WALK_SEEN ${item})
    get_target_property(host_only ${item} KORV_HOST_ONLY)
    if(host_only)
        set(${out} "${chain} -> ${item}" PARENT_SCOPE)
        return()
    endif()
    get_target_property(type ${item} TYPE)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
        if(direct)
            list(APPEND deps ${direct})
        endif()
    endif()
    get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
    if(iface)
        list(APPEND deps ${iface})
    endif()
    foreach(dep IN LISTS deps)
        _korv_find_host_only("${dep}" "${chain} -> ${item}" found)
        if(found)
            set(${out} "${found}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(_korv_check_plugin_links)
    get_property(plugins GLOBAL PROPERTY KORV_PLUGIN_TARGETS)
    foreach(p IN LISTS plugins)
        set_property(GLOBAL PROPERTY _KORV_WALK_SEEN "")
        get_target_property(direct ${p} LINK_LIBRARIES)
        foreach(dep IN LISTS direct)
            _korv_find_host_only("${dep}" "${p}" found)
            if(found)
                message(FATAL_ERROR "Plug-in ${p} links a library that holds host state (${found}). "
                    "Plug-ins reach the host only through SPluginHostServices; link korv_stateless instead.")
            endif()
        endforeach()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _korv_check_plugin_links)

# The shared C++ runtime (libstdc++, libgcc, winpthread) beside the programs: the program and
# every plug-in pass std::wstring and SScreenEffect across, so they must use one runtime. Plug-ins
# in bin/Plugins find it in the program's folder.
if(WIN32)
    set(KORV_RUNTIME_DLLS "")
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "The C++ runtime ${dll} was not found beside ${CMAKE_CXX_COMPILER}")
        endif()
        get_filename_component(path "${path}" REALPATH)
        list(APPEND KORV_RUNTIME_DLLS "${path}")
    endforeach()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    file(COPY ${KORV_RUNTIME_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/bin)
    install(FILES ${KORV_RUNTIME_DLLS} DESTINATION .)
endif()
