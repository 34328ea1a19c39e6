set(SOURCES
  Log.cpp
)
