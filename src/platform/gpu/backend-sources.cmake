set(SOURCES
  GlBackend.cpp
)
