/*
 * Turns the reports of a run's captures and the way the run ended into one line of text and an
 * exit status. summaryLine first scans the captures for the flags that choose the opening words,
 * then has capturePhrase describe each capture, and appends the failures and logged errors.
 * runExitStatus works from the same reports on its own, so a change to what counts as failed
 * belongs in both.
 */
#include "Summary.h"

#include "platform/os/TextFormat.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace halocast {

namespace {

std::string count(long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    // No separator goes in while the result is still empty, so leading empty parts leave no stray
    // one.
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

std::string signalName(int signal) {
    if (signal == SIGINT) return "Ctrl-C";
    if (signal == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signal);
}

// What one capture wrote and made.
std::string capturePhrase(const CaptureReport& c, bool runEnded) {
    std::vector<std::string> parts;
    switch (c.kind) {
        case CaptureReport::Kind::Sequence: {
            // When nothing was written but files were kept, the phrase says "in" instead of
            // "written to": 24 kept files read "24 frames in FOLDER".
            std::string files = c.filesWritten == 0 && c.filesKept > 0
                                    ? count(c.filesKept, "frame", "frames") + " in " + c.outputFolder
                                    : count(c.filesWritten, "frame", "frames") + " written to " + c.outputFolder;
            if (c.filesWritten > 0 && c.filesKept > 0) files += ", " + std::to_string(c.filesKept) + " already there";
            if (c.range)
                files += " (files " + std::to_string(c.range->first) + " to " + std::to_string(c.range->last) + " of " +
                         std::to_string(c.sequence.first) + " to " + std::to_string(c.sequence.last) + ")";
            if (c.direct) {
                // Leaving the switch here drops the file and video phrases, but a recording is
                // still added below.
                parts.push_back("no files written (ImageFormatType Direct), so no video");
                break;
            }
            parts.push_back(files);
            const EncoderRun* made = nullptr;
            bool stopped = false;
            for (const auto& e : c.encoders) {
                // The last encoder that made a video is the one named; one stopped encoder is
                // enough to set the flag.
                if (e.madeVideo()) made = &e;
                stopped = stopped || e.stopped;
            }
            // The order matters: a made video wins over a stopped encoder, and a part of a
            // sequence that ran no encoder is told apart before the plain Finished case would
            // claim a missing video.
            if (made) {
                const int frames = made->framesDone > 0 ? made->framesDone : made->frames;
                parts.push_back("video " + made->video + " (" + count(frames, "frame", "frames") + ", " +
                                std::to_string(made->fps) + " fps)");
            } else if (stopped) {
                parts.push_back("no video made");
            } else if (c.range && c.encoders.empty()) {
                parts.push_back("no video: halocast encode joins the parts");
            } else if (c.outcome == CaptureReport::Outcome::Finished) {
                parts.push_back(c.videoAsked ? "no video" : "no video asked for");
            } else if (c.outcome != CaptureReport::Outcome::NotStarted || runEnded) {
                // A capture that never started gets no word on video unless the run is over;
                // summaryLine passes true, so there it does.
                parts.push_back("no video made");
            }
            break;
        }
        case CaptureReport::Kind::Still:
            // For the last still, a path without a slash is kept whole: rfind gives npos, and npos
            // + 1 wraps to 0.
            if (c.filesWritten == 0)
                parts.push_back("no still written");
            else
                parts.push_back(count(c.filesWritten, "still", "stills") + " written to " + c.outputFolder +
                                " (last: " + c.lastStill.substr(c.lastStill.rfind('/') + 1) + ")");
            break;
        case CaptureReport::Kind::Other:
            if (!c.soundFile.empty()) {
                // Whole seconds as they are; what a pass cut short holds, to the hundredth.
                char seconds[32];
                // 4.0 equals its own truncation and prints as "4"; 3.917 does not and prints as
                // "3.92".
                std::snprintf(seconds, sizeof seconds, c.soundSeconds == double(long(c.soundSeconds)) ? "%.0f" : "%.2f",
                              c.soundSeconds);
                parts.push_back("sound written to " + c.soundFile + " (" + seconds + " s" +
                                (c.outcome == CaptureReport::Outcome::Finished ? ")" : ", cut short)"));
            }
            if (c.outcome == CaptureReport::Outcome::NotStarted) parts.push_back("nothing captured");
            break;
    }
    if (!c.recording.empty())
        parts.push_back("recording " + c.recording + " (" + count(c.recordingFrames, "frame", "frames") + ")");
    return join(parts, ", ");
}

}  // namespace

std::string summaryLine(const std::vector<CaptureReport>& captures, const RunEnding& ending, double seconds) {
    bool failed = false, aborted = false, cutShort = false;
    const CaptureReport* sequence = nullptr;
    std::vector<std::string> failures;
    for (const auto& c : captures) {
        failed = failed || c.failed();
        aborted = aborted || c.outcome == CaptureReport::Outcome::Aborted;
        // Only the first sequence supplies the "after N of M frames" figures; the pointer refers
        // into `captures`, which isn't changed here.
        if (c.kind == CaptureReport::Kind::Sequence && !sequence) sequence = &c;
        if (c.kind == CaptureReport::Kind::Sequence && c.outcome == CaptureReport::Outcome::Working) cutShort = true;
        if (!c.soundFile.empty() && c.outcome == CaptureReport::Outcome::Working) cutShort = true;
        failures.insert(failures.end(), c.failures.begin(), c.failures.end());
    }

    std::string head;
    // The first match wins: a signal hides a failure, a failure hides an abort, and the frame
    // limit is named only when a sequence or sound was left unfinished.
    if (ending.signal != 0)
        head = "interrupted (" + signalName(ending.signal) + ")";
    else if (failed || ending.errors > 0)
        head = "failed";
    else if (aborted)
        head = "aborted (Escape)";
    else if (cutShort && ending.frameLimit)
        head = "stopped by --frames " + std::to_string(*ending.frameLimit);
    else
        head = "done";
    // framesRun is capped at the sequence's length, so 26 run of 24 shows "after 24 of 24 frames".
    if (sequence && (ending.signal != 0 || aborted || cutShort) &&
        sequence->outcome != CaptureReport::Outcome::Finished)
        head += " after " + std::to_string(std::min<long>(sequence->framesRun, sequence->sequenceFrames)) + " of " +
                std::to_string(sequence->sequenceFrames) + " frames";
    // The sequence had finished when the signal came, so a stopped encoder is what the
    // interruption cut off.
    if (sequence && ending.signal != 0 && sequence->outcome == CaptureReport::Outcome::Finished &&
        std::any_of(sequence->encoders.begin(), sequence->encoders.end(),
                    [](const EncoderRun& e) { return e.stopped; }))
        head += " while encoding";
    char time[32];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    head += std::string(" in ") + time + " s";

    std::vector<std::string> phrases;
    for (const auto& c : captures)
        if (std::string p = capturePhrase(c, true); !p.empty()) phrases.push_back(p);
    if (phrases.empty()) phrases.push_back(count(ending.framesRun, "frame", "frames") + " run, nothing captured");

    std::string line = head + ": " + join(phrases, "; ");
    if (!failures.empty()) line += "; failed: " + join(failures, ", ");
    return line + errorsPhrase(ending.errors, ending.firstError);
}

std::string errorsPhrase(std::size_t errors, const std::string& firstError) {
    if (errors == 0) return "";
    // Without a line break find gives npos, and substr then keeps the whole text.
    const std::string first = quotePath(firstError.substr(0, firstError.find('\n')));
    return errors == 1 ? "; 1 error: " + first : "; " + std::to_string(errors) + " errors, the first: " + first;
}

int runExitStatus(const std::vector<CaptureReport>& captures, const RunEnding& ending, int status) {
    // The shell convention of 128 plus the signal number: SIGINT is 2, so 130; SIGTERM is 15, so
    // 143. A signal outranks failures and the passed status.
    if (ending.signal == SIGINT) return 130;
    if (ending.signal == SIGTERM) return 143;
    if (ending.signal != 0) return 128 + ending.signal;
    for (const auto& c : captures)
        if (c.failed()) return 1;
    if (ending.errors > 0) return 1;
    return status;
}

}  // namespace halocast
