set(SOURCES
  GlBackend.cpp
  SceneExtraction.cpp
  SceneDrawList.cpp
  SunShadows.cpp
  Screenshots.cpp
  UiPass.cpp
)
