// The direct video mode of VRCapture (panoramaType VideoCapture): the main camera's own
// view rendered into a supersampled half-float target, filtered down to the output size
// through "Materials/VRAA", read back and written as numbered frames, and encoded at the
// end.
//
// Timing: file n shows the scene at n / FPS seconds after the start hook's frame, as the
// encoder (and the sound it lays under the frames) takes it. The view is rendered at the
// end of a frame, after its late frame updates, when the scene stands as the frame's
// cameras drew it, the state the panorama modes read back from their faces. An animation
// capture runs at the capture frame rate, so frame k's view is file k. A real-time
// capture (HalocastRT) runs at whatever rate the loop makes: at the end of each frame the
// files whose time has come get that frame's view, several when the frame took longer
// than 1 / FPS and none when it came before the next file's time, so the video plays at
// the speed it was captured.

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
#include "platform/loop/Routine.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace halocast {

namespace {

// Width or height of the supersampled target: size / 8, times renderQuality (eighths).
int supersampled(int size, int renderQuality) { return (4 * size / 32) * renderQuality; }

}  // namespace

void VRCapture::VideoRenderPrepare() {
    Engine& e = engine();
    const int superW = supersampled(resolution, renderQuality), superH = supersampled(resolutionH, renderQuality);
    const int limit = e.renderBackend().maxTextureSize();
    if (resolution <= 0 || resolutionH <= 0 || superW <= 0 || superH <= 0 || superW > limit || superH > limit) {
        e.log().error("VRCapture on '" + object().path() + "': the direct video needs a " + std::to_string(resolution) +
                      " x " + std::to_string(resolutionH) + " frame rendered at " + std::to_string(superW) + " x " +
                      std::to_string(superH) +
                      " (resolution, resolutionH and renderQuality), which this GPU cannot (1 to " +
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
    if (captureType != VRCaptureList::HalocastRT) e.time().setCaptureFramerate(FPS);
    // A real-time capture writes its frames into the same folder.
    createDirectories(fullPath);
    run_->videoNext = 0;
    run_->videoStart = e.time().time();
}

namespace {

// The files of the direct video are written at the end of the frame whose view they show.
Routine writeVideoFramesAtEndOfFrame(VRCapture& capture) {
    co_await endOfFrame();
    capture.SaveScreenshotVideo();
}

}  // namespace

void VRCapture::RenderVideo() {
    const long k = frameIndex();
    const int seconds = FPS > 0 ? int(float(NumberOfFramesToRender) / float(FPS)) : 0;
    sequenceLength = std::to_string(seconds / 60) + " min. " + std::to_string(seconds % 60) + " sec. ";
    const bool realTime = captureType == VRCaptureList::HalocastRT;
    const long files = std::max(0L, long(NumberOfFramesToRender) - 1);
    const long next = run_->videoNext;
    // An animation capture completes after its last frame, a real-time one once its last
    // file's time has come.
    const bool done = realTime ? next >= files : k >= NumberOfFramesToRender;
    if (!done) {
        RenderInfo = "Rendering";
        if (next < files) startRoutine(writeVideoFramesAtEndOfFrame(*this));
        if (realTime && FPS > 0) {
            remainingTime = float(files - next) / float(FPS);
        } else if (k >= 1) {
            // The remaining time needs one frame behind it; before it, it stays as it was.
            const float t = float(engine().time().realtimeSinceStartup());
            remainingTime = t / float(k) * float(NumberOfFramesToRender - k);
        }
        const int whole = int(remainingTime);
        minutesRemain = whole / 60;
        secondsRemain = whole % 60;
        return;
    }
    if (run_->complete) return;
    // The steps run once, whatever happens to them; one that fails is logged and listed,
    // and the other still runs.
    run_->complete = true;
    if (openDestinationFolder) completionStep("the folder run could not start", [&] { openOutputFolder(); });
    // Direct frames are read back but written nowhere: there is nothing to encode.
    if (encodeToMp4 && ImageFormatType != VRFormatList::Direct)
        completionStep("no video was made", [&] { runEncoder(false); });
}

std::shared_ptr<Texture2D> VRCapture::GetVideoScreenshot() {
    const FilteredReadback readback{unfilteredRt, rt, VRAA.get(), screenShot.get(), resolution, resolutionH};
    return readFilteredMainCamera(engine(), readback, "the direct video") ? screenShot : nullptr;
}

void VRCapture::SaveScreenshotVideo() {
    Engine& e = engine();
    const long files = std::max(0L, long(NumberOfFramesToRender) - 1);
    long due = frameIndex() + 1;
    if (captureType == VRCaptureList::HalocastRT && FPS > 0) {
        // The last file whose time has come, by the game time since the start (which a
        // real-time capture advances by the real time each frame took).
        const double elapsed = e.time().time() - run_->videoStart;
        due = long(std::floor(elapsed * double(FPS) + 1e-6)) + 1;
    }
    due = std::min(due, files);
    const long first = run_->videoNext;
    if (due <= first) return;
    run_->videoNext = due;

    const bool writesFiles = ImageFormatType != VRFormatList::Direct;
    WriteTally& tally = *run_->tally;
    if (!GetVideoScreenshot()) {
        if (writesFiles) tally.failed += int(due - first);
        return;
    }
    const char* extension = ImageFormatType == VRFormatList::JPG        ? ".jpg"
                            : ImageFormatType == VRFormatList::PNG      ? ".png"
                            : ImageFormatType == VRFormatList::EXR_HDRI ? ".exr"
                                                                        : nullptr;
    if (!extension) return;  // Direct: read back, nothing written
    // Files whose number is not in place (a name, encode or write that failed) count as
    // failed; the error goes on to the engine's log.
    struct Counted {
        WriteTally& tally;
        long left;
        ~Counted() { tally.failed += int(left); }
    } counted{tally, due - first};
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<Texture2D> flipped;
    for (long number = first; number < due; ++number) {
        const FormatItem items[] = {Folder, std::int64_t(number)};
        const std::string path = formatComposite(fullPath + _prefix + "{1:D05}" + extension, items);
        switch (ImageFormatType) {
            case VRFormatList::JPG: {
                if (bytes.empty()) {
                    auto jpg = encodeJpg(screenShot->image(), jpgQuality);
                    if (!jpg.ok()) throw std::runtime_error(path + ": " + jpg.error);
                    bytes = std::move(jpg.bytes);
                }
                writeFileAtomic(path, bytes);
                e.log().info(path);
                break;
            }
            case VRFormatList::PNG: {
                if (bytes.empty()) {
                    auto png = encodePng(screenShot->image());
                    if (!png.ok()) throw std::runtime_error(path + ": " + png.error);
                    bytes = std::move(png.bytes);
                }
                writeFileAtomic(path, bytes);
                break;
            }
            case VRFormatList::EXR_HDRI: {
                // Top row first, as the file's lines go. The target holds linear light; the
                // writer raises every sample to the power 2.2, so the samples are
                // display-encoded first and the file comes out linear. The read-back's halves
                // go to the writer as they are (its exact table for half samples); EXRArray
                // is not needed for them.
                if (!flipped) flipped = FlipTexture(*screenShot);
                MiniEXR::MiniEXR::MiniEXRWriteHalves(path, std::uint32_t(resolution), std::uint32_t(resolutionH), 4,
                                                     flipped->image().pixels, MiniEXR::MiniEXR::HalfSamples::Display);
                break;
            }
            default: break;
        }
        --counted.left;
        ++tally.written;
        if (!tally.firstNumber || number < *tally.firstNumber) tally.firstNumber = number;
        tally.lastWritten = path;
        formatString = std::string(extension) + "\"";
    }
}

}  // namespace halocast
