# cmake -DMANIFEST=<file> -P check_layers.cmake
#
# Checks that the server's libraries include one way, bottom to top: no file
# of a library includes a header of a library above it, nor a header that
# belongs to no library (a test's, a program's).  The manifest (written by
# zt_layers, cmake/layers.cmake) sets
#   ZT_LAYER_ROOT                the source tree
#   ZT_LAYER_LIBRARIES           the libraries, bottom to top
#   ZT_LAYER_SOURCES_<library>   its sources, relative to the root
# A header belongs to the library that compiles the source of its name
# beside it, otherwise to its folder's library: the one that compiles most
# of the folder's sources.  Grammars and scanners (.y, .l) belong to their
# folder's library.  Every violation is listed, then the check fails.
cmake_minimum_required(VERSION 3.25)
if(NOT MANIFEST)
  message(FATAL_ERROR "check_layers: MANIFEST is not set")
endif()
include(${MANIFEST})

set(_rank 0)
set(_folders)
foreach(_lib IN LISTS ZT_LAYER_LIBRARIES)
  set(_rank_${_lib} ${_rank})
  math(EXPR _rank "${_rank} + 1")
  foreach(_src IN LISTS ZT_LAYER_SOURCES_${_lib})
    set(_owner_${_src} ${_lib})
    get_filename_component(_dir ${_src} DIRECTORY)
    list(APPEND _folders ${_dir})
    if(NOT DEFINED _count_${_dir}_${_lib})
      set(_count_${_dir}_${_lib} 0)
    endif()
    math(EXPR _count_${_dir}_${_lib} "${_count_${_dir}_${_lib}} + 1")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _folders)

# The folder's library: the one that compiles most of its sources (the
# lower one on a tie).
foreach(_dir IN LISTS _folders)
  set(_best 0)
  foreach(_lib IN LISTS ZT_LAYER_LIBRARIES)
    if(DEFINED _count_${_dir}_${_lib} AND _count_${_dir}_${_lib} GREATER _best)
      set(_best ${_count_${_dir}_${_lib}})
      set(_folder_owner_${_dir} ${_lib})
    endif()
  endforeach()
endforeach()

# _owner_of(<path relative to the root> <result>): the library of a file, or
# the empty text when it belongs to none.
function(_owner_of path result)
  if(DEFINED _owner_${path})
    set(${result} ${_owner_${path}} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(_dir ${path} DIRECTORY)
  get_filename_component(_stem ${path} NAME_WE)
  if(DEFINED _owner_${_dir}/${_stem}.cpp)
    set(${result} ${_owner_${_dir}/${_stem}.cpp} PARENT_SCOPE)
  elseif(DEFINED _folder_owner_${_dir})
    set(${result} ${_folder_owner_${_dir}} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# What is checked: every source of a library, and every header, grammar and
# scanner of the libraries' folders.
set(_files)
foreach(_lib IN LISTS ZT_LAYER_LIBRARIES)
  list(APPEND _files ${ZT_LAYER_SOURCES_${_lib}})
endforeach()
foreach(_dir IN LISTS _folders)
  file(GLOB _more RELATIVE ${ZT_LAYER_ROOT}
    ${ZT_LAYER_ROOT}/${_dir}/*.hpp ${ZT_LAYER_ROOT}/${_dir}/*.h
    ${ZT_LAYER_ROOT}/${_dir}/*.y ${ZT_LAYER_ROOT}/${_dir}/*.l)
  list(APPEND _files ${_more})
endforeach()
list(REMOVE_DUPLICATES _files)

# The top folders of the tree: an include naming one of them is ours.
file(GLOB _tops RELATIVE ${ZT_LAYER_ROOT} ${ZT_LAYER_ROOT}/*)

set(_violations 0)
foreach(_file IN LISTS _files)
  _owner_of(${_file} _from)
  file(STRINGS ${ZT_LAYER_ROOT}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _inc "${_line}")
    string(REGEX REPLACE "/.*" "" _top "${_inc}")
    if(_top STREQUAL _inc OR NOT _top IN_LIST _tops)
      continue()
    endif()
    _owner_of(${_inc} _to)
    if(_to STREQUAL "")
      message("${_file} (${_from}) includes ${_inc}, which belongs to no library")
      math(EXPR _violations "${_violations} + 1")
    elseif(_rank_${_to} GREATER _rank_${_from})
      message("${_file} (${_from}) includes ${_inc} of ${_to}, a library above it")
      math(EXPR _violations "${_violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH _files _checked)
if(_violations GREATER 0)
  message(FATAL_ERROR "${_violations} include(s) against the libraries' order")
endif()
message("${_checked} files include one way: ${ZT_LAYER_LIBRARIES}")
