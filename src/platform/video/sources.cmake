set(SOURCES
  FramePipeRecorder.cpp
)
