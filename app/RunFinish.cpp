#include "RunSteps.h"

#include "StopSignals.h"
#include "Summary.h"
#include "capture/VRCapture.h"
#include "platform/os/Process.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace halocast {

void showProgress(Run& r) {
    for (VRCapture* vr : captures(*r.engine)) {
        const CaptureReport c = vr->report();
        if (c.kind != CaptureReport::Kind::Sequence || c.outcome == CaptureReport::Outcome::NotStarted) continue;
        if (c.outcome == CaptureReport::Outcome::Working || c.encoders.empty()) {
            // A join renders nothing: its only bar is the encoder's.
            if (c.outcome == CaptureReport::Outcome::Aborted || c.joining) return;
            const long done = std::min<long>(c.framesRun, c.sequenceFrames);
            std::string left;
            if (c.outcome == CaptureReport::Outcome::Working && done > 0 && done < c.sequenceFrames)
                left = "remaining " + std::to_string(vr->minutesRemain) + " min. " + std::to_string(vr->secondsRemain) +
                       " sec.";
            r.terminal.progress("rendering", c.outcome == CaptureReport::Outcome::Finished ? c.sequenceFrames : done,
                                c.sequenceFrames, left);
            return;
        }
        // The rendering bar reached 100 % in the frame before the one that started this.
        const EncoderRun& e = c.encoders.back();
        const bool done = e.madeVideo();
        // A failed encode leaves its error lines last, without a bar under them.
        if (e.end && !done) {
            r.terminal.dropProgress();
            return;
        }
        r.terminal.progress("encoding", done ? e.frames : e.framesDone, e.frames);
        return;
    }
}

void logUnreachedOptions(Run& r) {
    Engine& engine = *r.engine;
    const long lastFrame = r.framesRun - 1;
    for (const Press& p : r.presses)
        if (p.frame > lastFrame)
            engine.log().info("--press " + p.text + " was never reached: the run ended after frame " +
                              std::to_string(lastFrame));
    for (std::size_t i = 0; i < r.screenshots.size(); ++i)
        if (r.screenshots[i].frame > lastFrame)
            engine.log().info("--screenshot " + r.args.screenshots[i] +
                              " was never reached: the run ended after frame " + std::to_string(lastFrame));
}

namespace {

// Waits for the encoder runs of the captures, showing their progress. A signal during
// the wait is passed on to them, and the ones still running after the grace period are
// killed; the wait goes on until they have exited.
void waitForEncoders(Run& r) {
    bool stopped = false;
    std::chrono::steady_clock::time_point killAt{};
    for (;;) {
        // Before the runs are looked at: a Ctrl-C on the terminal reaches the encoder
        // too, and its end must count as stopped, not as a failure.
        const bool stopNow = stopSignal() != 0 && !stopped;
        if (stopNow)
            for (VRCapture* vr : captures(*r.engine)) vr->stopToolRuns();
        bool running = false;
        for (VRCapture* vr : captures(*r.engine)) {
            vr->watchToolRuns();
            running = running || vr->encodersRunning();
        }
        showProgress(r);
        if (!running) return;
        if (stopNow) {
            r.engine->processes().signalTracked(stopSignal());
            stopped = true;
            killAt = std::chrono::steady_clock::now() + kChildGrace;
        }
        if (stopped && std::chrono::steady_clock::now() >= killAt) r.engine->processes().signalTracked(SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int finishRun(Run& r, int status) {
    Engine& engine = *r.engine;
    // A capture the run ended before its own end completes what it holds open (an audio
    // pass's WAV file), so that the summary can name it.
    for (VRCapture* vr : captures(engine)) vr->interrupt();
    engine.drainRoutines(16);
    waitForEncoders(r);
    engine.processes().waitTracked();
    // A recording cut short by the end of the run had its input closed just now; how its
    // encoder ended (and the metadata step of a finished one) is looked at here.
    for (VRCapture* vr : captures(engine)) vr->watchToolRuns();
    r.terminal.endProgress();

    std::vector<CaptureReport> reports;
    for (VRCapture* vr : captures(engine)) reports.push_back(vr->report());
    for (const auto& c : reports)
        for (const auto& note : c.notes) engine.log().info(note);
    logUnreachedOptions(r);

    RunEnding ending;
    ending.framesRun = r.framesRun;
    ending.frameLimit = r.args.frames;
    ending.signal = stopSignal();
    ending.errors = engine.log().errorCount();
    ending.firstError = engine.log().firstError();
    if (status == 0 && engine.runState() == RunState::Failed) status = 1;
    status = runExitStatus(reports, ending, status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    if (status != 2) engine.log().info(summaryLine(reports, ending, seconds));
    engine.unloadScene();
    engine.log().removeSink(r.terminalSink);
    return status;
}

}  // namespace halocast
