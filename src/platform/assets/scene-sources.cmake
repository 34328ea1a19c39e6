set(SOURCES
  ResourceStore.cpp
  SceneFile.cpp
)
