# SPDX-License-Identifier: MIT
# Fails, naming each one, on an include whose path holds a `..` step. Such an
# include is found beside the including file, not through its layer's include
# root, so it would reach the headers of a layer above unseen by the build;
# "zelmo_app/storage/../ui/tray.h" even gets there through the root's link.
#
#   cmake -DSOURCE_DIR=<repository> -P include_paths.cmake
cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR must name the repository")
endif()

set(folders zelmo_app tests fuzz bench desktop)
set(patterns ${SOURCE_DIR}/main.cpp ${SOURCE_DIR}/zelmoctl.cpp)
foreach(folder IN LISTS folders)
    foreach(ending IN ITEMS h hpp c cc cpp mm m)
        list(APPEND patterns ${SOURCE_DIR}/${folder}/*.${ending})
    endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${patterns})
list(SORT sources)

# A `..` between the quotes or angle brackets, as a whole step of the path,
# with either kind of slash around it.
set(climbing "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*[/\\\\])?\\.\\.([/\\\\][^\">]*)?[\">]")
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${climbing}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        string(APPEND found "\n  ${source}: ${line}")
    endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
if(found)
    message(FATAL_ERROR "includes that climb out of their folder with `..`; "
                        "include \"zelmo_app/<layer>/...\" from a layer this one links:${found}")
endif()
message(STATUS "${count} sources, no include climbs out of its folder")
