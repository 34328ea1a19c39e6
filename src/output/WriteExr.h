#pragma once
// WriteEXR: a test component that renders the main camera once per request through the
// direct video mode's filter ("Materials/VRAA") and writes a 512 x 512 EXR file with
// MiniEXR to the tool directory (data folder + "Halocast/tools/") as "Test.exr", top
// line first (the right way up in any reader). The main camera renders into the filter's
// target for that one request only and goes back to drawing the display.
//
// Set `render` (in the scene, with --set, or from code) to ask for one file; the next
// frame update writes it and clears `render`, so a request is made once whatever its
// outcome. HRes and WRes are the width and height handed to the writer, converted to
// unsigned 16 bits: a value outside 0 to 65535 fails the conversion, and HRes x WRes
// above 512 x 512 exceeds the pixels read back; either way nothing is written and the
// error goes to the log (as does a missing main camera, filter or folder).
//
// Thread: main thread only. Owns its render textures and read-back texture.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

namespace halocast {

class Material;
class RenderTexture;
class Texture2D;

class WriteEXR : public Component {
public:
    static constexpr int kSide = 512;

    std::shared_ptr<RenderTexture> rt;            // output-size target of the filter
    std::shared_ptr<RenderTexture> unfilteredRt;  // target of the camera render
    int HRes = kSide;                             // width handed to the writer
    int WRes = kSide;                             // height handed to the writer
    std::shared_ptr<Texture2D> screenShot;        // read-back pixels
    bool render = false;                          // request: write one file

    void onStart() override;
    void onUpdate() override;

    // Prepares the textures and the filter for a request.
    void VideoRenderPrepare();
    // Renders the main camera, filters and reads back; nullptr (and the error line)
    // without a main camera.
    std::shared_ptr<Texture2D> GetVideoScreenshot();
    // Where the file goes: the tool directory followed by "/Test.exr".
    std::filesystem::path outputPath() const;

    static void registerType(TypeBuilder<WriteEXR>& t);

private:
    void writeFile();

    std::vector<glm::vec4> EXRArray;
    std::shared_ptr<Material> VRAA;
};

}  // namespace halocast
