set(SOURCES
  Key.cpp
  Input.cpp
  WindowInput.cpp
)
set(LIBS PkgConfig::SDL2)
