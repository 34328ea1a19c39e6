set(SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/PanoramaFiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VideoFrames.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AudioRecorder.cpp
)
# The writers are part of VRCapture (capture/VRCapture.h); see src/capture/sources.cmake.
cmake_language(DEFER CALL target_link_libraries halocast_output PUBLIC halocast::capture)
