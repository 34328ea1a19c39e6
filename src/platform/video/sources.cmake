set(SOURCES
  SphericalVideo.cpp
  SphericalV1Box.cpp
)
# The remux that attaches spherical side data goes through libavformat.
set(LIBS PkgConfig::FFMPEG)
