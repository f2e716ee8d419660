# zorvik_expose(target folder [PRIVATE] [FROM dir] [HEADERS header...])
#
# Gives the users of a library an include path that holds its own folder and
# nothing else: a tree of links in the build folder, so that
# #include "folder/header.h" finds the library's headers and no other
# folder's. With HEADERS only those headers of the folder are linked (the
# rest stay the library's own). folder may have several parts
# (codec/engine); the folder's files are those of FROM (by default the
# current source folder). PRIVATE puts the path on the target itself only.
function(zorvik_expose target folder)
  cmake_parse_arguments(arg "PRIVATE" "FROM" "HEADERS" ${ARGN})
  if(NOT arg_FROM)
    set(arg_FROM ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${folder})
  file(REMOVE_RECURSE ${root})
  if(arg_HEADERS)
    file(MAKE_DIRECTORY ${link})
    foreach(header IN LISTS arg_HEADERS)
      file(CREATE_LINK ${arg_FROM}/${header} ${link}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${arg_FROM} ${link} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(arg_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
