# Under g++ the sanitizer build links UndefinedBehaviorSanitizer's runtime
# statically: with both sanitizers' runtimes shared, its reports ignore
# log_path and go to the process's standard error, where the end-to-end
# tests, which read the report files, never see them (a front end's child,
# tarnhold, a tool).  Linked statically, each report goes to
# "<log_path>.<pid>" as AddressSanitizer's do.
if(ZT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-static-libubsan)
endif()

# The sanitizer build's programs are linked at a fixed address.  As
# position-independent executables, each start would first relocate every
# address the sanitizers' data holds (the place and type of each check):
# 500,000 to 950,000 relocations, 0.04 to 0.14 s of processor time at every
# start of a program or a test program, and the tests start thousands.
if(ZT_SANITIZE)
  add_link_options(-no-pie)
endif()

# zt_library(<target> [DEPS <lib>...] [EXCLUDE <source>...])
# One library per layout folder: every *.cpp of the folder (not of tests/,
# nor those listed after EXCLUDE) goes into it, and every tests/*.cpp into
# one GoogleTest executable <target>_tests, whose cases are registered with
# CTest one by one (zt_tests).  DEPS lists only libraries of folders below
# this one.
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

# zt_fast_test_build(<target>)
# Most of the build's time goes into the test programs, and most of that
# into reading GoogleTest's headers and our own again for every test file.
# A test program is therefore compiled as a unity build (its test files
# joined, ZT_TEST_UNITY_BATCH at a time, into one compilation unit) on a
# precompiled GoogleTest header.  The files of one batch share one unit:
# what a test file declares at namespace scope (in its anonymous namespace
# included) must not clash with another test file of the folder, and a
# using-directive stays inside a namespace of the file's own.  A generated
# source, or one with compile options of its own, is compiled alone.
# Batches of 4 cost as much processor time as batches of 8 and keep two
# cores busier to the end of the build; -DZT_TEST_UNITY_BATCH=1 compiles
# every test file alone again.
set(ZT_TEST_UNITY_BATCH 4 CACHE STRING
  "Test files joined into one compilation unit of a test program (1: each alone)")
set(ZT_TEST_OPTIMISATION -O1 CACHE STRING
  "Optimisation of the test programs' own code in an optimised build (empty: the build's own)")
function(zt_fast_test_build target)
  if(ZT_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${ZT_TEST_UNITY_BATCH})
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  # In an optimised build the test programs' own code is compiled at
  # ZT_TEST_OPTIMISATION: the libraries and programs they test keep the
  # build's level, while a test file, mostly GoogleTest's macros, compiles
  # in half the time of -O3 and still inlines what it instantiates.
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${ZT_TEST_OPTIMISATION}>)
  # g++ 12 optimising warns wrongly of a memcpy out of bounds,
  # overflowing or overlapping inside std::string's operator+ (as in
  # "k" + std::to_string(n)) once a unit is large enough for it to inline
  # that far: in a unity build of tests that is common, and where it strikes
  # moves with every test added.  The test programs go without these three
  # warnings (AddressSanitizer checks their memory accesses in the Debug
  # build); our libraries and programs keep them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

# zt_tests(<name> <library>)
# Every tests/*.cpp of the folder into one GoogleTest executable <name>
# linked with <library>, its cases registered with CTest one by one; no
# executable when the folder has no test yet.  zt_library calls it; a folder
# whose sources belong to another folder's library calls it alone.  The
# executable's main is ours (zt_gtest_main, defined with the system-call
# layer): it ignores SIGPIPE first, as every program of the system does.
function(zt_tests name library)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(_tests)
    add_executable(${name} ${_tests})
    target_compile_options(${name} PRIVATE ${ZT_WARNINGS})
    target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gmock zt_gtest_main)
    zt_fast_test_build(${name})
    target_compile_definitions(${name} PRIVATE
      ZT_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}"
      ZT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # A parameterised case is named by its suite, test and name generator
    # only: CTest's name leaves out the printed parameter.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# zt_flex_bison(<target> <name> [SCANNER <file.l>] [GRAMMAR <file.y>])
