set(SOURCES
  HeadsetStandIn.cpp
  GazePointer.cpp
)
