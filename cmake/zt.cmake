# zt_library(<target> [DEPS <lib>...] [EXCLUDE <source>...])
# One library per layout folder: every *.cpp of the folder (not of tests/,
# nor those listed after EXCLUDE) goes into it, and every tests/*.cpp into
# one GoogleTest executable <target>_tests, whose cases are registered with
# CTest one by one.  DEPS lists only libraries of folders below this one.
function(zt_library target)
  cmake_parse_arguments(ZT "" "" "DEPS;SYSLIBS;EXCLUDE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_x ${ZT_EXCLUDE})
    list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_x})
  endforeach()
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_compile_options(${target} PRIVATE ${ZT_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ZT_DEPS} ${ZT_SYSLIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${target} INTERFACE ${ZT_DEPS} ${ZT_SYSLIBS})
  endif()
  zt_tests(${target}_tests ${target})
endfunction()

# zt_tests(<name> <library>)
# Every tests/*.cpp of the folder into one GoogleTest executable <name>
# linked with <library>, its cases registered with CTest one by one; no
# executable when the folder has no test yet.  zt_library calls it; a folder
# whose sources belong to another folder's library calls it alone.
function(zt_tests name library)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(_tests)
    add_executable(${name} ${_tests})
    target_compile_options(${name} PRIVATE ${ZT_WARNINGS})
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      ZT_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}"
      ZT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
