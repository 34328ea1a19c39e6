set(SOURCES
  HeadsetStandIn.cpp
  GazePointer.cpp
  XrTypes.cpp
)
