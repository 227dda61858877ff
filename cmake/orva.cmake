# Build helpers shared by every folder.
include(GoogleTest)

set(ORVA_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
# A test's time limit: it only ends a test that hangs. Sanitized code runs
# several times slower.
set(ORVA_TEST_TIMEOUT 300)
if(ORVA_SANITIZE OR ORVA_TSAN OR ORVA_FUZZ)
  set(ORVA_TEST_TIMEOUT 1200)
endif()

# orva_platform_library(<name> <folder>): one shared platform library built from
# every .cpp of the folder; headers are included as "<folder-name>/x.h".
function(orva_platform_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${ORVA_SOURCE_ROOT}/platform)
endfunction()

# orva_module(<name> SOURCES ... LIBS ...): a loadable module "<name>.so" that
# exports only its C entry points. Static libraries linked into it stay private
# to it (--exclude-libs), so each module keeps its own copy of their state.
function(orva_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()

# orva_test_support(<name> <sources>...): a static library of helpers that
# several test programs (or benchmarks) share, compiled once. Its sources are
# left out of the test program of their folder (orva_test), which links it.
function(orva_test_support name)
  add_library(${name} STATIC ${ARGN})
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ORVA_TEST_SUPPORT_SOURCES ${path})
  endforeach()
endfunction()

# orva_test(<name> <folder> LIBS ... [E2E <gtest filter>]): one GoogleTest
# program from every .cpp of the folder (but the shared helpers of
# orva_test_support), each test registered with CTest under the program's name
# ("test_codecs.Suite.Test"), so one program's tests can be run alone (ctest -R).
# Tests are labelled "unit", or "e2e" when they start a peer, read our output
# with a peer's tool or run a whole media graph: E2E names them with a gtest
# filter ("*" for the whole program), so `ctest -L unit` is the quick loop.
function(orva_test name dir)
  cmake_parse_arguments(T "" "E2E" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  get_property(shared GLOBAL PROPERTY ORVA_TEST_SUPPORT_SOURCES)
  if(shared)
    list(REMOVE_ITEM sources ${shared})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE orva_test_main ${T_LIBS})
  set(timeout ${ORVA_TEST_TIMEOUT})
  # End-to-end tests take seconds where unit tests take milliseconds: a higher
  # cost has ctest start them first, so the quick ones fill the gaps instead
  # of a long one starting last and holding up the end of the run.
  if(T_E2E STREQUAL "*")
    gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} LABELS e2e COST 10)
  elseif(T_E2E)
    gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_E2E}" PROPERTIES TIMEOUT ${timeout}
                         LABELS e2e COST 10)
    gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_E2E}" PROPERTIES TIMEOUT ${timeout}
                         LABELS unit)
  else()
    gtest_discover_tests(${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} LABELS unit)
  endif()
endfunction()
