set(SOURCES
  Key.cpp
  Input.cpp
)
