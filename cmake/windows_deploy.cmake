# SPDX-License-Identifier: MIT
# What zelmo.exe and zelmoctl.exe need beside them on Windows: the Qt DLLs,
# the platform and style plugins, Qt's translations, and the mingw runtime. Copied into the build
# tree's bin/ (so the tests run from there) and installed with the programs
# (the installer and the portable zip are made from the installed tree).
set(ZELMO_QT_DLLS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
set(ZELMO_QT_PLUGINS platforms/qwindows platforms/qoffscreen platforms/qminimal styles/qwindowsvistastyle)

set(_runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_path "${_path}" ABSOLUTE)
    if(NOT EXISTS "${_path}")
        message(FATAL_ERROR "the mingw runtime ${dll} was not found")
    endif()
    list(APPEND _runtime "${_path}")
endforeach()

get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _qt_core)
    get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_qt_prefix "${_qt_core}" DIRECTORY)
get_filename_component(_qt_prefix "${_qt_prefix}" DIRECTORY)

set(_copies)
foreach(target IN LISTS ZELMO_QT_DLLS)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/bin/)
    install(FILES $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(dll IN LISTS _runtime)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${CMAKE_BINARY_DIR}/bin/)
    install(FILES ${dll} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(plugin IN LISTS ZELMO_QT_PLUGINS)
    get_filename_component(_kind ${plugin} DIRECTORY)
    set(_file ${_qt_prefix}/plugins/${plugin}.dll)
    if(NOT EXISTS ${_file})
        message(FATAL_ERROR "the Qt plugin ${_file} was not found")
    endif()
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/${_kind}
                        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_file} ${CMAKE_BINARY_DIR}/bin/${_kind}/)
    # The offscreen and minimal platforms serve the tests only.
    if(NOT plugin MATCHES "qoffscreen|qminimal")
        install(FILES ${_file} DESTINATION ${CMAKE_INSTALL_BINDIR}/${_kind})
    endif()
endforeach()
# Qt's own texts (context menus, dialog buttons) in zelmo's languages but
# English, in translations/ beside the programs, where zelmo looks first.
# They are the same files on every platform: the Windows Qt's own if it has
# them, else the host's (Debian's qt6-translations-l10n).
set(ZELMO_QT_TRANSLATIONS zh_CN ja ru fr de)
if(EXISTS ${_qt_prefix}/translations/qtbase_de.qm)
    set(_qm_default ${_qt_prefix}/translations)
else()
    set(_qm_default /usr/share/qt6/translations)
endif()
set(ZELMO_QT_TRANSLATIONS_DIR ${_qm_default} CACHE PATH "Folder with Qt's qtbase_<language>.qm files")
list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/translations)
foreach(language IN LISTS ZELMO_QT_TRANSLATIONS)
    set(_file ${ZELMO_QT_TRANSLATIONS_DIR}/qtbase_${language}.qm)
    if(NOT EXISTS ${_file})
        message(FATAL_ERROR "Qt's translation ${_file} was not found (Debian's qt6-translations-l10n has it)")
    endif()
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_file} ${CMAKE_BINARY_DIR}/bin/translations/)
    install(FILES ${_file} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endforeach()
# Qt Test, for the tests in the build tree only.
if(TARGET Qt6::Test)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::Test> ${CMAKE_BINARY_DIR}/bin/)
endif()
add_custom_target(zelmo_windows_runtime ALL ${_copies}
    COMMENT "Copying the Qt and mingw runtime beside the programs" VERBATIM)
