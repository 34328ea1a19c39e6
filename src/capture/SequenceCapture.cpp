#include "capture/SequenceCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"
#include "output/PanoramaFiles.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>

#include <sys/stat.h>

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
        // What stands at the name and is no frame (an empty file, a folder, a link) is
        // written again: the atomic replace puts the file in its place.
        bool present = false;
        try {
            struct stat st {};
            present = ::lstat(capture_.sequenceFilePath(number).c_str(), &st) == 0 && frameFileProblem(st).empty();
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
    run().joining = true;
    run().complete = true;
    c.fullPath = folder.empty() ? outputFolder(c.customPath, c.customPathFolder, c.Folder) : folder;
    if (c.fullPath.back() != '/') c.fullPath += '/';
    c.formatString = std::string(imageExtension(c.ImageFormatType)) + "\"";
    // The names the record gives must stay in the folder and hold nothing the start hook
    // would refuse (a record from a shared folder has been checked by its reader already).
    if (auto fault = c.checkOutputSettings()) {
        e.log().error(*fault);
        run().notStarted = true;
        return;
    }
    const auto [first, last] = c.sequenceNumbers();
    VRCapture::SequenceFolder listing;
    try {
        listing = c.listSequence(c.fullPath);
    } catch (const FileError& err) {
        e.log().error(err.what());
        run().failures.push_back("the folder could not be read");
        return;
    }
    const long total = std::max(0L, last - first + 1);
    WriteTally& tally = *run().tally;
    tally.kept = int(total - listing.missingCount);
    if (tally.kept > 0)
        tally.firstNumber = listing.missing.empty() || listing.missing.front().first > first
                                ? first
                                : listing.missing.front().last + 1;
    if (total == 0) {
        e.log().error("VRCapture on '" + c.object().path() + "': NumberOfFramesToRender " +
                      std::to_string(c.NumberOfFramesToRender) + " and renderFromFrame " +
                      std::to_string(c.renderFromFrame) + " leave the sequence without files; nothing to encode");
        run().failures.push_back("the sequence has no files");
        return;
    }
    if (listing.missingCount > 0) {
        e.log().error(quotePath(c.fullPath) + ": " + missingText(listing) +
                      "; write them with halocast run --resume (or " +
                      "--frame-range A:B --resume), then encode again");
        run().failures.push_back(std::to_string(listing.missingCount) + " of " + std::to_string(total) +
                                 (total == 1 ? " frame is" : " frames are") + " missing");
        return;
    }
    c.completionSteps(false);
}

std::string SequenceCapture::missingText(const VRCapture::SequenceFolder& folder) const {
    // Runs of numbers, each named by its files: "img00005.jpg, img00017.jpg to img00019.jpg".
    auto name = [&](long n) {
        try {
            const std::string p = capture_.sequenceFilePath(n, "");
            return quotePath(p.substr(p.rfind('/') + 1));
        } catch (const std::exception&) {
            return std::to_string(n);
        }
    };
    constexpr std::size_t kRuns = 8;
    std::string text = std::to_string(folder.missingCount) + (folder.missingCount == 1 ? " file is" : " files are") +
                       " missing: ";
    long more = 0;
    for (std::size_t i = 0; i < folder.missing.size(); ++i) {
        const auto& run = folder.missing[i];
        if (i < kRuns)
            text += (i ? ", " : "") +
                    (run.first == run.last ? name(run.first) : name(run.first) + " to " + name(run.last));
        else
            more += run.last - run.first + 1;
    }
    if (more) text += " and " + std::to_string(more) + " more";
    if (!folder.unusable.empty()) {
        text += "; not frames:";
        for (std::size_t i = 0; i < folder.unusable.size() && i < kRuns; ++i)
            text += (i ? ", " : " ") + quotePath(folder.unusable[i]);
        if (folder.unusable.size() > kRuns) text += " and " + std::to_string(folder.unusable.size() - kRuns) + " more";
    }
    return text;
}

}  // namespace halocast
