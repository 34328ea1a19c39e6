// A Draco-compressed model (KHR_draco_mesh_compression) draws the same picture as its
// uncompressed twin: the package of test models holds both of one engine model.

#include "platform/draw/GlBackend.h"

#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Display.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace halocast;

namespace {

const std::string kModels = "/usr/share/assimp/models/glTF2/";

// The engine model in front of the camera; without a file, the scene without it.
Image render(const std::string& model) {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    const std::string scene = R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 0.3, -2.2]},
       "components": [{"type": "Camera", "fieldOfView": 50}]},
      {"name": "Sun", "transform": {"rotation": [50, 30, 0]}, "components": [{"type": "Light", "intensity": 1.2}]},
      {"name": "Sky", "components": [{"type": "Sky"}]})" +
                              (model.empty() ? std::string()
                                             : R"(,
      {"name": "Engine", "transform": {"scale": [0.002, 0.002, 0.002]}, "model": ")" +
                                                   model + "\"}") +
                              "]}";
    SceneLoadOptions o;
    o.importModel = importModel;
    auto built = buildScene(*e, parseJsonText(scene, "t.json"), "t.json", HALOCAST_FIXTURES, o);
    auto backend = GlBackend::create(*e.store, false, 320, 180);
    GlBackend* gl = backend.get();
    e->setRenderBackend(std::move(backend));
    e->loadScene(std::move(built));
    e.frames(1);
    EXPECT_TRUE(e.errors().empty());
    return gl->context().display().readImage();
}

TEST(CompressedMeshGL, DracoModelDrawsAsItsUncompressedTwin) {
    const Image draco = render(kModels + "draco/2CylinderEngine.gltf");
    const Image plain = render(kModels + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
    ASSERT_EQ(draco.width, plain.width);
    ASSERT_EQ(draco.height, plain.height);
    // The model covers a good part of the picture...
    int model = 0, apart = 0;
    double sum = 0;
    const Image empty = render("");
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x) {
            int worst = 0, fromEmpty = 0;
            for (int c = 0; c < 3; ++c) {
                const int a = draco.row(y)[4 * x + c], b = plain.row(y)[4 * x + c];
                worst = std::max(worst, std::abs(a - b));
                fromEmpty = std::max(fromEmpty, std::abs(b - empty.row(y)[4 * x + c]));
                sum += std::abs(a - b);
            }
            if (fromEmpty > 30) ++model;
            if (worst > 8) ++apart;
        }
    EXPECT_GT(model, plain.width * plain.height / 20);
    // ...and the two pictures agree but for a few edge pixels (Draco quantises positions).
    EXPECT_LT(apart, model / 100) << apart << " of " << model << " model pixels differ";
    EXPECT_LT(sum / (3.0 * plain.width * plain.height), 0.5);
}

}  // namespace
