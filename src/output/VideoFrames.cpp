// The direct video mode of VRCapture (panoramaType VideoCapture): the main camera's own
// view rendered into a supersampled half-float target, filtered down to the output size
// through "Materials/VRAA", read back and written as numbered frames, and encoded at the
// end.

#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"
#include "output/FilteredReadback.h"
#include "output/MiniExr.h"
#include "output/PanoramaFiles.h"

#include "platform/gpu/Material.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"

#include <cmath>
#include <stdexcept>

namespace halocast {

namespace {

// Width or height of the supersampled target: size / 8, times renderQuality (eighths).
int supersampled(int size, int renderQuality) { return (4 * size / 32) * renderQuality; }

}  // namespace

void VRCapture::VideoRenderPrepare() {
    Engine& e = engine();
    const int superW = supersampled(resolution, renderQuality), superH = supersampled(resolutionH, renderQuality);
    const int limit = e.renderer().maxTextureSize();
    if (resolution <= 0 || resolutionH <= 0 || superW <= 0 || superH <= 0 || superW > limit || superH > limit) {
        e.log().error("VRCapture on '" + object().path() + "': the direct video needs a " + std::to_string(resolution) +
                      " x " + std::to_string(resolutionH) + " frame rendered at " + std::to_string(superW) + " x " +
                      std::to_string(superH) + " (resolution, resolutionH and renderQuality), which this GPU cannot (1 to " +
                      std::to_string(limit) + ")");
        run_->notStarted = true;
        return;
    }
    try {
        VRAA = e.resources().loadMaterial("Materials/VRAA");
    } catch (const std::exception& ex) {
        VRAA.reset();
        e.log().error(ex.what());
    }
    unfilteredRt = std::make_shared<RenderTexture>(superW, superH, 24, RenderTextureFormat::ARGBHalf);
    const bool exr = ImageFormatType == VRFormatList::EXR_HDRI;
    rt = std::make_shared<RenderTexture>(resolution, resolutionH, 0,
                                         exr ? RenderTextureFormat::ARGBHalf : RenderTextureFormat::ARGB32);
    screenShot = exr ? std::make_shared<Texture2D>(resolution, resolutionH, PixelFormat::RGBA16F, ColorSpace::Linear)
                     : std::make_shared<Texture2D>(resolution, resolutionH, PixelFormat::RGBA8, ColorSpace::Srgb);
    if (captureType != VRCaptureList::HalocastRT) {
        e.time().setCaptureFramerate(FPS);
        createDirectories(fullPath);
    }
}

void VRCapture::RenderVideo() {
    const long k = frameIndex();
    const int seconds = FPS > 0 ? int(float(NumberOfFramesToRender) / float(FPS)) : 0;
    sequenceLength = std::to_string(seconds / 60) + " min. " + std::to_string(seconds % 60) + " sec. ";
    if (k < NumberOfFramesToRender) {
        RenderInfo = "Rendering";
        // The remaining time needs one written frame; before it, it stays as it was.
        if (k >= 1) {
            SaveScreenshotVideo();
            const float t = float(engine().time().realtimeSinceStartup());
            remainingTime = t / float(k) * float(NumberOfFramesToRender - k);
            const int whole = int(remainingTime);
            minutesRemain = whole / 60;
            secondsRemain = whole % 60;
        }
        return;
    }
    if (run_->complete) return;
    // The steps run once, whatever happens to them; one that fails is logged and listed,
    // and the other still runs.
    run_->complete = true;
    if (openDestinationFolder) completionStep("the folder run could not start", [&] { openOutputFolder(); });
    if (encodeToMp4) completionStep("no video was made", [&] { runEncoder(false); });
}

std::shared_ptr<Texture2D> VRCapture::GetVideoScreenshot() {
    const FilteredReadback readback{unfilteredRt, rt, VRAA.get(), screenShot.get(), resolution, resolutionH};
    return readFilteredMainCamera(engine(), readback, "the direct video") ? screenShot : nullptr;
}

void VRCapture::SaveScreenshotVideo() {
    Engine& e = engine();
    const bool writesFiles = ImageFormatType != VRFormatList::Direct;
    WriteTally& tally = *run_->tally;
    if (!GetVideoScreenshot()) {
        if (writesFiles) ++tally.failed;
        return;
    }
    const char* extension = ImageFormatType == VRFormatList::JPG   ? ".jpg"
                            : ImageFormatType == VRFormatList::PNG ? ".png"
                            : ImageFormatType == VRFormatList::EXR_HDRI ? ".exr"
                                                                        : nullptr;
    if (!extension) return;  // Direct: read back, nothing written
    const long number = frameIndex() - 1;
    // A frame whose file is not in place (a name, encode or write that failed) counts as
    // failed; the error goes on to the engine's log.
    struct Counted {
        WriteTally& tally;
        bool done = false;
        ~Counted() {
            if (!done) ++tally.failed;
        }
    } counted{tally};
    const FormatItem items[] = {Folder, std::int64_t(number)};
    const std::string path = formatComposite(fullPath + _prefix + "{1:D05}" + extension, items);
    switch (ImageFormatType) {
        case VRFormatList::JPG: {
            auto jpg = encodeJpg(screenShot->image(), jpgQuality);
            if (!jpg.ok()) throw std::runtime_error(path + ": " + jpg.error);
            writeFileAtomic(path, jpg.bytes);
            e.log().info(path);
            break;
        }
        case VRFormatList::PNG: {
            auto png = encodePng(screenShot->image());
            if (!png.ok()) throw std::runtime_error(path + ": " + png.error);
            writeFileAtomic(path, png.bytes);
            break;
        }
        case VRFormatList::EXR_HDRI: {
            // Top row first, as the file's lines go. The target holds linear light; the
            // writer raises every sample to the power 2.2, so the samples are display-encoded
            // first and the file comes out linear. The read-back's halves go to the writer as
            // they are (its exact table for half samples); EXRArray is not needed for them.
            auto flipped = FlipTexture(*screenShot);
            MiniEXR::MiniEXR::MiniEXRWriteHalves(path, std::uint32_t(resolution), std::uint32_t(resolutionH), 4,
                                                 flipped->image().pixels, MiniEXR::MiniEXR::HalfSamples::Display);
            break;
        }
        default: break;
    }
    counted.done = true;
    ++tally.written;
    if (!tally.firstNumber || number < *tally.firstNumber) tally.firstNumber = number;
    tally.lastWritten = path;
    formatString = std::string(extension) + "\"";
}

}  // namespace halocast
