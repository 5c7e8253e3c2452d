# Fails when a file includes a header of a layer above its own:
#   engine/                 includes only engine/
#   platforms/*/client.*,   includes engine/ and platforms/
#   platforms/instagram/jpeg_copy.*
#   publishing/             includes engine/, platforms/ and publishing/
#   style/                  includes only style/
# Run as a test: cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake
set(violations "")

function(check_folder pattern allowed)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${pattern})
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      set(ok FALSE)
      foreach(prefix ${allowed})
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        set(violations "${violations}\n  ${file} includes ${header}" PARENT_SCOPE)
        set(violations "${violations}\n  ${file} includes ${header}")
      endif()
    endforeach()
  endforeach()
endfunction()

check_folder("engine/*" "engine/")
check_folder("platforms/*/client.*" "engine/;platforms/")
check_folder("platforms/*/jpeg_copy.*" "engine/;platforms/")
check_folder("publishing/*" "engine/;platforms/;publishing/")
check_folder("style/*" "style/")

if(violations)
  message(FATAL_ERROR "Includes running up a layer:${violations}")
endif()
message(STATUS "Every include points down a layer or stays in its own.")
