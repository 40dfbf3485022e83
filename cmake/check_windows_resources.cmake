# SPDX-License-Identifier: MIT
# The test that the programs carry their resources, read back with windres:
#   cmake -DWINDRES=… -DICON=zelmo.ico -DVERSION=0.1.0 -DSIZES="16;…" -DPROGRAMS="a.exe;b.exe" -P this
# The icon file must hold exactly SIZES, as PNG images.
file(READ ${ICON} _head HEX LIMIT 6)
string(SUBSTRING "${_head}" 8 4 _count_le)
string(SUBSTRING "${_count_le}" 0 2 _count)
math(EXPR _count "0x${_count}")
list(LENGTH SIZES _wanted)
if(NOT _count EQUAL _wanted)
    message(FATAL_ERROR "${ICON} holds ${_count} images, not ${_wanted}")
endif()
math(EXPR _dir_bytes "6 + 16 * ${_count}")
file(READ ${ICON} _dir HEX LIMIT ${_dir_bytes})
set(_found)
math(EXPR _last "${_count} - 1")
foreach(i RANGE ${_last})
    math(EXPR _at "(6 + 16 * ${i}) * 2")
    string(SUBSTRING "${_dir}" ${_at} 2 _width)
    math(EXPR _width "0x${_width}")
    if(_width EQUAL 0)
        set(_width 256)
    endif()
    list(APPEND _found ${_width})
    # The image's offset, little-endian, and its first bytes: a PNG signature.
    math(EXPR _offset_at "${_at} + 24")
    string(SUBSTRING "${_dir}" ${_offset_at} 8 _o)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" _o "${_o}")
    math(EXPR _offset "0x${_o}")
    file(READ ${ICON} _magic HEX OFFSET ${_offset} LIMIT 4)
    if(NOT _magic STREQUAL "89504e47")
        message(FATAL_ERROR "the ${_width} px image of ${ICON} is not a PNG")
    endif()
endforeach()
if(NOT _found STREQUAL SIZES)
    message(FATAL_ERROR "${ICON} holds the sizes ${_found}, not ${SIZES}")
endif()

foreach(program IN LISTS PROGRAMS)
    get_filename_component(_name ${program} NAME)
    execute_process(COMMAND ${WINDRES} -i ${program} -O rc OUTPUT_VARIABLE _rc RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "windres could not read the resources of ${program}")
    endif()
    foreach(wanted
            "\"IDI_ICON1\" 14 /\\* RT_GROUP_ICON \\*/"
            "Has ${_count} elements"
            "VALUE \"ProductName\", \"zelmo\""
            "VALUE \"ProductVersion\", \"${VERSION}\""
            "VALUE \"OriginalFilename\", \"${_name}\""
            "VALUE \"LegalCopyright\", \"[^\"]*zelmo developers[^\"]*MIT[^\"]*\""
            "1 24 /\\* RT_MANIFEST \\*/"
            "<dpiAwareness [^>]*>PerMonitorV2<"
            "<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>"
            "<longPathAware [^>]*>true<"
            "<activeCodePage [^>]*>UTF-8<")
        if(NOT _rc MATCHES "${wanted}")
            message(FATAL_ERROR "${_name} lacks ${wanted}")
        endif()
    endforeach()
endforeach()
message(STATUS "the icon holds ${_found} px; ${PROGRAMS} carry icon, version and manifest")
