set(SOURCES
  GltfAccessors.cpp
  GltfAnimation.cpp
  GltfMaterials.cpp
  GltfModel.cpp
)
set(LIBS halocast_tinygltf)
