/*
 * Turns clock readings into a per-frame delta and a running game time, counting frames from a base
 * while a rate is set and summing clamped real time otherwise.
 */
#include "platform/loop/Time.h"

#include <algorithm>

namespace halocast {

Time::Time(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    startReal_ = clock_->now();
    lastReal_ = startReal_;
}

void Time::setCaptureFramerate(int fps) { captureFramerate_ = fps > 0 ? fps : 0; }

void Time::setFixedStep(int fps) { fixedStep_ = fps > 0 ? fps : 0; }

void Time::advance() {
    const double now = clock_->now();
    const double elapsed = now - lastReal_;
    // Updated even while a rate is in use, so that switching the rate off does not produce one
    // large delta.
    lastReal_ = now;
    ++frame_;
    const int rate = captureFramerate_ > 0 ? captureFramerate_ : fixedStep_;
    if (rate != stepRate_) {
        // Counted afresh from the time the rate came into use.
        stepRate_ = rate;
        captureBase_ = time_;
        captureFrames_ = 0;
    }
    if (rate > 0) {
        ++captureFrames_;
        // At rate 30 from base 2.0, the 45th frame gives 2.0 + 45 / 30 = 3.5.
        const double t = captureBase_ + double(captureFrames_) / double(rate);
        delta_ = float(1.0 / double(rate));
        time_ = t;
    } else {
        const double dt = std::clamp(elapsed, 0.0, maximumDeltaTime);
        delta_ = float(dt);
        time_ += dt;
    }
}

}  // namespace halocast
