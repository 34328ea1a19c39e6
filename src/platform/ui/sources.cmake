set(SOURCES
  UiImage.cpp
)
