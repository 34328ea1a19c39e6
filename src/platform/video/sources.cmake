set(SOURCES
  FramePipeRecorder.cpp
  VideoDecoder.cpp
  VideoPlayer.cpp
  VideoTypes.cpp
  SphericalVideo.cpp
  SphericalV1Box.cpp
  Mp4Moov.cpp
  SpatialBoxes.cpp
)
# Demuxing and decoding through FFmpeg's libraries; pixel format conversion by swscale,
# the clip's sound by swresample; the remux that attaches spherical side data goes
# through libavformat.
set(LIBS PkgConfig::FFMPEG)
