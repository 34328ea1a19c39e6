set(SOURCES
  Time.cpp
  Scheduler.cpp
  Engine.cpp
  AudioSettings.cpp
  TexturePool.cpp
)
