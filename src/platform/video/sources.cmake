set(SOURCES
  VideoDecoder.cpp
  VideoPlayer.cpp
  VideoTexture.cpp
)
# Demuxing and decoding through FFmpeg's libraries; pixel format conversion by swscale,
# the clip's sound by swresample.
set(LIBS PkgConfig::FFMPEG)
