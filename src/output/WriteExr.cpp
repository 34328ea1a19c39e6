#include "output/WriteExr.h"

#include "capture/ToolRuns.h"
#include "output/FilteredReadback.h"
#include "output/MiniExr.h"

#include "platform/gpu/Material.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"

#include <stdexcept>
#include <string>

namespace halocast {

namespace {

// The writer's sizes are unsigned 16-bit values.
std::uint16_t toSize(int value, const char* field) {
    if (value < 0 || value > 65535)
        throw std::out_of_range("WriteEXR." + std::string(field) + " is " + std::to_string(value) +
                                ": it must be 0 to 65535; no file is written");
    return std::uint16_t(value);
}

}  // namespace

void WriteEXR::registerType(TypeBuilder<WriteEXR>& t) {
    t.summary("test: renders the main camera through Materials/VRAA and writes Test.exr to the tool directory")
        .field("HRes", &WriteEXR::HRes, "width handed to the EXR writer (0 to 65535)")
        .field("WRes", &WriteEXR::WRes, "height handed to the EXR writer (0 to 65535)")
        .field("render", &WriteEXR::render, "set to write one file");
}

void WriteEXR::onStart() {
    rt = std::make_shared<RenderTexture>(kSide, kSide, 0, RenderTextureFormat::ARGBHalf);
    screenShot = std::make_shared<Texture2D>(kSide, kSide, PixelFormat::RGBA16F, ColorSpace::Linear);
}

void WriteEXR::onUpdate() {
    if (!render) return;
    // One file per request, whatever happens to it: a failed one is not retried in every
    // frame.
    render = false;
    VideoRenderPrepare();
    if (!GetVideoScreenshot()) return;
    writeFile();
}

void WriteEXR::VideoRenderPrepare() {
    VRAA = engine().resources().loadMaterial("Materials/VRAA");
    unfilteredRt = std::make_shared<RenderTexture>(kSide, kSide, 0, RenderTextureFormat::ARGBHalf);
    rt = std::make_shared<RenderTexture>(kSide, kSide, 0, RenderTextureFormat::ARGB32);
    screenShot = std::make_shared<Texture2D>(kSide, kSide, PixelFormat::RGBA8, ColorSpace::Srgb);
}

std::shared_ptr<Texture2D> WriteEXR::GetVideoScreenshot() {
    const FilteredReadback readback{unfilteredRt, rt, VRAA.get(), screenShot.get(), kSide, kSide};
    return readFilteredMainCamera(engine(), readback, "WriteEXR") ? screenShot : nullptr;
}

std::filesystem::path WriteEXR::outputPath() const { return toolDirectory(engine().dataDir()) + "/Test.exr"; }

void WriteEXR::writeFile() {
    // Top row first: the writer's lines go in increasing y, which every reader shows from
    // the top down, while the texture's rows count from the bottom. The 8-bit target
    // holds display values, which the writer's power 2.2 turns back into linear light.
    EXRArray.resize(std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            EXRArray[std::size_t(y) * kSide + std::size_t(x)] = screenShot->getPixel(x, kSide - 1 - y);
    const std::uint16_t w = toSize(HRes, "HRes"), h = toSize(WRes, "WRes");
    MiniEXR::MiniEXR::MiniEXRWrite(outputPath(), w, h, EXRArray);
}

}  // namespace halocast
