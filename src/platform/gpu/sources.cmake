set(SOURCES
  GpuContext.cpp
  Display.cpp
  Texture.cpp
  RenderTexture.cpp
  RenderTexturePool.cpp
  Texture2D.cpp
)
set(LIBS PkgConfig::EPOXY PkgConfig::EGL PkgConfig::SDL2 ${CMAKE_DL_LIBS})
