set(SOURCES
  GltfModel.cpp
)
set(LIBS halocast_tinygltf)
