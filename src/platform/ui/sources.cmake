set(SOURCES
  UiImage.cpp
  UiText.cpp
)
