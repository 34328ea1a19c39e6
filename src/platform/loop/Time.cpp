/*
 * Moves game time forward once per advance() call, by a fixed capture step or by the clamped clock
 * time since the previous call.
 */
#include "platform/loop/Time.h"

#include <algorithm>

namespace halocast {

Time::Time(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    startReal_ = clock_->now();
    lastReal_ = startReal_;
}

void Time::setCaptureFramerate(int fps) {
    fps = fps > 0 ? fps : 0;
    if (fps == captureFramerate_) return;
    captureFramerate_ = fps;
    // Counting restarts from the current time, so it stays continuous: switching to 30 fps at time
    // 2.0 puts the next frame at 2.0 + 1/30.
    captureBase_ = time_;
    captureFrames_ = 0;
}

void Time::advance() {
    const double now = clock_->now();
    const double elapsed = now - lastReal_;
    lastReal_ = now;
    ++frame_;
    if (captureFramerate_ > 0) {
        ++captureFrames_;
        const double t = captureBase_ + double(captureFrames_) / double(captureFramerate_);
        delta_ = float(1.0 / double(captureFramerate_));
        time_ = t;
    } else {
        const double dt = std::clamp(elapsed, 0.0, maximumDeltaTime);
        delta_ = float(dt);
        time_ += dt;
    }
}

}  // namespace halocast
