set(SOURCES
  ResourceStore.cpp
  SceneFile.cpp
  ModelImport.cpp
)
