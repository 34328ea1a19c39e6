# Shared target settings: warnings on for our own code, never for third-party headers.
# Include paths come from the libraries a target links (halocast_floor below), never from
# src/ as a whole.
function(halocast_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# ---- Floors -----------------------------------------------------------------------------
# Each floor is one library that links only the floors below it, and sees only them.
# Headers are spelled from src/ ("platform/os/Files.h", "capture/VRCapture.h"), but no
# target is given src/ as an include path: each floor has a root of its own in the build
# tree, build/floors/<floor>/, holding links to its own folders only
# (build/floors/gpu/platform/gpu -> src/platform/gpu), and reaches the floors below
# through the roots their libraries publish. An include of a floor above or beside it
# names a file that is not there, and the compiler stops. Relative spellings
# ("../draw/GlBackend.h") cannot be stopped by include paths: scripts/check-floors runs
# in the build (halocast_floor_check) before any floor compiles.
set(HALOCAST_FLOORS_DIR ${PROJECT_BINARY_DIR}/floors)

# The include check over every source of src/ and app/, re-run when one changes; the floor
# libraries wait for it, so a breach fails the build with the check's report.
file(GLOB_RECURSE HALOCAST_CHECKED_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.hpp ${PROJECT_SOURCE_DIR}/src/*.inl
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.cc
  ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/app/*.cpp)
add_custom_command(OUTPUT ${HALOCAST_FLOORS_DIR}/checked
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-floors --quiet ${PROJECT_SOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${HALOCAST_FLOORS_DIR}/checked
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-floors ${HALOCAST_CHECKED_SOURCES}
  COMMENT "Checking the include floors (scripts/check-floors)"
  VERBATIM)
add_custom_target(halocast_floor_check DEPENDS ${HALOCAST_FLOORS_DIR}/checked)

# halocast_floor_root(ROOT ENTRIES...)
# Makes build/floors/ROOT/ afresh with a link for each entry, a path relative to src/ (a
# folder or a single header), so that a root holds exactly what its floor lists.
function(halocast_floor_root root)
  set(dir ${HALOCAST_FLOORS_DIR}/${root})
  file(REMOVE_RECURSE ${dir})  # removes the links, never what they point to
  foreach(entry ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${entry})
      message(FATAL_ERROR "floor root ${root}: src/${entry} does not exist")
    endif()
    get_filename_component(parent ${dir}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${entry} ${dir}/${entry} SYMBOLIC)
  endforeach()
endfunction()

# halocast_floor(NAME FOLDERS entries... [SOURCES files...] [LIBS libraries...]
#                [BELOW floors...] [SEES entries...])
# The library halocast_NAME (alias halocast::NAME) of the folders FOLDERS (paths relative
# to src/, "platform/os"), on the floors BELOW. LIBS are third-party libraries. With SEES,
# the floor sees of those below only the listed folders and headers: BELOW are linked
# without their include paths, and SEES become a root of their own
# (build/floors/NAME-sees/) that the library also publishes, since its headers include
# them. Without sources the floor is an interface library.
function(halocast_floor name)
  cmake_parse_arguments(F "" "" "FOLDERS;SOURCES;LIBS;BELOW;SEES" ${ARGN})
  halocast_floor_root(${name} ${F_FOLDERS})
  set(below ${F_BELOW})
  if(F_SEES)
    halocast_floor_root(${name}-sees ${F_SEES})
    set(below)
    foreach(floor ${F_BELOW})
      list(APPEND below "$<LINK_ONLY:${floor}>")
    endforeach()
  endif()
  if(F_SOURCES)
    add_library(halocast_${name} STATIC ${F_SOURCES})
    halocast_defaults(halocast_${name})
    set(scope PUBLIC)
    add_dependencies(halocast_${name} halocast_floor_check)
  else()
    add_library(halocast_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(halocast_${name} ${scope} ${HALOCAST_FLOORS_DIR}/${name})
  if(F_SEES)
    target_include_directories(halocast_${name} ${scope} ${HALOCAST_FLOORS_DIR}/${name}-sees)
  endif()
  target_link_libraries(halocast_${name} ${scope} halocast_settings ${below} ${F_LIBS})
  add_library(halocast::${name} ALIAS halocast_${name})
endfunction()

# Seconds a test may run, by its label, before ctest ends it as hung: at least three times
# the slowest test of the label on two cores (taskset -c 0,1, ctest -j2) in the build
# that runs it slowest — AddressSanitizer for unit and badinput, ThreadSanitizer for
# threads, RelWithDebInfo for the others (they run in no sanitizer build). Measured, the
# slower of two runs on a shared machine: unit 2.7 s, badinput 8.3 s, threads 2.0 s, gl
# 4.7 s, gl_slow 30.0 s, slow 8.9 s (apart from PackageInstall, which keeps a timeout of
# its own), slurm 65.6 s.
set(HALOCAST_TIMEOUT_unit 20)
set(HALOCAST_TIMEOUT_badinput 30)
set(HALOCAST_TIMEOUT_threads 20)
set(HALOCAST_TIMEOUT_gl 20)
set(HALOCAST_TIMEOUT_gl_slow 120)
set(HALOCAST_TIMEOUT_slow 60)
set(HALOCAST_TIMEOUT_slurm 300)

# halocast_test(NAME SOURCES... [LIBS libs...] [LABELS label])
# One gtest executable, each case registered with ctest with the timeout of its label.
# NAME is that of its test file (FooTest.cpp makes FooTest, FooGLTest.cpp FooGLTest), of
# the first file when it has several.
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
