#include "capture/SequenceCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"
#include "output/PanoramaFiles.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>

namespace halocast {

void SequenceCapture::lateUpdate() {
    VRCapture& c = capture_;
    if (run().notStarted) return;
    if (c.alignPanoramaWithHorizont) c.levelWithHorizon();
    const long k = c.frameIndex();
    // Complete from the frame that runs the completion steps, even when one of them
    // fails: they are not repeated, and the run must not wait for them.
    if (k >= c.NumberOfFramesToRender) run().complete = true;
    // A run of some files only is complete once its last file went to the writer.
    if (run().selection.first && k >= lastSelected() + 1) run().complete = true;
    c.RenderHalocast();
    c.CounterPost();
    c.readHighQualityAhead();
    // The faces drawn in this frame are read back in the next one, as file number k: a
    // partial run draws only for the files it writes.
    if (partialRun()) c.engine().voteDrawing(writesFile(k));
}

bool SequenceCapture::partialRun() const { return run().selection.first.has_value() || run().selection.resume; }

bool SequenceCapture::writesFile(long number) {
    if (!partialRun()) return true;
    if (auto it = wanted_.find(number); it != wanted_.end()) return it->second;
    const VRCapture::FileSelection& selection = run().selection;
    const auto [first, last] = capture_.sequenceNumbers();
    bool wanted = number >= first && number <= last;
    if (selection.first) wanted = wanted && number >= *selection.first && number <= *selection.last;
    if (wanted && selection.resume) {
        bool present = false;
        try {
            present = fileExists(capture_.sequenceFilePath(number));
        } catch (const FormatError&) {
        }
        if (present) {
            wanted = false;
            WriteTally& tally = *run().tally;
            ++tally.kept;
            if (!tally.firstNumber || number < *tally.firstNumber) tally.firstNumber = number;
        }
    }
    wanted_.erase(wanted_.begin(), wanted_.lower_bound(number - 1));
    wanted_[number] = wanted;
    return wanted;
}

void SequenceCapture::report(CaptureReport& r) const {
    // halocast encode always encodes.
    reportSequence(r, capture_.encodeToMp4 || joining_);
}

void SequenceCapture::join(const std::string& folder) {
    VRCapture& c = capture_;
    Engine& e = c.engine();
    joining_ = true;
    run().complete = true;
    c.fullPath = folder.empty() ? outputFolder(c.customPath, c.customPathFolder, c.Folder) : folder;
    if (c.fullPath.back() != '/') c.fullPath += '/';
    c.formatString = std::string(imageExtension(c.ImageFormatType)) + "\"";
    const auto [first, last] = c.sequenceNumbers();
    const std::vector<long> missing = c.missingFiles(c.fullPath);
    const long total = std::max(0L, last - first + 1);
    WriteTally& tally = *run().tally;
    tally.kept = int(total - long(missing.size()));
    for (long n = first; n <= last && !tally.firstNumber; ++n)
        if (!std::binary_search(missing.begin(), missing.end(), n)) tally.firstNumber = n;
    if (total == 0) {
        e.log().error("VRCapture on '" + c.object().path() + "': NumberOfFramesToRender " +
                      std::to_string(c.NumberOfFramesToRender) + " and renderFromFrame " +
                      std::to_string(c.renderFromFrame) + " leave the sequence without files; nothing to encode");
        run().failures.push_back("the sequence has no files");
        return;
    }
    if (!missing.empty()) {
        e.log().error(c.fullPath + ": " + missingText(missing) + "; write them with halocast run --resume (or " +
                      "--frame-range A:B --resume), then encode again");
        run().failures.push_back(std::to_string(missing.size()) + " of " + std::to_string(total) +
                                 (total == 1 ? " frame is" : " frames are") + " missing");
        return;
    }
    c.completionSteps(false);
}

std::string SequenceCapture::missingText(const std::vector<long>& missing) const {
    // Runs of numbers, each named by its files: "img00005.jpg, img00017.jpg to img00019.jpg".
    auto name = [&](long n) {
        try {
            const std::string p = capture_.sequenceFilePath(n, "");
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

}  // namespace halocast
