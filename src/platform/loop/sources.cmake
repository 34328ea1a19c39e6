set(SOURCES
  Time.cpp
  Scheduler.cpp
  Engine.cpp
  TexturePool.cpp
)
