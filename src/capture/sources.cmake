set(SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/HalocastInterface.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CaptureTypes.cpp
)
