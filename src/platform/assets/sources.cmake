set(SOURCES
  GltfAccessors.cpp
  GltfMaterials.cpp
  GltfModel.cpp
)
set(LIBS halocast_tinygltf)
