#include "platform/loop/Time.h"

#include <algorithm>

namespace halocast {

Time::Time(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
    startReal_ = clock_->now();
    lastReal_ = startReal_;
}

void Time::advance() {
    const double now = clock_->now();
    double dt;
    if (captureFramerate_ > 0)
        dt = 1.0 / double(captureFramerate_);
    else
        dt = std::clamp(now - lastReal_, 0.0, maximumDeltaTime);
    lastReal_ = now;
    ++frame_;
    time_ += dt;
    delta_ = float(dt);
}

}  // namespace halocast