# Generates a reentrant scanner with flex (<name>_scanner.cpp) and an LALR(1)
# parser with bison (<name>_grammar.cpp and <name>_grammar.hpp) into the
# current binary folder and compiles them into <target>, an existing library
# or executable; either file may be left out.  The generated header is
# included as "<folder>/<name>_grammar.hpp" (the binary folder mirrors the
# source folder).  Each language chooses its own prefix in its files
# (%option prefix, %define api.prefix), so that several languages link into
# one program.  Generated code is compiled without -Werror: it is not ours,
# and what it warns about does not depend on our sources.
#
# zt_flex_bison(<target> <name> SCANNER <file.l> INCLUDED_BY <grammar name>)
# generates the scanner only for the named grammar's source to include
# ("<folder>/<name>_scanner.cpp", at the end of the grammar's file): the
# scanner and the parser are then one compilation unit, so that the parser's
# call of the scanner for each token can be inlined.  The scanner is not
# compiled alone, and the grammar's object is rebuilt when it changes.
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.7 REQUIRED)

function(zt_flex_bison target name)
  cmake_parse_arguments(ZT "" "SCANNER;GRAMMAR;INCLUDED_BY" "" ${ARGN})
  set(_out ${CMAKE_CURRENT_BINARY_DIR})
  set(_generated)
  if(ZT_GRAMMAR)
    bison_target(${name}_grammar ${CMAKE_CURRENT_SOURCE_DIR}/${ZT_GRAMMAR}
      ${_out}/${name}_grammar.cpp
      DEFINES_FILE ${_out}/${name}_grammar.hpp
      COMPILE_FLAGS "-Wall -Werror")
    list(APPEND _generated ${BISON_${name}_grammar_OUTPUT_SOURCE})
  endif()
  if(ZT_SCANNER)
    flex_target(${name}_scanner ${CMAKE_CURRENT_SOURCE_DIR}/${ZT_SCANNER}
      ${_out}/${name}_scanner.cpp)
    if(ZT_INCLUDED_BY)
      # Listed as a source so that it is generated, but compiled only inside
      # the grammar's unit.
      set_source_files_properties(${FLEX_${name}_scanner_OUTPUTS} PROPERTIES HEADER_FILE_ONLY ON)
      set_property(SOURCE ${_out}/${ZT_INCLUDED_BY}_grammar.cpp APPEND PROPERTY
        OBJECT_DEPENDS ${FLEX_${name}_scanner_OUTPUTS})
      target_sources(${target} PRIVATE ${FLEX_${name}_scanner_OUTPUTS})
    else()
      list(APPEND _generated ${FLEX_${name}_scanner_OUTPUTS})
    endif()
    if(ZT_GRAMMAR)
      add_flex_bison_dependency(${name}_scanner ${name}_grammar)
    endif()
  endif()
  target_sources(${target} PRIVATE ${_generated})
  target_include_directories(${target} PRIVATE ${_out})
  # The generated files hold code we do not write: the warnings they raise
  # are not errors, and the sign and unused-function warnings of flex's
  # skeleton are off.  So is g++'s -Wfree-nonheap-object: bison's driver
  # frees its state stack at the end of a parse when the stack is no longer
  # the array on the parser's own frame ("if (yyss != yyssa) YYSTACK_FREE
  # (yyss)").  Our grammars give that array the whole depth (YYMAXDEPTH ==
  # YYINITDEPTH, protocol/lalr_driver.hpp), so the stack is never moved to
  # the heap and that free never runs, but at -O2 and above g++ 12 may
  # inline far enough to see a free that could reach the array and warn of
  # it, depending on what else the unit holds.
  set(_generated_options -Wno-error -Wno-sign-compare -Wno-unused-function -Wno-unused-parameter)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND _generated_options -Wno-free-nonheap-object)
  endif()
  set_source_files_properties(${_generated} PROPERTIES COMPILE_OPTIONS "${_generated_options}")
endfunction()
