// Progress and completion of an animation capture, and the on-screen preview.

#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"
#include "output/PanoramaFiles.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace halocast {

namespace {

// The float's integer part as a 32-bit int; a value beyond int (or not a number, as the
// estimate of the first frame is) gives 0 instead of an undefined conversion.
int toInt(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= float(std::numeric_limits<int>::max())) return 0;
    return int(v);
}

std::string floatText(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

void VRCapture::CounterPost() {
    const long i = frameIndex();
    const int n = NumberOfFramesToRender;

    const int total = toInt(float(n) / float(FPS));
    sequenceLength = std::to_string(total / 60) + " min. " + std::to_string(total % 60) + " sec. ";

    if (i < n) {
        // Average time per frame so far, counted from the application's start, times the
        // frames still to come. The first frame has no average yet: its estimate is 0.
        const float t = float(engine().time().realtimeSinceStartup());
        remainingTime = i > 0 ? t / float(i) * float(n - i) : 0.0f;
        const int r = toInt(remainingTime);
        minutesRemain = r / 60;
        secondsRemain = r % 60;

        SceneObject& unwrap = renderPanorama.require("renderPanorama (the unwrap object)");
        auto* hi = unwrap.getComponent<HalocastInterface>();
        if (!hi) throw std::runtime_error("unwrap object '" + unwrap.name() + "' has no HalocastInterface");
        hi->progressInd = float(i) / float(n);
        hi->timeCounterText = " Remaining time: " + std::to_string(minutesRemain) + " min. " +
                              std::to_string(secondsRemain) + " sec.";
        hi->height = resolutionH;
        hi->width = resolution;
        if (panoramaType == VRModeList::EquidistantStereo) hi->height = resolutionH / 2;
        if (panoramaType == VRModeList::EquidistantStereoSBS) hi->width = resolution / 2;
        return;
    }
    if (i != n) return;
    // A run of some of the files leaves the completion to the run that joins the parts.
    if (selection_.first) return;

    // The last frame went to the writer in the frame before and its file is written in
    // this frame's routine pass: the sequence is complete.
    completionSteps(true);
}

void VRCapture::completionSteps(bool afterFrames) {
    // These steps run once, each on its own: one that fails is logged and listed, and the
    // others still run.
    if (afterFrames && openDestinationFolder)
        completionStep("the folder run could not start", [&] { openOutputFolder(); });
    if (!afterFrames || encodeToMp4) completionStep("no video was made", [&] { runEncoder(true); });
    if (mailme) completionStep("the mail was not sent", [&] { SendEmail(); });
    engine().log().info("elapsed: " + floatText(float(engine().time().realtimeSinceStartup())) + " s");
}

void VRCapture::encodeSequence(const std::string& folder) {
    kind_ = Kind::Animation;
    joining_ = true;
    sequenceDone_ = true;
    fullPath = folder.empty() ? outputFolder(customPath, customPathFolder, Folder) : folder;
    if (fullPath.back() != '/') fullPath += '/';
    formatString = std::string(imageExtension(ImageFormatType)) + "\"";
    const auto [first, last] = sequenceNumbers();
    const std::vector<long> missing = missingFiles(fullPath);
    const long total = std::max(0L, last - first + 1);
    tally_->kept = int(total - long(missing.size()));
    for (long n = first; n <= last && !tally_->firstNumber; ++n)
        if (!std::binary_search(missing.begin(), missing.end(), n)) tally_->firstNumber = n;
    if (total == 0) {
        engine().log().error("VRCapture on '" + object().path() + "': NumberOfFramesToRender " +
                             std::to_string(NumberOfFramesToRender) + " and renderFromFrame " +
                             std::to_string(renderFromFrame) + " leave the sequence without files; nothing to encode");
        failures_.push_back("the sequence has no files");
        return;
    }
    if (!missing.empty()) {
        engine().log().error(fullPath + ": " + missingText(missing) + "; write them with halocast run --resume (or " +
                             "--frame-range A:B --resume), then encode again");
        failures_.push_back(std::to_string(missing.size()) + " of " + std::to_string(total) +
                            (total == 1 ? " frame is" : " frames are") + " missing");
        return;
    }
    completionSteps(false);
}

std::string VRCapture::missingText(const std::vector<long>& missing) const {
    // Runs of numbers, each named by its files: "img00005.jpg, img00017.jpg to img00019.jpg".
    auto name = [&](long n) {
        try {
            const std::string p = sequenceFilePath(n, "");
            return p.substr(p.rfind('/') + 1);
        } catch (const std::exception&) {
            return std::to_string(n);
        }
    };
    constexpr std::size_t kRuns = 8;
    std::vector<std::string> runs;
    std::size_t more = 0;
    for (std::size_t a = 0; a < missing.size();) {
        std::size_t b = a;
        while (b + 1 < missing.size() && missing[b + 1] == missing[b] + 1) ++b;
        if (runs.size() < kRuns)
            runs.push_back(a == b ? name(missing[a]) : name(missing[a]) + " to " + name(missing[b]));
        else
            more += b - a + 1;
        a = b + 1;
    }
    std::string text = std::to_string(missing.size()) + (missing.size() == 1 ? " file is" : " files are") +
                       " missing: ";
    for (std::size_t i = 0; i < runs.size(); ++i) text += (i ? ", " : "") + runs[i];
    if (more) text += " and " + std::to_string(more) + " more";
    return text;
}

void VRCapture::completionStep(const char* failure, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        engine().log().error(e.what());
        failures_.push_back(failure);
    }
}

