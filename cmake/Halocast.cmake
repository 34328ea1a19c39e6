# Shared target settings: warnings on for our own code, never for third-party headers.
function(halocast_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# halocast_test(NAME SOURCES... [LIBS libs...] [LABELS label])
# One gtest executable, each case registered with ctest.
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
  # The sanitizer builds compile only what their labels run (target sanitized_tests).
  if(T_LABELS MATCHES "^(unit|badinput)$")
    set_property(GLOBAL APPEND PROPERTY HALOCAST_SANITIZED_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "HALOCAST_TEST=1")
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
