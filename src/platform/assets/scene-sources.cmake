set(SOURCES
  ResourceStore.cpp
  MaterialFile.cpp
  SceneFile.cpp
  ModelImport.cpp
)
