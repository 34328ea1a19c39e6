set(SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Rig.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FaceCompositing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PanoramaReadback.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CaptureGpu.cpp
)
# The rig is part of VRCapture (capture/VRCapture.h); see src/capture/sources.cmake.
cmake_language(DEFER CALL target_link_libraries halocast_render PUBLIC halocast::capture)
