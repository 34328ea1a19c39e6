set(SOURCES
  Ambisonics.cpp
  AudioClip.cpp
  AudioDevice.cpp
  AudioEngine.cpp
  AudioListener.cpp
  AudioMixer.cpp
  AudioSource.cpp
  AudioTypes.cpp
  NullSink.cpp
  Panning.cpp
  SdlAudioDevice.cpp
)
# Clips are decoded through libsndfile; the output device is SDL's.
set(LIBS PkgConfig::SNDFILE PkgConfig::SDL2)
