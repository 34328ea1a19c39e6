set(SOURCES
  HeadsetStandIn.cpp
)
