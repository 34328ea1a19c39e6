set(SOURCES
  GltfAccessors.cpp
  GltfAnimations.cpp
  GltfAttributes.cpp
  GltfCamerasAndLights.cpp
  GltfContainer.cpp
  GltfDraco.cpp
  GltfMaterials.cpp
  GltfMeshes.cpp
  GltfModel.cpp
  GltfNodes.cpp
  GltfNormals.cpp
)
set(LIBS halocast_tinygltf PkgConfig::DRACO meshoptimizer::meshoptimizer)
