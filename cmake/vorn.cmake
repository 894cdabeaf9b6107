# vorn_module(NAME target SOURCES ... DEPS ...): a static module library whose
# public headers are in inc/.
function(vorn_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  # Each function and datum in its own section: the executables drop what
  # nothing reaches (vorn_exports_for_client).
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/inc)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VORN_MODULE_LIBS ${name})
endfunction()

# vorn_test(target LABEL label SOURCES ... DEPS ...): one GoogleTest binary,
# registered with CTest under the label: each test case of the whole-program
# (e2e) binary on its own, a unit-test binary in VORN_UNIT_TEST_SHARDS shards.
set(VORN_UNIT_TEST_SHARDS 8 CACHE STRING "CTest entries each unit-test binary is split into")
# Without VORN_TESTS the binary is still declared (so module files may add
# to it) but is neither built by default nor registered.
function(vorn_test name)
  cmake_parse_arguments(T "" "LABEL;FILTER" "SOURCES;DEPS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT VORN_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # With no timings from an earlier run (a fresh build tree, as in CI),
  # ctest starts the tests of the higher cost first: the whole-program tests,
  # which take seconds each, before the many short unit tests, so that none
  # of them is left running alone at the end.
  set(cost 0)
  if(T_LABEL STREQUAL "e2e")
    set(cost 50)
  endif()
  if(T_LABEL STREQUAL "unit")
    # Unit tests run in shards of one binary, not a process each: a process
    # of an instrumented test binary takes most of a second just to start
    # and end, many times what most unit tests take. A shard that fails
    # prints the test that failed (--output-on-failure); run the binary
    # with --gtest_filter to run one test alone.
    math(EXPR last "${VORN_UNIT_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${name}.shard${shard} PROPERTIES LABELS unit COST ${cost}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${VORN_UNIT_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    # FILTER leaves out of the discovery the tests registered by hand.
    if(NOT T_FILTER)
      set(T_FILTER "*")
    endif()
    gtest_discover_tests(${name} TEST_FILTER ${T_FILTER} PROPERTIES LABELS ${T_LABEL} COST ${cost} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vorn_exports_for_client(target): the executable exports only what the
# client library (libsetup.so, linked to it) takes from it, listed from the
# built library by exportlist.cmake, and drops the sections nothing reaches.
# Exporting every symbol (ENABLE_EXPORTS) would make the loader bind and
# relocate thousands of them at every start.
function(vorn_exports_for_client target)
  set(list_file ${CMAKE_BINARY_DIR}/client-imports.list)
  if(NOT TARGET vorn_client_imports)
    add_custom_command(OUTPUT ${list_file}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:setup> -DOUTPUT=${list_file}
              -P ${PROJECT_SOURCE_DIR}/cmake/exportlist.cmake
      DEPENDS setup ${PROJECT_SOURCE_DIR}/cmake/exportlist.cmake
      COMMENT "Listing what libsetup.so takes from the executable")
    add_custom_target(vorn_client_imports DEPENDS ${list_file})
  endif()
  add_dependencies(${target} vorn_client_imports)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${list_file}" "LINKER:--gc-sections")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_file})
endfunction()
