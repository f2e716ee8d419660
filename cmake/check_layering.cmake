# cmake -DSOURCE_DIR=<src> [-DWEB_DIR=<web/src>] -P check_layering.cmake
#
# Fails when a file of one layer includes a header of a layer above it or
# beside it. Data flows ui/cli/web -> app -> common/codec -> base:
#   base/           nothing of the others
#   codec/          base/ (no files, so never common/)
#   common/         base/ (the file services know no codec)
#   app/            base/, codec/ and common/
#   ui/, cli/, web  app/ and below, never each other
# The page's sources (WEB_DIR) lie outside SOURCE_DIR and include its folders
# as the others do. Prints every breach as
# "FILE:LINE: FOLDER/ includes FOLDER/..." .
cmake_minimum_required(VERSION 3.25)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layering: SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()

set(forbidden_base codec common app ui cli)
set(forbidden_codec common app ui cli)
set(forbidden_common codec app ui cli)
set(forbidden_app ui cli)
set(forbidden_ui cli)
set(forbidden_cli ui)
set(forbidden_web ui cli)

# The two layers the rule is mostly about must be there, or the check would
# pass on nothing.
foreach(layer codec common)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${layer}")
    message(FATAL_ERROR "check_layering: no ${layer}/ in ${SOURCE_DIR}")
  endif()
endforeach()

set(layers base codec common app ui cli)
foreach(layer IN LISTS layers)
  set(dir_${layer} "${SOURCE_DIR}/${layer}")
endforeach()
if(DEFINED WEB_DIR)
  if(NOT IS_DIRECTORY "${WEB_DIR}")
    message(FATAL_ERROR "check_layering: WEB_DIR '${WEB_DIR}' is not a folder")
  endif()
  list(APPEND layers web)
  set(dir_web "${WEB_DIR}")
endif()

set(breaches 0)
set(checked 0)
foreach(layer IN LISTS layers)
  set(dir "${dir_${layer}}")
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  get_filename_component(top "${dir}" DIRECTORY)
  file(GLOB_RECURSE files RELATIVE "${top}" "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${top}/${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^/>\"]+)/")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      if(target IN_LIST forbidden_${layer})
        message(SEND_ERROR "${file}:${number}: ${layer}/ includes ${target}/: ${line}")
        math(EXPR breaches "${breaches} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "check_layering: ${breaches} include(s) against the layering")
endif()
message(STATUS "check_layering: ${checked} files, every include within its layer's reach")
