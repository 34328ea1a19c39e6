set(SOURCES
  GltfAccessors.cpp
  GltfDraco.cpp
  GltfMaterials.cpp
  GltfModel.cpp
)
set(LIBS halocast_tinygltf PkgConfig::DRACO meshoptimizer::meshoptimizer)
