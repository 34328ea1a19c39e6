# Shared target settings: warnings on for our own code, never for third-party headers.
function(halocast_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# Seconds a test may run, by its label, before ctest ends it as hung: at least three times
# the slowest test of the label on two cores (taskset -c 0,1, ctest -j2) in the build
# that runs it slowest — AddressSanitizer for unit and badinput, ThreadSanitizer for
# threads, RelWithDebInfo for the others (they run in no sanitizer build). Measured: unit
# 2.7 s, badinput 4.1 s, threads 1.9 s, gl 2.7 s, gl_slow 30.0 s, slow 5.5 s (apart from
# PackageInstall, which keeps a timeout of its own), slurm 54.1 s.
set(HALOCAST_TIMEOUT_unit 20)
set(HALOCAST_TIMEOUT_badinput 30)
set(HALOCAST_TIMEOUT_threads 20)
set(HALOCAST_TIMEOUT_gl 20)
set(HALOCAST_TIMEOUT_gl_slow 120)
set(HALOCAST_TIMEOUT_slow 60)
set(HALOCAST_TIMEOUT_slurm 300)

# halocast_test(NAME SOURCES... [LIBS libs...] [LABELS label])
# One gtest executable, each case registered with ctest with the timeout of its label.
function(halocast_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  halocast_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HALOCAST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    HALOCAST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # One label per executable: discovered tests cannot carry a list of them. ctest -L takes
  # a regular expression, so "gl_slow" is selected by both -L gl and -L slow.
  list(LENGTH T_LABELS n)
  if(n GREATER 1)
    message(FATAL_ERROR "halocast_test(${name}): give one label (for example gl_slow)")
  endif()
  if(NOT DEFINED HALOCAST_TIMEOUT_${T_LABELS})
    message(FATAL_ERROR "halocast_test(${name}): the label ${T_LABELS} has no timeout (HALOCAST_TIMEOUT_${T_LABELS})")
  endif()
  # The sanitizer builds compile only what their labels run (target sanitized_tests).
  if(T_LABELS MATCHES "^(unit|badinput)$")
    set_property(GLOBAL APPEND PROPERTY HALOCAST_SANITIZED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${HALOCAST_TIMEOUT_${T_LABELS}} ENVIRONMENT "HALOCAST_TEST=1")
endfunction()

# halocast_library(NAME [SOURCES files...] [DEPENDS targets...])
# The library of one src/ folder, halocast::NAME, on top of the engine layer. A folder
# without sources yet is an interface library, so that others can already link it.
function(halocast_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  if(L_SOURCES)
    add_library(halocast_${name} STATIC ${L_SOURCES})
    halocast_defaults(halocast_${name})
    target_link_libraries(halocast_${name} PUBLIC halocast::platform ${L_DEPENDS})
  else()
    add_library(halocast_${name} INTERFACE)
    target_link_libraries(halocast_${name} INTERFACE halocast::platform ${L_DEPENDS})
  endif()
  add_library(halocast::${name} ALIAS halocast_${name})
endfunction()
