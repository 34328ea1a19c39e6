set(SOURCES
  GlBackend.cpp
  SceneExtraction.cpp
  SunShadows.cpp
  Screenshots.cpp
  UiPass.cpp
)
