# SPDX-License-Identifier: MIT
# The resources of zelmo.exe and zelmoctl.exe: the tomato as a multi-size
# icon, drawn at build time by the icon renderer; the version information; and
# the manifest (per-monitor DPI, Windows 10 and 11, long paths, UTF-8). The
# icon is also the installer's (scripts/test-windows hands it to makensis).
enable_language(RC)

set(ZELMO_WINDOWS_ICON_SIZES 16 20 24 32 48 64 256)
set(_resources ${CMAKE_BINARY_DIR}/windows)
set(ZELMO_WINDOWS_ICON ${_resources}/zelmo.ico)

add_executable(zelmo_render_icons ${CMAKE_SOURCE_DIR}/desktop/render_icons.cpp)
target_link_libraries(zelmo_render_icons PRIVATE zelmo_app)
if(CMAKE_CROSSCOMPILING)
    # The renderer is a Windows program: built here, it runs under Wine, in a
    # prefix of the build's own that no test shares.
    find_program(ZELMO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
    find_program(ZELMO_WINE NAMES wine64 wine)
    if(NOT ZELMO_WINE)
        message(FATAL_ERROR "drawing zelmo's icon for Windows here needs Wine (Debian's wine64)")
    endif()
    set(_prefix ${_resources}/wine)
    set_target_properties(zelmo_render_icons PROPERTIES CROSSCOMPILING_EMULATOR
        "${CMAKE_COMMAND};-E;env;WINEPREFIX=${_prefix};WINEDEBUG=-all;ZELMO_WINE=${ZELMO_WINE};${CMAKE_SOURCE_DIR}/scripts/wine-run")
    # Made quietly beforehand: Wine tells of a prefix it makes on the way.
    set(_make_prefix COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${_prefix} WINEDEBUG=-all
        sh -c "[ -f \"$WINEPREFIX/system.reg\" ] || \"$0\" wineboot -i >/dev/null 2>&1" ${ZELMO_WINE})
endif()
# The Qt DLLs and the offscreen platform must stand beside it first.
add_custom_command(OUTPUT ${ZELMO_WINDOWS_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_resources}
    ${_make_prefix}
    COMMAND zelmo_render_icons --ico ${ZELMO_WINDOWS_ICON} ${ZELMO_WINDOWS_ICON_SIZES}
    DEPENDS zelmo_render_icons zelmo_windows_runtime
    COMMENT "Drawing the Windows icon" VERBATIM)
add_custom_target(zelmo_windows_icon DEPENDS ${ZELMO_WINDOWS_ICON})

# Windows wants four numbers, 0.1.0 is 0.1.0.0.
set(_version ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
list(JOIN _version "," ZELMO_RC_VERSION_COMMAS)
list(JOIN _version "." ZELMO_RC_VERSION_DOTS)
set(ZELMO_RC_ICON ${ZELMO_WINDOWS_ICON})
foreach(program zelmo zelmoctl)
    set(ZELMO_RC_NAME ${program})
    set(ZELMO_RC_FILE ${program}.exe)
    if(program STREQUAL zelmo)
        set(ZELMO_RC_DESCRIPTION "zelmo, a focus timer in the system tray")
    else()
        set(ZELMO_RC_DESCRIPTION "zelmoctl, commands for the running zelmo")
    endif()
    set(ZELMO_RC_MANIFEST ${_resources}/${program}.manifest)
    configure_file(${CMAKE_SOURCE_DIR}/desktop/zelmo.manifest.in ${ZELMO_RC_MANIFEST} @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/desktop/zelmo.rc.in ${_resources}/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${_resources}/${program}.rc)
    set_source_files_properties(${_resources}/${program}.rc PROPERTIES
        OBJECT_DEPENDS "${ZELMO_WINDOWS_ICON};${ZELMO_RC_MANIFEST}")
    add_dependencies(${program} zelmo_windows_icon)
endforeach()

# windres reads the resources back; rc.exe cannot.
if(BUILD_TESTING AND CMAKE_RC_COMPILER MATCHES "windres")
    add_test(NAME windows_resources
        COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER} -DICON=${ZELMO_WINDOWS_ICON}
            -DVERSION=${PROJECT_VERSION} "-DSIZES=${ZELMO_WINDOWS_ICON_SIZES}"
            "-DPROGRAMS=$<TARGET_FILE:zelmo>;$<TARGET_FILE:zelmoctl>"
            -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_resources.cmake)
    set_tests_properties(windows_resources PROPERTIES LABELS unit)
endif()
