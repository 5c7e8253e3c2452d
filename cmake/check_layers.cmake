# Fails when a file includes a header of a layer above its own, in either include form:
#   engine/       engine/
#   platforms/    engine/ and platforms/ (a client never reaches a tab, which is ui/tabs/)
#   publishing/   engine/, platforms/ and publishing/
#   cli/          the core and cli/
#   memory/       the core and memory/ (Qt Core, never a widget)
#   style/        style/ (Qt only, nothing else of ours)
#   ui/           the core, memory/, style/ and ui/
#   app/          anything
# The core (engine, platforms, publishing) and cli/ include no Qt header at all. Every folder
# with sources is in this table, so a new one cannot slip past; tests/, bench/ and fuzz/ may
# include anything.
# Run as a test: cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(OURS engine platforms publishing cli memory style ui app)
set(FREE tests bench fuzz)
set(CORE "engine/;platforms/;publishing/")
set(allowed_engine "engine/")
set(allowed_platforms "engine/;platforms/")
set(allowed_publishing "${CORE}")
set(allowed_cli "${CORE};cli/")
set(allowed_memory "${CORE};memory/")
set(allowed_style "style/")
set(allowed_ui "${CORE};memory/;style/;ui/")
set(allowed_app "${CORE};cli/;memory/;style/;ui/;app/")
set(NO_QT engine platforms publishing cli)

set(violations "")

# Our own header in either form: "ui/app.h" or <ui/app.h>; empty for a library's.
function(our_header header result)
  set(ours "")
  foreach(folder ${OURS})
    string(FIND "${header}" "${folder}/" at)
    if(at EQUAL 0)
      set(ours "${header}")
    endif()
  endforeach()
  set(${result} "${ours}" PARENT_SCOPE)
endfunction()

function(check_folder folder)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  set(found "${violations}")
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
      our_header("${header}" ours)
      if(ours)
        set(ok FALSE)
        foreach(prefix ${allowed_${folder}})
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          set(found "${found}\n  ${file} includes ${header}")
        endif()
      elseif(folder IN_LIST NO_QT AND header MATCHES "^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|qt6keychain/.*)$")
        set(found "${found}\n  ${file} includes ${header}, a Qt header, in a layer without Qt")
      endif()
    endforeach()
  endforeach()
  set(violations "${found}" PARENT_SCOPE)
endfunction()

foreach(folder ${OURS})
  check_folder(${folder})
endforeach()

# A folder of sources that the table does not name.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  # A build tree (its generated sources) is nobody's layer.
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry} AND NOT EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt
     AND NOT entry IN_LIST OURS AND NOT entry IN_LIST FREE)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${entry}/*.cpp ${SOURCE_DIR}/${entry}/*.h)
    if(sources)
      set(violations "${violations}\n  ${entry}/ holds sources but is no layer of cmake/check_layers.cmake")
    endif()
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes running up a layer:${violations}")
endif()
message(STATUS "Every include points down a layer or stays in its own.")