CaptureReport VRCapture::report() const {
    CaptureReport r;
    r.object = object().path();
    r.framesRun = framesRun_;
    r.outputFolder = fullPath;
    r.filesWritten = tally_->written;
    r.encoders = encoderRuns_;
    r.failures = failures_;
    switch (kind_) {
        case Kind::Animation:
        case Kind::Video: r.kind = CaptureReport::Kind::Sequence; break;
        case Kind::Still: r.kind = CaptureReport::Kind::Still; break;
        default: r.kind = CaptureReport::Kind::Other; break;
    }
    r.sequenceFrames = r.kind == CaptureReport::Kind::Sequence ? NumberOfFramesToRender : 0;
    // halocast encode always encodes.
    r.videoAsked = r.kind == CaptureReport::Kind::Sequence && (encodeToMp4 || joining_);
    r.filesKept = tally_->kept;
    if (r.kind == CaptureReport::Kind::Sequence) {
        const auto [first, last] = sequenceNumbers();
        r.sequence = {first, last};
        if (selection_.first) {
            r.range = CaptureReport::FileRange{std::max(first, *selection_.first), lastSelected()};
            r.sequenceFrames = int(std::min<long>(NumberOfFramesToRender, r.range->last + 2));
        }
    }
    if (r.kind == CaptureReport::Kind::Still) r.lastStill = tally_->lastWritten;
    if (notStarted_)
        r.outcome = CaptureReport::Outcome::NotStarted;
    else if (aborted_)
        r.outcome = CaptureReport::Outcome::Aborted;
    else if (sequenceDone_ || (kind_ == Kind::Still && step == 0 && !waitRenderFinish))
        r.outcome = CaptureReport::Outcome::Finished;
    else
        r.outcome = CaptureReport::Outcome::Working;
    if (notStarted_) r.failures.insert(r.failures.begin(), "the capture did not start");
    if (tally_->failed > 0)
        r.failures.push_back(std::to_string(tally_->failed) + (tally_->failed == 1 ? " frame" : " frames") +
                             " could not be written");
    if (kind_ == Kind::Still && stillFailed_) r.failures.push_back("a still could not be taken");
    if (kind_ == Kind::Audio && sequenceDone_) {
        r.soundFile = fullPath + Folder + ".wav";
        r.soundSeconds = FPS != 0 ? NumberOfFramesToRender / FPS : 0;
    }
    if (recorder_.end && recorder_.end->succeeded() && !recorder_.failureListed) {
        r.recording = recorder_.video;
        r.recordingFrames = recorder_.frames;
    }
    if (kind_ == Kind::Still && stillsTaken_ == 0) {
        const std::string key = fieldvalue::keyName(captureKey);
        r.notes.push_back("no still taken: press " + key + ", or pass --press " + key + "@F");
    }
    return r;
}

// The GUI pass: the last read-back panorama, fitted into 300 x 300 pixels at the display's
// top-left corner, without blending. Nothing before the first readback.
void VRCapture::onGui() {
    if (preview_)
        engine().renderer().guiDrawTexture({0.0f, 0.0f, float(kPreviewSide), float(kPreviewSide)}, *preview_, true,
                                           false);
}

}  // namespace halocast
