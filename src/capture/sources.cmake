set(SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/HalocastInterface.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CaptureTypes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VRCapture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ToolRuns.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Progress.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PlayerMode.cpp
)
# VRCapture's member functions are spread over capture/, render/ and output/, so the three
# libraries need one another (static libraries may depend on each other in a cycle).
cmake_language(DEFER CALL target_link_libraries halocast_capture PUBLIC halocast::render halocast::output)
