set(SOURCES
  Log.cpp
  Files.cpp
  Preferences.cpp
  Process.cpp
  TextFormat.cpp
  JsonNesting.cpp
)
