# zt_layers(<library>...)
# The server's libraries, bottom to top: each links only those before it
# (its DEPS) and includes only their headers and its own.  Two checks keep
# it so:
#   - zt_layer_link_<library>, built with everything, links every object of
#     the library (the whole archive) against only the libraries it depends
#     on: a call of a library above fails the build with the undefined
#     symbol, whichever program would have pulled that object in;
#   - the CTest test Layers.IncludesGoOneWay (cmake/check_layers.cmake)
#     reads the includes of every source and header of the libraries'
#     folders and fails on one of a library above, or of no library.
# Where a lower library must reach an upper one, the upper one hands it the
# function at start-up (docs/contributing.md).
function(zt_layers)
  set(_manifest "set(ZT_LAYER_ROOT [[${PROJECT_SOURCE_DIR}]])\n")
  string(APPEND _manifest "set(ZT_LAYER_LIBRARIES [[${ARGN}]])\n")
  foreach(_lib ${ARGN})
    get_target_property(_srcs ${_lib} SOURCES)
    set(_mine)
    foreach(_s ${_srcs})
      # Generated sources and object libraries' objects are left out; the
      # grammars they come from are read in their folders.
      if(_s MATCHES "^\\$<" OR NOT IS_ABSOLUTE ${_s})
        continue()
      endif()
      file(RELATIVE_PATH _b ${PROJECT_BINARY_DIR} ${_s})
      file(RELATIVE_PATH _r ${PROJECT_SOURCE_DIR} ${_s})
      if(_b MATCHES "^\\.\\." AND NOT _r MATCHES "^\\.\\.")
        list(APPEND _mine ${_r})
      endif()
    endforeach()
    string(APPEND _manifest "set(ZT_LAYER_SOURCES_${_lib} [[${_mine}]])\n")

    add_executable(zt_layer_link_${_lib} ${PROJECT_SOURCE_DIR}/cmake/layer_link_main.cpp)
    target_link_libraries(zt_layer_link_${_lib} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_lib}>")
  endforeach()
  set(_file ${PROJECT_BINARY_DIR}/layers_manifest.cmake)
  file(WRITE ${_file} ${_manifest})
  add_test(NAME Layers.IncludesGoOneWay
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  # The check itself finds an include of a library above, and one of no
  # library, in a small tree made for it.
  set(_probe ${PROJECT_SOURCE_DIR}/cmake/layer_probe)
  add_test(NAME Layers.AnUpwardIncludeIsFound
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_probe}/manifest.cmake -DPROBE_ROOT=${_probe}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  set_tests_properties(Layers.AnUpwardIncludeIsFound PROPERTIES
    PASS_REGULAR_EXPRESSION
    "low/low_unit.cpp \\(probe_low\\) includes high/high_unit.hpp of probe_high, a library above it.*low/low_unit.hpp \\(probe_low\\) includes high/tests/helper.hpp, which belongs to no library.*2 include\\(s\\) against")
endfunction()
