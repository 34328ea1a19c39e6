set(SOURCES
  UiImage.cpp
  UiText.cpp
  UiTypes.cpp
)
