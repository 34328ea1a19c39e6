set(SOURCES
  GlBackend.cpp
  SceneExtraction.cpp
  Screenshots.cpp
  UiPass.cpp
)
