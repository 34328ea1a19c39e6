set(SOURCES
  GltfAnimation.cpp
  GltfModel.cpp
)
set(LIBS halocast_tinygltf)
