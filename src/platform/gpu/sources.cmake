set(SOURCES
  BitmapFont.cpp
  Display.cpp
  GpuContext.cpp
  LightingMaps.cpp
  Material.cpp
  Mesh.cpp
  RenderTexture.cpp
  Renderer.cpp
  Shader.cpp
  Texture.cpp
  Texture2D.cpp
)
set(LIBS PkgConfig::EPOXY PkgConfig::EGL PkgConfig::SDL2 ${CMAKE_DL_LIBS})
